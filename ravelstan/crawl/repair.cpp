// Link repair at the end of a run: references to local files that were never
// stored get their remote URL back.
#include "ravelstan/crawl/repair.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/control/config.h"
#include "ravelstan/storage/mirrorfile.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/storage/pathtable.h"

namespace {

// Texts kept once each, numbered in the order they came: nothing ever
// leaves the table, so its entry n is text n.
struct Interned {
    PathTable<uint32_t> ids;
    std::vector<uint32_t> at;  // text n's record in ids

    uint32_t Id(std::string_view text)
    {
        if (const uint32_t *id = ids.Find(text))
            return *id;
        uint32_t id = (uint32_t)at.size();
        at.push_back((uint32_t)ids.Put(text, id));
        return id;
    }
    std::string Text(uint32_t id) const { return std::string(ids.TextAt(at[id])); }
    uint32_t Size(void) const { return (uint32_t)at.size(); }
};

// Local files some stored documents name, and by what text. Pages and
// targets are both local names, numbered together; a run of 100,000 pages
// notes some three million references, so each costs four bytes.
enum : uint8_t { IS_TARGET = 1, IS_PAGE = 2, IS_CSS = 4 };
// The text of a reference that is its target's name relative to its page.
constexpr uint32_t RELATIVE_TEXT = UINT32_MAX;
struct Notes {
    Interned names, texts;
    std::string root;                       // the names are below it (RootedKey)
    // Per name, in one place: a reference reads them all.
    struct Name {
        std::pair<uint32_t, uint32_t> last{RELATIVE_TEXT, RELATIVE_TEXT};  // a target's last (document, text)
        uint64_t remoteAt : 56 = 0;  // a target's URL in remotes
        uint64_t kinds : 8 = 0;      // IS_*
    };
    std::vector<Name> of;
    std::string remotes;  // URLs, each ending in NUL
    // Targets named, page by page: a run of references of one document
    // (the document, where its targets begin in refs). A target with
    // TEXT_FOLLOWS set is followed by the id of its text.
    std::vector<std::pair<uint32_t, size_t>> runs;
    std::deque<uint32_t> refs;  // grows without copies
};
Notes Noted;
constexpr uint32_t TEXT_FOLLOWS = 0x80000000u;

uint32_t NameId(const char *name)
{
    if (Noted.names.Size() == 0)
        Noted.root = Dstrval(STR_LOCALPATH);
    std::string spare;
    std::string_view key = RootedKey(name, Noted.root, spare);
    // A target is usually the path just mapped for its reference: its
    // number is kept with that path.
    uint32_t *note = LastMappedNote(key);
    uint32_t id = note && *note ? *note - 1 : Noted.names.Id(key);
    if (note)
        *note = id + 1;
    if (id >= Noted.of.size())
        Noted.of.resize(id + 1);
    return id;
}

std::string NameOf(uint32_t id) { return RootedPath(Noted.names.Text(id), Noted.root); }

bool IsFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A URL as it may stand in an attribute or a stylesheet, whatever quotes
// surround it.
std::string UrlText(const std::string &url)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f || strchr("\"'<>()\\", c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

struct Fix {
    std::string text;    // the local name as the document writes it
    std::string remote;  // what replaces it
};

// What may stand right before and right after a reference the crawl wrote:
// quotes, "=" of an unquoted value, "url(", a list of candidates, blanks.
bool OpensReference(char c) { return strchr("\"'=(,", c) || isspace((unsigned char)c); }
bool ClosesReference(char c) { return strchr("\"'#),>", c) || isspace((unsigned char)c); }

enum class In { Text, Tag, Comment, Script, Style, Css };

class Rewriter {
public:
    Rewriter(const std::string &doc, const std::vector<Fix> &fixes, bool css, bool remove)
        : doc_(doc), fixes_(fixes), remove_(remove), state_(css ? In::Css : In::Text)
    {
    }

    // Writes the rewritten document to sink, in pieces: what is written
    // before a tag begins is never taken back. Says whether anything changed.
    bool Run(FILE *sink)
    {
        while (i_ < doc_.size()) {
            if ((state_ == In::Tag || state_ == In::Style || state_ == In::Css) && TryFix())
                continue;
            if (state_ != In::Tag && out_.size() >= 65536) {
                fwrite(out_.data(), 1, out_.size(), sink);
                out_.clear();
            }
            Step();
        }
        fwrite(out_.data(), 1, out_.size(), sink);
        return changed_;
    }

private:
    const std::string &doc_;
    const std::vector<Fix> &fixes_;
    bool remove_;
    In state_;
    std::string out_;
    size_t i_ = 0, tagStart_ = 0;
    char quote_ = 0;
    const char *rawEnd_ = "";
    bool changed_ = false;

    bool At(const char *text) const { return doc_.compare(i_, strlen(text), text) == 0; }

    void Copy(size_t n)
    {
        out_.append(doc_, i_, n);
        i_ += n;
    }

    // One character (or a whole marker) of the document, following where it is.
    void Step(void)
    {
        char c = doc_[i_];
        switch (state_) {
        case In::Text:
            if (At("<!--")) {
                state_ = In::Comment;
                Copy(4);
                return;
            }
            if (c == '<' && i_ + 1 < doc_.size() &&
                (isalpha((unsigned char)doc_[i_ + 1]) || doc_[i_ + 1] == '/' || doc_[i_ + 1] == '!')) {
                state_ = In::Tag;
                quote_ = 0;
                tagStart_ = i_;
            }
            break;
        case In::Comment:
            if (At("-->")) {
                state_ = In::Text;
                Copy(3);
                return;
            }
            break;
        case In::Script:
        case In::Style:
            if (c == '<' && strncasecmp(doc_.c_str() + i_, rawEnd_, strlen(rawEnd_)) == 0) {
                state_ = In::Text;
                return;  // the end tag is read as a tag
            }
            break;
        case In::Tag:
            if (quote_) {
                if (c == quote_)
                    quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '>') {
                Copy(1);
                EnterBody();
                return;
            }
            break;
        case In::Css:
            break;
        }
        Copy(1);
    }

    // Script and style bodies are not markup.
    void EnterBody(void)
    {
        state_ = In::Text;
        const char *name = doc_.c_str() + tagStart_ + 1;
        auto is = [&](const char *tag) {
            size_t n = strlen(tag);
            return strncasecmp(name, tag, n) == 0 && (isspace((unsigned char)name[n]) || name[n] == '>' || name[n] == '/');
        };
        if (is("script")) {
            state_ = In::Script;
            rawEnd_ = "</script";
        } else if (is("style")) {
            state_ = In::Style;
            rawEnd_ = "</style";
        } else if (is("xmp")) {
            state_ = In::Script;
            rawEnd_ = "</xmp";
        }
    }

    bool TryFix(void)
    {
        if (i_ == 0 || !OpensReference(doc_[i_ - 1]))
            return false;
        for (const Fix &f : fixes_) {
            size_t end = i_ + f.text.size();
            if (doc_.compare(i_, f.text.size(), f.text) != 0 || (end < doc_.size() && !ClosesReference(doc_[end])))
                continue;
            changed_ = true;
            if (remove_ && state_ == In::Tag && RemoveAttribute(end))
                return true;
            // Markup writes '&' as a character reference; style text does not.
            for (char c : f.remote)
                out_ += c == '&' && state_ == In::Tag ? std::string("&amp;") : std::string(1, c);
            i_ = end;
            return true;
        }
        return false;
    }

    // The attribute whose whole value (fragment aside) is the reference goes,
    // from its name to its closing quote. Anything else keeps its place.
    bool RemoveAttribute(size_t end)
    {
        char open = doc_[i_ - 1];
        bool quoted = open == '"' || open == '\'';
        auto endsValue = [&](size_t at) {
            return at >= doc_.size() || (quoted ? doc_[at] == open : isspace((unsigned char)doc_[at]) || doc_[at] == '>');
        };
        size_t stop = end;
        if (stop < doc_.size() && doc_[stop] == '#')
            while (!endsValue(stop))
                stop++;
        if (!endsValue(stop) || (quoted && stop >= doc_.size()))
            return false;
        if (quoted)
            stop++;
        // Back over the opening quote, "=", blanks and the name.
        size_t k = out_.size();
        if (quoted)
            k--;
        while (k > 0 && isspace((unsigned char)out_[k - 1]))
            k--;
        if (k == 0 || out_[k - 1] != '=')
            return false;
        k--;
        while (k > 0 && isspace((unsigned char)out_[k - 1]))
            k--;
        size_t nameEnd = k;
        while (k > 0 && !isspace((unsigned char)out_[k - 1]) && out_[k - 1] != '<' && out_[k - 1] != '"' &&
               out_[k - 1] != '\'')
            k--;
        if (k == nameEnd || k == 0 || out_[k - 1] == '<')
            return false;
        out_.resize(k);
        i_ = stop;
        quote_ = 0;
        return true;
    }
};

bool RewriteDocument(const std::string &path, bool css, const std::vector<Fix> &fixes)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string doc;
    doc.reserve((size_t)st.st_size);
    if (FILE *in = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0)
            doc.append(buf, n);
        fclose(in);
    } else {
        return false;
    }
    // Only a document that holds one of the texts is written again.
    bool holds = false;
    for (const Fix &fix : fixes)
        holds = holds || doc.find(fix.text) != std::string::npos;
    if (!holds)
        return false;
    // Written like a document: through no link, and whole or not at all.
    MirrorFile f;
    std::string why;
    if (MirrorOpen(path.c_str(), f, why) != 0)
        return false;
    bool changed = Rewriter(doc, fixes, css, Settings.RemoveRestricted).Run(f.stream);
    if (!changed) {
        MirrorDiscard(f);
        return false;
    }
    // The file's time is the document's date: a refresh asks by it.
    bool done = MirrorCommit(f, st.st_mtime) == 0;
    ForgetLocalFile(path.c_str());
    return done;
}

}  // namespace

void NoteLocalReference(const char *file, int css, const char *target, const char *text, const char *remote)
{
    if (!file || !*file || !target || !*target || !text || !*text || !remote)
        return;
    uint32_t t = NameId(target);
    if (Notes::Name &named = Noted.of[t]; !(named.kinds & IS_TARGET)) {
        named.kinds |= IS_TARGET;
        named.remoteAt = Noted.remotes.size();
        Noted.remotes.append(remote, strlen(remote) + 1);
    }
    // The references of one page come one after another.
    static std::string lastFile;
    if (Noted.runs.empty() || lastFile != file) {
        uint32_t document = NameId(file);
        if (!(Noted.of[document].kinds & IS_PAGE))
            Noted.of[document].kinds |= IS_PAGE | (css ? IS_CSS : 0);
        lastFile = file;
        Noted.runs.push_back({document, Noted.refs.size()});
    }
    uint32_t document = Noted.runs.back().first;
    // Nearly every text is the target's name relative to the page: that one
    // is made again at the end instead of being kept for every reference.
    uint32_t id = PathRelativeText(target, file) == text ? RELATIVE_TEXT : Noted.texts.Id(text);
    // A page names a target many times over, all while it is scanned.
    std::pair<uint32_t, uint32_t> ref{document, id};
    Notes::Name &noted = Noted.of[t];  // NameId may have grown the array
    if (noted.last == ref)
        return;
    noted.last = ref;
    if (id == RELATIVE_TEXT) {
        Noted.refs.push_back(t);
    } else {
        Noted.refs.push_back(t | TEXT_FOLLOWS);
        Noted.refs.push_back(id);
    }
}

int RepairLinks(void)
{
    std::vector<int8_t> missing(Noted.of.size(), -1);  // whether no file answers a target, once known
    std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> byDocument;  // document -> (text, target)
    for (size_t r = 0; r < Noted.runs.size(); r++) {
        uint32_t document = Noted.runs[r].first;
        size_t end = r + 1 < Noted.runs.size() ? Noted.runs[r + 1].second : Noted.refs.size();
        for (size_t i = Noted.runs[r].second; i < end; i++) {
            uint32_t t = Noted.refs[i] & ~TEXT_FOLLOWS, text = RELATIVE_TEXT;
            if (Noted.refs[i] & TEXT_FOLLOWS)
                text = Noted.refs[++i];
            if (missing[t] < 0)
                missing[t] = !IsFile(NameOf(t));
            if (missing[t])
                byDocument[document].insert({text, t});
        }
    }
    int rewritten = 0;
    for (const auto &[document, refs] : byDocument) {
        std::string page = NameOf(document);
        std::vector<Fix> fixes;
        for (const auto &[text, t] : refs)
            fixes.push_back({text == RELATIVE_TEXT ? PathRelativeText(NameOf(t), page)
                                                   : Noted.texts.Text(text),
                             UrlText(Noted.remotes.c_str() + Noted.of[t].remoteAt)});
        if (RewriteDocument(page, Noted.of[document].kinds & IS_CSS, fixes))
            rewritten++;
    }
    Noted = Notes();
    return rewritten;
}

// tarnik's message expansion: a template with placeholders, escapes and
// definitions (which may name each other) expanded for a rule and a tag.
// Input: template [NUL value of "a" [NUL value of "b"]].
#include "fuzz/tarnik_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Quiet();
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string tmpl = in.substr(0, in.find('\0'));
    std::string a, b;
    if (tmpl.size() < in.size()) {
        std::string rest = in.substr(tmpl.size() + 1);
        a = rest.substr(0, rest.find('\0'));
        if (a.size() < rest.size())
            b = rest.substr(a.size() + 1);
        b = b.substr(0, b.find('\0'));
    }

    DstrInit();
    ArgInit();
    MadeOutput = 0;
    DataStartLine = 0;
    Offset = size % 2;
    DefineArg(("a=" + a).c_str());
    DefineArg(("b=" + b).c_str());
    TextSet(TAG_NAME_KEY, Offset ? "/TD" : "TD");
    TextSet(TAG_TEXT_KEY, Offset ? "/TD x=\"1\">" : "TD x=\"1\">");
    TextSet(URL_KEY, "http://h/<p>&q");
    TagEntry *seen = TagAlloc("TD", nullptr, nullptr, 0);
    seen->SeenOpen = 3;
    seen->SeenClose = 2;
    seen->Stack = 1;
    Root[T_SEEN] = Adt[T_SEEN].Insert(Root[T_SEEN], seen, TagCompi);
    TagEntry *rule = TagAlloc("one", "two", tmpl.c_str(), 0);

    // The document stands open, as it does during a scan.
    FILE *doc = fuzzenv::Stream(tmpl.data(), tmpl.size());
    DocOpen(doc);
    while (DocGetc(doc) != EOF && DocLines() < 3)
        ;
    ExpandMessage(tmpl.c_str(), rule, doc, 1);
    ExpandMessage(tmpl.c_str(), rule, doc, 0);
    ExpandMessage(tmpl.c_str(), nullptr, nullptr, 1);
    PrintMessage(stdout, rule, doc);
    DocOpen(nullptr);
    fclose(doc);

    TagFree(rule);
    ArgClose();
    DstrClose();
    return 0;
}

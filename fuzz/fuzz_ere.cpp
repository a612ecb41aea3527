// The regular-expression compiler and matcher: one pattern compiled with
// and without folding, run anchored, forward and backward over a text with
// every match flag, and one substitution of the match found.
// Input: flags byte, pattern, NUL, text [NUL replacement].
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tarnik/ere/ere.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int opt = data[0];
    std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string pattern = in.substr(0, in.find('\0'));
    std::string text, replacement = "<\\1\\0\\&>";
    if (pattern.size() < in.size()) {
        std::string rest = in.substr(pattern.size() + 1);
        text = rest.substr(0, rest.find('\0'));
        if (text.size() < rest.size()) {
            replacement = rest.substr(text.size() + 1);
            replacement = replacement.substr(0, replacement.find('\0'));
        }
    }

    // The matcher tries every path, so nested repetitions take time
    // exponential in the text: the text is cut to keep that product small
    // (an endless loop would still show as a timeout).
    int reps = 0;
    for (char c : pattern)
        reps += c == '*' || c == '+' || c == '?' || c == '{' || c == '|';
    size_t limit = reps <= 1 ? 512 : std::max(4, 32 / reps);
    if (text.size() > limit)
        text.resize(limit);

    int error = 0;
    ERE *re = ere_compile(pattern.c_str(), (opt & 1) ? ERE_FOLD : 0, &error);
    ere_error(error);
    if (!re)
        return 0;
    ere_min_len(re);
    int flags = (opt >> 1) & 3;
    int len = (int)text.size();
    int start = len ? (opt >> 3) % (len + 1) : 0;
    ERESubs subs{};
    ere_match(re, flags, text.c_str(), start, &subs);
    int ms = 0, ml = 0;
    if (ere_match_fwd(re, flags, text.c_str(), start, &ms, &ml, &subs)) {
        char result[257];
        int serr = 0;
        ere_subs_with(text.c_str(), ms, ml, &subs, replacement.c_str(), result, 256, &serr);
    }
    ere_match_bwd(re, flags, text.c_str(), len - start, &ms, &ml, &subs);
    ERECMatch(re, text.c_str());
    ere_discard(re);
    return 0;
}

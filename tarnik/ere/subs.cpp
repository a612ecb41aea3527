// Replacing a match, with back-references into the sub-match record.
#include "tarnik/ere/ere.h"

#include <climits>
#include <cstring>

namespace {

// Output cursor: max is the most bytes the result may hold, and len is how many bytes have been
// written so far.
struct Out {
  char *buf;
  int max;
  int len;
};

// Appends n bytes; false when the result would pass its limit.
bool put(Out &o, const char *src, int n) {
  // Each put rewrites the terminator at buf[len], so result must have room for result_max + 1
  // bytes.
  if (n > o.max - o.len) return false;
  std::memcpy(o.buf + o.len, src, n);
  o.len += n;
  o.buf[o.len] = 0;
  return true;
}

int fail(int *error, int code) {
  *error = code;
  return 0;
}

}  // namespace

// Writes the text before the match, then the replacement with \1 to \9 taken from subs, then the
// text after the match. Returns 1, or 0 with the code stored in error.
int ere_subs_with(const char *text, int match_start, int match_length,
                  const ERESubs *subs, const char *replacement, char *result,
                  int result_max, int *error) {
  int dummy;
  if (!error) error = &dummy;
  *error = 0;
  if (!result || result_max < 0) return fail(error, ERE_ESUBSLONG);
  result[0] = 0;
  if (!text) text = "";
  if (!replacement) replacement = "";
  size_t tl = std::strlen(text);
  // Capping the length at half of INT_MAX keeps start-plus-length sums within int.
  if (tl > static_cast<size_t>(INT_MAX / 2)) return fail(error, ERE_ESUBSLONG);
  int len = static_cast<int>(tl);
  // A match outside the text is clipped to it rather than read past.
  if (match_start < 0) match_start = 0;
  if (match_start > len) match_start = len;
  if (match_length < 0) match_length = 0;
  // With len 5, a start of 7 becomes 5 and a length of 3 becomes 0.
  if (match_length > len - match_start) match_length = len - match_start;

  Out o{result, result_max, 0};
  if (!put(o, text, match_start)) return fail(error, ERE_ESUBSLONG);
  for (const char *r = replacement; *r; r++) {
    if (*r != '\\') {
      if (!put(o, r, 1)) return fail(error, ERE_ESUBSLONG);
      continue;
    }
    r++;
    // A backslash at the end of the replacement is an error.
    if (*r == 0) return fail(error, ERE_ESUBSESC);
    if (*r >= '1' && *r <= '9') {
      int k = *r - '1';
      if (!subs || subs->count <= k || k >= ERE_MAX_SUBS)
        return fail(error, ERE_ESUBSREF);
      const ERESubPair &p = subs->pair[k];
      if (p.start < 0 || p.length < 0 || p.start > len ||
          p.length > len - p.start)
        return fail(error, ERE_ESUBSREF);
      if (!put(o, text + p.start, p.length)) return fail(error, ERE_ESUBSLONG);
    } else if (!put(o, r, 1)) {
      return fail(error, ERE_ESUBSLONG);
    }
  }
  int rest = match_start + match_length;
  if (!put(o, text + rest, len - rest)) return fail(error, ERE_ESUBSLONG);
  return 1;
}

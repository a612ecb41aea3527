// Texts of the engine's error codes.
#include "tarnik/ere/ere.h"

namespace {
// Indexed by error code: entry 0 is nullptr so ERE_OK has no text, and every later entry must stay
// in the order of the codes in ere.h.
constexpr const char *ERE_ERRORS[] = {
    nullptr,
    "out of memory",
    "unfinished sub-expression",
    "unexpected range specifier '-'",
    "unfinished range specification",
    "unfinished character class",
    "unexpected ']'",
    "unexpected ')'",
    "unexpected '?'",
    "unexpected '+'",
    "unexpected '*'",
    "unexpected '{'",
    "unexpected '}'",
    "bad minimum in counted repetition",
    "bad maximum in counted repetition",
    "unfinished counted repetition",
    "bad counted repetition",
    "too many sub-expressions",
    "too complex",
    "POSIX collating symbols not supported",
    "POSIX equivalence classes not supported",
    "bad POSIX character class",
    "bad '\\' in substitution string",
    "bad backreference in substitution string",
    "substituted string is too long",
};
// Counted from the table itself, so a text added at the end widens the accepted range.
constexpr int ERE_NERRORS = sizeof ERE_ERRORS / sizeof ERE_ERRORS[0];
}  // namespace

const char *ere_error(int code) {
  // Zero, negative and too large codes all give nullptr, so a caller must check before printing.
  if (code <= 0 || code >= ERE_NERRORS) return nullptr;
  return ERE_ERRORS[code];
}

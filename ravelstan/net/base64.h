// Base64 (RFC 2045 alphabet) for HTTP Basic credentials.
#pragma once

// Base64 character for a 6-bit value (only the low 6 bits are used).
char base64_entable(int value);

// Writes the Base64 form of text, '='-padded and terminated, into output,
// which must hold 4 * ceil(strlen(text) / 3) + 1 bytes. Returns the number of
// characters before the padding.
int base64_encode(const char *text, char *output);

// Bytes base64_encode needs for a text of length octets, terminator included.
constexpr unsigned long base64_size(unsigned long length)
{
    return 4 * ((length + 2) / 3) + 1;
}

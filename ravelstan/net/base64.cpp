/*
 * Encodes a NUL-terminated text as padded Base64. Each output character takes six bits from a
 * group of three input octets, picked by its place among four, and '=' fills the output to a
 * multiple of four.
 */
#include "ravelstan/net/base64.h"

#include <cstring>

char base64_entable(int value)
{
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Masking keeps any int inside the 64 entries.
    return table[value & 63];
}

int base64_encode(const char *text, char *output)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    size_t length = strlen(text);
    // Rounds 8*length/6 up. For 5 octets, 40 bits give 7 characters, and the loop below adds one
    // '='.
    size_t groups = (8 * length + 5) / 6;
    // Octets past the end count as 0.
    auto octet = [&](size_t k) -> unsigned { return k < length ? in[k] : 0u; };

    for (size_t i = 0; i < groups; i++) {
        size_t k = 3 * (i / 4);
        unsigned v = 0;
        switch (i % 4) {
        case 0: v = octet(k) >> 2; break;
        case 1: v = ((octet(k) & 0x03) << 4) | (octet(k + 1) >> 4); break;
        case 2: v = ((octet(k + 1) & 0x0f) << 2) | (octet(k + 2) >> 6); break;
        case 3: v = octet(k + 2) & 0x3f; break;
        }
        output[i] = base64_entable(static_cast<int>(v));
    }
    size_t n = groups;
    while (n % 4 != 0)
        output[n++] = '=';
    output[n] = '\0';
    return static_cast<int>(groups);
}

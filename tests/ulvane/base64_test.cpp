/*
 * Checks base64_encode against the standard test vectors, its return value, high bytes, the
 * 64-character alphabet and the largest credentials buffer. Encode sizes the output by base64_size
 * and fills it with '#' beyond that. It then checks that the terminator lands in the last counted
 * byte and that nothing is written past it.
 */
#include "ravelstan/net/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string &text, int *groups = nullptr)
{
    std::string out(base64_size(text.size()) + 8, '#');
    int n = base64_encode(text.c_str(), out.data());
    if (groups)
        *groups = n;
    EXPECT_EQ(out[base64_size(text.size()) - 1], '\0') << "terminator in place";
    EXPECT_EQ(out[base64_size(text.size())], '#') << "no write past the size";
    return std::string(out.c_str());
}

TEST(Base64, RfcVectors)
{
    EXPECT_EQ(Encode(""), "");
    EXPECT_EQ(Encode("f"), "Zg==");
    EXPECT_EQ(Encode("fo"), "Zm8=");
    EXPECT_EQ(Encode("foo"), "Zm9v");
    EXPECT_EQ(Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(Encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
}

// The return value counts only the characters before padding, so "ab" gives 3 followed by one '='.
TEST(Base64, ReturnsGroupsBeforePadding)
{
    int n = -1;
    EXPECT_EQ(Encode("abc", &n), "YWJj");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Encode("ab", &n), "YWI=");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Encode("a", &n), "YQ==");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Encode("", &n), "");
    EXPECT_EQ(n, 0);
}

TEST(Base64, Credentials)
{
    EXPECT_EQ(Encode("-:-"), "LTot");
    EXPECT_EQ(Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(Encode(":"), "Og==");
    EXPECT_EQ(Encode("user:"), "dXNlcjo=");
}

// Bytes of 0x80 and up encode by their unsigned value, so three 0xFF bytes split into four 6-bit
// groups of 63, each '/'.
TEST(Base64, HighOctetsAreUnsigned)
{
    EXPECT_EQ(Encode("\xff\xff\xff"), "////");
    EXPECT_EQ(Encode("\x80"), "gA==");
    EXPECT_EQ(Encode("\xfb\xef"), "++8=");
    EXPECT_EQ(Encode("caf\xc3\xa9:\xe2\x82\xac"), "Y2Fmw6k64oKs");
}

TEST(Base64, Alphabet)
{
    std::string all;
    for (int v = 0; v < 64; v++)
        all += base64_entable(v);
    EXPECT_EQ(all, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, LongestCredentialsFitTheirBuffer)
{
    // 192 characters are the most a typed answer may have: 257 bytes out.
    EXPECT_EQ(base64_size(192), 257u);
    std::string text(192, 'x');
    std::string out = Encode(text);
    EXPECT_EQ(out.size(), 256u);
    EXPECT_EQ(out.size() % 4, 0u);
}

} // namespace

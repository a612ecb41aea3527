// Line reading from response files and sockets.
#include "net_fixture.h"

#include <sys/socket.h>

namespace {

class ReadLineTest : public NetTest {
protected:
    // Reads one piece into the string numbered key and returns its text. The count SReadLine
    // returned is stored in *n when n is given. Dstrval is read as a C string, so bytes after an
    // embedded NUL do not reach the returned std::string.
    std::string Line(URL *u, int key, const char *terms, int *n = nullptr)
    {
        int got = SReadLine(u, key, terms);
        if (n)
            *n = got;
        return Dstrval(key);
    }
};

TEST_F(ReadLineTest, LinesKeepTheirTerminator)
{
    URL *u = WithResponse("http://h/", "one\ntwo<three");
    int n;
    // The terminator is kept and counted: "one\n" is 4 bytes, so n is 4.
    EXPECT_EQ(Line(u, 30, "\n", &n), "one\n");
    EXPECT_EQ(n, 4);
    // The terminator set is chosen per call, so "<" ends this piece even though the earlier call
    // stopped on "\n".
    EXPECT_EQ(Line(u, 30, "<", &n), "two<");
    // Data that ends without a terminator comes back as it is: "three" with a count of 5.
    EXPECT_EQ(Line(u, 30, "\n", &n), "three");
    EXPECT_EQ(n, 5);
    // Once the data is used up, the count is 0 and the string is empty.
    EXPECT_EQ(Line(u, 30, "\n", &n), "");
    EXPECT_EQ(n, 0);
    FreeURL(u);

    // A URL with neither a response file nor a socket reads nothing.
    URL *none = AllocURL("http://h/", nullptr);
    EXPECT_EQ(SReadLine(none, 30, "\n"), 0);
    FreeURL(none);
}

TEST_F(ReadLineTest, LongLinesComeInPieces)
{
    std::string text(150, 'a');
    text += "\nnext\n";
    URL *u = WithResponse("http://h/", text);
    // String 31 holds 64 bytes, so one piece is at most 63 characters plus the NUL. The 150 a's
    // come as 63, 63, then 24 with the newline.
    ASSERT_EQ(Dstrmaxlen(31), 64);
    int n;
    EXPECT_EQ(Line(u, 31, "\n", &n), std::string(63, 'a'));
    EXPECT_EQ(Line(u, 31, "\n", &n), std::string(63, 'a'));
    EXPECT_EQ(Line(u, 31, "\n", &n), std::string(24, 'a') + "\n");
    EXPECT_EQ(Line(u, 31, "\n", &n), "next\n");
    EXPECT_EQ(Dstrmaxlen(31), 64);  // never grown
    FreeURL(u);
}

TEST_F(ReadLineTest, BinaryBytesStayInTheBuffer)
{
    std::string text("a\0b\nc", 5);
    URL *u = WithResponse("http://h/", text);
    int n;
    // The count covers all 4 bytes of "a\0b\n", while the C string stops at the NUL.
    Line(u, 30, "\n", &n);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(Dstrval(30), "a");
    EXPECT_EQ(Line(u, 30, "\n"), "c");
    FreeURL(u);
}

TEST_F(ReadLineTest, StraightFromTheSocket)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The write end is closed after 14 bytes, so the read sees end of data right after "X".
    ASSERT_EQ(write(sv[1], "HTTP/1.0 200\nX", 14), 14);
    close(sv[1]);
    URL *u = AllocURL("http://h/", nullptr);
    u->Socket = sv[0];
    EXPECT_EQ(Line(u, 30, "\n"), "HTTP/1.0 200\n");
    EXPECT_EQ(Line(u, 30, "\n"), "X");
    EXPECT_EQ(SReadLine(u, 30, "\n"), 0);
    FreeURL(u);  // closes the socket
}

TEST_F(ReadLineTest, ScriptEntitiesHoldTerminators)
{
    URL *u = WithResponse("http://h/", "a onclick=\"&{x>1 && y<2};\" href=x>tail<b>");
    // Terminators inside "&{" ... "};" do not end the piece; the first ">" after the entity does.
    int n = SReadLineSkip(u, 32, "<>");
    EXPECT_STREQ(Dstrval(32), "a onclick=\"&{x>1 && y<2};\" href=x>");
    EXPECT_EQ(n, (int)strlen("a onclick=\"&{x>1 && y<2};\" href=x>"));
    EXPECT_EQ(SReadLineSkip(u, 32, "<>"), 5);
    EXPECT_STREQ(Dstrval(32), "tail<");
    FreeURL(u);

    // Each "&{" pairs with the next "};".
    u = WithResponse("http://h/", "&{a}; &{b>c};> rest>");
    SReadLineSkip(u, 32, ">");
    EXPECT_STREQ(Dstrval(32), "&{a}; &{b>c};>");
    FreeURL(u);

    // An entity that never closes ends with the data.
    u = WithResponse("http://h/", "x &{open > y > z");
    EXPECT_EQ(SReadLineSkip(u, 32, ">"), 16);
    EXPECT_STREQ(Dstrval(32), "x &{open > y > z");
    EXPECT_EQ(SReadLineSkip(u, 32, ">"), 0);
    FreeURL(u);

    // A tag longer than the piece buffer is joined whole.
    std::string tag = "img src=\"" + std::string(300, 'p') + "\">";
    u = WithResponse("http://h/", tag + "after");
    SReadLineSkip(u, 32, "<>");
    EXPECT_EQ(std::string(Dstrval(32)), tag);
    FreeURL(u);

    // One that never ends is handed on in bounded parts.
    u = WithResponse("http://h/", "a &{" + std::string(3 << 20, 'z'));
    int total = 0, got, parts = 0;
    while ((got = SReadLineSkip(u, 32, ">")) > 0) {
        EXPECT_LE(Dstrlen(32), (1 << 20) + 64);
        total += got;
        parts++;
    }
    EXPECT_EQ(total, 4 + (3 << 20));
    EXPECT_GE(parts, 3);
    FreeURL(u);
}

}  // namespace

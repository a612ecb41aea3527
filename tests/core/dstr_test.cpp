/*
 * Tests the dynamic strings addressed by integer key: each key names one growable buffer, created
 * empty with 64 bytes on first use. The tests copy, append, cut, insert, peek, poke, read lines
 * into and release these buffers. Each fixture test starts with DstrInit and ends with DstrClose,
 * so no string outlives a test. The checks pin down capacities in steps of 64 for small strings
 * and growth by half for long ones, what a failed growth leaves, the meaning of negative
 * positions, and the ordered table DstrADT/DstrRoot that holds the records.
 */
#include "core/dstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class DstrTest : public ::testing::Test {
protected:
    void SetUp() override { DstrInit(); }
    void TearDown() override { DstrClose(); }
};

TEST_F(DstrTest, NewKeyIsEmptyWith64Bytes)
{
    EXPECT_EQ(Dstrlen(7), 0);
    // A new buffer has 64 bytes: room for 63 characters and the terminator.
    EXPECT_EQ(Dstrmaxlen(7), 64);
    EXPECT_STREQ(Dstrval(8), "");
    EXPECT_EQ(Dstrmaxlen(8), 64);
    EXPECT_EQ(DstrSearch(7)->Key, 7);
    // Searching a key twice gives the same record.
    EXPECT_EQ(DstrSearch(7), DstrSearch(7));
}

TEST_F(DstrTest, GrowthInStepsOf64)
{
    Dstrcpy(1, std::string(63, 'a').c_str());
    EXPECT_EQ(Dstrlen(1), 63);
    EXPECT_EQ(Dstrmaxlen(1), 64);
    // The 64th character needs a 65th byte for the terminator, so the capacity moves to 128.
    Dstrcatc(1, 'b');
    EXPECT_EQ(Dstrlen(1), 64);
    EXPECT_EQ(Dstrmaxlen(1), 128);
    EXPECT_EQ(std::string(Dstrval(1)), std::string(63, 'a') + "b");

    Dstrsize(2, 8192);
    // Capacity is n+1 rounded up to a multiple of 64: 8193 becomes 8256.
    EXPECT_EQ(Dstrmaxlen(2), 8256);
    Dstrsize(2, 10);  // never shrinks
    EXPECT_EQ(Dstrmaxlen(2), 8256);

    Dstrcpy(3, "abc");
    Dstrincsize(3, 82);
    // Growing length 3 by 82 needs 86 bytes, rounded up to 128; the text is kept.
    EXPECT_EQ(Dstrmaxlen(3), 128);
    EXPECT_STREQ(Dstrval(3), "abc");

    Dstr *r = DstrSearch(4);
    EXPECT_EQ(Dstrresize(r, 62), r->Buf);
    EXPECT_EQ(r->MaxLen, 64);
    Dstrresize(r, 63);
    EXPECT_EQ(r->MaxLen, 64);
    Dstrresize(r, 64);
    // Dstrresize keeps 64 bytes while n+1 fits and moves to 128 at n = 64; a null record gives
    // nullptr.
    EXPECT_EQ(r->MaxLen, 128);
    EXPECT_EQ(Dstrresize(nullptr, 5), nullptr);
}

TEST_F(DstrTest, GrowthFailureKeepsString)
{
    Dstrcpy(1, "abc");
    ::testing::internal::CaptureStderr();
    // A size of INT_MAX cannot be met: each call prints one error line to stderr and returns
    // nullptr.
    EXPECT_EQ(Dstrsize(1, INT_MAX), nullptr);
    EXPECT_EQ(Dstrincsize(1, INT_MAX), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: unable to reallocate dynamic string.\n"
              "ERROR: unable to reallocate dynamic string.\n");
    // The failed calls leave the text, the length and the capacity as they were.
    EXPECT_STREQ(Dstrval(1), "abc");
    EXPECT_EQ(Dstrlen(1), 3);
    EXPECT_EQ(Dstrmaxlen(1), 64);
}

TEST_F(DstrTest, LongAppendsKeepText)
{
    std::string expect;
    for (int i = 0; i < 500; i++) {
        Dstrcati(5, i);
        Dstrcatc(5, ',');
        expect += std::to_string(i) + ",";
    }
    EXPECT_EQ(std::string(Dstrval(5)), expect);
    EXPECT_EQ(Dstrlen(5), static_cast<int>(expect.size()));
    // At this length the capacity is still a multiple of 64 and exceeds Len, which leaves room for
    // the terminator.
    EXPECT_EQ(Dstrmaxlen(5) % 64, 0);
    EXPECT_GT(Dstrmaxlen(5), Dstrlen(5));
}

TEST_F(DstrTest, AppendForms)
{
    Dstrcat(1, "x");
    // A null text and a NUL character add nothing.
    Dstrcat(1, nullptr);
    Dstrcatc(1, '\0');
    Dstrcati(1, -42);
    Dstrcatl(1, 1234567890123L);
    Dstrncat(1, "abcdef", 2);
    EXPECT_STREQ(Dstrval(1), "x-421234567890123ab");
    Dstrcpy(2, "<");
    // Dstrcatd appends the text held by another key.
    Dstrcatd(2, 1);
    EXPECT_STREQ(Dstrval(2), "<x-421234567890123ab");
    Dstrcatd(2, 2);  // itself
    EXPECT_STREQ(Dstrval(2), "<x-421234567890123ab<x-421234567890123ab");
    EXPECT_EQ(Dstrlen(2), 40);
    // The source lies in the buffer that grows from 64 to 128 bytes, yet all 40 characters are
    // copied.
    Dstrcat(2, Dstrval(2));  // its own buffer, across growth
    EXPECT_EQ(Dstrlen(2), 80);
    // Copying from inside its own buffer shifts the text down by one character.
    Dstrcpy(2, Dstrval(2) + 1);
    EXPECT_EQ(Dstrlen(2), 79);
    EXPECT_EQ(Dstrval(2)[0], 'x');
}

TEST_F(DstrTest, Cut)
{
    Dstrcpy(1, "abc");
    // Start -1 removes the last n characters: "abc" cut by 1 is "ab".
    EXPECT_STREQ(Dstrcut(1, -1, 1), "ab");
    Dstrcpy(1, "abc");
    EXPECT_STREQ(Dstrcut(1, 1, 1), "ac");
    EXPECT_EQ(Dstrlen(1), 2);
    Dstrcpy(1, "abc");
    // A start at or past the length removes nothing; a count running past the end stops at the
    // end.
    EXPECT_STREQ(Dstrcut(1, 5, 1), "abc");
    EXPECT_STREQ(Dstrcut(1, 3, 1), "abc");
    EXPECT_STREQ(Dstrcut(1, 1, 100), "a");
    Dstrcpy(1, "abc");
    // Counted from the end, a count larger than the length empties the string.
    EXPECT_STREQ(Dstrcut(1, -1, 100), "");
    EXPECT_EQ(Dstrlen(1), 0);
    Dstrcpy(1, "abcdef");
    EXPECT_STREQ(Dstrcut(1, 0, 2), "cdef");
    EXPECT_EQ(Dstrval(1)[4], '\0');
    // Bytes freed by a cut are zeroed, not only the new end.
    EXPECT_EQ(Dstrval(1)[5], '\0');
    EXPECT_STREQ(Dstrcut(1, -5, 1), "cdef");  // other negative starts do nothing
    EXPECT_EQ(Dstrmaxlen(1), 64);
}

TEST_F(DstrTest, CopyWithLimit)
{
    EXPECT_STREQ(Dstrncpy(1, "abcdef", 3), "abc");
    EXPECT_EQ(Dstrlen(1), 3);
    EXPECT_STREQ(Dstrncpy(1, "abcdef", 10), "abcdef");
    // A limit of 0 gives the empty string.
    EXPECT_STREQ(Dstrncpy(1, "abcdef", 0), "");
}

TEST_F(DstrTest, Insert)
{
    Dstrcpy(1, "abc");
    EXPECT_STREQ(Dstrins(1, 1, "XY"), "aXYbc");
    EXPECT_EQ(Dstrlen(1), 5);
    // Inserting past the end of an empty string gives just the inserted text.
    EXPECT_STREQ(Dstrins(2, 4, "XY"), "XY");
    Dstrcpy(3, "abc");
    // At the length the text is appended; at position 0 it goes in front.
    EXPECT_STREQ(Dstrins(3, 3, "XY"), "abcXY");
    Dstrcpy(4, "abc");
    EXPECT_STREQ(Dstrins(4, 0, "XY"), "XYabc");
    EXPECT_STREQ(Dstrval(-1), "abc");  // the scratch keeps the tail
    Dstrcpy(5, std::string(62, 'a').c_str());
    Dstrins(5, 10, "0123456789");
    // 62 plus 10 characters cross the 64-byte capacity during the insert.
    EXPECT_EQ(Dstrlen(5), 72);
    EXPECT_EQ(std::string(Dstrval(5)), std::string(10, 'a') + "0123456789" + std::string(52, 'a'));
    Dstrcpy(6, "hello");
    Dstrins(6, 2, Dstrval(6));  // its own text
    // The inserted text is read before the buffer changes: "hello" inserted into itself at 2 gives
    // "hehellollo".
    EXPECT_STREQ(Dstrval(6), "hehellollo");
}

TEST_F(DstrTest, PeekPoke)
{
    Dstrcpy(1, "abc");
    // Negative positions count back from Len; outside the string peek gives 0.
    EXPECT_EQ(Dstrpeek(1, -1), 'c');
    EXPECT_EQ(Dstrpeek(1, -3), 'a');
    EXPECT_EQ(Dstrpeek(1, -4), 0);
    EXPECT_EQ(Dstrpeek(1, 3), 0);
    EXPECT_EQ(Dstrpeek(1, 0), 'a');
    EXPECT_EQ(Dstrpeek(1, 64), 0);  // outside the buffer
    // Poking 0 hides the tail from Dstrval but leaves Len at 3, so poking the character back
    // restores "abc".
    EXPECT_EQ(Dstrpoke(1, 1, 0), 0);
    EXPECT_STREQ(Dstrval(1), "a");
    EXPECT_EQ(Dstrlen(1), 3);
    EXPECT_EQ(Dstrpoke(1, 1, 'b'), 'b');
    EXPECT_STREQ(Dstrval(1), "abc");
    // An append while the text is cut goes behind Len.
    Dstrpoke(1, 1, 0);
    Dstrcat(1, "X");
    EXPECT_EQ(Dstrlen(1), 4);
    Dstrpoke(1, 1, 'b');
    EXPECT_STREQ(Dstrval(1), "abcX");
    Dstrcut(1, -1, 1);
    // Negative positions are not written, and poke returns 0 for them.
    EXPECT_EQ(Dstrpoke(1, -1, 'z'), 0);
    EXPECT_STREQ(Dstrval(1), "abc");
    EXPECT_EQ(Dstrpoke(1, 64, 'z'), 0);
    EXPECT_EQ(Dstrpoke(1, 63, 'z'), 0);  // the last byte stays the terminator
    Dstrcpy(2, "\xe9t\xe9");
    // Peek returns a signed char, so bytes above 0x7f come back negative; for the same reason
    // poking 0xff returns -1.
    EXPECT_EQ(Dstrpeek(2, 0), static_cast<signed char>(0xe9));
    EXPECT_LT(Dstrpeek(2, -1), 0);
    EXPECT_EQ(Dstrpoke(2, 1, 0xff), -1);
}

TEST_F(DstrTest, LengthAfterDirectWrites)
{
    strcpy(Dstrval(1), "written");
    // Writing into the buffer directly leaves Len as it was; DstrlenFind measures the text anew.
    EXPECT_EQ(Dstrlen(1), 0);
    EXPECT_EQ(DstrlenFind(1), 7);
    Dstrclr(1);
    // Dstrclr empties the string and zeroes all 64 bytes, keeping the capacity.
    EXPECT_EQ(Dstrlen(1), 0);
    EXPECT_EQ(Dstrmaxlen(1), 64);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(Dstrval(1)[i], '\0');
    // A direct write longer than Len: an append goes behind the text that is
    // there and grows for it.
    strcpy(Dstrval(2), std::string(60, 'w').c_str());
    Dstrcat(2, "0123456789");
    EXPECT_EQ(Dstrlen(2), 70);
    EXPECT_EQ(Dstrmaxlen(2), 128);
}

TEST_F(DstrTest, Fgets)
{
    char input[] = "one\ntwo";
    FILE *f = fmemopen(input, strlen(input), "r");
    ASSERT_NE(f, nullptr);
    // Reading stops before a delimiter and leaves it in the stream, so a call made right at the
    // delimiter returns "".
    EXPECT_STREQ(Dstrfgets(1, f, "\n\r"), "one");
    EXPECT_STREQ(Dstrfgets(1, f, "\n\r"), "");
    EXPECT_EQ(fgetc(f), '\n');
    EXPECT_STREQ(Dstrfgets(1, f, "\n\r"), "two");
    EXPECT_EQ(Dstrlen(1), 3);
    // At end of file the string comes back empty.
    EXPECT_STREQ(Dstrfgets(1, f, "\n\r"), "");
    fclose(f);

    FILE *t = tmpfile();
    ASSERT_NE(t, nullptr);
    std::string line(300, 'x');
    fprintf(t, "%s\r\nGET /a b\n", line.c_str());
    fputc('\0', t);
    fputs("\xc3\xa9z", t);
    rewind(t);
    // A 300-character line grows the buffer beyond 64 bytes.
    EXPECT_EQ(std::string(Dstrfgets(2, t, "\n\r")), line);
    EXPECT_EQ(Dstrlen(2), 300);
    EXPECT_EQ(fgetc(t), '\r');
    EXPECT_EQ(fgetc(t), '\n');
    EXPECT_STREQ(Dstrfgets(2, t, " \t\n\r"), "GET");
    fgetc(t);
    EXPECT_STREQ(Dstrfgets(2, t, " \t\n\r"), "/a");
    fgetc(t);
    EXPECT_STREQ(Dstrfgets(2, t, " \t\n\r"), "b");
    fgetc(t);
    // A NUL byte is no delimiter and adds nothing.
    EXPECT_STREQ(Dstrfgets(2, t, " \t\n\r"), "\xc3\xa9z");
    fclose(t);
}

TEST_F(DstrTest, ReleaseHandsOverBuffer)
{
    Dstrcpy(1, "keep me");
    char *buf = Dstrrelease(1);
    EXPECT_STREQ(Dstrval(1), "");
    EXPECT_EQ(Dstrmaxlen(1), 64);
    char *fresh = Dstrrelease(9);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "");
    DstrClose();
    // The released buffer belongs to the caller and outlives DstrClose, so the test frees it; the
    // key itself gets a fresh empty 64-byte buffer.
    EXPECT_STREQ(buf, "keep me");
    free(buf);
    free(fresh);
    // Initialises again so that TearDown's DstrClose has a table to close.
    DstrInit();
}

// Small keys are also found by number, large and negative ones through the
// table: both must forget a string that was released or freed.
TEST_F(DstrTest, KeysOfEveryRangeForgetFreedStrings)
{
    // The keys include zero, 1023, 1024, 5000 and a negative one; the neighbour k+1 must keep its
    // text while k is released and freed.
    for (int k : {0, 3, 1023, 1024, 5000, -7}) {
        Dstrcpy(k, "one");
        Dstrcpy(k + 1, "other");
        EXPECT_STREQ(Dstrval(k), "one") << k;
        free(Dstrrelease(k));
        EXPECT_STREQ(Dstrval(k), "") << k;
        Dstrcpy(k, "two");
        Dstrval(k + 1);
        Dstrfree(k);
        EXPECT_STREQ(Dstrval(k), "") << k;
        EXPECT_STREQ(Dstrval(k + 1), "other") << k;
    }
    DstrClose();
    DstrInit();
    // After a reset the key reads as empty.
    EXPECT_STREQ(Dstrval(3), "");
}

// Small strings grow in steps of 64; long ones by half again, so that a
// long text appended a character at a time is not copied at every step.
TEST_F(DstrTest, LongStringsGrowByHalf)
{
    Dstrcpy(4, std::string(100, 'a').c_str());
    // 101 bytes round up to 128, so a short string still grows in steps of 64.
    EXPECT_EQ(Dstrmaxlen(4), 128);
    std::string big(70000, 'b');
    Dstrcpy(4, big.c_str());
    int before = Dstrmaxlen(4);
    int reallocs = 0;
    for (int i = 0; i < 200000; i++) {
        int cap = Dstrmaxlen(4);
        Dstrcatc(4, 'c');
        if (Dstrmaxlen(4) != cap) {
            reallocs++;
            // Each reallocation grows by at least half: from about 70000 bytes, four such steps
            // pass 270001, well under the limit of 10.
            EXPECT_GE(Dstrmaxlen(4), cap + cap / 2);
        }
    }
    EXPECT_GE(before, 70001);
    EXPECT_LT(reallocs, 10);
    EXPECT_EQ(Dstrlen(4), 270000);
    EXPECT_EQ(Dstrpeek(4, 269999), 'c');
}

TEST_F(DstrTest, FreeAndCache)
{
    Dstrcpy(1, "a");
    Dstrcpy(2, "b");
    Dstrfree(1);
    Dstrfree(77);  // unknown key: nothing
    EXPECT_STREQ(Dstrval(2), "b");
    // Reading the freed key creates an empty record again, and freeing an unknown key creates
    // none, so the table holds two records.
    EXPECT_STREQ(Dstrval(1), "");
    EXPECT_EQ(DstrADT.Count(DstrRoot), 2);
}

TEST_F(DstrTest, TableOrderAndDump)
{
    for (int k : {30, -1, 5, 12, 1})
        Dstrcpy(k, "x");
    Dstrcpy(12, std::string(70, 'y').c_str());
    int last = -100;
    for (void *n = DstrADT.Minimum(DstrRoot); n; n = DstrADT.Successor(n)) {
        int key = static_cast<Dstr *>(DstrADT.Data(n))->Key;
        // Records are kept in ascending key order, negative keys first.
        EXPECT_GT(key, last);
        last = key;
    }
    ::testing::internal::CaptureStdout();
    Dstrfree(30);
    Dstrfree(-1);
    Dstrfree(1);
    // The dump prints a separator and then the key, length and capacity of each remaining record
    // in key order; the 70 characters of key 12 take 128 bytes.
    DstrDump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "=====\n"
              "* D->Key = 5\n*   D->Len = 1\n*   D->MaxLen = 64\n"
              "* D->Key = 12\n*   D->Len = 70\n*   D->MaxLen = 128\n");
}

TEST(DstrCompare, RecordsAndKeys)
{
    Dstr a{3, 0, 64, nullptr}, b{5, 0, 64, nullptr};
    // DstrCmp orders records by Key and puts a null record before any other.
    EXPECT_LT(DstrCmp(&a, &b), 0);
    EXPECT_GT(DstrCmp(&b, &a), 0);
    EXPECT_EQ(DstrCmp(&a, &a), 0);
    EXPECT_EQ(DstrCmp(&a, nullptr), 1);
    EXPECT_EQ(DstrCmp(nullptr, nullptr), 0);
    EXPECT_EQ(DstrCmp(nullptr, &a), -1);
    // DstrCmp2 takes the key as the pointer's own value and compares it with the record's Key.
    EXPECT_EQ(DstrCmp2(reinterpret_cast<void *>(3), &a), 0);
    EXPECT_GT(DstrCmp2(reinterpret_cast<void *>(4), &a), 0);
    EXPECT_LT(DstrCmp2(reinterpret_cast<void *>(-1), &a), 0);
    EXPECT_EQ(DstrCmp2(reinterpret_cast<void *>(4), nullptr), 1);
    EXPECT_EQ(DstrCmp2(nullptr, nullptr), 0);
    EXPECT_EQ(DstrCmp2(nullptr, &a), -1);
}

}  // namespace

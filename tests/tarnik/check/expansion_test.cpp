// Variables that name themselves many times: the expansion of one message
// stays bounded, also when the value comes from the checked document's
// HTTP header.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/rules/rules.h"

namespace {

std::string Repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

TEST(Expansion, SelfNamingValueIsBounded)
{
    DstrInit();
    ArgInit();
    DefineArg(("a=x" + Repeat("${a}", 30)).c_str());
    // 30 references on each of ten levels would be 30^9 expansions.
    std::string out = ExpandMessage("[${a}]", nullptr, nullptr, 1);
    EXPECT_EQ(out.front(), '[');
    EXPECT_EQ(out.back(), ']');
    EXPECT_LT(out.size(), 10000u);
    EXPECT_GT(out.size(), 1000u);
    // A value naming itself once still goes ten levels deep.
    DefineArg("b=y${b}");
    EXPECT_STREQ(ExpandMessage("${b}", nullptr, nullptr, 1), "yyyyyyyyy");
    ArgClose();
    DstrClose();
}

// Few expansions of a long value can still be too many bytes: one message
// keeps its first 4 MiB.
TEST(Expansion, LongValuesAreCutAtTheMessageSize)
{
    DstrInit();
    ArgInit();
    DefineArg(("big=" + std::string(100000, 'z')).c_str());
    DefineArg(("many=" + Repeat("${big}", 4000)).c_str());
    std::string out = ExpandMessage("<${many}>", nullptr, nullptr, 1);
    EXPECT_EQ(out.size(), 4u << 20);
    EXPECT_EQ(out.front(), '<');
    EXPECT_EQ(out.back(), 'z');
    ArgClose();
    DstrClose();
}

TEST(Expansion, HeaderFieldNamingItsVariable)
{
    char rules[] = "/tmp/tarnik-exp-rules-XXXXXX", doc[] = "/tmp/tarnik-exp-doc-XXXXXX";
    int fr = mkstemp(rules), fd = mkstemp(doc);
    ASSERT_GE(fr, 0);
    ASSERT_GE(fd, 0);
    std::string r = "process HTTP on\nfrom_http Content-Type T\nprint_not_html 1 * <${T}>\\n\n";
    std::string d = "HTTP/1.0 200 OK\nContent-Type: " + Repeat("${T}", 30) + "\n\n\x01\x02\x03";
    ASSERT_EQ(write(fr, r.data(), r.size()), (ssize_t)r.size());
    ASSERT_EQ(write(fd, d.data(), d.size()), (ssize_t)d.size());
    close(fr);
    close(fd);
    char prog[] = "tarnik";
    char *argv[] = {prog, rules, doc, nullptr};
    testing::internal::CaptureStdout();
    int status = TarnikRun(3, argv);
    std::string out = testing::internal::GetCapturedStdout();
    unlink(rules);
    unlink(doc);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), '<');
    EXPECT_EQ(out.substr(out.size() - 2), ">\n");
    EXPECT_LT(out.size(), 10000u);
}

}  // namespace

// Basic credentials per realm and per proxy realm: what is sent, what is
// asked, what is refused; and challenges answered against the scripted server.
#include "net_fixture.h"

#include <arpa/inet.h>
#include <vector>

#include "ravelstan/net/base64.h"
#include "ravelstan/ui/input.h"

namespace {

// Answers of the credentials prompt, and what it was shown.
std::vector<std::string> Answers;
// Each prompt call appends "what|realm". Tests can then check both the kind of challenge (realm or
// proxy realm) and the realm text as it was shown.
std::vector<std::string> Asked;

// Installed as the credentials prompt by SetUp. It takes the next queued answer, or "-:-" when the
// queue is empty, which the code under test treats as declining. It copies the answer into dynamic
// string number key and returns that string, as the prompt is expected to.
char *FakePrompt(const char *what, const char *realm, int key)
{
    Asked.push_back(std::string(what) + "|" + realm);
    std::string a = "-:-";
    if (!Answers.empty()) {
        a = Answers.front();
        Answers.erase(Answers.begin());
    }
    return Dstrcpy(key, a.c_str());
}

// Encodes into a 1024-byte buffer. The longest answer used here is 192 bytes, which becomes 256
// characters.
std::string B64(const std::string &text)
{
    char out[1024];
    base64_encode(text.c_str(), out);
    return out;
}

// Each test gets its own scripted server. SetUp clears both queues and installs FakePrompt.
// TearDown puts Gui_GetPasswd back before the base teardown, so later tests see the usual prompt.
class AuthTest : public NetTest {
protected:
    ScriptServer server;

    void SetUp() override
    {
        NetTest::SetUp();
        Answers.clear();
        Asked.clear();
        PasswdPrompt = FakePrompt;
    }
    void TearDown() override
    {
        PasswdPrompt = Gui_GetPasswd;
        NetTest::TearDown();
    }

    // Each line of routes gives a request line and the name of the reply to send for it, used in
    // sequence. files maps those names to raw responses.
    void Serve(const std::string &routes, const std::map<std::string, std::string> &files)
    {
        ASSERT_TRUE(server.Start(dir, routes, files)) << "scripted server did not start";
    }

    // The retrieval steps: request, header, and again while the server or
    // the proxy asks and new credentials came of it.
    int Fetch(URL *u)
    {
        // The same tries object is passed to Auth_Sent before the first request and to every
        // Auth_Retry after it. It lets the retry loop stop once every credential has been sent
        // once: with alternating realms A and B, the third request ends the fetch.
        AuthTries tries;
        Auth_Sent(tries, u);
        // If SendCommand returns −1, the fetch ends at once without reading a header.
        if (SendCommand(u, "GET") == -1)
            return -1;
        int status = ReadHeader(u, 0);
        // Each retry drops the connection and sends the command again. The final status can be
        // negative, such as −401, when the last challenge was declined.
        while (Auth_Retry(tries, u, status)) {
            Disconnect(u);
            if (SendCommand(u, "GET") == -1)
                return -1;
            status = ReadHeader(u, 0);
        }
        Disconnect(u);
        return status;
    }

    // Builds the request into dynamic string 25 without connecting, so tests can check the headers
    // it would carry.
    std::string Request(URL *u)
    {
        MakeCommand(u, 25, "GET");
        return Dstrval(25);
    }
};

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>in</html>\n";
// A refusal that names the realm "Staff Only" in quotes, which is the form the realm takes when it
// is matched.
const char k401[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Staff Only\"\r\n\r\nno\n";

// The configured realm key is in lower case and quoted. Only the quoted form of the realm reaches
// it.
TEST_F(AuthTest, ConfiguredRealmFirstThenAsked)
{
    InsertName(MAP_AUTH, "\"staff only\"", "Y29uZjpwdw==", 2);
    URL *u = AllocURL("http://127.0.0.1:8080/a.html", nullptr);

    // Letter case does not matter, the quotes do.
    EXPECT_EQ(Auth_GetAuth(u, "Staff Only", 1), nullptr);
    EXPECT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0], "realm|Staff Only");
    Asked.clear();

    // When force is set, the credentials the URL already holds count as refused. Here the URL
    // holds none, so the configured ones are taken; the next forced call asks the user.
    EXPECT_STREQ(Auth_GetAuth(u, "\"Staff Only\"", 1), "Y29uZjpwdw==");
    EXPECT_TRUE(Asked.empty());
    EXPECT_NE(Request(u).find("\r\nauthorization: Basic Y29uZjpwdw==\r\n\r\n"), std::string::npos);
    // Not forced: what the record holds.
    EXPECT_STREQ(Auth_GetAuth(u, "\"Staff Only\"", 0), "Y29uZjpwdw==");

    // Refused: the user is asked; the answer is kept for this server and
    // realm, ahead of the configured one.
    Answers = {"ann:secret"};
    EXPECT_STREQ(Auth_GetAuth(u, "\"Staff Only\"", 1), B64("ann:secret").c_str());
    EXPECT_EQ(Asked, std::vector<std::string>{"realm|\"Staff Only\""});
    // The typed answer is stored with type 1 under the server and the realm, and the prompt's
    // string is emptied.
    Element *e = FindMapEntry(MAP_AUTH, "http://127.0.0.1:8080 \"Staff Only\"", 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 1);
    EXPECT_EQ(Dstrlen(40), 0);
    // With the URL's credentials cleared, an unforced call finds the typed entry before the
    // configured realm line.
    u->Auth = nullptr;
    EXPECT_STREQ(Auth_GetAuth(u, "\"Staff Only\"", 0), B64("ann:secret").c_str());

    // Refused again and declined: nothing is sent.
    EXPECT_EQ(Auth_GetAuth(u, "\"Staff Only\"", 1), nullptr);
    EXPECT_EQ(u->Auth, nullptr);
    EXPECT_EQ(Request(u).find("authorization"), std::string::npos);
    FreeURL(u);
}

// A hostile server asking for a realm the user has credentials for gets
// nothing: typed credentials belong to the server that asked, configured
// ones to the servers the host restriction keeps to, or to the one named.
TEST_F(AuthTest, CredentialsGoOnlyToTheirServer)
{
    // Scheme and host are lowered and a trailing slash is dropped, but the port is kept as given,
    // even one that is not a number.
    Auth_Configure(MAP_AUTH, "\"Staff\"", "Y29uZjpwdw==");
    Auth_Configure(MAP_AUTH, "HTTPS://Other.example:444/ \"Staff\"", "c2VjdXJlOnB3");
    Auth_Configure(MAP_AUTH, "http://other.example \"Staff\"", "b3RoZXI6cHc=");
    Auth_Configure(MAP_AUTH, "http://other.example:80x \"Odd\"", "b2RkOnB3");
    EXPECT_STREQ(FindNameString(MAP_AUTH, "https://other.example:444 \"Staff\""), "c2VjdXJlOnB3");
    EXPECT_STREQ(FindNameString(MAP_AUTH, "http://other.example:80x \"Odd\""), "b2RkOnB3");

    URL *start = AllocURL("http://start.example:8080/", nullptr);
    Auth_SetStart(start);
    // With the restriction "none", the realm-only line reaches only the start server. A host
    // differing only in case counts as the same server; another port does not.
    Dstrcpy(STR_HOSTINEFFECT, "none");
    URL *same = AllocURL("http://START.example:8080/b.html", nullptr);
    URL *port = AllocURL("http://start.example:8081/b.html", nullptr);
    URL *other = AllocURL("http://other.example/b.html", nullptr);
    URL *third = AllocURL("http://third.example/b.html", nullptr);
    EXPECT_STREQ(Auth_GetAuth(same, "\"staff\"", 1), "Y29uZjpwdw==");
    EXPECT_STREQ(Auth_GetAuth(other, "\"staff\"", 1), "b3RoZXI6cHc=");
    EXPECT_TRUE(Asked.empty());
    // Outside: an unknown realm, so the user is asked, and the answer is
    // for that server alone.
    Answers = {"third:pw"};
    EXPECT_STREQ(Auth_GetAuth(third, "\"Staff\"", 1), B64("third:pw").c_str());
    // Only one answer was queued, so this prompt gets "-:-": the other port is declined and keeps
    // no credentials.
    EXPECT_EQ(Auth_GetAuth(port, "\"Staff\"", 1), nullptr);
    EXPECT_EQ(Asked, (std::vector<std::string>{"realm|\"Staff\"", "realm|\"Staff\""}));
    EXPECT_EQ(port->Auth, nullptr);

    // The host restriction decides which servers the configured line reaches.
    Dstrcpy(STR_HOSTINEFFECT, ".example");
    port->Auth = nullptr;
    EXPECT_STREQ(Auth_GetAuth(port, "\"Staff\"", 1), "Y29uZjpwdw==");
    Dstrcpy(STR_HOSTINEFFECT, "third.example");
    // With the restriction third.example and RestrictPort 80, the start host is not admitted and
    // third.example is.
    Settings.RestrictPort = 80;
    EXPECT_EQ(Auth_Admitted(same), 0);
    EXPECT_EQ(Auth_Admitted(third), 1);
    for (URL *u : {start, same, port, other, third})
        FreeURL(u);
}

TEST_F(AuthTest, CyclingRealmsTryEachCredentialOnce)
{
    InsertName(MAP_AUTH, "\"A\"", "YTph", 2);
    InsertName(MAP_AUTH, "\"B\"", "Yjpi", 2);
    const char a401[] = "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"A\"\r\n\r\n";
    const char b401[] = "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"B\"\r\n\r\n";
    // Realms A and B alternate. Each configured credential is sent once, the third request meets A
    // again and the loop stops, so nobody is asked.
    Serve("GET /a.html a\nGET /a.html b\nGET /a.html a\nGET /a.html b\n", {{"a", a401}, {"b", b401}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    EXPECT_EQ(Fetch(u), 401);
    EXPECT_EQ(server.Requests(), 3);
    EXPECT_TRUE(Asked.empty());
    FreeURL(u);
}

TEST_F(AuthTest, DeclinedMarkerNeverSentNorAsked)
{
    InsertName(MAP_AUTH, "\"closed\"", "LTot", 2);
    // The configured value is the encoding of "-:-", the declined marker.
    EXPECT_EQ(B64("-:-"), "LTot");
    URL *u = AllocURL("http://127.0.0.1:8080/a.html", nullptr);
    // Forced or not, the marker is never returned and the user is never asked. The URL keeps the
    // marker, and no authorization header is sent.
    for (int force : {1, 1, 0, 1})
        EXPECT_EQ(Auth_GetAuth(u, "\"closed\"", force), nullptr);
    EXPECT_TRUE(Asked.empty());
    EXPECT_STREQ(u->Auth, "LTot");
    EXPECT_EQ(Request(u).find("authorization"), std::string::npos);
    FreeURL(u);
}

TEST_F(AuthTest, AnswerLengthLimits)
{
    URL *u = AllocURL("http://127.0.0.1:8080/a.html", nullptr);
    std::string user = "u:";
    // 2 + 191 = 193 bytes is refused. The next prompt call takes 2 + 190 = 192 bytes, whose
    // encoding is 256 characters.
    Answers = {user + std::string(191, 'p'), user + std::string(190, 'p')};
    EXPECT_EQ(Auth_GetAuth(u, "\"r\"", 1), nullptr);  // 193
    EXPECT_EQ(Dstrlen(40), 0);
    EXPECT_STREQ(Auth_GetAuth(u, "\"r\"", 1), B64(user + std::string(190, 'p')).c_str());  // 192
    EXPECT_EQ(strlen(u->Auth), 256u);
    // The answer does not stay behind in the prompt's string.
    ASSERT_GE(Dstrmaxlen(40), 192);
    EXPECT_EQ(std::string(Dstrval(40), 192), std::string(192, '\0'));
    FreeURL(u);

    ASSERT_EQ(Proxy_SetHost("127.0.0.1"), 1);
    Asked.clear();
    // The proxy limit is one byte lower: 192 bytes is refused, and 191 is accepted.
    Answers = {user + std::string(190, 'p'), user + std::string(189, 'p')};
    EXPECT_EQ(Proxy_GetAuth("\"p\"", 1), nullptr);  // 192
    EXPECT_STREQ(Proxy_GetAuth("\"p\"", 1), B64(user + std::string(189, 'p')).c_str());  // 191
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_EQ(Asked[0], "proxy realm|\"p\"");
}

TEST_F(AuthTest, HostileRealmShownBoundedKeptWhole)
{
    std::string realm = "\"";
    // 20000 repeats of text holding an escape sequence, a quote, a carriage return and a bell.
    for (int i = 0; i < 20000; i++)
        realm += "ab\x1b[2J\"\r\x07";
    URL *u = AllocURL("http://127.0.0.1:8080/a.html", nullptr);
    Answers = {"x:y"};
    ASSERT_STREQ(Auth_GetAuth(u, realm.c_str(), 1), B64("x:y").c_str());
    ASSERT_EQ(Asked.size(), 1u);
    std::string shown = Asked[0].substr(strlen("realm|"));
    // The realm is shown at most 200 characters long and without control characters, but it is
    // stored in full in the key.
    EXPECT_LE(shown.size(), 200u);
    for (char c : shown)
        EXPECT_TRUE((unsigned char)c >= 0x20 && c != 0x7f);
    std::string server = "http://127.0.0.1:8080 ";
    EXPECT_STREQ(FindNameString(MAP_AUTH, (server + realm).c_str()), B64("x:y").c_str());
    // A neighbouring realm is another realm.
    EXPECT_EQ(FindNameString(MAP_AUTH, (server + realm.substr(0, realm.size() - 1)).c_str()), nullptr);
    FreeURL(u);
}

TEST_F(AuthTest, ProxySettings)
{
    // By default there is no proxy and the port is 80.
    EXPECT_EQ(Proxy_isusing(), 0);
    EXPECT_EQ(ProxyPort, 80);
    // No proxy: a proxy challenge cannot be answered, so nobody is asked.
    EXPECT_EQ(Proxy_GetAuth("\"p\"", 1), nullptr);
    EXPECT_TRUE(Asked.empty());

    EXPECT_EQ(Proxy_SetHost("127.0.0.1"), 1);
    Proxy_SetPort(3128);
    URL *u = AllocURL("http://example.invalid:8000/dir/a.html", nullptr);
    EXPECT_STREQ(Proxy_GetHost(u), "127.0.0.1");
    // The proxy address is given in network order, so it is compared with htonl of the loopback
    // address.
    EXPECT_EQ(Proxy_GetHostIP(u), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(Proxy_GetPort(u), 3128);

    InsertName(MAP_PROXYAUTH, "\"gate\"", "cHg6cHc=", 2);
    // Proxy realms match regardless of case, like server realms. The request then carries the
    // absolute URL and the proxy header.
    EXPECT_STREQ(Proxy_GetAuth("\"GATE\"", 1), "cHg6cHc=");
    EXPECT_STREQ(Proxy_GetAuth("\"gate\"", 0), "cHg6cHc=");
    EXPECT_EQ(Request(u),
              "GET http://example.invalid:8000/dir/a.html HTTP/1.0\r\n"
              "Proxy-authorization: Basic cHg6cHc=\n"
              "Accept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n"
              "Host: example.invalid:8000\r\nFrom: tester@example.org\r\n\r\n");

    // Another proxy does not get them; typed ones are that proxy's own.
    Proxy_SetPort(3129);
    // Changing the port drops the proxy credentials. A typed answer is then stored under that
    // proxy's host and port.
    EXPECT_EQ(ProxyPasswd, nullptr);
    Answers = {"p:w"};
    EXPECT_STREQ(Proxy_GetAuth("\"other\"", 1), B64("p:w").c_str());
    EXPECT_STREQ(FindNameString(MAP_PROXYAUTH, "http://127.0.0.1:3129 \"other\""), B64("p:w").c_str());

    // "none", and a name longer than the 64 kept, leave no proxy.
    EXPECT_EQ(Proxy_SetHost("none"), 0);
    EXPECT_EQ(ProxyPasswd, nullptr);
    EXPECT_STREQ(Proxy_GetHost(u), "example.invalid");
    EXPECT_EQ(Proxy_GetPort(u), 8000);
    // A name of 69 characters is refused, as is the empty name. After "none" the host and port
    // come from the URL itself.
    EXPECT_EQ(Proxy_SetHost(("127.0.0.1" + std::string(60, 'x')).c_str()), 0);
    EXPECT_EQ(Proxy_SetHost(""), 0);
    FreeURL(u);
}

TEST_F(AuthTest, ServerChallengeAnsweredFromConfiguration)
{
    InsertName(MAP_AUTH, "\"Staff Only\"", "Y29uZjpwdw==", 2);
    // The first request goes without credentials. The 401 is answered from the configured realm,
    // and the second request carries its header.
    Serve("GET /a.html no\nGET /a.html ok\n", {{"no", k401}, {"ok", kOk}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    EXPECT_EQ(Fetch(u), 200);
    EXPECT_TRUE(Asked.empty());
    ASSERT_EQ(server.Requests(), 2);
    EXPECT_EQ(server.Request(1), PlainGet("GET", "/a.html", server.port));
    EXPECT_EQ(server.Request(2),
              PlainGet("GET", "/a.html", server.port, "authorization: Basic Y29uZjpwdw==\r\n"));
    FreeURL(u);
}

TEST_F(AuthTest, SecondRefusalAsksTheUser)
{
    InsertName(MAP_AUTH, "\"Staff Only\"", "Y29uZjpwdw==", 2);
    // The configured credentials are refused a second time, so the user is asked once and the
    // third request carries the typed answer.
    Serve("GET /a.html no\nGET /a.html no\nGET /a.html ok\n", {{"no", k401}, {"ok", kOk}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    Answers = {"ann:secret"};
    EXPECT_EQ(Fetch(u), 200);
    EXPECT_EQ(Asked, std::vector<std::string>{"realm|\"Staff Only\""});
    ASSERT_EQ(server.Requests(), 3);
    EXPECT_EQ(server.Request(3), PlainGet("GET", "/a.html", server.port,
                                          "authorization: Basic " + B64("ann:secret") + "\r\n"));
    FreeURL(u);
}

TEST_F(AuthTest, NotInteractiveFailsAfterConfiguredCredentials)
{
    // The usual prompt is back. After the configured credentials are refused, its "-:-" answer
    // ends the fetch with −401 after two requests, and the URL keeps no credentials.
    Settings.Interactive = 0;  // the prompt then answers "-:-"
    PasswdPrompt = Gui_GetPasswd;
    InsertName(MAP_AUTH, "\"Staff Only\"", "Y29uZjpwdw==", 2);
    Serve("GET /a.html no\n", {{"no", k401}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    EXPECT_EQ(Fetch(u), -401);
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(u->Auth, nullptr);
    FreeURL(u);
}

TEST_F(AuthTest, DeclinedRealmSentOnceWithoutCredentials)
{
    // The realm is configured as declined, so the fetch stops after the first refusal with −401
    // and sends no header.
    InsertName(MAP_AUTH, "\"Staff Only\"", "LTot", 2);
    Serve("GET /a.html no\n", {{"no", k401}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    EXPECT_EQ(Fetch(u), -401);
    EXPECT_TRUE(Asked.empty());
    ASSERT_EQ(server.Requests(), 1);
    EXPECT_EQ(server.Request(1), PlainGet("GET", "/a.html", server.port));
    FreeURL(u);
}

TEST_F(AuthTest, ChallengeWithoutRealmIsNotRepeated)
{
    // A 401 without a realm is returned unchanged as 401, after a single request.
    Serve("GET /a.html no\n", {{"no", "HTTP/1.0 401 Unauthorized\r\n\r\n"}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    EXPECT_EQ(Fetch(u), 401);
    EXPECT_EQ(server.Requests(), 1);
    FreeURL(u);
}

TEST_F(AuthTest, ThroughProxyWith407)
{
    // A 407 is answered from the configured proxy realm, and the second request carries
    // Proxy-authorization.
    InsertName(MAP_PROXYAUTH, "\"Gate\"", "cHg6cHc=", 2);
    std::string target = "http://site.invalid:8000/a.html";
    Serve("GET " + target + " px\nGET " + target + " ok\n",
          {{"px", "HTTP/1.0 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: Basic realm=\"Gate\"\r\n\r\n"},
           {"ok", kOk}});
    ASSERT_EQ(Proxy_SetHost("127.0.0.1"), 1);
    Proxy_SetPort(server.port);
    URL *u = AllocURL(target.c_str(), nullptr);
    EXPECT_EQ(Fetch(u), 200);
    EXPECT_TRUE(Asked.empty());
    std::string rest = "Accept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n"
                       "Host: site.invalid:8000\r\nFrom: tester@example.org\r\n\r\n";
    ASSERT_EQ(server.Requests(), 2);
    EXPECT_EQ(server.Request(1), "GET " + target + " HTTP/1.0\r\n" + rest);
    EXPECT_EQ(server.Request(2),
              "GET " + target + " HTTP/1.0\r\nProxy-authorization: Basic cHg6cHc=\n" + rest);
    FreeURL(u);

    // Known now: the next document carries it from the start.
    u = AllocURL(target.c_str(), nullptr);
    EXPECT_EQ(Fetch(u), 200);
    EXPECT_EQ(server.Request(3), server.Request(2));
    FreeURL(u);
}

TEST_F(AuthTest, ProxyDeclinedFails)
{
    std::string target = "http://site.invalid/a.html";
    Serve("GET " + target + " px\n",
          {{"px", "HTTP/1.0 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: Basic realm=\"Gate\"\r\n\r\n"}});
    // No proxy credentials are configured. The user is asked once, the empty queue answers "-:-",
    // and the fetch ends with −401 and no proxy credentials kept.
    ASSERT_EQ(Proxy_SetHost("localhost"), 1);
    Proxy_SetPort(server.port);
    URL *u = AllocURL(target.c_str(), nullptr);
    EXPECT_EQ(Fetch(u), -401);
    EXPECT_EQ(Asked, std::vector<std::string>{"proxy realm|\"Gate\""});
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(ProxyPasswd, nullptr);
    FreeURL(u);
}

}  // namespace

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "online/http_transport.h"
#include "tests/support/loopback_server.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexa::HttpResponse;
using vexa::test::LoopbackServer;
using vexa::test::RecordedRequest;
using vexa::test::Reply;
using vexa::test::ReplyKind;

using Clock = std::chrono::steady_clock;

// Far above every time-out the tests set, far below the scripted server's patience: a call that
// returns within it was ended by its own limit.
constexpr auto kReturnLimit = 10s;

class HttpTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = LoopbackServer::start();
        ASSERT_NE(server, nullptr);
    }

    RecordedRequest onlyRequest() const
    {
        const std::vector<RecordedRequest> requests = server->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    std::unique_ptr<LoopbackServer> server;
};

// Checks the result rules on scripted replies: 2xx is ok with the body, other statuses are "http
// error" with their body, a 3xx is not followed, and a reply that ends early or overflows is a failure.
TEST_F(HttpTransport, ResultOfEachScriptedReply)
{
    const std::unique_ptr<LoopbackServer> elsewhere = LoopbackServer::start();
    ASSERT_NE(elsewhere, nullptr);
    const std::string oversize(100 * 1024, 'z');
    Reply shortBody = Reply::respond(200, "partial");
    shortBody.kind = ReplyKind::ShortBody;
    struct Case
    {
        const char* name;
        Reply reply;
        bool ok;
        int32_t status;
        std::string body;
        std::string error; // exact, or the start of the text when it ends in '*'
    };
    const Case cases[] = {
        {"200", Reply::respond(200, "hello"), true, 200, "hello", ""},
        {"204", Reply::respond(204), true, 204, "", ""},
        {"404", Reply::respond(404, "not here"), false, 404, "not here", "http error"},
        {"302", Reply::respond(302, "moved", {{"Location", elsewhere->url("/other")}}), false, 302, "moved",
         "http error"},
        {"closed", Reply::of(ReplyKind::Close), false, 0, "", "curl request failed (curl=52: *"},
        {"short body", shortBody, false, 200, "partial", "curl request failed (curl=18: *"},
        {"oversize", Reply::respond(200, oversize), false, 200, oversize.substr(0, vexa::kMaxResponseBodyBytes),
         "response body exceeds 65536 bytes"},
    };
    for (const Case& c : cases)
    {
        server->queueReply(c.reply);
        const HttpResponse response = vexa::httpGet(server->url("/case"), {}, 5000);
        EXPECT_EQ(response.ok, c.ok) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        if (!c.error.empty() && c.error.back() == '*')
            EXPECT_TRUE(response.error.starts_with(c.error.substr(0, c.error.size() - 1)))
                << c.name << ": " << response.error;
        else
            EXPECT_EQ(response.error, c.error) << c.name;
    }
    EXPECT_EQ(elsewhere->acceptedCount(), 0u) << "the redirect was followed";
}

// Checks the request on the wire: method, path with query, HTTP/1.1, the user agent, the caller's
// headers in list order (one with an empty value), the body with its length, and no header of
// libcurl's own that the caller did not ask for (no Expect pause, no form content type).
TEST_F(HttpTransport, PostSendsPathHeadersAndBodyAsGiven)
{
    const vexa::HttpHeaders headers = {{"App-Name", "one"}, {"X-Second", "two"}, {"X-Empty", ""}, {"Z-Last", "3"}};
    const std::string body(3000, 'b'); // above the size for which libcurl would ask "Expect: 100-continue"
    const HttpResponse response = vexa::httpPost(server->url("/api/log/app?x=1&y=two"), headers, body, 5000);
    EXPECT_TRUE(response.ok) << response.error;

    const RecordedRequest request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/log/app?x=1&y=two");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(request.header("User-Agent"), "Pellix Viewer API/1.0");
    EXPECT_EQ(request.header("Content-Length"), "3000");
    EXPECT_FALSE(request.hasHeader("Expect"));
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_EQ(request.body, body);
    EXPECT_TRUE(request.hasHeader("X-Empty"));
    EXPECT_EQ(request.header("X-Empty"), "");

    // the caller's headers keep their order
    std::vector<std::string> ours;
    for (const std::string& name : request.headerNames())
        if (name == "App-Name" || name == "X-Second" || name == "X-Empty" || name == "Z-Last")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"App-Name", "X-Second", "X-Empty", "Z-Last"}));
}

// Checks a GET without headers and a POST without a body: a URL with a port and no path asks for "/",
// a GET carries no length, an empty POST says "Content-Length: 0".
TEST_F(HttpTransport, EmptyHeaderListAndEmptyBody)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
    EXPECT_TRUE(vexa::httpGet(origin, {}, 5000).ok);
    EXPECT_TRUE(vexa::httpPost(origin + "/empty", {}, "", 5000).ok);
    const std::vector<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_FALSE(requests[0].hasHeader("Content-Length"));
    EXPECT_EQ(requests[0].headerNames(), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("Content-Length"), "0");
    EXPECT_EQ(requests[1].body, "");
}

// Checks that the total time-out holds against a server that never answers and one that drips its
// body a byte at a time, and that the connection is closed, not left to the server.
TEST_F(HttpTransport, TotalTimeOutEndsHangAndDrip)
{
    Reply drip = Reply::of(ReplyKind::Drip);
    drip.dripInterval = 50ms;
    const struct
    {
        const char* name;
        Reply reply;
        int32_t status;
    } cases[] = {{"hang", Reply::of(ReplyKind::Hang), 0}, {"drip", drip, 200}};
    size_t closed = 0;
    for (const auto& c : cases)
    {
        server->queueReply(c.reply);
        const Clock::time_point start = Clock::now();
        const HttpResponse response = vexa::httpGet(server->url("/slow"), {}, 600);
        const auto elapsed = Clock::now() - start;
        EXPECT_FALSE(response.ok) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_TRUE(response.error.starts_with("curl request failed (curl=28: ")) << c.name << ": " << response.error;
        EXPECT_GE(elapsed, 500ms) << c.name;
        EXPECT_LT(elapsed, kReturnLimit) << c.name;
        EXPECT_TRUE(server->waitForClientClosed(++closed, 5s)) << c.name;
    }
}

// Checks that the connect time-out holds on its own against a host that never answers the handshake,
// long before the total time-out.
TEST_F(HttpTransport, ConnectTimeOutHolds)
{
    const std::unique_ptr<vexa::test::UnansweredListener> silent = vexa::test::UnansweredListener::start();
    ASSERT_NE(silent, nullptr);
    vexa::HttpOptions options;
    options.connectTimeoutMs = 300;
    const Clock::time_point start = Clock::now();
    const HttpResponse response =
        vexa::httpGet("http://127.0.0.1:" + std::to_string(silent->port()) + "/", {}, 60000, options);
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.error.starts_with("curl request failed (curl=28: ")) << response.error;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, kReturnLimit);
}

// Checks that a refused port gives status 0 and libcurl's text.
TEST_F(HttpTransport, RefusedConnectionCarriesCurlText)
{
    const uint16_t port = server->port();
    server.reset(); // nothing listens on the port any more
    const HttpResponse response = vexa::httpGet("http://127.0.0.1:" + std::to_string(port) + "/", {}, 5000);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.error.starts_with("curl request failed (curl=7: ")) << response.error;
}

// Checks that requests the policy refuses fail before any connection: no URL, no parse, other schemes,
// plain http to a host off the machine, a header that could end its line early.
TEST_F(HttpTransport, RefusesUnsafeRequestsWithoutConnecting)
{
    const struct
    {
        std::string url;
        vexa::HttpHeaders headers;
        std::string error; // exact, or the start when it ends in '*'
    } cases[] = {
        {"", {}, "invalid url"},
        {"not a url at all", {}, "url does not parse (*"},
        {"ftp://127.0.0.1/file", {}, "url scheme is not http or https (ftp)"},
        {"file:///etc/passwd", {}, "url scheme is not http or https (file)"},
        {"http://example.invalid/api", {}, "plain http is allowed only to loopback hosts (example.invalid)"},
        {server->url("/x"), {{"X-Injected", "a\r\nHost: evil"}}, "invalid header (*"},
        {server->url("/x"), {{"Bad Name", "v"}}, "invalid header (*"},
        {server->url("/x"), {{"", "v"}}, "invalid header (*"},
    };
    for (const auto& c : cases)
    {
        const HttpResponse response = vexa::httpPost(c.url, c.headers, "{}", 5000);
        EXPECT_FALSE(response.ok) << c.url;
        EXPECT_EQ(response.status, 0) << c.url;
        if (c.error.back() == '*')
            EXPECT_TRUE(response.error.starts_with(c.error.substr(0, c.error.size() - 1))) << response.error;
        else
            EXPECT_EQ(response.error, c.error) << c.url;
    }
    EXPECT_EQ(server->acceptedCount(), 0u);
}

// Checks that a cancel ends a request that hangs at once, and that a token cancelled beforehand
// keeps the request from connecting at all.
TEST_F(HttpTransport, CancelEndsRequestAtOnce)
{
    server->setDefaultReply(Reply::of(ReplyKind::Hang));
    vexa::HttpCancel cancel;
    vexa::HttpOptions options;
    options.cancel = &cancel;
    HttpResponse response;
    std::thread caller([&] { response = vexa::httpGet(server->url("/hang"), {}, 60000, options); });
    ASSERT_TRUE(server->waitForRequests(1, 5s));
    const Clock::time_point start = Clock::now();
    cancel.cancel();
    caller.join();
    EXPECT_LT(Clock::now() - start, kReturnLimit);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.error, "request cancelled");
    EXPECT_TRUE(server->waitForClientClosed(1, 5s));

    const HttpResponse again = vexa::httpGet(server->url("/again"), {}, 60000, options);
    EXPECT_EQ(again.error, "request cancelled");
    EXPECT_EQ(server->acceptedCount(), 1u);
}

class HttpsTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("https_transport_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        certificates = vexa::test::TestCertificates::generate(folder);
        ASSERT_TRUE(certificates.has_value());
        server = LoopbackServer::start(&*certificates);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        server.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    std::optional<vexa::test::TestCertificates> certificates;
    std::unique_ptr<LoopbackServer> server;
};

// Checks that https verifies the server: trusted through the extra CA file it answers, for the IP
// and for "localhost"; without that file (the system's store alone) the certificate is refused.
TEST_F(HttpsTransport, VerifiesAgainstTrustStorePlusExtraCa)
{
    server->setDefaultReply(Reply::respond(200, "secure"));
    vexa::HttpOptions trusted;
    trusted.extraCaFile = certificates->caFile.string();
    const std::string localhost = "https://localhost:" + std::to_string(server->port()) + "/name";
    for (const std::string& url : {server->url("/ip"), localhost})
    {
        const HttpResponse response = vexa::httpGet(url, {}, 5000, trusted);
        EXPECT_TRUE(response.ok) << url << ": " << response.error;
        EXPECT_EQ(response.body, "secure");
    }

    const HttpResponse untrusted = vexa::httpGet(server->url("/ip"), {}, 5000);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_TRUE(untrusted.error.starts_with("curl request failed (curl=60: ")) << untrusted.error;

    vexa::HttpOptions missing;
    missing.extraCaFile = (folder / "no-such-ca.pem").string();
    const HttpResponse badFile = vexa::httpGet(server->url("/ip"), {}, 5000, missing);
    EXPECT_FALSE(badFile.ok);
    EXPECT_TRUE(badFile.error.starts_with("curl request failed (curl=77: ")) << badFile.error;
    EXPECT_EQ(server->requests().size(), 2u);
}

} // namespace

/*
 * Tests the version check from the bottom up: numbers read from a version text, their comparison,
 * the evaluation of a JSON document, and last the whole request against a scripted local server.
 * The first three take plain text and need no server. The request tests share a fixture that
 * points a service at a fresh server, and they run the check both blocking and through a future
 * that can be cancelled.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/version_check.h"
#include "tests/support/loopback_server.h"

namespace
{

using namespace std::chrono_literals;
using vexa::VersionCheckResult;
using vexa::VersionCheckStatus;
using vexa::test::LoopbackServer;
using vexa::test::Reply;
using vexa::test::ReplyKind;

// Handed in as the download page and expected back unchanged when a check succeeds.
constexpr const char* kPage = "https://www.example.com/desktop";

// Checks the number reading: leading v, dots, stops, the cap.
TEST(VersionNumbers, Parse)
{
    // Reading stops at the first thing that does not continue the number list and keeps what it
    // has: "1.2-beta" gives 1, 2, and "1..2" gives only 1, because the empty part ends it. A text
    // that starts with neither a digit nor a v before one gives an empty list. 99999999 is held at
    // 1000000.
    const struct
    {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"v2.10", {2, 10}},
        {"V7", {7}},
        {"1.2-beta", {1, 2}},
        {"1..2", {1}},
        {"1.", {1}},
        {"x1", {}},
        {"99999999", {1000000}},
        {"", {}},
        {"v", {}},
        {"0.3.0", {0, 3, 0}},
        {"1.2.", {1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::parseVersionNumbers(c.text), c.numbers) << c.text;
}

// Checks the comparisons, a missing number read as 0.
TEST(VersionNumbers, Compare)
{
    // Parts compare as numbers, so 1.10 is newer than 1.9, which a text comparison would turn
    // round. A text without numbers acts as 0: "" equals "0", and "x" is older than 0.0.1.
    const struct
    {
        const char* a;
        const char* b;
        // Exactly -1, 0 or 1, as the test compares the value and not just its sign.
        int order;
    } cases[] = {
        {"0.3.0.1", "0.3.0", 1}, {"0.3", "0.3.0", 0},   {"0.2.9", "0.3.0", -1}, {"v1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},     {"0.4.0", "0.3.0", 1}, {"", "0", 0},           {"x", "0.0.1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// Checks the document rules: the "data" wrapper and its absence, the errors, the "link", the limit
// on what a version text may be.
TEST(VersionDocument, Parse)
{
    const struct
    {
        const char* body;
        const char* platform;
        VersionCheckStatus status;
        const char* latest;
        const char* error;
    } cases[] = {
        {R"({"data":{"linux":{"version":"0.4.0"}}})", "linux", VersionCheckStatus::UpdateAvailable, "0.4.0", ""},
        {R"({"linux":{"version":"0.4.0"}})", "linux", VersionCheckStatus::UpdateAvailable, "0.4.0", ""},
        {R"({"data":"x","linux":{"version":"0.3.0"}})", "linux", VersionCheckStatus::UpToDate, "0.3.0", ""},
        {R"({"linux":{"version":"v0.3.0.1"}})", "linux", VersionCheckStatus::UpdateAvailable, "v0.3.0.1", ""},
        {R"({"linux":{"version":"0.2.9"}})", "linux", VersionCheckStatus::UpToDate, "0.2.9", ""},
        {R"({"win":{"version":"9.0.0"}})", "linux", VersionCheckStatus::Failed, "", "platform version not found"},
        {R"({"linux":"0.4.0"})", "linux", VersionCheckStatus::Failed, "", "platform version not found"},
        {R"({"linux":{"version":4}})", "linux", VersionCheckStatus::Failed, "", "latest version missing"},
        {R"({"linux":{"version":""}})", "linux", VersionCheckStatus::Failed, "", "latest version missing"},
        {R"({"linux":{}})", "linux", VersionCheckStatus::Failed, "", "latest version missing"},
        {"not json", "linux", VersionCheckStatus::Failed, "", "invalid latest response"},
        {"[1,2]", "linux", VersionCheckStatus::Failed, "", "invalid latest response"},
        {R"({"linux":{"version":"0.4.0"}})", "", VersionCheckStatus::Failed, "", "unsupported platform"},
        {R"({"linux":{"version":"1.0.0\n<b>"}})", "linux", VersionCheckStatus::Failed, "", "latest version invalid"},
    };
    for (const auto& c : cases)
    {
        const VersionCheckResult result = vexa::parseLatestVersionResponse(c.body, c.platform, "0.3.0", kPage);
        EXPECT_EQ(result.status, c.status) << c.body;
        // The text comes back as published, with its leading v; a failure leaves it empty even
        // where the document held a version.
        EXPECT_EQ(result.latest, c.latest) << c.body;
        EXPECT_EQ(result.error, c.error) << c.body;
        EXPECT_EQ(result.downloadPageUrl, result.status == VersionCheckStatus::Failed ? "" : kPage) << c.body;
    }

    // one level past the nesting any JSON document may have is no document
    for (const int levels : {127, 128})
    {
        // The outer object is a level too: 127 arrays make 128 levels, which still parse, and 128
        // arrays make 129, which do not. The version entry is valid in both, so depth alone
        // decides.
        const std::string deep = R"({"linux":{"version":"0.4.0"},"n":)" + std::string(size_t(levels), '[') +
                                 std::string(size_t(levels), ']') + "}";
        EXPECT_EQ(vexa::parseLatestVersionResponse(deep, "linux", "0.3.0", kPage).error,
                  levels == 128 ? "invalid latest response" : "")
            << levels;
    }

    // Digits are fine in a version text, so it is the length of 65 that gets this one refused.
    const std::string longVersion = R"({"linux":{"version":")" + std::string(65, '1') + "\"}}";
    EXPECT_EQ(vexa::parseLatestVersionResponse(longVersion, "linux", "0.3.0", kPage).error, "latest version invalid");

    const VersionCheckResult linked = vexa::parseLatestVersionResponse(
        R"({"linux":{"version":"1.0","link":"https://cdn.example.com/pellix.tar.gz"}})", "linux", "0.3.0", kPage);
    EXPECT_EQ(linked.link, "https://cdn.example.com/pellix.tar.gz");
    // A link that is not a string reads as no link.
    EXPECT_EQ(vexa::parseLatestVersionResponse(R"({"linux":{"version":"1.0","link":5}})", "linux", "0.3.0", kPage).link,
              "");
}

// Gives each test its own server, so request counts start at zero. The platform key keeps its
// default, and the tests count on that being "linux".
class VersionCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = LoopbackServer::start();
        // A fatal failure in SetUp skips the test body, so the tests can use the server without
        // checking it.
        ASSERT_NE(server, nullptr);
        // The address can be set only once the server runs, as it comes from the server.
        service.documentUrl = server->url("/api/desktop/latest");
        service.downloadPageUrl = kPage;
    }

    std::unique_ptr<LoopbackServer> server;
    vexa::VersionService service;
};

// Checks the request (GET with "Accept: application/json") and the evaluation of the answer under
// the platform key of the settings.
TEST_F(VersionCheck, AsksWithAcceptAndReadsThePlatformKey)
{
    server->setDefaultReply(Reply::json(200, R"({"data":{"linux":{"version":"0.4.0"},"win":{"version":"9"}}})"));
    // A time-out of 0 still has to bring an answer, so it cannot mean that the request expires at
    // once.
    const VersionCheckResult result = vexa::checkLatestVersion("0.3.0", 0, service);
    EXPECT_EQ(result.status, VersionCheckStatus::UpdateAvailable);
    EXPECT_EQ(result.latest, "0.4.0");
    EXPECT_EQ(result.downloadPageUrl, kPage);
    const vexa::test::RecordedRequest request = server->requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/desktop/latest");
    // The transport sends an Accept header even when given none, so the value is checked, not just
    // its presence.
    EXPECT_EQ(request.header("Accept"), "application/json");

    // The default reply serves this second request as well; the same document now gives the other
    // platform's version.
    service.platformKey = "win";
    EXPECT_EQ(vexa::checkLatestVersion("0.3.0", 0, service).latest, "9");
}

// Checks the failures: a 404 carries the transport's text, an unconfigured service asks nothing.
TEST_F(VersionCheck, FailuresCarryTheirText)
{
    server->queueReply(Reply::respond(404, "no"));
    const VersionCheckResult missing = vexa::checkLatestVersion("0.3.0", 5000, service);
    EXPECT_EQ(missing.status, VersionCheckStatus::Failed);
    EXPECT_EQ(missing.error, "http error");

    // A default-made service has no document address, so the check fails before it connects. The
    // count of 1 below is the 404 request alone.
    const VersionCheckResult off = vexa::checkLatestVersion("0.3.0", 5000, vexa::VersionService{});
    EXPECT_EQ(off.status, VersionCheckStatus::Failed);
    EXPECT_EQ(off.error, "version check not configured");
    EXPECT_EQ(server->acceptedCount(), 1u);
}

// Checks the background form: its future carries the result, and a cancel ends a check that hangs.
TEST_F(VersionCheck, AsyncCheckAndCancel)
{
    // Replies are used up in the order they were queued. The first check is therefore finished
    // with get() before the second starts; run together, either could receive the hanging reply.
    server->queueReply(Reply::json(200, R"({"linux":{"version":"0.3.0"}})"));
    server->queueReply(Reply::of(ReplyKind::Hang));
    // Shared ownership lets the background check and the test both hold the token, whichever ends
    // first.
    const auto cancel = std::make_shared<vexa::HttpCancel>();
    std::future<VersionCheckResult> first = vexa::startVersionCheckAsync("0.3.0", 5000, service, cancel);
    EXPECT_EQ(first.get().status, VersionCheckStatus::UpToDate);

    std::future<VersionCheckResult> hanging = vexa::startVersionCheckAsync("0.3.0", 60000, service, cancel);
    // The count includes the first check, so 2 means that the hanging request has arrived. A
    // cancel before that could stop the check before it connects, and the test would not cover a
    // request already under way.
    ASSERT_TRUE(server->waitForRequests(2, 5s));
    cancel->cancel();
    // Waits with a limit first, since get() alone could block for the request's full 60 seconds if
    // the cancel had no effect.
    ASSERT_EQ(hanging.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(hanging.get().error, "request cancelled");
}

} // namespace

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "online/api_client.h"
#include "online/track_event.h"
#include "src/core/shared_helpers.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"

namespace
{

using namespace std::chrono_literals;
using vexa::ApiClient;
using vexa::ApiConfig;
using vexa::HttpResponse;
using vexa::test::LogCapture;
using vexa::test::LoopbackServer;
using vexa::test::RecordedRequest;
using vexa::test::Reply;
using vexa::test::ReplyKind;
using Clock = std::chrono::steady_clock;

HttpResponse okResponse(std::string body)
{
    HttpResponse response;
    response.ok = true;
    response.status = 200;
    response.body = std::move(body);
    return response;
}

// Waits until `capture` holds `needle` (a worker thread writes it), at most `limit`.
bool waitForLog(const LogCapture& capture, std::string_view needle, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!capture.contains(needle))
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Checks that joinUrl adds or removes exactly one slash and passes an empty side through.
TEST(ApiWire, JoinUrl)
{
    const struct
    {
        const char* base;
        const char* path;
        const char* joined;
    } cases[] = {
        {"https://events.example.com/api", "/log/app", "https://events.example.com/api/log/app"},
        {"https://events.example.com/api/", "/log/app", "https://events.example.com/api/log/app"},
        {"https://events.example.com/api", "log/app", "https://events.example.com/api/log/app"},
        {"https://events.example.com/api/", "log/app", "https://events.example.com/api/log/app"},
        {"https://events.example.com/api//", "/log/app", "https://events.example.com/api//log/app"},
        {"", "/log/app", "/log/app"},
        {"https://events.example.com/api", "", "https://events.example.com/api"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::joinUrl(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

// Checks the header list: its order, and the device id only when there is one.
TEST(ApiWire, HeadersInOrder)
{
    ApiConfig config;
    config.deviceType = "Linux";
    config.systemVersion = "6.12.0";
    config.deviceId = "device-1";
    const vexa::HttpHeaders expected = {
        {"App-Name", "PellixViewerDesktop"},  {"App-Version", "0.0.0"},     {"Device-Type", "Linux"},
        {"Content-Type", "application/json"}, {"System-Version", "6.12.0"}, {"X-Device-Id", "device-1"}};
    EXPECT_EQ(vexa::apiHeaders(config), expected);
    config.deviceId.clear();
    EXPECT_EQ(vexa::apiHeaders(config), vexa::HttpHeaders(expected.begin(), expected.end() - 1));
    EXPECT_STREQ(vexa::defaultDeviceType(), "Linux");
}

// Checks the service-level rules: a failed response fails; a 2xx fails only for an integer "code"
// other than 0 and 200, compared at full width; "message" is the error text when there is one. A body
// nested deeper than any JSON document is read counts as no JSON at all.
TEST(ApiWire, SuccessAndErrorText)
{
    const struct
    {
        const char* body;
        bool success;
        const char* errorText;
    } cases[] = {
        {"", true, ""},
        {"not json", true, ""},
        {"[1,2]", true, ""},
        {R"({"code":0})", true, ""},
        {R"({"code":200})", true, ""},
        {R"({"code":200.0})", true, ""},
        {R"({"code":"500"})", true, ""},
        {R"({"code":500,"message":"x"})", false, "x"},
        {R"({"code":-1})", false, ""},
        {R"({"code":4294967296})", false, ""},           // 2^32: 0 in 32 bits
        {R"({"code":4294967496})", false, ""},           // 2^32 + 200: 200 in 32 bits
        {R"({"code":18446744073709551615})", false, ""}, // the largest unsigned 64-bit value
        {R"({"code":-4294967296})", false, ""},
        {R"({"message":"only a message"})", true, "only a message"},
        {R"({"code":201,"message":7})", false, ""},
    };
    for (const auto& c : cases)
    {
        const HttpResponse response = okResponse(c.body);
        EXPECT_EQ(vexa::isApiSuccess(response), c.success) << c.body;
        EXPECT_EQ(vexa::apiErrorText(response), c.errorText) << c.body;
    }
    for (const int levels : {127, 128})
    {
        const std::string deep = R"({"code":500,"message":"x","n":)" + std::string(size_t(levels), '[') +
                                 std::string(size_t(levels), ']') + "}";
        const HttpResponse response = okResponse(deep);
        EXPECT_EQ(vexa::isApiSuccess(response), levels == 128) << levels;
        EXPECT_EQ(vexa::apiErrorText(response), levels == 128 ? "" : "x") << levels;
    }
    HttpResponse failed;
    failed.status = 404;
    failed.error = "http error";
    failed.body = "<html>";
    EXPECT_FALSE(vexa::isApiSuccess(failed));
    EXPECT_EQ(vexa::apiErrorText(failed), "http error");
}

// Checks the event body: two keys in order, the content as a JSON string, byte cuts at 128 and 4096
// (also when they leave the payload's JSON incomplete), U+FFFD for a cut UTF-8 sequence.
TEST(ApiWire, EventBodyCuts)
{
    EXPECT_EQ(vexa::makeEventBody("model_open", R"({"format":"ply"})"),
              R"({"action":"model_open","content":"{\"format\":\"ply\"}"})");
    EXPECT_EQ(vexa::makeEventBody("app_start", ""), R"({"action":"app_start","content":""})");

    const std::string longAction(200, 'a');
    EXPECT_EQ(vexa::makeEventBody(longAction, ""), "{\"action\":\"" + std::string(128, 'a') + "\",\"content\":\"\"}");

    const std::string payload = "{\"k\":\"" + std::string(5000, 'c') + "\"}";
    const std::string body = vexa::makeEventBody("x", payload);
    const nlohmann::json parsed = nlohmann::json::parse(body);
    EXPECT_EQ(parsed["content"].get<std::string>(), payload.substr(0, 4096));

    // 127 ASCII bytes and a three-byte character: the cut keeps the character's first byte
    const std::string split = std::string(127, 'a') + "\xE4\xB8\xAD";
    EXPECT_EQ(vexa::makeEventBody(split, ""),
              "{\"action\":\"" + std::string(127, 'a') + "\xEF\xBF\xBD\",\"content\":\"\"}");
    EXPECT_EQ(vexa::makeEventBody("ok", "\xff"), "{\"action\":\"ok\",\"content\":\"\xEF\xBF\xBD\"}");
}

class ApiClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = LoopbackServer::start();
        ASSERT_NE(server, nullptr);
    }

    ApiConfig configFor(const LoopbackServer& target) const
    {
        ApiConfig config;
        config.baseUrl = target.url("/api");
        config.appVersion = "0.3.0";
        return config;
    }

    std::unique_ptr<LoopbackServer> server;
};

// Checks one event on the wire: the POST to the base URL's "/log/app", the headers in order with the
// defaults init fills in, and the body as given.
TEST_F(ApiClientTest, SendsEventWithHeadersInOrder)
{
    ApiClient client;
    ApiConfig config = configFor(*server);
    config.deviceId = "device-7";
    client.init(config);
    EXPECT_TRUE(client.started());
    const std::string body = vexa::makeEventBody("model_open", R"({"format":"ply"})");
    client.enqueue("/log/app", body);
    ASSERT_TRUE(server->waitForRequests(1, 5s));
    client.shutdown();

    const RecordedRequest request = server->requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/log/app");
    EXPECT_EQ(request.body, body);
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& header : request.headers)
        if (header.first != "Host" && header.first != "User-Agent" && header.first != "Accept" &&
            header.first != "Content-Length")
            ours.push_back(header);
    const std::vector<std::pair<std::string, std::string>> expected = {{"App-Name", "PellixViewerDesktop"},
                                                                       {"App-Version", "0.3.0"},
                                                                       {"Device-Type", "Linux"},
                                                                       {"Content-Type", "application/json"},
                                                                       {"System-Version", vexa::getOsVersionString()},
                                                                       {"X-Device-Id", "device-7"}};
    EXPECT_EQ(ours, expected);
}

// Checks the queue bound while the worker hangs on a request: 64 more are queued, the next ones are
// dropped with the running count in the debug log; shut-down then returns at once, ends the hanging
// connection and discards the queue.
TEST_F(ApiClientTest, QueueOf64DropsTheRestWhileBlocked)
{
    server->setDefaultReply(Reply::of(ReplyKind::Hang));
    LogCapture capture;
    {
        ApiClient client;
        client.init(configFor(*server));
        client.enqueue("/log/app", vexa::makeEventBody("first", ""));
        ASSERT_TRUE(server->waitForRequests(1, 5s)); // in flight: the queue is empty again
        for (int i = 0; i < 66; ++i)
            client.enqueue("/log/app", vexa::makeEventBody("event_" + std::to_string(i), ""));
        EXPECT_EQ(client.droppedCount(), 2u);

        const Clock::time_point start = Clock::now();
        client.shutdown();
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_FALSE(client.started());
        client.enqueue("/log/app", vexa::makeEventBody("after", "")); // dropped silently
        EXPECT_EQ(client.droppedCount(), 2u);
    }
    EXPECT_TRUE(server->waitForClientClosed(1, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server->requests().size(), 1u) << "the queued requests were sent after shut-down";
    EXPECT_EQ(capture.count("API request dropped: queue full (dropped="), 2u);
    EXPECT_TRUE(capture.contains("debug: API request dropped: queue full (dropped=1)\n"));
    EXPECT_TRUE(capture.contains("debug: API request dropped: queue full (dropped=2)\n"));
    EXPECT_FALSE(capture.contains("API request failed")); // a cancelled request is not examined
}

// Checks that a 2xx with a service-level error code is logged as failed with the body's message,
// and that "code" 200 and a body that is not JSON count as success.
TEST_F(ApiClientTest, LogsServiceLevelFailures)
{
    server->queueReply(Reply::json(200, R"({"code":200})"));
    server->queueReply(Reply::respond(200, "plain text"));
    server->queueReply(Reply::json(200, R"({"code":500,"message":"x"})"));
    server->queueReply(Reply::respond(404, "missing"));
    LogCapture capture;
    {
        ApiClient client;
        client.init(configFor(*server));
        for (const char* action : {"a", "b", "c", "d"})
            client.enqueue("/log/app", vexa::makeEventBody(action, ""));
        EXPECT_TRUE(waitForLog(capture, "status=404", 5s));
        client.shutdown();
    }
    EXPECT_EQ(capture.count("API request failed"), 2u) << capture.text();
    EXPECT_TRUE(capture.contains("debug: API request failed: path=/log/app status=200 error=x\n"));
    EXPECT_TRUE(capture.contains("debug: API request failed: path=/log/app status=404 error=http error\n"));
}

// Checks when events are dropped without a word: before init, without a base URL (no worker and no
// connection), with the config disabled, after shut-down; a second init keeps the first config.
TEST_F(ApiClientTest, DropsEventsWhenNotRunning)
{
    ApiClient client;
    client.enqueue("/log/app", "{}"); // not started
    ApiConfig offline = configFor(*server);
    offline.baseUrl.clear();
    client.init(offline);
    EXPECT_FALSE(client.started());
    client.enqueue("/log/app", "{}");

    ApiConfig disabled = configFor(*server);
    disabled.enabled = false;
    client.init(disabled);
    EXPECT_TRUE(client.started());
    client.init(configFor(*server)); // ignored: the client runs with the disabled config
    client.enqueue("/log/app", "{}");
    client.shutdown();
    client.enqueue("/log/app", "{}");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server->acceptedCount(), 0u);
    EXPECT_EQ(client.droppedCount(), 0u);
}

// Checks that shut-down with nothing in flight joins the idle worker, and that the client can start
// again afterwards.
TEST_F(ApiClientTest, ShutdownJoinsIdleWorkerAndRestarts)
{
    ApiClient client;
    client.init(configFor(*server));
    const Clock::time_point start = Clock::now();
    client.shutdown();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(client.started());
    client.shutdown(); // a second shut-down does nothing

    client.init(configFor(*server));
    client.enqueue("/log/app", vexa::makeEventBody("again", ""));
    EXPECT_TRUE(server->waitForRequests(1, 5s));
    client.shutdown();
}

// Checks trackEvent through the process-wide client: the event arrives, an empty action sends nothing.
TEST_F(ApiClientTest, TrackEventUsesTheProcessClient)
{
    ApiClient& client = ApiClient::instance();
    client.init(configFor(*server));
    vexa::trackEvent("", "ignored");
    vexa::trackEvent("app_start", "");
    ASSERT_TRUE(server->waitForRequests(1, 5s));
    client.shutdown();
    const std::vector<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"action":"app_start","content":""})");
    vexa::trackEvent("after_shutdown", "");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server->requests().size(), 1u);
}

} // namespace

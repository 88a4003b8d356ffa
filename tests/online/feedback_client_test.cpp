/*
 * Tests the path of a feedback submission from request to result, in three stages. The wire tests
 * check the type names and the prepared HTTP request without sending anything. The next test swaps
 * the transport for lambdas, so each outcome can be produced without a network. The last two
 * submit to a loopback server, first blocking and then through a future with a cancel handle.
 * Requests and services mostly come from two small helpers, and all services built there carry the
 * same token, which the header checks compare against.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/feedback_client.h"
#include "tests/support/loopback_server.h"

namespace
{

using namespace std::chrono_literals;
using vexa::FeedbackRequest;
using vexa::FeedbackResult;
using vexa::FeedbackService;
using vexa::FeedbackType;
using vexa::test::LoopbackServer;
using vexa::test::Reply;
using vexa::test::ReplyKind;

// The wire test also searches the sent body for this text, so it must not occur in any content or
// address used there.
constexpr const char* kToken = "pvtest_tk_0123456789abcdefghijABCDEFGHIJ-_";

// Leaves the type and the author's address at their defaults, for tests where only the content and
// the time-out matter.
FeedbackRequest textRequest(std::string content, int32_t timeoutMs = vexa::kFeedbackTimeoutMs)
{
    FeedbackRequest request;
    request.content = std::move(content);
    request.timeoutMs = timeoutMs;
    return request;
}

FeedbackService serviceAt(std::string endpoint)
{
    FeedbackService service;
    service.endpoint = std::move(endpoint);
    service.token = vexa::SecretText(kToken);
    return service;
}

// Checks the wire names, a value outside the enumeration included, and the popup's type indices.
TEST(FeedbackWire, TypeNames)
{
    const struct
    {
        uint8_t value;
        const char* name;
    } cases[] = {{0, "BUG"}, {1, "FEATURE"}, {2, "QUESTION"}, {3, "PRAISE"}, {4, "OTHER"}, {9, "OTHER"}};
    for (const auto& c : cases)
        EXPECT_STREQ(vexa::feedbackTypeWireName(static_cast<FeedbackType>(c.value)), c.name) << int(c.value);
    // Index 4 is Other in its own right; -1 and 7 lie outside the list on either side and fall
    // back to the same type.
    EXPECT_EQ(vexa::feedbackTypeFromIndex(2), FeedbackType::Question);
    EXPECT_EQ(vexa::feedbackTypeFromIndex(4), FeedbackType::Other);
    EXPECT_EQ(vexa::feedbackTypeFromIndex(-1), FeedbackType::Other);
    EXPECT_EQ(vexa::feedbackTypeFromIndex(7), FeedbackType::Other);
}

// Checks the prepared request: sorted compact body with the metadata as a string, the two headers
// in order, the endpoint, and the time-out rule.
TEST(FeedbackWire, BuildsRequest)
{
    EXPECT_EQ(vexa::feedbackMetadata(), R"({"appVersion":"0.3.0","platform":"linux"})");

    FeedbackRequest request;
    request.content = "Great viewer";
    request.type = static_cast<FeedbackType>(9);
    const vexa::FeedbackHttpRequest prepared =
        vexa::buildFeedbackRequest(request, serviceAt("https://feedback.example.com/api/v1/feedback"));
    EXPECT_EQ(prepared.url, "https://feedback.example.com/api/v1/feedback");
    // The two raw literals join into one string. The second begins with a quote that belongs to
    // the JSON: the metadata is a string holding JSON, so its inner quotes arrive escaped. Type 9
    // goes out as "OTHER", and the empty address is still written.
    EXPECT_EQ(prepared.body, R"({"authorEmail":"","content":"Great viewer","metadata":)"
                             R"("{\"appVersion\":\"0.3.0\",\"platform\":\"linux\"}","type":"OTHER"})");
    const vexa::HttpHeaders expectedHeaders = {{"Authorization", std::string("Bearer ") + kToken},
                                               {"Content-Type", "application/json"}};
    EXPECT_EQ(prepared.headers, expectedHeaders);

    // Zero and negative time-outs are replaced by 5000 ms, while a positive one such as 3000 is
    // kept.
    const struct
    {
        int32_t given;
        int32_t used;
    } timeouts[] = {{0, 5000}, {-1, 5000}, {3000, 3000}};
    for (const auto& t : timeouts)
    {
        request.timeoutMs = t.given;
        EXPECT_EQ(vexa::buildFeedbackRequest(request, serviceAt("https://f.example.com")).timeoutMs, t.used);
    }

    // The byte 0xFF never occurs in UTF-8. The body must still parse, with that byte replaced by
    // U+FFFD, which is EF BF BD in UTF-8. The space after each escape also ends it; a following
    // "b" would be read as another hex digit.
    request.content = "bad \xff byte";
    request.authorEmail = "me@example.com";
    const nlohmann::json body = nlohmann::json::parse(vexa::buildFeedbackRequest(request, serviceAt("x")).body);
    EXPECT_EQ(body["content"], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(body["authorEmail"], "me@example.com");
}

// Checks the result rules through a replacement transport: any 2xx is "ok", other statuses carry
// the error text, an exception becomes its text; an unconfigured service sends nothing.
TEST(FeedbackClient, ResultRulesThroughReplacementTransport)
{
    const struct
    {
        bool ok;
        int32_t status;
        const char* error;
        bool success;
        const char* message;
    } cases[] = {{true, 201, "", true, "ok"},
                 {false, 400, "http error", false, "http error"},
                 {false, 0, "curl request failed (curl=7: refused)", false, "curl request failed (curl=7: refused)"}};
    for (const auto& c : cases)
    {
        // Captures the current case by reference, which is enough because the sender is used only
        // within this iteration.
        const vexa::HttpSender sender = [&](const std::string&, const vexa::HttpHeaders&, const std::string&, int32_t)
        {
            vexa::HttpResponse response;
            response.ok = c.ok;
            response.status = c.status;
            response.error = c.error;
            return response;
        };
        const FeedbackResult result = vexa::submitFeedback(textRequest("text"), serviceAt("https://f"), sender);
        EXPECT_EQ(result.success, c.success) << c.status;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
    }

    // The return type is spelled out because a lambda that only throws would deduce void, which
    // cannot serve as a sender returning a response. With no response to read, the status stays 0.
    const vexa::HttpSender throwing = [](const std::string&, const vexa::HttpHeaders&, const std::string&,
                                         int32_t) -> vexa::HttpResponse { throw std::runtime_error("boom"); };
    const FeedbackResult thrown = vexa::submitFeedback(textRequest("text"), serviceAt("https://f"), throwing);
    EXPECT_FALSE(thrown.success);
    EXPECT_EQ(thrown.status, 0);
    EXPECT_EQ(thrown.message, "boom");

    int calls = 0;
    const vexa::HttpSender counting = [&](const std::string&, const vexa::HttpHeaders&, const std::string&, int32_t)
    {
        ++calls;
        return vexa::HttpResponse{};
    };
    // Has an endpoint but an empty token, so the loop shows that a missing token alone stops the
    // submission, as does a default-constructed service. The call counter spans both.
    FeedbackService noToken = serviceAt("https://f");
    noToken.token = vexa::SecretText();
    for (const FeedbackService& service : {FeedbackService{}, noToken})
    {
        const FeedbackResult result = vexa::submitFeedback(textRequest("text"), service, counting);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "feedback service not configured");
    }
    EXPECT_EQ(calls, 0);
}

// Checks a submission over the wire to the loopback server: the token only in the Authorization
// header, 201 a success, 400 a failure with its status, no listener status 0 with libcurl's text.
TEST(FeedbackClient, SubmitsOverTheWire)
{
    const std::unique_ptr<LoopbackServer> server = LoopbackServer::start();
    ASSERT_NE(server, nullptr);
    // The replies are used in order: the first submission gets 201, the second 400. Both must be
    // queued before anything is sent.
    server->queueReply(Reply::json(201, R"({"id":1})"));
    server->queueReply(Reply::json(400, R"({"error":"bad"})"));
    const FeedbackService service = serviceAt(server->url("/api/v1/feedback"));

    // Filled by position: content, type, address, time-out. Reordering the fields of the struct
    // would break this line.
    FeedbackRequest request{"It works", FeedbackType::Praise, "me@example.com", 5000};
    const FeedbackResult sent = vexa::submitFeedback(request, service);
    EXPECT_TRUE(sent.success);
    EXPECT_EQ(sent.status, 201);
    EXPECT_EQ(sent.message, "ok");
    const FeedbackResult refused = vexa::submitFeedback(request, service);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.message, "http error");

    const vexa::test::RecordedRequest wire = server->requests().front();
    EXPECT_EQ(wire.method, "POST");
    EXPECT_EQ(wire.target, "/api/v1/feedback");
    EXPECT_EQ(wire.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(wire.header("Content-Type"), "application/json");
    EXPECT_EQ(wire.body.find(kToken), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(wire.body)["type"], "PRAISE");

    // The spare server supplies a port number and is destroyed at the end of the inner block, so
    // the later connection is refused.
    uint16_t closedPort = 0;
    {
        const std::unique_ptr<LoopbackServer> spare = LoopbackServer::start();
        ASSERT_NE(spare, nullptr);
        closedPort = spare->port(); // nothing listens there once it is gone
    }
    const FeedbackResult unreachable =
        vexa::submitFeedback(request, serviceAt("http://127.0.0.1:" + std::to_string(closedPort) + "/x"));
    EXPECT_FALSE(unreachable.success);
    EXPECT_EQ(unreachable.status, 0);
    // Code 7 is libcurl's "could not connect". Only the start is compared, since the text after it
    // is libcurl's own wording and may differ between versions.
    EXPECT_TRUE(unreachable.message.starts_with("curl request failed (curl=7: ")) << unreachable.message;
}

// Checks the asynchronous form: the future carries the result, and a cancel ends a hanging
// submission at once instead of at its time-out.
TEST(FeedbackClient, AsyncSubmissionAndCancel)
{
    const std::unique_ptr<LoopbackServer> server = LoopbackServer::start();
    ASSERT_NE(server, nullptr);
    server->queueReply(Reply::respond(200));
    server->queueReply(Reply::of(ReplyKind::Hang));
    // Both submissions share this handle, so it may be cancelled only after the first has
    // finished.
    const auto cancel = std::make_shared<vexa::HttpCancel>();

    std::future<FeedbackResult> done =
        vexa::submitFeedbackAsync(textRequest("one"), serviceAt(server->url("/f")), cancel);
    ASSERT_TRUE(done.valid());
    EXPECT_TRUE(done.get().success);

    // The 60-second time-out is far longer than the 5-second wait below, so a result within that
    // wait must come from the cancel.
    std::future<FeedbackResult> hanging =
        vexa::submitFeedbackAsync(textRequest("two", 60000), serviceAt(server->url("/f")), cancel);
    // The count includes the first submission, so 2 means the hanging request has reached the
    // server and the cancel hits it in flight.
    ASSERT_TRUE(server->waitForRequests(2, 5s));
    EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout);
    cancel->cancel();
    // An assertion rather than an expectation, because get() would otherwise block until the
    // submission ends by itself.
    ASSERT_EQ(hanging.wait_for(5s), std::future_status::ready);
    const FeedbackResult result = hanging.get();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "request cancelled");
}

} // namespace

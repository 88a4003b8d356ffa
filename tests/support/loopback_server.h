#pragma once

// An HTTP and HTTPS server on 127.0.0.1 inside the test process, with scripted replies, that records
// every request it receives byte for byte. For the tests of the online services: no request of a
// test ever leaves the machine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vexa::test
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest
{
    std::string method;  // "GET", "POST"
    std::string target;  // path and query as sent
    std::string version; // "HTTP/1.1"
    HeaderList headers;  // in the order received
    std::string body;

    // The first header of that name (any case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The names of the headers in the order received.
    std::vector<std::string> headerNames() const;
};

enum class ReplyKind
{
    Respond,   // a complete response, then the connection is closed
    Hang,      // no answer at all; waits until the client gives up
    Drip,      // a 200 head announcing a large body, then one body byte per interval
    Close,     // closes the connection right after reading the request
    ShortBody, // announces more body bytes than it sends, then closes
};

struct Reply
{
    ReplyKind kind = ReplyKind::Respond;
    int status = 200;
    HeaderList headers; // besides Content-Length and Connection
    std::string body;
    std::chrono::milliseconds dripInterval{50};

    static Reply respond(int status, std::string body = {}, HeaderList headers = {});
    static Reply json(int status, std::string body);
    static Reply of(ReplyKind kind);
};

// A test CA and a server certificate it signed, for "localhost" and 127.0.0.1, made with OpenSSL.
struct TestCertificates
{
    std::filesystem::path caFile; // the CA certificate as PEM, to trust in a client
    std::string serverCertificatePem;
    std::string serverKeyPem;

    // Writes the CA file into `folder`; nothing on failure (the reason is printed).
    static std::optional<TestCertificates> generate(const std::filesystem::path& folder);
};

class LoopbackServer
{
public:
    // An HTTP server, or an HTTPS one with `tls`; null when it cannot start (the reason is printed).
    static std::unique_ptr<LoopbackServer> start(const TestCertificates* tls = nullptr);
    ~LoopbackServer(); // stops: ends every connection and joins every thread
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return listenPort; }
    // "http://127.0.0.1:<port>" + path, or https.
    std::string url(std::string_view path) const;

    // The replies for the next requests, in order; once they are used up every request gets the
    // default reply (200 with an empty body unless set).
    void queueReply(Reply reply);
    void setDefaultReply(Reply reply);

    std::vector<RecordedRequest> requests() const;
    // True once at least `count` requests were received, false after `limit`.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;
    // True once `holds` is true of the requests received so far (asked again after each new one),
    // false after `limit`.
    bool waitUntil(const std::function<bool(const std::vector<RecordedRequest>&)>& holds,
                   std::chrono::milliseconds limit) const;
    // Connections accepted, and connections the client ended (closed its side) so far.
    size_t acceptedCount() const;
    size_t clientClosedCount() const;
    // True once the client has ended at least `count` connections, false after `limit`.
    bool waitForClientClosed(size_t count, std::chrono::milliseconds limit) const;

private:
    struct Tls;
    LoopbackServer() = default;
    void acceptLoop();
    void serve(int socket);
    Reply nextReply();

    std::unique_ptr<Tls> tls;
    int listenSocket = -1;
    int wakeFd = -1;
    uint16_t listenPort = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::thread> connections;
    std::vector<Reply> scripted;
    Reply defaultReply;
    std::vector<RecordedRequest> received;
    size_t accepted = 0;
    size_t clientClosed = 0;
    bool stopping = false;
};

// A listening socket on 127.0.0.1 whose accept queue is full, so that a new connection's handshake
// is never answered: a connect to it hangs until the client's connect time-out.
class UnansweredListener
{
public:
    static std::unique_ptr<UnansweredListener> start();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    uint16_t port() const { return listenPort; }

private:
    UnansweredListener() = default;
    int listenSocket = -1;
    std::vector<int> fillers;
    uint16_t listenPort = 0;
};

} // namespace vexa::test

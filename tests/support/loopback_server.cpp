#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexa::test
{
namespace
{

constexpr size_t kMaxHeadBytes = 64 * 1024;
// Together the two limits cap what one connection buffers at about 1114112 bytes; a request still
// incomplete by then is neither recorded nor answered, and its connection is closed.
constexpr size_t kMaxBodyBytes = 1024 * 1024;
constexpr int kReadTimeoutMs = 50; // how often a waiting connection looks at the stop flag
// Far more than a dripping reply delivers in a test: at one byte every 10 ms it would take 10000
// seconds.
constexpr size_t kDripAnnouncedBytes = 1000000;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from b as a has. The casts matter because std::tolower is undefined for negative char
    // values.
    return a.size() == b.size() &&
           std::equal(
               a.begin(), a.end(), b.begin(), [](char x, char y)
               { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // Other codes still give a well-formed status line, for example "HTTP/1.1 503 Status";
        // clients go by the number.
        return "Status";
    }
}

// ---- Certificates ----

struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter
{
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Adds one extension, given in OpenSSL's configuration syntax. The context names the issuer and
// the subject, from which values such as "hash" and "keyid:always" are computed, so the keys and
// extensions they refer to must already be set.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_EXTENSION_free(extension);
    return added;
}

// Builds and signs a certificate for key. A null issuer and issuerKey make it self-signed: it then
// names itself as issuer and is signed with its own key. Returns null when creation, an extension
// or the signature fails.
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool authority)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    X509_set_version(cert.get(), 2); // v3
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, which tolerates a slightly different clock, until two days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The subject name has to be filled in by now, since a self-signed certificate copies it as
    // its issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    // This hashes the public key set above. It also comes first because the "keyid:always" of a
    // server certificate is taken from this extension in the issuer's certificate.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority)
    {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // A client checks the host it connected to against these entries; url() uses the numeric
        // address, so the IP entry is the one that has to match there.
        ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    // Signing comes last, as the signature covers all fields and extensions; a later change would
    // invalidate it.
    if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

// Runs an OpenSSL PEM writer against a memory buffer and returns the text, or an empty string when
// the writer does not report 1. The returned string is a copy, because the buffer is freed with
// the BIO.
std::string pemOf(const std::function<int(BIO*)>& write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// ---- One connection's bytes, plain or through TLS ----

class Channel
{
public:
    Channel(int socket, SSL* ssl) : socket(socket), ssl(ssl) {}

    // > 0: bytes read; 0: the client closed its side; -1: nothing within the read time-out; -2: error.
    int readSome(char* buffer, int size)
    {
        // Without TLS the socket is read directly. The receive time-out set in serve() shows up as
        // EAGAIN, which becomes -1 so that the caller can look at the stop flag and try again.
        if (ssl == nullptr)
        {
            const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(size), 0);
            if (n > 0)
                return static_cast<int>(n);
            if (n == 0)
                return 0;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
        }
        const int n = SSL_read(ssl, buffer, size);
        if (n > 0)
            return n;
        switch (SSL_get_error(ssl, n))
        {
        // An expired receive time-out in the middle of a TLS record arrives here too; calling
        // SSL_read again continues where it stopped.
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
        default:
            ERR_clear_error();
            return -2;
        }
    }

    // Sends everything, continuing after partial writes; false means an error or that the client
    // took no data within the send time-out. Part of the bytes may have gone out by then.
    bool writeAll(std::string_view bytes)
    {
        while (!bytes.empty())
        {
            // MSG_NOSIGNAL covers only the plain path; SSL_write has no such flag and relies on
            // SIGPIPE being ignored in start().
            const int n = ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                                         : static_cast<int>(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            if (n <= 0)
            {
                ERR_clear_error();
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // True when the client has closed its side (a read sees the end) without waiting.
    bool clientGone()
    {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0)
            return false;
        // Readable can mean data or the end of the stream, and only a read tells them apart. A
        // data byte is consumed and lost, so this is for use after the request has been read
        // completely.
        char byte = 0;
        const int n = readSome(&byte, 1);
        return n == 0 || n == -2;
    }

private:
    int socket;
    SSL* ssl;
};

// Builds the status line and headers. The announced length is separate from the body so that
// replies can promise more than they send. The closing header tells the client that the connection
// serves one request.
std::string responseHead(const Reply& reply, size_t announcedBytes)
{
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // A 204 response has no body and must not carry a Content-Length.
    if (reply.status != 204)
        head += "Content-Length: " + std::to_string(announcedBytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Parses a request head ("METHOD target VERSION", header lines); false when it is malformed.
bool parseHead(std::string_view head, RecordedRequest& request)
{
    size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
    // position 4. With no space at all, firstSpace + 1 wraps to 0 and this search fails as well.
    const size_t secondSpace = line.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
        return false;
    request.method = std::string(line.substr(0, firstSpace));
    request.target = std::string(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    request.version = std::string(line.substr(secondSpace + 1));
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size())
    {
        const size_t start = lineEnd + 2;
        // The head is passed without its final blank line, so the last header has no line end:
        // find gives npos, substr stops at the end of the text, and the loop finishes.
        lineEnd = head.find("\r\n", start);
        const std::string_view header = head.substr(start, lineEnd - start);
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos)
            return false;
        std::string_view value = header.substr(colon + 1);
        // Only leading spaces are dropped; the rest of the value is kept as it was sent.
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
    }
    return true;
}

} // namespace

// ---- Records and replies ----

std::string RecordedRequest::header(std::string_view name) const
{
    // The first match wins when a header is repeated. A missing header and an empty value both
    // give an empty string; hasHeader() tells them apart.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::ranges::any_of(headers, [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    // Names keep their arrival order, spelling and duplicates, so a test can check exactly what
    // the client sent.
    std::vector<std::string> names;
    for (const auto& entry : headers)
        names.push_back(entry.first);
    return names;
}

Reply Reply::respond(int status, std::string body, HeaderList headers)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

Reply Reply::json(int status, std::string body)
{
    return respond(status, std::move(body), {{"Content-Type", "application/json"}});
}

// Sets just the kind and leaves the other fields at their defaults, for replies that need no
// status or body of their own.
Reply Reply::of(ReplyKind kind)
{
    Reply reply;
    reply.kind = kind;
    return reply;
}

// Makes a CA and a server certificate signed by it. The CA certificate is written into folder,
// which must exist, for clients to trust; the server's certificate and key stay in memory for
// LoopbackServer::start(). The CA's private key is dropped on return, so nothing more can be
// signed with it.
std::optional<TestCertificates> TestCertificates::generate(const std::filesystem::path& folder)
{
    const KeyPtr caKey(EVP_EC_gen("P-256"));
    const KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
    {
        std::fprintf(stderr, "TestCertificates: key generation failed\n");
        return std::nullopt;
    }
    // The serial numbers 1 and 2 differ because both certificates have the same issuer, and issuer
    // plus serial must identify a certificate.
    const CertPtr ca = makeCertificate(caKey.get(), "Pellix Test CA", nullptr, nullptr, 1, true);
    const CertPtr server =
        ca ? makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2, false) : nullptr;
    if (!ca || !server)
    {
        std::fprintf(stderr, "TestCertificates: signing failed\n");
        return std::nullopt;
    }

    TestCertificates made;
    made.caFile = folder / "test-ca.pem";
    made.serverCertificatePem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
    made.serverKeyPem =
        pemOf([&](BIO* bio)
              { return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const std::string caPem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the check below.
    std::ofstream(made.caFile, std::ios::binary | std::ios::trunc) << caPem;
    if (caPem.empty() || made.serverCertificatePem.empty() || made.serverKeyPem.empty() ||
        !std::filesystem::exists(made.caFile))
    {
        std::fprintf(stderr, "TestCertificates: writing the PEM texts failed\n");
        return std::nullopt;
    }
    return made;
}

// ---- The server ----

struct LoopbackServer::Tls
{
    SSL_CTX* context = nullptr;
    // SSL_CTX_free accepts null, so a set-up that failed before creating the context can be
    // destroyed as well.
    ~Tls() { SSL_CTX_free(context); }
};

// Returns a server that is already listening, or null after a failure. Null certificates give
// plain HTTP; otherwise they are only read during this call.
std::unique_ptr<LoopbackServer> LoopbackServer::start(const TestCertificates* certificates)
{
    // a client that goes away mid-reply must not end the test process
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<LoopbackServer> server(new LoopbackServer());
    if (certificates != nullptr)
    {
        server->tls = std::make_unique<Tls>();
        server->tls->context = SSL_CTX_new(TLS_server_method());
        // The length -1 makes OpenSSL read up to the terminating zero, which std::string::data()
        // provides. The buffers do not copy the text, so it must outlive them.
        const BioPtr certBio(BIO_new_mem_buf(certificates->serverCertificatePem.data(), -1));
        const BioPtr keyBio(BIO_new_mem_buf(certificates->serverKeyPem.data(), -1));
        const CertPtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
        const KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        if (server->tls->context == nullptr || !cert || !key ||
            SSL_CTX_use_certificate(server->tls->context, cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(server->tls->context, key.get()) != 1)
        {
            std::fprintf(stderr, "LoopbackServer: TLS set-up failed\n");
            return nullptr;
        }
        // Many clients drop the TCP connection without a TLS closing message. With this option
        // SSL_read reports that as an ordinary end, so such a client counts as closed rather than
        // failed.
        SSL_CTX_set_options(server->tls->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    }

    server->listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and servers in parallel tests do not
    // collide; getsockname() then reads the chosen port back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (server->listenSocket < 0 ||
        ::bind(server->listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(server->listenSocket, 64) != 0 ||
        ::getsockname(server->listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::perror("LoopbackServer: listen");
        return nullptr;
    }
    server->listenPort = ntohs(address.sin_port);
    server->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (server->wakeFd < 0)
        return nullptr;
    // The thread starts last because it and the connection threads read the sockets, the port and
    // the TLS context without the lock. The raw pointer stays valid when the unique_ptr is
    // returned, as the object itself does not move.
    server->acceptor = std::thread(&LoopbackServer::acceptLoop, server.get());
    return server;
}

// The order matters: set the flag, wake the acceptor and join it, so that no connection can be
// added while the list is joined, and close the descriptors only when no thread uses them. A
// reading connection notices the flag within about 50 ms, a dripping one after its current sleep.
LoopbackServer::~LoopbackServer()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
    }
    if (acceptor.joinable())
        acceptor.join();
    // No lock may be held here, since the connection threads take the mutex to read the stop flag
    // and would never finish.
    for (std::thread& connection : connections)
        connection.join();
    if (listenSocket >= 0)
        ::close(listenSocket);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

std::string LoopbackServer::url(std::string_view path) const
{
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(listenPort) + std::string(path);
}

void LoopbackServer::queueReply(Reply reply)
{
    const std::lock_guard<std::mutex> lock(mutex);
    scripted.push_back(std::move(reply));
}

void LoopbackServer::setDefaultReply(Reply reply)
{
    const std::lock_guard<std::mutex> lock(mutex);
    defaultReply = std::move(reply);
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return received;
}

bool LoopbackServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before waiting and once more at the time-out, so requests that came
    // earlier count and the result tells whether the count was reached.
    return changed.wait_for(lock, limit, [&] { return received.size() >= count; });
}

bool LoopbackServer::waitUntil(const std::function<bool(const std::vector<RecordedRequest>&)>& holds,
                               std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // holds runs with the mutex locked. It must look only at the vector it is given; calling
    // requests() or another locking method of the server from it would deadlock.
    return changed.wait_for(lock, limit, [&] { return holds(received); });
}

size_t LoopbackServer::acceptedCount() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return accepted;
}

size_t LoopbackServer::clientClosedCount() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return clientClosed;
}

bool LoopbackServer::waitForClientClosed(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // Only clients that leave during a Hang or Drip reply are counted; an ordinary response never
    // raises this number.
    return changed.wait_for(lock, limit, [&] { return clientClosed >= count; });
}

// Scripted replies are used once, in the order they were queued; afterwards the default is copied
// for each further request. A reply is taken when a request is complete, not when its connection
// is accepted.
Reply LoopbackServer::nextReply()
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (scripted.empty())
        return defaultReply;
    Reply reply = std::move(scripted.front());
    scripted.erase(scripted.begin());
    return reply;
}

void LoopbackServer::acceptLoop()
{
    for (;;)
    {
        pollfd entries[2] = {{listenSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // The negative time-out waits without limit, so stopping relies on wakeFd. After an
        // interrupted poll both revents are still 0 and the loop starts over.
        if (::poll(entries, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the listening socket, so a stop wins over a client that is waiting to be
        // accepted.
        if (entries[1].revents != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard<std::mutex> lock(mutex);
        // Counted before any TLS handshake or request, so this can exceed the number of recorded
        // requests.
        ++accepted;
        connections.emplace_back(&LoopbackServer::serve, this, client);
    }
}

void LoopbackServer::serve(int socket)
{
    // 50 ms, given as 50000 microseconds. Without it a silent client would block the thread in a
    // read and the destructor could not join it.
    const timeval readTimeout{0, kReadTimeoutMs * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof(readTimeout));
    const timeval writeTimeout{2, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof(writeTimeout));
    const auto stopRequested = [this]
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    };
    const auto noteClientClosed = [this]
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++clientClosed;
        }
        // Notified after the inner scope has released the mutex, so a woken test can take it at
        // once.
        changed.notify_all();
    };

    SSL* ssl = nullptr;
    if (tls)
    {
        ssl = SSL_new(tls->context);
        SSL_set_fd(ssl, socket);
        for (;;)
        {
            // The handshake is subject to the receive time-out as well, so it is retried until it
            // succeeds, fails or the server stops. A failed handshake leaves no recorded request.
            const int result = SSL_accept(ssl);
            if (result == 1)
                break;
            // SSL_get_error looks at this thread's error queue, so the queue is cleared only after
            // the call, and must be, or old entries would distort the next result.
            const int error = SSL_get_error(ssl, result);
            ERR_clear_error();
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_SYSCALL) ||
                stopRequested() || (error == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK))
            {
                SSL_free(ssl);
                ::close(socket);
                return;
            }
        }
    }
    Channel channel(socket, ssl);

    // the head, then as many body bytes as Content-Length announces
    std::string bytes;
    RecordedRequest request;
    bool complete = false;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t bodyBytes = 0;
    while (!stopRequested() && bytes.size() < kMaxHeadBytes + kMaxBodyBytes)
    {
        const int n = channel.readSome(buffer, sizeof(buffer));
        if (n == -1)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        // The whole text is searched after each read, because the blank line may be split between
        // two reads.
        if (headEnd == std::string::npos && (headEnd = bytes.find("\r\n\r\n")) != std::string::npos)
        {
            if (!parseHead(std::string_view(bytes).substr(0, headEnd), request))
                break;
            const std::string length = request.header("Content-Length");
            // A missing or non-numeric length gives 0, so the request is complete with its head. A
            // larger announcement is cut to the limit, and the recorded body then holds just its
            // first 1048576 bytes.
            bodyBytes = std::min<size_t>(std::strtoul(length.c_str(), nullptr, 10), kMaxBodyBytes);
        }
        // The 4 is the length of the blank-line mark. With headEnd at 100 and a body of 20 bytes,
        // the request is complete at 124 bytes; anything beyond is ignored.
        if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + bodyBytes)
        {
            request.body = bytes.substr(headEnd + 4, bodyBytes);
            complete = true;
            break;
        }
    }

    if (complete)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the reply is sent, so a test whose client has its response is sure
            // to find the request in requests().
            received.push_back(request);
        }
        changed.notify_all();

        const Reply reply = nextReply();
        switch (reply.kind)
        {
        case ReplyKind::Respond:
            channel.writeAll(responseHead(reply, reply.body.size()) + reply.body);
            break;
        // Sends nothing and discards what the client still sends, until it leaves or the server
        // stops. Only the client's leaving is counted.
        case ReplyKind::Hang:
            for (;;)
            {
                const int n = channel.readSome(buffer, sizeof(buffer));
                if (n == 0 || n == -2)
                {
                    noteClientClosed();
                    break;
                }
                if (stopRequested())
                    break;
            }
            break;
        // Promises a long body and then sends one byte per interval, which keeps the client
        // waiting without ever being silent for long. The reply's own body is not used.
        case ReplyKind::Drip:
            if (channel.writeAll(responseHead(reply, kDripAnnouncedBytes)))
                for (;;)
                {
                    std::this_thread::sleep_for(reply.dripInterval);
                    // The check before writing is needed because a write to a client that has just
                    // closed can still succeed.
                    if (channel.clientGone() || !channel.writeAll("x"))
                    {
                        noteClientClosed();
                        break;
                    }
                    if (stopRequested())
                        break;
                }
            break;
        case ReplyKind::Close:
            break;
        case ReplyKind::ShortBody:
            // A body of 20 bytes is announced as 120, so the client sees the connection end with
            // 100 bytes outstanding.
            channel.writeAll(responseHead(reply, reply.body.size() + 100) + reply.body);
            break;
        }
    }
    if (ssl != nullptr)
    {
        // One call sends the TLS closing message without waiting for the client's. The socket is
        // closed separately, since SSL_set_fd does not hand over its ownership.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(socket);
}

// ---- A listener that never answers ----

std::unique_ptr<UnansweredListener> UnansweredListener::start()
{
    std::unique_ptr<UnansweredListener> listener(new UnansweredListener());
    listener->listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // a backlog of 0 holds one finished handshake; with it taken, new handshakes are dropped unanswered
    if (listener->listenSocket < 0 ||
        ::bind(listener->listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener->listenSocket, 0) != 0 ||
        ::getsockname(listener->listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::perror("UnansweredListener: listen");
        return nullptr;
    }
    listener->listenPort = ntohs(address.sin_port);
    // The first filler takes the only place in the queue and the second already finds it full.
    // Both are non-blocking, so connect() returns while its handshake is still pending and its
    // result says nothing yet.
    for (int i = 0; i < 2; ++i)
    {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            return nullptr;
        [[maybe_unused]] const int started = ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listener->fillers.push_back(filler);
    }
    // let the first handshake finish, so that the queue is full before the test connects
    pollfd entry{listener->fillers.front(), POLLOUT, 0};
    ::poll(&entry, 1, 1000);
    // The wait above ends after at most a second and its result is not checked. Nothing ever calls
    // accept on this socket, so the queue stays full.
    return listener;
}

UnansweredListener::~UnansweredListener()
{
    // The fillers stay open for as long as the listener lives and are released together with it.
    for (int filler : fillers)
        ::close(filler);
    if (listenSocket >= 0)
        ::close(listenSocket);
}

} // namespace vexa::test

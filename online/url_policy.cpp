/*
 * Judges URLs by the scheme, host and port that libcurl's own URL parser finds in them.
 * checkRequestUrl, isWebUrl and urlOrigin each go through parseUrl, which copies the parts out and
 * frees the parser handle before it returns. checkRequestUrl also asks isLoopbackHost and turns
 * the outcome into one reason, while the other two drop the parser's message. No state is kept
 * between calls, and a host is judged by its text, without a name lookup.
 */
#include "online/url_policy.h"

#include <cctype>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>

namespace vexa
{
namespace
{

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter
{
    void operator()(char* text) const { curl_free(text); }
};

// A part the URL lacks is an empty string, so refusing a missing host is left to the callers.
struct UrlParts
{
    std::string scheme; // lower case
    std::string host;   // as libcurl normalises it; IPv6 in brackets
    std::string port;   // empty when the URL names none
};

// With flags 0 libcurl reports a missing port as an error instead of filling in the scheme's
// default: an https URL without a port gives nothing, one with :8443 gives "8443".
std::optional<std::string> urlPart(CURLU* handle, CURLUPart part)
{
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK)
        return std::nullopt;
    // Owned before the copy below, so the buffer reaches curl_free even if building the string
    // throws.
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// The URL's parts as libcurl itself reads them, so the check and the request agree; or why it fails.
std::optional<UrlParts> parseUrl(std::string_view url, std::string* error)
{
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
    {
        *error = "url parser unavailable";
        return std::nullopt;
    }
    const std::string text(url);
    // non-supported schemes parse too, so that the refusal can name them
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
    {
        *error = fmt::format("url does not parse ({})", curl_url_strerror(code));
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = urlPart(handle.get(), CURLUPART_SCHEME).value_or("");
    for (char& c : parts.scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parts.host = urlPart(handle.get(), CURLUPART_HOST).value_or("");
    parts.port = urlPart(handle.get(), CURLUPART_PORT).value_or("");
    return parts;
}

bool isWebScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

bool isLoopbackHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (equalsIgnoringCase(host, "localhost"))
        return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
    {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

UrlCheck checkRequestUrl(std::string_view url)
{
    UrlCheck check;
    if (url.empty())
    {
        check.error = "invalid url";
        return check;
    }
    const std::optional<UrlParts> parts = parseUrl(url, &check.error);
    if (!parts)
        return check;
    // Set before the scheme is judged, so a URL refused below still reports it. The first test
    // that matches gives the reason.
    check.loopback = isLoopbackHost(parts->host);
    if (!isWebScheme(parts->scheme))
        check.error = fmt::format("url scheme is not http or https ({})", parts->scheme);
    else if (parts->host.empty())
        check.error = "url has no host";
    else if (parts->scheme == "http" && !check.loopback)
        check.error = fmt::format("plain http is allowed only to loopback hosts ({})", parts->host);
    return check;
}

bool isWebUrl(std::string_view url)
{
    std::string error;
    const std::optional<UrlParts> parts = parseUrl(url, &error);
    return parts && isWebScheme(parts->scheme) && !parts->host.empty();
}

std::string urlOrigin(std::string_view url)
{
    std::string error;
    const std::optional<UrlParts> parts = parseUrl(url, &error);
    if (!parts || !isWebScheme(parts->scheme) || parts->host.empty())
        return {};
    std::string origin = parts->scheme + "://" + parts->host;
    // A port the URL spells out is kept even when it is the scheme's default.
    if (!parts->port.empty())
        origin += ":" + parts->port;
    return origin;
}

} // namespace vexa

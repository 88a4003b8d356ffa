#pragma once

// Which web addresses the program may talk to or open. Requests go to http or https only, and plain
// http only to the machine itself (a loopback host), so nothing leaves the machine unencrypted.

#include <string>
#include <string_view>

namespace vexa
{

// "localhost" (any case), an IPv4 address in 127.0.0.0/8, "::1" or an IPv4-mapped loopback, with or
// without the brackets of a URL's IPv6 host.
bool isLoopbackHost(std::string_view host);

struct UrlCheck
{
    std::string error;     // empty when the URL may be requested
    bool loopback = false; // the host is a loopback host
};

// Whether `url` may be requested: not when it does not parse, its scheme is neither http nor https,
// it has no host, or it is plain http to a host that is not a loopback host (`error` says which).
UrlCheck checkRequestUrl(std::string_view url);

// True for a parseable http or https URL with a host: what the program hands to the browser.
bool isWebUrl(std::string_view url);

// "scheme://host[:port]" of a parseable http or https URL, else empty.
std::string urlOrigin(std::string_view url);

} // namespace vexa

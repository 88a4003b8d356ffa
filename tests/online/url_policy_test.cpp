/*
 * Runs tables of addresses through the loopback, request and browser checks and the cutting of an
 * origin. The request check is the strict one, with plain http only to the machine itself, while
 * the browser check takes http to any host. Most error texts are compared word for word, so a
 * reworded message shows up here.
 */
#include <gtest/gtest.h>

#include "online/url_policy.h"

namespace
{

// Checks which hosts count as the machine itself.
TEST(UrlPolicy, LoopbackHosts)
{
    const struct
    {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"[::1]", true},
        {"::1", true},
        {"[::ffff:127.0.0.1]", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"[::2]", false},
        {"localhost.example.com", false},
        {"example.com", false},
        {"", false},
        {"127.0.0.1.nip.io", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::isLoopbackHost(c.host), c.loopback) << c.host;
}

// Checks the request policy: https anywhere, plain http only to loopback, nothing else.
TEST(UrlPolicy, RequestUrls)
{
    const struct
    {
        const char* url;
        const char* error; // "" when allowed
        bool loopback;
    } cases[] = {
        {"https://events.example.com/api", "", false},
        {"HTTPS://events.example.com/api", "", false},
        {"http://127.0.0.1:8080", "", true},
        {"http://localhost/api", "", true},
        {"http://[::1]:9/x", "", true},
        {"http://events.example.com/api", "plain http is allowed only to loopback hosts (events.example.com)", false},
        {"http://127.1/x", "", true}, // libcurl reads 127.1 as 127.0.0.1, and so does the check
        {"ftp://127.0.0.1/x", "url scheme is not http or https (ftp)", true},
        {"gopher://example.com/", "url scheme is not http or https (gopher)", false},
        {"", "invalid url", false},
    };
    for (const auto& c : cases)
    {
        const vexa::UrlCheck check = vexa::checkRequestUrl(c.url);
        EXPECT_EQ(check.error, c.error) << c.url;
        EXPECT_EQ(check.loopback, c.loopback) << c.url;
    }
    EXPECT_TRUE(vexa::checkRequestUrl("https://").error.starts_with("url does not parse (")) << "no host";
}

// Checks what may go to the browser and the origin of an address.
TEST(UrlPolicy, WebUrlsAndOrigins)
{
    EXPECT_TRUE(vexa::isWebUrl("https://example.com/desktop"));
    // Allowed here, although the request policy refuses plain http to this host.
    EXPECT_TRUE(vexa::isWebUrl("http://example.com/desktop"));
    EXPECT_FALSE(vexa::isWebUrl("file:///etc/passwd"));
    EXPECT_FALSE(vexa::isWebUrl("javascript:alert(1)"));
    EXPECT_FALSE(vexa::isWebUrl("-x"));
    EXPECT_FALSE(vexa::isWebUrl(""));

    // The origin keeps an explicit port and drops path and query; a scheme other than http or
    // https gives "".
    EXPECT_EQ(vexa::urlOrigin("https://example.com/api/desktop/latest?x=1"), "https://example.com");
    EXPECT_EQ(vexa::urlOrigin("http://127.0.0.1:8080/api"), "http://127.0.0.1:8080");
    EXPECT_EQ(vexa::urlOrigin("ftp://example.com/x"), "");
    EXPECT_EQ(vexa::urlOrigin(""), "");
}

} // namespace

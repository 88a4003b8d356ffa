/*
 * Runs the reading of the online settings in two ways: through a lookup over a map, which lets a
 * test set up any mix of variables, and through the real process environment, where reading also
 * takes the token out. The map tests compare the resulting settings and the full list of warnings.
 * The last test starts its own binary again as a child, because the block behind
 * /proc/self/environ is laid down when a process starts and a running test cannot put the token
 * there.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "online/online_settings.h"
#include "tests/support/scoped_env.h"

namespace
{

namespace fs = std::filesystem;
using vexa::OnlineSettingsRead;

// The leak checks search for the prefix "pvtest_tk_" alone, so even a token cut short is found. A
// new value has to keep that prefix, or those searches would pass without testing anything.
constexpr const char* kToken = "pvtest_tk_0123456789abcdefghijABCDEFGHIJ-_";

OnlineSettingsRead readFrom(const std::map<std::string, std::string>& values)
{
    // A key missing from the map reads as unset (nullopt), while a key with "" reads as set but
    // empty, so tests can give either case to the reader. The lambda refers to the caller's map,
    // which lives until this call has returned.
    return vexa::readOnlineSettings(
        [&](const char* name) -> std::optional<std::string>
        {
            const auto found = values.find(name);
            if (found == values.end())
                return std::nullopt;
            return found->second;
        });
}

// Checks that nothing set means every service is off and the platform key is "linux".
TEST(OnlineSettings, NothingSetMeansEveryServiceOff)
{
    // One variable is set but empty and the rest are absent: both have to count as off, and
    // neither may cause a warning.
    const OnlineSettingsRead read = readFrom({{"VEXA_EVENT_URL", ""}});
    EXPECT_FALSE(read.settings.eventsConfigured());
    EXPECT_FALSE(read.settings.feedbackConfigured());
    EXPECT_FALSE(read.settings.versionCheckConfigured());
    EXPECT_EQ(read.settings.versionPlatform, "linux");
    EXPECT_EQ(read.settings.downloadPageUrl, "");
    EXPECT_TRUE(read.warnings.empty());
}

// Checks that valid settings are taken as they are, and that the download page defaults to the
// version document's site.
TEST(OnlineSettings, TakesValidSettings)
{
    // The file has to exist while the settings are read, since a CA path that cannot be read is
    // refused. The process id in the name keeps test runs side by side from deleting each other's
    // file.
    const fs::path ca = fs::temp_directory_path() / ("online_settings_ca_" + std::to_string(::getpid()) + ".pem");
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    const OnlineSettingsRead read = readFrom({
        {"VEXA_EVENT_URL", "https://events.example.com/api"},
        {"VEXA_FEEDBACK_URL", "https://feedback.example.com/api/v1/feedback"},
        {"VEXA_FEEDBACK_TOKEN", kToken},
        {"VEXA_VERSION_URL", "https://www.example.com/api/desktop/latest"},
        {"VEXA_WEBSITE_URL", "https://www.example.com"},
        {"VEXA_VERSION_PLATFORM", "linux-arm64"},
        {"VEXA_CA_FILE", ca.string()},
    });
    // The file can go before the checks, because they compare only the path text.
    fs::remove(ca);
    EXPECT_TRUE(read.warnings.empty());
    EXPECT_EQ(read.settings.eventBaseUrl, "https://events.example.com/api");
    EXPECT_EQ(read.settings.feedbackUrl, "https://feedback.example.com/api/v1/feedback");
    EXPECT_EQ(read.settings.feedbackToken.reveal(), kToken);
    EXPECT_TRUE(read.settings.feedbackConfigured());
    EXPECT_EQ(read.settings.versionUrl, "https://www.example.com/api/desktop/latest");
    EXPECT_EQ(read.settings.downloadPageUrl, "https://www.example.com/desktop");
    EXPECT_EQ(read.settings.websiteUrl, "https://www.example.com");
    EXPECT_EQ(read.settings.versionPlatform, "linux-arm64");
    EXPECT_EQ(read.settings.extraCaFile, ca.string());

    // A download page that is set wins over the one derived from the version URL.
    const OnlineSettingsRead explicitPage =
        readFrom({{"VEXA_VERSION_URL", "https://www.example.com/api/desktop/latest"},
                  {"VEXA_DOWNLOAD_URL", "https://downloads.example.com/linux"}});
    EXPECT_EQ(explicitPage.settings.downloadPageUrl, "https://downloads.example.com/linux");
}

// Checks that unsafe or incomplete settings are refused with a warning that names the variable and
// never the token.
TEST(OnlineSettings, RefusesUnsafeSettingsWithWarnings)
{
    // The feedback URL is valid by itself and falls only because its token is refused: the space
    // and the CR LF after the token would let it end its header line and start another. That one
    // bad value therefore gives two warnings, the third and fourth below.
    const OnlineSettingsRead read = readFrom({
        {"VEXA_EVENT_URL", "http://events.example.com/api"},
        {"VEXA_VERSION_URL", "file:///etc/passwd"},
        {"VEXA_FEEDBACK_URL", "https://feedback.example.com/api/v1/feedback"},
        {"VEXA_FEEDBACK_TOKEN", std::string(kToken) + " \r\nX: y"},
        {"VEXA_DOWNLOAD_URL", "javascript:alert(1)"},
        {"VEXA_CA_FILE", "/no/such/ca.pem"},
    });
    EXPECT_FALSE(read.settings.eventsConfigured());
    EXPECT_FALSE(read.settings.versionCheckConfigured());
    EXPECT_FALSE(read.settings.feedbackConfigured());
    EXPECT_TRUE(read.settings.feedbackToken.empty());
    // Both sources of the page are gone here: the explicit address is refused, and so is the
    // version URL it would otherwise be derived from.
    EXPECT_EQ(read.settings.downloadPageUrl, "");
    EXPECT_EQ(read.settings.extraCaFile, "");
    // The vectors are compared whole, so the order counts as well. It is the order in which the
    // reader checks the variables, not the sorted order of the map, which would put VEXA_CA_FILE
    // first.
    const std::vector<std::string> expected = {
        "VEXA_EVENT_URL is ignored: plain http is allowed only to loopback hosts (events.example.com)",
        "VEXA_VERSION_URL is ignored: url scheme is not http or https (file)",
        "VEXA_FEEDBACK_TOKEN is ignored: it holds bytes a header cannot carry",
        "VEXA_FEEDBACK_URL is ignored: VEXA_FEEDBACK_TOKEN is not set",
        "VEXA_DOWNLOAD_URL is ignored: it is not an http or https URL",
        "VEXA_CA_FILE is ignored: /no/such/ca.pem is not a readable file",
    };
    EXPECT_EQ(read.warnings, expected);
    for (const std::string& warning : read.warnings)
        EXPECT_EQ(warning.find("pvtest_tk_"), std::string::npos) << warning;
}

// Checks that reading the environment takes the token out of it, so no child process inherits it,
// and that the log line names no address and no secret.
TEST(OnlineSettings, EnvironmentLosesTheTokenAndTheLogLineHidesIt)
{
    const vexa::test::ScopedEnv url("VEXA_FEEDBACK_URL", "https://feedback.example.com/api/v1/feedback");
    const vexa::test::ScopedEnv token("VEXA_FEEDBACK_TOKEN", kToken);
    // The log line expected below has events and version check off, so neither address may come in
    // from the shell that started the tests.
    const vexa::test::ScopedEnv events("VEXA_EVENT_URL", nullptr);
    const vexa::test::ScopedEnv version("VEXA_VERSION_URL", nullptr);
    const OnlineSettingsRead read = vexa::onlineSettingsFromEnvironment();
    EXPECT_EQ(std::getenv("VEXA_FEEDBACK_TOKEN"), nullptr);
    EXPECT_TRUE(read.settings.feedbackConfigured());
    EXPECT_EQ(read.settings.feedbackToken.reveal(), kToken);

    const std::string line = vexa::describeOnlineSettings(read.settings);
    EXPECT_EQ(line, "Online services: events off, feedback on, version check off (platform \"linux\")");
}

// Checks that the token's bytes also leave the process's initial environment block, which
// /proc/<pid>/environ shows for the whole run (unsetenv alone only drops the pointer to them). The
// test runs itself again with the token in that block and reads /proc/self/environ there.
TEST(OnlineSettings, TokenLeavesProcEnviron)
{
    // The same test body plays both parts, and this variable tells them apart. Without it the
    // child would start a child of its own, and so on without end.
    constexpr const char* kChildMarker = "VEXA_TEST_TOKEN_CHILD";
    if (std::getenv(kChildMarker) != nullptr)
    {
        const OnlineSettingsRead read = vexa::onlineSettingsFromEnvironment();
        EXPECT_EQ(read.settings.feedbackToken.reveal(), kToken);
        std::ifstream file("/proc/self/environ", std::ios::binary);
        const std::string block(std::istreambuf_iterator<char>(file), {});
        // Shows that the search below means something: an unreadable or empty file would hold no
        // token either and would pass.
        EXPECT_NE(block.find(kChildMarker), std::string::npos) << "the environment block was not read";
        EXPECT_EQ(block.find("pvtest_tk_"), std::string::npos) << "the token is still in /proc/self/environ";
        return;
    }

    std::vector<std::string> env;
    // Inherited feedback variables are left out, so the block holds one token entry, the one added
    // below. With two, a lookup could find the other value, or a leftover copy could fail the
    // child's search.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("VEXA_FEEDBACK_"))
            env.emplace_back(*entry);
    env.push_back(std::string("VEXA_FEEDBACK_TOKEN=") + kToken);
    env.push_back("VEXA_FEEDBACK_URL=https://feedback.example.com/api/v1/feedback");
    env.push_back(std::string(kChildMarker) + "=1");
    // The first entry serves as both the program path and argv[0]. The filter keeps the child to
    // this one test instead of the whole suite.
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=OnlineSettings.TokenLeavesProcEnviron"};
    // Builds the null-terminated pointer array that posix_spawn expects. The strings are taken by
    // reference, as the pointers lead into them: a copy would die on return, and adding to args or
    // env afterwards could move the texts.
    const auto pointers = [](std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t child = -1;
    // A failed start has to end the test here: child would still be -1, and waitpid(-1) waits for
    // any child process.
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so this is checked first. That code is
    // the one way a failed check in the child reaches this run.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child run failed (its output is above)";
}

} // namespace

/*
 * Tests how UpdateChecker parses and compares versions, how its asynchronous check reports a
 * manifest, and where the manifest address comes from. The asynchronous cases set
 * ORVEL_UPDATE_MANIFEST_URL and then let AsyncCheck start the check and pump messages, so that the
 * callback can arrive on the test's own thread. They compare the result and also the number of
 * warnings in the log.
 */
#include "core/network/UpdateChecker.h"
#include "base/LogLines.h"
#include "support/LocalHttpsServer.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvel::test::updateCheckerTest
{

TEST (UpdateCheckerVersions, CompareAgainstTheRunningVersionAndEachOther)
{
    // The tables are written for this version. With 1.4.0 as the running version, for example, the
    // manifest cases below that expect an update to 1.4.0 would fail.
    ASSERT_EQ (UpdateChecker::getCurrentVersion(), "1.3.2");
    struct Case
    {
        const char* a;
        const char* b;
        // 1 when a is newer than b, -1 when it is older, 0 when they are equal or either one is
        // not valid.
        int expected;
    };
    // A leading v and outer spaces are ignored, and absent parts count as 0, so 1.3 equals 1.3.0.
    // Parts compare as numbers: beta.2 is older than beta.10. The stage decides only between equal
    // numbers, with alpha before beta before a plain release, so 2.0.0-alpha is still newer than
    // 1.3.2.
    const Case cases[] = {
        { "1.3.2", "1.3.2", 0 },
        { "v1.3.3", "1.3.2", 1 },
        { "V1.3.3", "1.3.2", 1 },
        { "1.4", "1.3.2", 1 },
        { "2.0.0-alpha", "1.3.2", 1 },
        { "1.3.2-beta.1", "1.3.2", -1 },
        { "1.3.2 beta 1", "1.3.2", -1 },
        { "1.3.2-alpha.5", "1.3.2-beta", -1 },
        { "1.3", "1.3.0", 0 },
        { "1.3.2-beta", "1.3.2-beta.0", 0 },
        { "1.3.2-beta.2", "1.3.2-beta.10", -1 },
        { "  1.10.0  ", "1.9.9", 1 },
        // Not valid: counted as equal, so never an update.
        { "1.3.2-beta3", "1.3.2", 0 },
        { "1.3.2-rc.1", "1.3.2", 0 },
        { "1.3.2.1", "1.3.2", 0 },
        { "1..3", "1.3.2", 0 },
        { "1.x", "1.3.2", 0 },
        { "1.3.", "1.3.2", 0 },
        { "", "1.3.2", 0 },
        { "9.0.0", "garbage", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (UpdateCheckerVersions, ParsedFields)
{
    const auto fresh = UpdateChecker::ParsedVersion();
    // Stage 2 is a plain release and 1 a beta, so a version without a suffix ranks above its own
    // betas.
    EXPECT_EQ (fresh.stage, 2);
    EXPECT_FALSE (fresh.valid);

    // The stage name is read regardless of case, and the x after its number is dropped. The dot is
    // required, as 1.3.2-beta3 in the table above is not valid.
    const auto v = UpdateChecker::parseVersion ("v2.10.7-Beta.3x");
    EXPECT_TRUE (v.valid);
    EXPECT_EQ (v.major, 2);
    EXPECT_EQ (v.minor, 10);
    EXPECT_EQ (v.patch, 7);
    EXPECT_EQ (v.stage, 1);
    EXPECT_EQ (v.stageNumber, 3);
}

/** Runs checkAsync and pumps the message loop until its callback came, counting the calls
    and checking they arrive on the message thread. */
struct AsyncCheck
{
    std::vector<UpdateChecker::Result> results;
    bool allOnMessageThread = true;

    void run()
    {
        // The callback captures this, so the AsyncCheck has to outlive the check it starts.
        UpdateChecker::checkAsync ([this] (UpdateChecker::Result r)
                                   {
                                       allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
                                       results.push_back (r);
                                   });
        // Ends at the first result and after 1500 rounds at the latest. A check that never answers
        // leaves results empty, which the caller reports, instead of hanging the test.
        for (int i = 0; i < 1500 && results.empty(); ++i)
            pumpUiMessages (10);
        pumpUiMessages (100);   // a second call would show up here
    }
};

TEST (UpdateCheckerAsync, ManifestsOverHttpsAndFromAFile)
{
    LocalHttpsServer server;
    ASSERT_TRUE (server.isRunning());
    ScopedTrustedCertificate trust (server.getCertificate());
    TempFolder folder;
    const auto manifestFile = folder / "version.json";
    manifestFile.replaceWithText ("{\"version\": \"1.4.0\"}");
    const auto brokenFile = folder / "broken.json";
    brokenFile.replaceWithText ("{\"name\": \"no version\"}");

    struct Case
    {
        juce::String address;
        bool update;
        // Filled in whenever a version could be read, even if it is older than the running one, as
        // with 1.3.2-beta.4. It is empty on errors.
        const char* latest;
        const char* error;
    };
    // The two messages separate the kinds of failure. A 404, an absent file and an empty address
    // count as unreachable, while text that isn't JSON or has no version counts as unreadable.
    const Case cases[] = {
        { server.url ("/manifest/1.4.0"), true, "1.4.0", "" },
        { server.url ("/manifest/1.3.2"), false, "1.3.2", "" },
        { server.url ("/manifest/1.3.2-beta.4"), false, "1.3.2-beta.4", "" },
        { server.url ("/missing"), false, "", "Could not reach the update server" },
        { server.url ("/raw/not-json"), false, "", "The update information could not be read" },
        { juce::URL (manifestFile).toString (false), true, "1.4.0", "" },
        { juce::URL (brokenFile).toString (false), false, "", "The update information could not be read" },
        { juce::URL (folder / "absent.json").toString (false), false, "", "Could not reach the update server" },
        { "", false, "", "Could not reach the update server" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // Has to be set before run(), and lasts for one pass of the loop.
        ScopedEnv env ("ORVEL_UPDATE_MANIFEST_URL", c.address);
        const int warnings = countLogLines ("WARN", "Update check failed: no response from");
        AsyncCheck check;
        check.run();
        // Zero results mean the wait ran out, two mean a repeated callback. Stopping here also
        // protects the access to results[0] below.
        ASSERT_EQ (check.results.size(), 1u);
        EXPECT_TRUE (check.allOnMessageThread);
        EXPECT_EQ (check.results[0].updateAvailable, c.update);
        EXPECT_EQ (check.results[0].latestVersion, c.latest);
        EXPECT_EQ (check.results[0].errorMessage, c.error);
        // Only an unreachable manifest logs this warning. An unreadable one must leave the count
        // as it was.
        const bool unreachable = juce::String (c.error) == "Could not reach the update server";
        EXPECT_EQ (countLogLines ("WARN", "Update check failed: no response from"), warnings + (unreachable ? 1 : 0));
    }
}

TEST (UpdateCheckerAsync, TheManifestAddressComesFromTheEnvironmentWhenPresent)
{
    {
        // A variable that is set but empty still counts as present, so the built-in address is not
        // used.
        ScopedEnv env ("ORVEL_UPDATE_MANIFEST_URL", "");
        EXPECT_EQ (UpdateChecker::getManifestAddress(), "");
    }
    const char* kept = std::getenv ("ORVEL_UPDATE_MANIFEST_URL");
    // Copied into a string before the variable is removed, because the pointer from getenv may no
    // longer be valid once the environment changes.
    const std::optional<std::string> previous = kept != nullptr ? std::optional<std::string> (kept) : std::nullopt;
    ::unsetenv ("ORVEL_UPDATE_MANIFEST_URL");
    // Read while the variable is absent. It is put back only if it existed before, since an empty
    // value would not mean the same as none.
    const auto builtIn = UpdateChecker::getManifestAddress();
    if (previous)
        ::setenv ("ORVEL_UPDATE_MANIFEST_URL", previous->c_str(), 1);
    EXPECT_TRUE (builtIn.startsWith ("https://"));
    EXPECT_TRUE (builtIn.endsWith ("/alpha/orvel/version.json"));
}

} // namespace orvel::test::updateCheckerTest

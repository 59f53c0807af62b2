/*
 * Checks which folder UserTempRoot::resolve chooses, that it ends up with mode 0700, and when it
 * refuses. A refusal is a null File plus a reason in the optional string. The runtime and home
 * folders are passed in as arguments, so the tests need not change the environment.
 */
#include "TestSupport.h"
#include "base/UserTempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace orvel::test::userTempRootTest
{
namespace
{

mode_t modeOf (const juce::File& f)
{
    // Zeroed first, so a failed lstat gives mode 0, which cannot pass for 0700. lstat also reports
    // on a link itself, not on its target.
    struct stat info {};
    ::lstat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}

TEST (UserTempRoot, ChoosesTheRuntimeFolderElseTheHomeCache)
{
    TempFolder runtime, home;

    struct Case
    {
        juce::String runtimeDir;
        juce::File expected;
    };
    const Case cases[] = {
        { runtime.get().getFullPathName(), runtime.get().getChildFile ("orvel") },
        { {}, home.get().getChildFile (".cache/Orvel/tmp") },
        { "relative/run", home.get().getChildFile (".cache/Orvel/tmp") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.runtimeDir);
        juce::String refusal;
        const auto root = UserTempRoot::resolve (c.runtimeDir, home.get(), &refusal);
        EXPECT_EQ (root, c.expected);
        EXPECT_TRUE (refusal.isEmpty()) << refusal;
        // Nothing created this folder beforehand, so resolve has to make it. The third case finds
        // the one left by the second.
        EXPECT_TRUE (root.isDirectory());
        EXPECT_EQ (modeOf (root), (mode_t) 0700);
    }
}

TEST (UserTempRoot, NarrowsAWideRootOfOurOwn)
{
    TempFolder runtime;
    const auto root = runtime.get().getChildFile ("orvel");
    ASSERT_TRUE (root.createDirectory());
    ::chmod (root.getFullPathName().toRawUTF8(), 0777);

    // The empty home rules out the cache folder as the source of the result.
    EXPECT_EQ (UserTempRoot::resolve (runtime.get().getFullPathName(), {}), root);
    EXPECT_EQ (modeOf (root), (mode_t) 0700);
}

TEST (UserTempRoot, RefusesALinkAFileOrAForeignFolder)
{
    TempFolder linkCase, fileCase, foreignCase, elsewhere;

    // The target is a real folder made by this process, so being a link is the one ground for
    // refusal.
    ASSERT_TRUE (elsewhere.get().createSymbolicLink (linkCase.get().getChildFile ("orvel"), false));
    ASSERT_TRUE (fileCase.get().getChildFile ("orvel").replaceWithText ("not a folder"));

    // Giving a folder to another user normally takes root, so the foreign case is left out for
    // other users.
    const bool canChown = ::geteuid() == 0;
    const auto foreign = foreignCase.get().getChildFile ("orvel");
    if (canChown)
    {
        ASSERT_TRUE (foreign.createDirectory());
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }

    struct Case
    {
        const char* label;
        juce::File runtimeDir;
        const char* reason;
    };
    std::vector<Case> cases { { "link", linkCase.get(), "symbolic link" }, { "file", fileCase.get(), "not a folder" } };
    if (canChown)
        cases.push_back ({ "foreign", foreignCase.get(), "another user" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String refusal;
        EXPECT_EQ (UserTempRoot::resolve (c.runtimeDir.getFullPathName(), {}, &refusal), juce::File());
        EXPECT_TRUE (refusal.contains (c.reason)) << refusal;
    }

    EXPECT_TRUE (elsewhere.get().isDirectory()) << "the link's target is left alone";
}

TEST (UserTempRoot, NoRuntimeFolderAndNoHomeIsRefused)
{
    juce::String refusal;
    EXPECT_EQ (UserTempRoot::resolve ({}, {}, &refusal), juce::File());
    EXPECT_FALSE (refusal.isEmpty());
}

} // namespace
} // namespace orvel::test::userTempRootTest

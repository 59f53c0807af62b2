/*
 * Checks which file a path stored in a project resolves to, and how nested choices of the waves
 * folder are undone. Each resolver case builds its own set of folders on disk, asks for one stored
 * path and compares the answer with a file or an empty result. The environment variable for the
 * runtime folder is replaced during both tests, so the shared waves folder lies in a temporary
 * place. The working directory belongs to the whole process, so the folder fixture changes it late
 * and puts it back first.
 */
#include "core/project/ProjectTestSupport.h"

#include "core/project/file/ProjectFilePaths.h"
#include "base/ScopedWavesFolder.h"
#include "base/UserTempRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::projectFilePathsTest
{
namespace
{

/** A search folder, a waves folder, a folder beside them and a private temporary root, each with
    files; the working directory is a folder of its own while the test runs. */
struct ResolverFolders
{
    // Members are initialised in the order they are declared, so the base folder has to come
    // first: the environment override and the folder paths below are built from it.
    TempFolder base;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", (base / "runtime").getFullPathName() };
    juce::File search = base / "search", waves = base / "waves", beside = base / "beside", cwd = base / "cwd";
    juce::File sharedWaves;
    // Read before the constructor's body moves the process to the test's own folder, so it holds
    // the directory to return to.
    juce::File previousCwd = juce::File::getCurrentWorkingDirectory();

    ResolverFolders()
    {
        (base / "runtime").createDirectory();
        for (auto& folder : { search, waves, beside, cwd })
            folder.createDirectory();
        // This has to follow the environment override, which has been in force since the members
        // were initialised; asked earlier, the root could be the user's real one.
        sharedWaves = UserTempRoot::get().getChildFile ("orvel_waves");
        sharedWaves.createDirectory();

        search.getChildFile ("in-search.wav").replaceWithText ("a");
        // create() also makes the missing parent folder "sub".
        search.getChildFile ("sub").getChildFile ("deep.wav").create();
        waves.getChildFile ("in-waves.wav").replaceWithText ("b");
        sharedWaves.getChildFile ("in-shared.wav").replaceWithText ("c");
        // This file lies outside the folders handed to the resolver, so a relative path that
        // reaches it has climbed out of them.
        beside.getChildFile ("secret.wav").replaceWithText ("d");
        cwd.getChildFile ("in-cwd.wav").replaceWithText ("e");
        cwd.setAsCurrentWorkingDirectory();
    }

    // The destructor's body runs before the members are destroyed, so the process has left the
    // temporary folder before that folder's owner goes.
    ~ResolverFolders() { previousCwd.setAsCurrentWorkingDirectory(); }
};

struct ResolveCase
{
    const char* name;
    // Paths are functions, not values, because the folders they name exist only once a test has
    // built its ResolverFolders.
    std::function<juce::String (const ResolverFolders&)> path;
    bool searchFolderExists;
    std::function<juce::File (const ResolverFolders&)> expected;
};

class ResolveProjectFilePathTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P (ResolveProjectFilePathTest, FindsTheStoredFileWithinItsFolders)
{
    ResolverFolders f;
    const auto& c = GetParam();
    // The missing folder is just a path that was not created, which makes the resolver fall back
    // to the working directory.
    const auto searchFolder = c.searchFolderExists ? f.search : f.base / "no-such-folder";

    EXPECT_EQ (resolveProjectFilePath (c.path (f), f.waves, searchFolder).getFullPathName(), c.expected (f).getFullPathName());
}

using F = const ResolverFolders&;

// The file names that are found each exist in one folder, so the rows show where a lookup reaches,
// not which folder wins when two hold the same name. For the escapes only the last part of the
// path is kept: ../beside/secret.wav does exist as seen from the search folder, yet the answer is
// secret.wav under the search folder, where there is no such file.
INSTANTIATE_TEST_SUITE_P (
    Cases, ResolveProjectFilePathTest,
    ::testing::Values (
        ResolveCase { "Empty", [] (F) { return juce::String(); }, true, [] (F) { return juce::File(); } },
        ResolveCase { "AbsoluteThatExists", [] (F f) { return f.beside.getChildFile ("secret.wav").getFullPathName(); }, true,
                      [] (F f) { return f.beside.getChildFile ("secret.wav"); } },
        ResolveCase { "MissingAbsoluteFoundByNameInWaves", [] (F f) { return (f.base / "gone").getChildFile ("in-waves.wav").getFullPathName(); }, true,
                      [] (F f) { return f.waves.getChildFile ("in-waves.wav"); } },
        ResolveCase { "MissingAbsoluteFoundInTheSharedWavesFolder", [] (F) { return juce::String ("/nowhere/in-shared.wav"); }, true,
                      [] (F f) { return f.sharedWaves.getChildFile ("in-shared.wav"); } },
        ResolveCase { "MissingAbsoluteFoundNowhere", [] (F) { return juce::String ("/nowhere/lost.wav"); }, true,
                      [] (F) { return juce::File ("/nowhere/lost.wav"); } },
        ResolveCase { "RelativeInTheSearchFolder", [] (F) { return juce::String ("sub/deep.wav"); }, true,
                      [] (F f) { return f.search.getChildFile ("sub/deep.wav"); } },
        ResolveCase { "RelativeInTheWorkingDirectory", [] (F) { return juce::String ("in-cwd.wav"); }, true,
                      [] (F f) { return f.cwd.getChildFile ("in-cwd.wav"); } },
        ResolveCase { "RelativeFoundByNameInWaves", [] (F) { return juce::String ("old/in-waves.wav"); }, true,
                      [] (F f) { return f.waves.getChildFile ("in-waves.wav"); } },
        ResolveCase { "RelativeNowhereFallsBackUnderTheSearchFolder", [] (F) { return juce::String ("x/lost.wav"); }, true,
                      [] (F f) { return f.search.getChildFile ("x/lost.wav"); } },
        ResolveCase { "RelativeNowhereWithoutSearchFolderFallsBackUnderTheWorkingDirectory", [] (F) { return juce::String ("lost.wav"); }, false,
                      [] (F f) { return f.cwd.getChildFile ("lost.wav"); } },
        ResolveCase { "RelativeEscapeIsNotFollowed", [] (F) { return juce::String ("../beside/secret.wav"); }, true,
                      [] (F f) { return f.search.getChildFile ("secret.wav"); } },
        ResolveCase { "DeepRelativeEscapeIsNotFollowed", [] (F) { return juce::String ("../../../../../../../../etc/passwd"); }, true,
                      [] (F f) { return f.search.getChildFile ("passwd"); } },
        ResolveCase { "DeviceIsNotHandedOut", [] (F) { return juce::String ("/dev/zero"); }, true, [] (F) { return juce::File(); } },
        ResolveCase { "FolderIsNotHandedOut", [] (F f) { return f.beside.getFullPathName(); }, true, [] (F) { return juce::File(); } }),
    [] (const auto& tc) { return std::string (tc.param.name); });

//==============================================================================
TEST (ScopedWavesFolderTest, NestedFoldersAreRestoredLastSetFirst)
{
    TempFolder runtime;
    ScopedEnv runtimeDir ("XDG_RUNTIME_DIR", runtime.get().getFullPathName());
    // These folders need not exist, as the test compares paths and reads nothing from them.
    const juce::File a ("/tmp/waves-a"), b ("/tmp/waves-b");

    // With nothing set the current folder is empty, while the effective one falls back to
    // orvel_waves in the temporary root.
    EXPECT_EQ (ScopedWavesFolder::getCurrent(), juce::File());
    EXPECT_EQ (ScopedWavesFolder::getEffective(), UserTempRoot::get().getChildFile ("orvel_waves"));
    {
        const ScopedWavesFolder outer (a);
        EXPECT_EQ (ScopedWavesFolder::getCurrent(), a);
        {
            // The inner object goes at the end of its block and must bring back a, the value it
            // found, rather than the empty default.
            const ScopedWavesFolder inner (b);
            EXPECT_EQ (ScopedWavesFolder::getEffective(), b);
        }
        EXPECT_EQ (ScopedWavesFolder::getCurrent(), a);
    }
    EXPECT_EQ (ScopedWavesFolder::getCurrent(), juce::File());
}

} // namespace
} // namespace orvel::test::projectFilePathsTest

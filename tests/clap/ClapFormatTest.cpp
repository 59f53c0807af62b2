/*
 * Checks how the CLAP format turns files on disk into plug-in descriptions and descriptions into
 * instances, with fixture bundles picked by name. Data runs from search folders to bundle paths,
 * from a bundle to its descriptors, and from a description's file and hashed id back to a running
 * instance. The hash joins the two directions: listing stores it as uniqueId, and creation looks
 * for an id that hashes to it. The fixtures leave counters in a probe, which the tests compare
 * after the calls, so several tests fetch a fresh probe first.
 */
#include "clap/ClapTestSupport.h"
#include "clap/DescriptionFactory.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvel::test::clapFormatTest
{

using namespace clapSupport;
using juce_clap_helpers_DescriptionFactory = juce::juce_clap_helpers::DescriptionFactory;

TEST (ClapFormat, IdentifierHashWrapsLikeSigned32BitArithmeticOverSignedBytes)
{
    struct Case
    {
        const char* id;
        int expected;
    };
    // Each step multiplies the running value by 31 and adds the next byte. "abc" gives 97, then 97
    // * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354. "Aa" (65 * 31 + 97) and "BB" (66 * 31 + 66)
    // both reach 2112, so different ids can share a hash and creation has to cope with that.
    const Case cases[] = {
        { "abc", 96354 },
        { "", 0 },
        { "hello", 99162322 },
        { "polygenelubricants", std::numeric_limits<int>::min() }, // wraps to exactly -2^31
        { "\xc3\xa9", -61 * 31 - 87 },                              // bytes above 127 count as negative
        { "Aa", 2112 },
        { "BB", 2112 },
    };
    for (auto& c : cases)
        EXPECT_EQ (juce_clap_helpers_DescriptionFactory::identifierHash (c.id), c.expected) << c.id;
    // A null id hashes like an empty one, to 0, instead of being read.
    EXPECT_EQ (juce_clap_helpers_DescriptionFactory::identifierHash (nullptr), 0);
}

TEST (ClapFormat, DefaultSearchPathTakesNonEmptyClapPathFoldersFirst)
{
    struct Case
    {
        const char* clapPath;
        juce::StringArray expected;
    };
    // The home folder is written as "~" and expanded by juce::File, so the expected text follows
    // the user who runs the test.
    const juce::StringArray defaults { juce::File ("~/.clap").getFullPathName(), "/usr/lib/clap", "/usr/local/lib/clap" };
    auto with = [&defaults] (juce::StringArray first)
    {
        first.addArray (defaults);
        return first;
    };
    // Empty entries between, before or after colons are dropped, and so is a relative folder.
    // "/opt/a::/opt/b:" therefore adds two folders in front of the three defaults, and
    // "relative/folder:/opt/c" adds one.
    const Case cases[] = {
        { "", defaults },
        { "/opt/a::/opt/b:", with ({ "/opt/a", "/opt/b" }) },
        { ":/opt/only", with ({ "/opt/only" }) },
        { "relative/folder:/opt/c", with ({ "/opt/c" }) },
    };
    for (auto& c : cases)
    {
        const auto path = juce::CLAPPluginFormat::defaultSearchPathFor (c.clapPath);
        juce::StringArray got;
        for (int i = 0; i < path.getNumPaths(); ++i)
            got.add (path[i].getFullPathName());
        EXPECT_EQ (got, c.expected) << c.clapPath;
    }

    // The same rule has to hold when the text comes from the environment: two usable folders plus
    // the three defaults make five.
    ScopedEnv env ("CLAP_PATH", "/opt/x::/opt/y:");
    juce::CLAPPluginFormat format;
    const auto fromEnvironment = format.getDefaultLocationsToSearch();
    ASSERT_EQ (fromEnvironment.getNumPaths(), 5);
    EXPECT_EQ (fromEnvironment[0].getFullPathName(), "/opt/x");
    EXPECT_EQ (fromEnvironment[1].getFullPathName(), "/opt/y");
}

TEST (ClapFormat, SearchReportsBundlesWithoutEnteringThem)
{
    juce::TemporaryFile tempFolder;
    const auto root = tempFolder.getFile();
    ASSERT_TRUE (root.createDirectory());
    root.getChildFile ("Plain.clap").replaceWithText ("x");
    root.getChildFile ("Capital.CLAP").replaceWithText ("x");
    root.getChildFile ("notes.txt").replaceWithText ("x");
    // Creating the inner file also creates its parent, so Folder.clap is a directory bundle here
    // while Plain.clap is a single file.
    root.getChildFile ("Folder.clap").getChildFile ("Inner.clap").create();
    root.getChildFile ("sub").getChildFile ("Deep.clap").create();

    juce::CLAPPluginFormat format;
    juce::FileSearchPath path;
    path.add (root);

    // Reduces the paths to sorted file names, so the comparison depends neither on the temporary
    // folder's name nor on the order in which the disk lists its entries.
    auto names = [] (juce::StringArray paths)
    {
        juce::StringArray result;
        for (auto& p : paths)
            result.add (juce::File (p).getFileName());
        result.sort (false);
        return result;
    };

    // Without recursion Deep.clap stays out because it lies in a subfolder. The extension matches
    // in either case.
    EXPECT_EQ (names (format.searchPathsForPlugins (path, false, false)),
               juce::StringArray ({ "Capital.CLAP", "Folder.clap", "Plain.clap" }));
    // Recursion adds Deep.clap but still not Inner.clap: a folder that is itself a bundle is
    // reported and not searched.
    EXPECT_EQ (names (format.searchPathsForPlugins (path, true, false)),
               juce::StringArray ({ "Capital.CLAP", "Deep.clap", "Folder.clap", "Plain.clap" }));
    // The folder still has content, and the TemporaryFile's own clean-up does not remove a
    // directory that is not empty.
    root.deleteRecursively();
}

TEST (ClapFormat, ListsEveryUsableDescriptorOfAFactoryInOrder)
{
    const auto found = listFixture ("Trio");
    ASSERT_EQ (found.size(), 3);

    struct Expected
    {
        const char* name;
        const char* id;
        const char* category;
        bool instrument;
    };
    // The order matters, as the loop compares by index. "Three" expects an empty category, which
    // must also leave isInstrument false.
    const Expected expected[] = {
        { "One", "org.orvel.test.one", "synthesizer", true },
        { "Two", "org.orvel.test.two", "audio-effect", false },
        { "Three", "org.orvel.test.three", "", false },
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto& d = *found[i];
        EXPECT_EQ (d.name, expected[i].name);
        EXPECT_EQ (d.uniqueId, juce_clap_helpers_DescriptionFactory::identifierHash (expected[i].id));
        EXPECT_EQ (d.category, expected[i].category) << d.name;
        EXPECT_EQ (d.isInstrument, expected[i].instrument) << d.name;
        EXPECT_EQ (d.pluginFormatName, "CLAP");
        EXPECT_EQ (d.fileOrIdentifier, fixtureFile ("Trio").getFullPathName());
        EXPECT_EQ (d.manufacturerName, "Orvel Tests");
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
    }
    EXPECT_NE (found[0]->uniqueId, found[1]->uniqueId);
    EXPECT_NE (found[1]->uniqueId, found[2]->uniqueId);
}

TEST (ClapFormat, LoadsABundleOnceAndCallsItsInitOnce)
{
    const auto first = listFixture ("Synth");
    const auto second = listFixture ("Synth");
    ASSERT_EQ (first.size(), 1);
    ASSERT_EQ (second.size(), 1);
    // Both listings go through separate calls, yet the entry's init count must be one, so the
    // second listing has to reuse the loaded bundle.
    EXPECT_EQ (probeOf ("Synth").entryInitCalls, 1);
}

TEST (ClapFormat, AsksAFactoryForItsFirst1024PluginsOnly)
{
    auto& probe = freshProbe ("Huge");
    const auto found = listFixture ("Huge");
    // The limit applies to the indices asked for: 0 to 1023 makes 1024 requests, and index 1024
    // must not be requested at all.
    EXPECT_EQ (found.size(), 1024);
    EXPECT_EQ (probe.highestDescriptorIndexAsked, 1023u);
    EXPECT_EQ (probe.descriptorRequests, 1024);
}

TEST (ClapFormat, RefusesBrokenBundlesAndReportsCreationFailure)
{
    juce::TemporaryFile notABundle (".clap");
    notABundle.getFile().replaceWithText ("not a shared object");

    // These paths differ in how they fail, from a text file with the right extension to a relative
    // path, but listing must find nothing for each and creation must give the same error text.
    const juce::String paths[] = {
        fixtureFile ("NoEntry").getFullPathName(),
        fixtureFile ("InitFails").getFullPathName(),
        notABundle.getFile().getFullPathName(),
        fixtureFile ("Missing").getFullPathName(),
        fixtureFile ("Synth").withFileExtension (".so").getFullPathName(),
        "relative/Synth.clap",
    };

    for (auto& path : paths)
    {
        juce::CLAPPluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);
        EXPECT_EQ (found.size(), 0) << path;

        juce::PluginDescription d;
        d.fileOrIdentifier = path;
        // A filled-in id makes the description look complete, so the error has to come from
        // loading the file.
        d.uniqueId = juce_clap_helpers_DescriptionFactory::identifierHash ("org.orvel.test.synth");
        juce::String error;
        EXPECT_EQ (format.createInstanceFromDescription (d, 48000.0, 256, error), nullptr) << path;
        EXPECT_EQ (error, "Unable to load CLAP plug-in file") << path;
    }
}

TEST (ClapFormat, ABundleWhoseInitFailedIsNotLoadedAgainInTheSameRun)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    // The copy has a path of its own, so swapping the file leaves the shared fixture alone.
    const auto bundle = folder.getFile().getChildFile ("Fixed.clap");
    ASSERT_TRUE (fixtureFile ("InitFails").copyFileTo (bundle));

    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    EXPECT_EQ (found.size(), 0);

    // Replace the file with a working bundle (a new file moved over it, as an installer does).
    const auto replacement = folder.getFile().getChildFile ("replacement.tmp");
    ASSERT_TRUE (fixtureFile ("Synth").copyFileTo (replacement));
    ASSERT_TRUE (replacement.moveFileTo (bundle));

    // The file at this path is now a copy of the working synth, but the earlier failure still
    // counts and the list stays empty.
    format.findAllTypesForFile (found, bundle.getFullPathName());
    EXPECT_EQ (found.size(), 0);
    folder.getFile().deleteRecursively();
}

TEST (ClapFormat, CreationTakesTheFirstIdWithTheWantedHashThatInitialises)
{
    auto& probe = freshProbe ("Collide");
    const auto found = listFixture ("Collide");
    ASSERT_EQ (found.size(), 2);
    // Both ids share one hash, so the description alone cannot tell them apart. Creation must try
    // the candidates in turn: "Aa" is made, fails its init and is destroyed, then "BB" succeeds,
    // which gives two inits and one destroy.
    ASSERT_EQ (found[0]->uniqueId, found[1]->uniqueId);

    const auto cwdBefore = juce::File::getCurrentWorkingDirectory();
    juce::CLAPPluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Collide BB");
    EXPECT_EQ (probe.pluginInitCalls, 2);
    EXPECT_EQ (probe.destroyCalls, 1); // the instance of "Aa" that failed
    // Creation leaves the process's working folder alone, also while the plug-in initialises.
    EXPECT_EQ (juce::String (probe.cwdAtInit), cwdBefore.getFullPathName());
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), cwdBefore);
}

TEST (ClapFormat, TellsWhenADescriptionIsStaleOrGone)
{
    juce::TemporaryFile copy (".clap");
    ASSERT_TRUE (fixtureFile ("Trio").copyFileTo (copy.getFile()));

    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, copy.getFile().getFullPathName());
    ASSERT_EQ (found.size(), 3);
    auto& d = *found[0];
    EXPECT_FALSE (format.pluginNeedsRescanning (d));
    EXPECT_TRUE (format.doesPluginStillExist (d));

    // The new time is set relative to the one stored in the description; ten seconds is enough to
    // survive file systems that round times to whole seconds.
    ASSERT_TRUE (copy.getFile().setLastModificationTime (d.lastFileModTime + juce::RelativeTime::seconds (10)));
    EXPECT_TRUE (format.pluginNeedsRescanning (d));

    ASSERT_TRUE (copy.getFile().deleteFile());
    EXPECT_FALSE (format.doesPluginStillExist (d));
}

} // namespace orvel::test::clapFormatTest

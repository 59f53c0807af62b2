/*
 * Checks how factory content is found, listed, loaded and asked for when it is missing. All tests
 * but the last build a private tree of candidate folders, hand its paths to a locator and read
 * back the root, the probed paths and the items. The locator takes the first candidate that has
 * waves/01.wav and keeps both that result and its lists, so the files are put in place before it
 * is made. A recorder stands in for the dialogs, and the tests call its stored callbacks as the
 * user's answers. The last test looks at the real build folder instead.
 */
#include "base/FactoryResources.h"
#include "TestSupport.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>
#include <unistd.h>

namespace factoryResourcesTest
{

using orvel::resources::FactoryContentLocator;
using orvel::resources::FactoryContentPicker;
using orvel::test::TempFolder;

namespace
{
// Makes the smallest folder that the probe accepts. The wave file holds plain text, which is
// enough here and lets a loading test compare it as a string. The folder is returned so that a
// call can both create it and name it.
juce::File makeContent (const juce::File& folder)
{
    folder.getChildFile ("waves").createDirectory();
    folder.getChildFile ("waves/01.wav").replaceWithText ("wave one");
    return folder;
}

/** Records the box and the chooser instead of showing them; the test answers for the user. */
struct RecordingPicker final : FactoryContentPicker
{
    // Held apart from the picker in a shared_ptr: the locator takes the picker over as a
    // unique_ptr, while the test still has to read the record and answer through it.
    struct Log
    {
        int boxes = 0;
        juce::Component* parent = nullptr;
        juce::String title, message;
        // The answer to the box: true goes on to the folder chooser, false only closes.
        std::function<void (bool)> closeBox;
        int choosers = 0;
        juce::String chooserTitle;
        juce::File chooserStart;
        // Can be called repeatedly; one test answers the same chooser three times.
        std::function<void (const juce::File&)> choose;
    };

    explicit RecordingPicker (std::shared_ptr<Log> l) : log (std::move (l)) {}

    void showMissingContentBox (juce::Component* parent, const juce::String& title, const juce::String& message,
                                std::function<void (bool)> onClose) override
    {
        // The callback is only stored, so nothing moves on until the test answers, and a test can
        // look at the state while the box is still open.
        ++log->boxes;
        log->parent = parent;
        log->title = title;
        log->message = message;
        log->closeBox = std::move (onClose);
    }

    void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> onChosen) override
    {
        ++log->choosers;
        log->chooserTitle = title;
        log->chooserStart = start;
        log->choose = std::move (onChosen);
    }

    std::shared_ptr<Log> log;
};

/** Every place of the probe inside one private folder. */
struct Places
{
    // Must stay the first member: the paths below are built from it by their initialisers, which
    // run in the order of declaration.
    TempFolder folder;
    juce::File home = folder / "home";
    juce::File appData = folder / "appdata";
    // Two levels deep, because one candidate is found through the parent: app/bin leads to
    // app/share/orvel/OrvelResources.
    juce::File exe = folder / "app/bin";
    juce::File system1 = folder / "usr-local/OrvelResources";
    juce::File system2 = folder / "usr/OrvelResources";
    juce::File development = folder / "checkout/resources/OrvelResources";
    juce::String variable;

    // Hands over the paths and the variable as they are at this moment, so a test sets the
    // variable before calling it. Files may still be added until the locator probes.
    FactoryContentLocator::Places get() const
    {
        FactoryContentLocator::Places p;
        p.resourcesDirVariable = variable;
        p.homeFolder = home;
        p.applicationDataFolder = appData;
        p.executableFolder = exe;
        p.systemFolders = { system1, system2 };
        p.developmentFolder = development;
        return p;
    }

    // Gives the five fixed candidates in probe order: beside the executable, the share folder,
    // both system folders, the checkout. Paths expected ahead of them, from the variable or the
    // remembered file, go in through the argument.
    juce::StringArray allPaths (const juce::StringArray& first = {}) const
    {
        auto paths = first;
        for (const auto& f : { exe.getChildFile ("OrvelResources"), folder / "app/share/orvel/OrvelResources", system1, system2, development })
            paths.add (f.getFullPathName());
        return paths;
    }
};
} // namespace

TEST (FactoryContentProbe, CandidatesInOrderTheFirstWithWaves01Wins)
{
    struct Case
    {
        const char* name;
        // These are functions and not values because each case gets a fresh temporary folder,
        // whose paths are unknown while the table is being built.
        std::function<void (Places&)> arrange;
        std::function<juce::File (const Places&)> expectedRoot;
        std::function<juce::StringArray (const Places&)> expectedProbed;
    };

    const Case cases[] = {
        { "the variable beats the executable's folder",
          [] (Places& p)
          {
              // Both places hold content, so only the order decides. The probed list ends at the
              // hit and thus has a single path.
              makeContent (p.folder / "env");
              makeContent (p.exe.getChildFile ("OrvelResources"));
              p.variable = (p.folder / "env").getFullPathName();
          },
          [] (const Places& p) { return p.folder / "env"; },
          [] (const Places& p) { return juce::StringArray ((p.folder / "env").getFullPathName()); } },
        { "an empty variable is ignored",
          [] (Places& p) { makeContent (p.exe.getChildFile ("OrvelResources")); },
          [] (const Places& p) { return p.exe.getChildFile ("OrvelResources"); },
          [] (const Places& p) { return juce::StringArray (p.exe.getChildFile ("OrvelResources").getFullPathName()); } },
        { "a folder without waves/01.wav is listed and skipped",
          [] (Places& p)
          {
              (p.folder / "env/pattern_midi").createDirectory();
              (p.folder / "env/pattern_midi/a.mid").replaceWithText ("x");
              (p.folder / "env/waves/02.wav").create();
              // The variable's folder has other content, even waves/02.wav, but not the one file
              // that counts. The folder beside the executable does not exist and is listed all the
              // same, so the hit is the third path.
              makeContent (p.exe.getParentDirectory().getChildFile ("share/orvel/OrvelResources"));
              p.variable = (p.folder / "env").getFullPathName();
          },
          [] (const Places& p) { return p.folder / "app/share/orvel/OrvelResources"; },
          [] (const Places& p)
          {
              return juce::StringArray ((p.folder / "env").getFullPathName(), p.exe.getChildFile ("OrvelResources").getFullPathName(),
                                        (p.folder / "app/share/orvel/OrvelResources").getFullPathName());
          } },
        { "resourcesDir.txt is read without its line break",
          [] (Places& p)
          {
              makeContent (p.folder / "chosen before");
              p.appData.createDirectory();
              // A line break left in the text would become part of the path, and the folder would
              // not be found.
              p.appData.getChildFile ("resourcesDir.txt").replaceWithText ((p.folder / "chosen before").getFullPathName() + "\r\n");
          },
          [] (const Places& p) { return p.folder / "chosen before"; },
          [] (const Places& p) { return juce::StringArray ((p.folder / "chosen before").getFullPathName()); } },
        { "a tilde is the home folder, and a repeated path is probed once",
          [] (Places& p)
          {
              // The variable and the remembered file both lead to home/content, once the tilde is
              // replaced. That folder does not exist, so it appears once in the list and the probe
              // goes on.
              p.variable = "~/content";
              p.appData.createDirectory();
              p.appData.getChildFile ("resourcesDir.txt").replaceWithText (p.home.getChildFile ("content").getFullPathName());
              makeContent (p.system2);
          },
          [] (const Places& p) { return p.system2; },
          [] (const Places& p)
          {
              // The hit is the second system folder, so the checkout's folder behind it is not
              // reached and has to leave the expected list.
              auto all = p.allPaths ({ p.home.getChildFile ("content").getFullPathName() });
              all.removeString (p.development.getFullPathName());
              return all;
          } },
        { "the checkout's folder comes last",
          [] (Places& p) { makeContent (p.development); },
          [] (const Places& p) { return p.development; },
          [] (const Places& p) { return p.allPaths(); } },
        { "nothing anywhere",
          [] (Places&) {},
          [] (const Places&) { return juce::File(); },
          [] (const Places& p) { return p.allPaths(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Places places;
        c.arrange (places);
        // Made after the arrange step, because the locator gets its paths and the variable at
        // construction.
        FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (std::make_shared<RecordingPicker::Log>()));
        EXPECT_EQ (locator.getFactoryContentRoot(), c.expectedRoot (places));
        EXPECT_EQ (locator.getProbedPaths(), c.expectedProbed (places));
    }
}

TEST (FactoryContentProbe, WithoutContentEveryListIsEmptyAndTheProbeRunsOnce)
{
    Places places;
    FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (std::make_shared<RecordingPicker::Log>()));

    const auto errorLine = "Factory content not found. Probed: " + places.allPaths().joinIntoString (" | ");
    // Counted before and after, so that lines already in the log do not matter.
    const auto before = orvel::test::countLogLines ("ERROR", errorLine);
    // The six kind folders have the indexes 0 to 5, so -1, 6 and 7 name none of them. Without a
    // root these must come back empty too.
    for (int kind = -1; kind <= 7; ++kind)
    {
        EXPECT_TRUE (locator.getFactoryItems (kind).empty()) << kind;
        EXPECT_TRUE (locator.loadFactoryItemByName (kind, "01").isEmpty());
    }
    EXPECT_EQ (locator.getFactoryContentRoot(), juce::File());
    // Nine kinds with two calls each, plus the root, make 19 queries. They share one probe and one
    // error line, so a failed search is remembered like a successful one.
    EXPECT_EQ (locator.getProbeCount(), 1);
    EXPECT_EQ (orvel::test::countLogLines ("ERROR", errorLine), before + 1);
}

TEST (FactoryContentItems, ListsAreSortedByCodePointAndHoldOnlyRegularFiles)
{
    Places places;
    const auto root = makeContent (places.exe.getChildFile ("OrvelResources"));
    const auto waves = root.getChildFile ("waves");
    // "A.wav" and "a.wav" show the order: by code point digits come before capitals and capitals
    // before small letters, so a sort that ignores case would not do. The text file must be left
    // out of the waves.
    for (const auto* name : { "b.wav", "A.wav", "a.wav", "notes.txt" })
        waves.getChildFile (name).replaceWithText (name);
    waves.getChildFile ("folder.wav").createDirectory();
    // Opening a pipe that has no writer can block for good, so it must not be listed, although its
    // name ends in .wav.
    ASSERT_EQ (::mkfifo (waves.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    // A link to a regular file counts as one and is listed under the link's own name.
    ASSERT_TRUE (waves.getChildFile ("a.wav").createSymbolicLink (waves.getChildFile ("linked.wav"), false));
    root.getChildFile ("drum_midi").createDirectory();
    root.getChildFile ("drum_midi/groove.mid").replaceWithText ("g");
    root.getChildFile ("top.txt").replaceWithText ("t");

    FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (std::make_shared<RecordingPicker::Log>()));

    struct Case
    {
        int kind;
        juce::StringArray fileNames;
    };
    // The kind is an index into the subfolder list: 0 is waves and 4 is drum_midi. Kind 1 has no
    // folder here and gives an empty list, while 9 lies past the end of the list and reads the
    // root folder itself.
    const Case cases[] = {
        { 0, { "01.wav", "A.wav", "a.wav", "b.wav", "linked.wav" } },
        { 4, { "groove.mid" } },
        { 1, {} },
        { 9, { "top.txt" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        juce::StringArray names;
        for (const auto& item : locator.getFactoryItems (c.kind))
        {
            names.add (item.fileName);
            EXPECT_EQ (item.name, item.file.getFileNameWithoutExtension());
        }
        EXPECT_EQ (names, c.fileNames);
    }

    // The lists are cached until the folder is set again.
    waves.getChildFile ("c.wav").replaceWithText ("late");
    // Still five, although c.wav is already on disk.
    EXPECT_EQ (locator.getFactoryItems (0).size(), 5u);
    // Setting the folder drops the cached lists even when it is the same folder, so the next query
    // sees the sixth file.
    locator.setFactoryContentFolder (root);
    EXPECT_EQ (locator.getFactoryItems (0).size(), 6u);
}

TEST (FactoryContentItems, FindingAndLoadingByExactName)
{
    Places places;
    const auto root = makeContent (places.exe.getChildFile ("OrvelResources"));
    FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (std::make_shared<RecordingPicker::Log>()));

    struct Case
    {
        const char* name;
        bool found;
    };
    // The name is matched without its extension and in full: "01" is found, "01.wav" is not, and
    // neither is "O1" with a capital letter O.
    for (const auto& c : { Case { "01", true }, Case { "01.wav", false }, Case { "O1", false }, Case { "", false } })
    {
        SCOPED_TRACE (c.name);
        const auto item = locator.findFactoryItem (0, c.name);
        EXPECT_EQ (item.file == root.getChildFile ("waves/01.wav"), c.found);
        EXPECT_EQ (locator.loadFactoryItemByName (0, c.name).toString(), c.found ? "wave one" : "");
    }

    // Bytes come only from regular files within the size cap.
    const auto big = root.getChildFile ("waves/big.wav");
    {
        juce::FileOutputStream out (big);
        // Moving to the limit and writing one byte there gives a file one byte over it, without
        // writing out everything before.
        out.setPosition (orvel::resources::maxFactoryItemBytes);
        out.writeByte (1);
    }
    // These items are put together by hand, so the loader is tested without the listing, which
    // leaves out folders and missing files. Too large, missing and not a file each give an empty
    // block.
    EXPECT_TRUE (orvel::resources::loadFactoryItemData ({ "big", "big.wav", big }).isEmpty());
    EXPECT_TRUE (orvel::resources::loadFactoryItemData ({ "gone", "gone.wav", root.getChildFile ("waves/gone.wav") }).isEmpty());
    EXPECT_TRUE (orvel::resources::loadFactoryItemData ({ "waves", "waves", root.getChildFile ("waves") }).isEmpty());
}

TEST (FactoryContentMissing, OneBoxPerRunAndNoneWhenContentWasFound)
{
    {
        Places places;
        makeContent (places.development);
        auto log = std::make_shared<RecordingPicker::Log>();
        FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (log));
        // Nothing has asked for the root before this call, so reporting has to find out by itself
        // whether there is content.
        locator.reportMissingOnce (nullptr);
        EXPECT_EQ (log->boxes, 0);
    }

    Places places;
    auto log = std::make_shared<RecordingPicker::Log>();
    FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (log));
    juce::Component parent;
    locator.reportMissingOnce (&parent);
    locator.reportMissingOnce (&parent);
    // The second call opens no box. The limit belongs to the locator and not to the process: the
    // next test makes its own locator and gets a box again.
    EXPECT_EQ (log->boxes, 1);
    EXPECT_EQ (log->parent, &parent);
    EXPECT_EQ (log->title, "Factory content not found");
    // The message lists the probed paths in probe order, one to a line, so it changes along with
    // the candidates.
    EXPECT_EQ (log->message,
               "Orvel's factory content (waves, drum kit, demo projects, MIDI clips) was not found. The plugins use the copy "
               "installed with the Orvel application - download Orvel from https://orvel.example/download, or point Orvel at a "
               "OrvelResources folder.\n\nLooked in:\n  "
                   + places.allPaths().joinIntoString ("\n  "));

    log->closeBox (false);
    EXPECT_EQ (log->choosers, 0) << "OK closes the box and nothing else";
}

TEST (FactoryContentMissing, TheChosenFolderIsCheckedRememberedAndUsed)
{
    Places places;
    auto log = std::make_shared<RecordingPicker::Log>();
    FactoryContentLocator locator (places.get(), std::make_unique<RecordingPicker> (log));
    locator.reportMissingOnce (nullptr);
    ASSERT_EQ (log->boxes, 1);

    log->closeBox (true);
    ASSERT_EQ (log->choosers, 1);
    EXPECT_EQ (log->chooserTitle, "Locate the OrvelResources folder");
    EXPECT_EQ (log->chooserStart, places.home);

    // The same file that the probe reads; it may be written only after a folder has passed the
    // check.
    const auto remembered = places.appData.getChildFile ("resourcesDir.txt");

    // Nothing chosen, then a folder without waves/01.wav: refused with a warning only.
    log->choose (juce::File());
    const auto wrong = places.folder / "wrong";
    wrong.getChildFile ("pattern_midi").createDirectory();
    const auto warnings = orvel::test::countLogLines ("WARN", "Chosen folder has no waves/01.wav: " + wrong.getFullPathName());
    // A refused choice leaves no trace but the warning: no remembered file and still no root. The
    // callback stays usable, so the user can choose again.
    log->choose (wrong);
    EXPECT_EQ (orvel::test::countLogLines ("WARN", "Chosen folder has no waves/01.wav: " + wrong.getFullPathName()), warnings + 1);
    EXPECT_FALSE (remembered.exists());
    EXPECT_EQ (locator.getFactoryContentRoot(), juce::File());

    const auto right = makeContent (places.folder / "right");
    right.getChildFile ("waves/02.wav").replaceWithText ("two");
    log->choose (right);
    // The path is stored without a line break, though the probe would accept one.
    EXPECT_EQ (remembered.loadFileAsString(), right.getFullPathName());
    EXPECT_EQ (locator.getFactoryContentRoot(), right);
    // The running locator uses the new folder at once and lists both of its waves, not the empty
    // result from before.
    EXPECT_EQ (locator.getFactoryItems (0).size(), 2u);
    EXPECT_EQ (orvel::test::countLogLines ("INFO", "Factory content folder chosen: " + right.getFullPathName() + " (takes effect at the next launch)"), 1);

    // The next run finds it through the remembered file.
    FactoryContentLocator nextRun (places.get(), std::make_unique<RecordingPicker> (std::make_shared<RecordingPicker::Log>()));
    // This locator shares only the folders on disk with the first one, so the remembered file
    // alone leads it to the content. As that path comes ahead of the fixed candidates, the probe
    // stops after one.
    EXPECT_EQ (nextRun.getFactoryContentRoot(), right);
    EXPECT_EQ (nextRun.getProbedPaths(), juce::StringArray (right.getFullPathName()));
}

TEST (FactoryContentBuild, TheBuildLaysOutTheKindFoldersBesideTheExecutable)
{
    // The helper program lives in <build>/tests; the program and its content in <build>.
    const auto content = juce::File (orvel::test::helperPath()).getParentDirectory().getParentDirectory().getChildFile ("OrvelResources");
    // Only the folders are checked, not what is in them.
    for (const auto& kind : orvel::resources::getFactoryContentSubfolders())
        EXPECT_TRUE (content.getChildFile (kind).isDirectory()) << kind;
    // The order is part of the contract, because callers pass the position as the kind: moving
    // "drum_midi" from index 4 would make kind 4 list another folder.
    EXPECT_EQ (orvel::resources::getFactoryContentSubfolders(),
               juce::StringArray ({ "waves", "pettor_drums", "demo_projects", "pattern_midi", "drum_midi", "doc_images" }));
}

} // namespace factoryResourcesTest

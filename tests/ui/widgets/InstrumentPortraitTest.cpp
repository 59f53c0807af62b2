/*
 * Checks how the shown-or-hidden flags of instrument portraits are kept in an XML file, and how
 * the portrait component follows those flags and the width of its parent. The preference tests
 * work on temporary paths and look at the file, at the object that wrote it, or at a second object
 * built on the same file. The component test joins both halves: a click on the close button
 * changes the preferences, and their broadcast comes back to the portrait. Change broadcasts are
 * delivered asynchronously, so messages have to be dispatched before a count or the visibility is
 * checked.
 */
#include "base/Logger.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/widgets/InstrumentPortrait.h"

#include <gtest/gtest.h>

namespace orvel::test::instrumentPortraitTest
{

// Holds a unique path rather than an existing file: juce::TemporaryFile picks an unused name,
// creates nothing, and deletes whatever is there when it is destroyed. Declared ahead of the
// preferences, it also outlives them.
struct TempPreferencesFile
{
    juce::TemporaryFile temp { ".xml" };
    juce::File file() const { return temp.getFile(); }
};

/** Counts the change broadcasts a preferences object sends. */
struct ChangeCounter : juce::ChangeListener
{
    // ChangeBroadcaster merges sends that are still pending, so this counts deliveries and not
    // single changes.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

TEST (InstrumentPortraitPreferences, WithoutAFileAllAreShownAndHidingWritesTheAttribute)
{
    TempPreferencesFile temp;
    InstrumentPortraitPreferences preferences (temp.file());
    for (auto id : { "ambrel", "pettor", "tidwel", "lorvas", "quarro" })
        EXPECT_TRUE (preferences.isPortraitShown (id)) << id;
    // Construction and queries leave the disk alone; the file first appears with the change below.
    EXPECT_FALSE (temp.file().exists());

    preferences.setPortraitShown ("lorvas", false);
    EXPECT_FALSE (preferences.isPortraitShown ("lorvas"));
    auto xml = juce::parseXML (temp.file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("InstrumentPortraits"));
    // Only the changed flag is written, so the other four instruments count as shown by being
    // absent.
    EXPECT_EQ (xml->getStringAttribute ("lorvas"), "0");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_TRUE (temp.file().loadFileAsString().startsWith ("<?xml"));

    // A second object reads what the first stored.
    InstrumentPortraitPreferences reread (temp.file());
    EXPECT_FALSE (reread.isPortraitShown ("lorvas"));
    EXPECT_TRUE (reread.isPortraitShown ("ambrel"));
}

TEST (InstrumentPortraitPreferences, OnlyTheFiveInstrumentsAreStored)
{
    TempPreferencesFile temp;
    InstrumentPortraitPreferences preferences (temp.file());
    ChangeCounter counter;
    preferences.addChangeListener (&counter);
    // Ids are matched exactly: a capital letter or a trailing space is enough to make one unknown,
    // and such a call neither writes nor broadcasts.
    for (auto id : { "Lorvas", "reverb", "", "ambrel " })
        preferences.setPortraitShown (id, false);
    // Delivers a pending broadcast at once. Without it the count would be 0 even if a message had
    // been sent.
    preferences.dispatchPendingMessages();
    EXPECT_FALSE (temp.file().exists());
    EXPECT_EQ (counter.count, 0);

    preferences.setPortraitShown ("quarro", false);
    preferences.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    // The counter is declared after the preferences and destroyed before them, so it must be
    // unregistered first.
    preferences.removeChangeListener (&counter);
}

TEST (InstrumentPortraitPreferences, ReadsFlagsLikeTheFileFormatSays)
{
    struct Case
    {
        const char* content;
        bool ambrelShown;
    };
    // The flag cases fit a rule that takes the first character after leading spaces: 1, t or y
    // means shown, so " yes" shows and "2" hides. An absent flag shows, as pettor does in each
    // case.
    const Case cases[] = {
        { "<InstrumentPortraits ambrel=\"true\"/>", true },
        { "<InstrumentPortraits ambrel=\" yes\"/>", true },
        { "<InstrumentPortraits ambrel=\"1\"/>", true },
        { "<InstrumentPortraits ambrel=\"false\"/>", false },
        { "<InstrumentPortraits ambrel=\"2\"/>", false },
        { "<InstrumentPortraits ambrel=\"0\"/>", false },
        { "<InstrumentPortraits ambrel=\"\"/>", false },
        { "<OtherRoot ambrel=\"0\"/>", true },          // foreign root: all shown
        { "<InstrumentPortraits ambrel=\"0", true },    // damaged: all shown
        { "<InstrumentPortraits ambrel=\"0\"><Unclosed></InstrumentPortraits>", true },
        { "\x01\x02 not xml", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        TempPreferencesFile temp;
        temp.file().replaceWithText (c.content);
        InstrumentPortraitPreferences preferences (temp.file());
        EXPECT_EQ (preferences.isPortraitShown ("ambrel"), c.ambrelShown);
        EXPECT_TRUE (preferences.isPortraitShown ("pettor"));
    }
}

TEST (InstrumentPortraitPreferences, KeepsAnotherProcesssChangesBetweenWrites)
{
    TempPreferencesFile temp;
    InstrumentPortraitPreferences preferences (temp.file());
    preferences.setPortraitShown ("ambrel", false);
    // Plays the other process: the file gains a tidwel flag that the object has not seen. The next
    // write has to merge it, or tidwel would be shown again.
    temp.file().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InstrumentPortraits ambrel=\"0\" tidwel=\"0\"/>");
    preferences.setPortraitShown ("pettor", false);

    InstrumentPortraitPreferences reread (temp.file());
    EXPECT_FALSE (reread.isPortraitShown ("ambrel"));
    EXPECT_FALSE (reread.isPortraitShown ("tidwel"));
    EXPECT_FALSE (reread.isPortraitShown ("pettor"));
    // The merge works both ways: the object that wrote has also taken the foreign flag into
    // memory.
    EXPECT_FALSE (preferences.isPortraitShown ("tidwel"));

    // A file damaged in between does not wipe what memory holds.
    temp.file().replaceWithText ("garbage");
    preferences.setPortraitShown ("quarro", false);
    EXPECT_FALSE (preferences.isPortraitShown ("ambrel"));
    EXPECT_FALSE (preferences.isPortraitShown ("quarro"));
}

TEST (InstrumentPortraitPreferences, AFailedWriteIsLoggedAndKeptInMemory)
{
    TempPreferencesFile temp;
    temp.file().replaceWithText ("x"); // a file where a folder should be
    // Nothing can be created beneath a regular file, so the save fails without relying on folder
    // permissions, which a privileged account could bypass.
    const auto unwritable = temp.file().getChildFile ("instrument-portraits.xml");
    InstrumentPortraitPreferences preferences (unwritable);
    preferences.setPortraitShown ("tidwel", false);
    EXPECT_FALSE (preferences.isPortraitShown ("tidwel"));
    EXPECT_FALSE (unwritable.exists());

    auto& logger = Logger::instance();
    // Buffered lines must reach the log file before it is read. The temporary path in the expected
    // text ties the match to this test's own file.
    logger.flush();
    EXPECT_TRUE (logger.getLogFile().loadFileAsString().contains ("Failed to save instrument portraits to " + unwritable.getFullPathName()));
}

TEST (InstrumentPortrait, ShowsOnlyWhenEnabledAndTheParentIsWideEnough)
{
    TempPreferencesFile temp;
    InstrumentPortraitPreferences preferences (temp.file());
    InstrumentPortrait portrait ("ambrel", &preferences);
    EXPECT_FALSE (portrait.isVisible());
    EXPECT_FALSE (portrait.shouldBeVisible()) << "no parent";

    juce::Component editor;
    editor.addChildComponent (portrait);
    // The limit is the width of the parent and includes 640 itself: 639 is too narrow.
    for (const auto& [width, expected] : { std::pair { 639, false }, std::pair { 640, true }, std::pair { 1200, true } })
    {
        editor.setSize (width, 300);
        EXPECT_EQ (portrait.shouldBeVisible(), expected) << width;
    }

    // Hiding through the button is broadcast; the portrait hides itself and drops its bounds.
    portrait.setVisible (true);
    portrait.setBounds (500, 10, 128, 128);
    // The 24-pixel button sits 4 pixels from the top and right edges: 128 - 24 - 4 = 100.
    EXPECT_EQ (portrait.getCloseButton().getBounds(), juce::Rectangle<int> (100, 4, 24, 24));
    EXPECT_EQ (portrait.getCloseButton().getName(), "Hide ambrel portrait");
    portrait.getCloseButton().triggerClick();
    // Both the triggered click and the broadcast it causes arrive through the message queue, so
    // the checks below need the queue to run first.
    pumpUiMessages (30);
    EXPECT_FALSE (preferences.isPortraitShown ("ambrel"));
    EXPECT_FALSE (portrait.isVisible());
    EXPECT_TRUE (portrait.getBounds().isEmpty());
    // The parent is still 1200 wide, so the stored flag alone keeps the portrait hidden.
    EXPECT_FALSE (portrait.shouldBeVisible());

    // Switched back on (from the View menu), it shows again.
    preferences.setPortraitShown ("ambrel", true);
    pumpUiMessages (30);
    EXPECT_TRUE (portrait.isVisible());
    editor.removeChildComponent (&portrait);
}

} // namespace orvel::test::instrumentPortraitTest

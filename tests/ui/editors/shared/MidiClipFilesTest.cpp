/*
 * Exercises the helpers that move MIDI clips in and out as files: the load and save menu, the
 * choice of a file from a drop, and the names and contents of written files. The tests call the
 * free functions directly with literal paths and lambdas, so no window is involved. The drag-out
 * test is the one that writes to disk, and it deletes its file again.
 */
#include "ui/editors/shared/MidiClipFiles.h"
#include "ui/widgets/FileDragButton.h"

#include <gtest/gtest.h>

namespace orvel::test::midiClipFilesTest
{

TEST (MidiClipFiles, TheMenuCarriesLoadThenSave)
{
    int loads = 0, saves = 0;
    const auto menu = midiClipFiles::buildMenu ([&loads] { ++loads; }, [&saves] { ++saves; });
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Load MIDI...");
    items.getItem().action();
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Save MIDI...");
    items.getItem().action();
    // Running Save twice gives the counters different totals, 1 and 2, so swapped callbacks would
    // fail the checks below.
    items.getItem().action();
    EXPECT_FALSE (items.next());
    EXPECT_EQ (loads, 1);
    EXPECT_EQ (saves, 2);
}

TEST (MidiClipFiles, DropsTakeTheFirstMidiFileInAnyCase)
{
    struct Case
    {
        juce::StringArray paths;
        bool interested;
        juce::String first;
    };
    // The extension alone decides: "/a/mid" has none and ".midx" is a longer one, so neither
    // counts, while ".MIDI" and ".Mid" do.
    const Case cases[] = {
        { { "/a/loop.wav", "/a/groove.mid", "/a/other.midi" }, true, "/a/groove.mid" },
        { { "/a/LOUD.MIDI" }, true, "/a/LOUD.MIDI" },
        { { "/a/Beat.Mid", "/a/x.mid" }, true, "/a/Beat.Mid" },
        { { "/a/notes.txt", "/a/mid", "/a/track.midx" }, false, {} },
        { {}, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paths.joinIntoString (","));
        EXPECT_EQ (midiClipFiles::containsMidiFile (c.paths), c.interested);
        EXPECT_EQ (midiClipFiles::firstMidiFile (c.paths), c.first.isEmpty() ? juce::File() : juce::File (c.first));
    }
}

TEST (MidiClipFiles, SavesEndInMidAndSuggestALegalNameOnTheDesktop)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The title holds a colon and a slash, so the expectation goes through makeLegalBaseName
    // instead of spelling out the result.
    EXPECT_EQ (midiClipFiles::suggestedSaveFile ("Verse: A/B", "pattern"), desktop.getChildFile (FileDragButton::makeLegalBaseName ("Verse: A/B", "pattern") + ".mid"));
    EXPECT_EQ (midiClipFiles::suggestedSaveFile ("", "rhythm"), desktop.getChildFile ("rhythm.mid"));

    const juce::File base ("/tmp/clips");
    EXPECT_EQ (midiClipFiles::withMidiExtension (base.getChildFile ("a.mid")), base.getChildFile ("a.mid"));
    EXPECT_EQ (midiClipFiles::withMidiExtension (base.getChildFile ("a.MID")), base.getChildFile ("a.MID"));
    // ".midi" is swapped for ".mid", while ".MID" above keeps its spelling because the comparison
    // ignores case.
    EXPECT_EQ (midiClipFiles::withMidiExtension (base.getChildFile ("a.midi")), base.getChildFile ("a.mid"));
    EXPECT_EQ (midiClipFiles::withMidiExtension (base.getChildFile ("a")), base.getChildFile ("a.mid"));
}

TEST (MidiClipFiles, ADragOutIsTheWrittenOutboxFileOrNone)
{
    juce::File written;
    const auto file = midiClipFiles::writeDragOutFile ("Drag Me", "pattern", [&written] (const juce::File& f)
    {
        written = f;
        return f.replaceWithText ("MThd");
    });
    ASSERT_NE (file, juce::File());
    EXPECT_EQ (file, written);
    EXPECT_EQ (file.getFileName(), "Drag Me.mid");
    EXPECT_EQ (file, FileDragButton::makeDragOutFile ("Drag Me", "pattern", ".mid"));
    EXPECT_EQ (file.loadFileAsString(), "MThd");
    file.deleteFile();

    int calls = 0;
    // A writer that returns false yields the empty File, and it is called once, without a second
    // try.
    EXPECT_EQ (midiClipFiles::writeDragOutFile ("Empty", "pattern", [&calls] (const juce::File&) { ++calls; return false; }), juce::File());
    EXPECT_EQ (calls, 1);
}

} // namespace orvel::test::midiClipFilesTest

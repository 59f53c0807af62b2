// The Pattern editor's MIDI files and library: files from an independent writer dropped on the
// panel, refused files, the save dialog, the clip dragged out of the MIDI button and the library
// menu, each seen through the node and the panel's edit reports.

#include "TestSupport.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/midi/MidiImporter.h"
#include "composition/sources/PatternTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/AnsweredFileDialogs.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/pattern/PatternEditorPanel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel::test::patternEditorMidiTest
{

/** A shown panel on a Pattern of its own; dialogs are answered by the test and alerts recorded. */
struct MidiPanel : AnsweredFileDialogs
{
    // The one note, pitch 72 at beat 1 for one beat, reads as "1+1:72" in notesText(), which is
    // how a test recognises notes that no import has touched.
    MidiPanel() : AnsweredFileDialogs ("orvel-pattern-midi")
    {
        pattern.nodeMutex = &graphLock;
        pattern.name = "Bass";
        pattern.addNote (makeNote (1.0, 1.0, 72));
        panel = std::make_unique<PatternEditorPanel> (&pattern);
        panel->setLookAndFeel (&lookAndFeel);
        // Each call becomes one word, so the joined list shows how many reports an action made as
        // well as which of them carried the commit flag.
        panel->onNodeChanged = [this] (bool commit) { reports.add (commit ? "commit" : "later"); };
        panel->setBounds (0, 0, 900, 700);
    }

    ~MidiPanel()
    {
        // show() is optional, so the panel is taken off the desktop only where it was put there.
        if (panel->isOnDesktop())
            panel->removeFromDesktop();
        // Lets go of the fixture's look and feel while both objects still exist.
        panel->setLookAndFeel (nullptr);
    }

    // Needs a display, so a test asserts displayAvailable() before it calls this.
    void show()
    {
        tolerateXErrors();
        panel->addToDesktop (0);
        panel->setVisible (true);
        // Showing a window posts messages; they are handled here so that the test starts from a
        // settled panel.
        pumpUiMessages (20);
    }

    // Writes the active state's notes as start+duration:pitch in their stored order, so a
    // different order fails a comparison just as a wrong value does.
    juce::String notesText() const
    {
        juce::StringArray a;
        for (const auto& n : pattern.copyNotes (pattern.getActiveState()))
            a.add (juce::String (n.start) + "+" + juce::String (n.duration) + ":" + juce::String (n.pitch));
        return a.joinIntoString (" ");
    }

    double length() const { return pattern.states[(size_t) pattern.getActiveState()].length; }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Pattern pattern;
    std::unique_ptr<PatternEditorPanel> panel;
    juce::StringArray reports;
};

// Asks the configured interpreter to import the module, so a missing package shows as an exit code
// other than 0.
bool midoAvailable()
{
    return runProcess ({ ORVEL_PYTHON3, "-c", "import mido" }).exitCode == 0;
}

TEST (PatternEditorMidi, FilesFromAnotherWriterDropOntoTheirBeats)
{
    // A missing module skips the test, whereas a script that runs and fails makes it fail with the
    // script's error output.
    if (! midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed; scripts/deps.sh installs it";
    ASSERT_TRUE (displayAvailable());
    MidiPanel m;
    m.show();
    const auto made = runProcess ({ ORVEL_PYTHON3, ORVEL_SOURCE_DIR "/tests/ui/pattern/make_mido_clips.py",
                                    m.folder.getFullPathName().toStdString() });
    ASSERT_EQ (made.exitCode, 0) << made.err;

    struct Case
    {
        const char* file;
        const char* notes;
        double length;
    };
    // The lengths run past the last note to a multiple of four beats: the first clip's last note
    // ends at 5 + 1 = 6 and gives 8, the second's ends at 3.25 + 0.25 = 3.5 and gives 4.
    const Case cases[] {
        { "type0_90bpm.mid", "0+1:60 1.5+0.5:64 5+1:67", 8.0 },
        { "type1_tempo.mid", "0+1:48 2+0.5:52 3.25+0.25:55", 4.0 },
    };
    for (const auto& c : cases)
    {
        const auto file = m.folder.getChildFile (c.file);
        // The text file comes first, so the panel has to look past a path it can't use to find the
        // clip.
        const juce::StringArray dropped { m.folder.getChildFile ("notes.txt").getFullPathName(), file.getFullPathName() };
        ASSERT_TRUE (m.panel->isInterestedInFileDrag (dropped));
        // Emptied for each clip, so one drop must account for exactly one commit.
        m.reports.clear();
        m.panel->filesDropped (dropped, 10, 10);
        // The whole text is compared, so the import must have replaced the notes that were there:
        // the fixture's own for the first clip, the first clip's for the second.
        EXPECT_EQ (m.notesText(), c.notes) << c.file;
        EXPECT_EQ (m.length(), c.length) << c.file;
        EXPECT_EQ (m.panel->lengthSlider.getValue(), c.length) << c.file;
        EXPECT_EQ (m.reports.joinIntoString (","), "commit") << c.file;
    }
    EXPECT_TRUE (m.alerts.isEmpty());
}

TEST (PatternEditorMidi, RefusedFilesShowTheAlertAndKeepTheNotes)
{
    MidiPanel m;
    // The extension is right and the content is not, so the refusal has to come from reading the
    // file.
    const auto text = m.folder.getChildFile ("letter.mid");
    ASSERT_TRUE (text.replaceWithText ("Dear reader, this is no MIDI file."));
    // A well-formed file with an upper-case extension whose single track holds a tempo and no
    // note.
    const auto silent = m.folder.getChildFile ("silent.MIDI");
    ASSERT_TRUE (writeMidiFile (silent, 1, 480, { { tempoAt (0, 100) } }));

    for (const auto& file : { text, silent })
    {
        m.alerts.clear();
        m.panel->filesDropped ({ file.getFullPathName() }, 0, 0);
        // Both refusals give the same wording, and since the joined list equals one entry, no
        // second alert was raised.
        EXPECT_EQ (m.alerts.joinIntoString ("\n"),
                   "Couldn't import " + file.getFileName() + " | It isn't a Standard MIDI File Orvel can read, or it has no notes in it.");
        EXPECT_EQ (m.notesText(), "1+1:72");
        EXPECT_TRUE (m.reports.isEmpty());
    }

    // Paths that are no MIDI files, or no files at all, are passed over without a word.
    EXPECT_FALSE (m.panel->isInterestedInFileDrag ({ "/a/b.txt", "/a/midi" }));
    // One match among the paths is enough, and the extension is compared without regard to case.
    // "/a/midi" above is turned down because the word is its name, not its extension.
    EXPECT_TRUE (m.panel->isInterestedInFileDrag ({ "/a/b.txt", "/a/C.Mid" }));
    m.alerts.clear();
    m.panel->filesDropped ({ m.folder.getChildFile ("absent.mid").getFullPathName() }, 0, 0);
    EXPECT_TRUE (m.alerts.isEmpty());
    EXPECT_EQ (m.notesText(), "1+1:72");
}

TEST (PatternEditorMidi, TheMidiMenuLoadsAndSaves)
{
    MidiPanel m;
    // The items' actions are called directly, so no popup opens and the panel needs no window.
    const auto menu = m.panel->buildMidiMenu();
    juce::StringArray items;
    std::vector<std::function<void()>> actions;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        items.add (it.getItem().text);
        // Kept in menu order: once the texts below match, actions[0] is the load and actions[1]
        // the save.
        actions.push_back (it.getItem().action);
        EXPECT_TRUE (it.getItem().isEnabled);
    }
    ASSERT_EQ (items.joinIntoString ("|"), "Load MIDI...|Save MIDI...");

    // Load: the open dialog's pick is imported.
    m.answer = m.folder.getChildFile ("in.mid");
    // At 96 ticks a beat, a note on at tick 48 and off at tick 96 starts at 0.5 and lasts 0.5, the
    // "0.5+0.5:50" expected below.
    ASSERT_TRUE (writeMidiFile (m.answer, 0, 96, { { noteOnAt (48, 1, 50, 100), noteOffAt (96, 1, 50) } }));
    actions[0]();
    ASSERT_EQ (m.requests.size(), 1);
    // Only the two ends of the request are compared; what stands between the title and the file
    // patterns is left open.
    EXPECT_TRUE (m.requests[0].startsWith ("open | Import MIDI File | ")) << m.requests[0];
    EXPECT_TRUE (m.requests[0].endsWith (" | *.mid;*.midi")) << m.requests[0];
    EXPECT_EQ (m.notesText(), "0.5+0.5:50");
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");

    // Save: the chosen name gets ".mid" unless it ends so in any case.
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // An ending of ".midi" is replaced, not kept, so "x.midi" gives "x.mid" and not "x.midi.mid";
    // "y.MID" keeps its capitals.
    for (const auto& c : { Case { "x.midi", "x.mid" }, Case { "y.MID", "y.MID" }, Case { "z", "z.mid" } })
    {
        m.requests.clear();
        m.answer = m.folder.getChildFile (c.chosen);
        actions[1]();
        // The proposed name is still the pattern's "Bass": loading in.mid above did not rename it.
        EXPECT_EQ (m.requests.joinIntoString ("\n"), "save | Save MIDI File | Bass.mid | *.mid");
        const auto written = m.folder.getChildFile (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.chosen;
        // Where the name was changed, no file may be left under the name that was picked. For
        // "y.MID" both are the same file, so there is nothing to check.
        if (juce::String (c.chosen) != c.written)
        {
            EXPECT_FALSE (m.answer.exists()) << c.chosen;
        }
        // Reads the file back into a fresh pattern: it must hold the single note that was loaded
        // before.
        Pattern back;
        EXPECT_TRUE (MidiImporter::importFile (back, written));
        EXPECT_EQ (back.copyNotes (0).size(), 1u);
    }

    // An empty state opens no dialog.
    m.pattern.clearNotes();
    m.requests.clear();
    actions[1]();
    EXPECT_TRUE (m.requests.isEmpty());
}

// A dialog answered after the editor moved to another Pattern belongs to the Pattern it was
// opened for: neither that one nor the one now shown takes the file, and nothing is written.
TEST (PatternEditorMidi, ADialogAnsweredAfterTheEditorMovedToAnotherPatternChangesNothing)
{
    struct Case
    {
        const char* name;
        int menuItem;   // 0 load, 1 save
    };
    for (const auto& c : { Case { "load", 0 }, Case { "save", 1 } })
    {
        SCOPED_TRACE (c.name);
        MidiPanel m;
        std::function<void (const juce::Array<juce::URL>&)> pendingReply;
        // The reply is kept instead of called, which leaves the dialog unanswered until the test
        // chooses to answer it.
        dialogs::setPicker ([&pendingReply] (const dialogs::PickRequest&, std::function<void (const juce::Array<juce::URL>&)> reply)
                            { pendingReply = std::move (reply); });

        const auto file = m.folder.getChildFile ("picked.mid");
        // Only a load needs something to read. For a save the path stays empty, so a file that
        // appears there was written by the reply.
        if (c.menuItem == 0)
        {
            ASSERT_TRUE (writeMidiFile (file, 0, 96, { { noteOnAt (48, 1, 50, 100), noteOffAt (96, 1, 50) } }));
        }

        Pattern other;
        other.nodeMutex = &m.graphLock;
        other.name = "Lead";
        other.addNote (makeNote (2.0, 1.0, 60));

        std::vector<std::function<void()>> actions;
        const auto menu = m.panel->buildMidiMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            actions.push_back (it.getItem().action);
        // Checked before menuItem is used as an index.
        ASSERT_EQ (actions.size(), 2u);
        actions[(size_t) c.menuItem]();
        ASSERT_TRUE (pendingReply != nullptr);

        // Has to fall between the action that opened the dialog and the reply; otherwise both
        // would concern the same pattern.
        m.panel->setNode (&other);
        ASSERT_EQ (m.panel->getPattern(), &other);
        // In the save case there is no file yet and this is an empty string, so a written clip
        // would make the comparison below differ.
        const auto fileBefore = file.loadFileAsString();
        // Emptied after the switch, so that only reports caused by the reply are counted.
        m.reports.clear();
        pendingReply ({ juce::URL (file) });

        EXPECT_EQ (m.notesText(), "1+1:72");
        ASSERT_EQ (other.copyNotes (other.getActiveState()).size(), 1u);
        // The picked file's note has pitch 50, so 60 shows that the pattern now on view did not
        // take it.
        EXPECT_EQ (other.copyNotes (other.getActiveState())[0].pitch, 60);
        EXPECT_TRUE (m.reports.isEmpty()) << m.reports.joinIntoString (",");
        EXPECT_EQ (file.loadFileAsString(), fileBefore) << "the picked file is neither read into nor written from another Pattern";
    }
}

TEST (PatternEditorMidi, TheClipDragsOutOfThePrivateOutbox)
{
    ASSERT_TRUE (displayAvailable());
    MidiPanel m;
    m.show();
    const auto runtime = m.folder.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    // The XDG base directory specification asks for mode 0700 on this directory, so it is set
    // before the variable points there.
    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
    // The object needs a name: a temporary would be destroyed at the end of this line, before the
    // outbox is used.
    const ScopedEnv env ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    const auto outbox = runtime.getChildFile ("orvel/orvel_outbox");

    std::vector<juce::File> dragged;
    // Takes the place of the system's drag, so the test sees which file is handed over without a
    // window to drop it on.
    m.panel->midiButton.startExternalDrag = [&dragged] (const juce::File& f)
    {
        dragged.push_back (f);
        return true;
    };
    m.pattern.name = "Bass/Lead: 1";
    auto& button = m.panel->midiButton;
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start (10.0f, 14.0f);
    // Hover, press, move 20 pixels with the button held, release: the order matters, since the
    // drag is recognised from a held move away from the press.
    sendMouseEvent (button, start, {});
    sendMouseEvent (button, start, held);
    sendMouseEvent (button, start + juce::Point<float> (20.0f, 0.0f), held);
    sendMouseEvent (button, start + juce::Point<float> (20.0f, 0.0f), {});
    ASSERT_EQ (dragged.size(), 1u);
    // "Bass/Lead: 1" loses its slash and colon and keeps its space.
    EXPECT_EQ (dragged[0], outbox.getChildFile ("BassLead 1.mid"));
    Pattern back;
    EXPECT_TRUE (MidiImporter::importFile (back, dragged[0]));

    // Names that are no legal file name still give a file inside the outbox.
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300);
    for (const auto& name : { juce::String (".."), juce::String ("/"), juce::String ("../../escape"), juce::String(), longName })
    {
        m.pattern.name = name;
        const auto file = m.panel->writeDragOutFile();
        ASSERT_TRUE (file.existsAsFile()) << name;
        EXPECT_EQ (file.getParentDirectory(), outbox) << name;
        EXPECT_TRUE (file.getFileName().endsWith (".mid"));
        // Linux file systems commonly limit a name to 255 bytes, and ".mid" counts towards them.
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_FALSE (file.getFileName().startsWith ("."));
    }
    m.pattern.name = "";
    // With no name to build on, the file falls back to a fixed one.
    EXPECT_EQ (m.panel->writeDragOutFile().getFileName(), "pattern.mid");

    // Nothing to drag from an empty state.
    m.pattern.clearNotes();
    EXPECT_EQ (m.panel->writeDragOutFile(), juce::File());
}

TEST (PatternEditorMidi, TheLibraryMenuGroupsAndLoadsEntries)
{
    MidiPanel m;
    std::vector<PatternMidiEntry> library;
    for (const auto& [name, group, pitch] : { std::tuple { "Drift", "Funk", 40 }, std::tuple { "Hook", "Funk", 41 },
                                               std::tuple { "Pad", "ambient", 42 }, std::tuple { "Zed", "Bass", 43 } })
    {
        const auto file = m.folder.getChildFile (juce::String (name) + ".mid");
        ASSERT_TRUE (writeMidiFile (file, 1, 96, { { noteOnAt (0, 1, pitch, 100), noteOffAt (96 * 5, 1, pitch) } }));
        // The number serves twice: it is the pitch of the file's only note and, plus 100, the
        // entry's BPM. "Pad" holds pitch 42 and is listed at 142.
        library.push_back ({ name, group, 100 + pitch, file });
    }
    m.panel->setMidiLibrary (library);

    juce::StringArray shown;
    const auto menu = m.panel->buildMidiLibraryMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        juce::StringArray sub;
        for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
            sub.add (juce::String (inner.getItem().itemID) + "=" + inner.getItem().text);
        shown.add (it.getItem().text + ": " + sub.joinIntoString (", "));
    }
    // Groups are sorted with capitals before small letters, so "ambient" comes last, while an id
    // is the entry's place in the library plus one: "Zed" is listed first but keeps id 4.
    EXPECT_EQ (shown.joinIntoString ("\n"), "Bass: 4=Zed (143 BPM)\n"
                                            "Funk: 1=Drift (140 BPM), 2=Hook (141 BPM)\n"
                                            "ambient: 3=Pad (142 BPM)");

    m.panel->chooseMidiLibraryItem (3);
    // The file's note lasts 96 * 5 ticks, five beats, and the length below goes up to 8.
    EXPECT_EQ (m.notesText(), "0+5:42");
    EXPECT_EQ (m.length(), 8.0);
    EXPECT_EQ (m.panel->lengthSlider.getValue(), 8.0);
    // Unlike a load through the MIDI menu, choosing an entry also renames the pattern.
    EXPECT_EQ (m.pattern.name, "Pad");
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");

    // Dismissed menus and entries that cannot be read change nothing.
    library[0].file = m.folder.getChildFile ("missing.mid");
    m.panel->setMidiLibrary (library);
    // 0 is a dismissed menu, -1 and 5 lie outside the ids 1 to 4, and 1 is the entry whose file is
    // now missing.
    for (const int id : { 0, -1, 5, 1 })
        m.panel->chooseMidiLibraryItem (id);
    EXPECT_EQ (m.pattern.name, "Pad");
    // The list was not cleared, so this is still the single commit from "Pad".
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");
}

} // namespace orvel::test::patternEditorMidiTest

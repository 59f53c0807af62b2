// The drum sampler's editor on a real project's node with the default kit: the slot controls
// change only their own slot, files picked through the dialog seam are kept with the node or
// refused with a reason, Audition sends one note pair to the node's track, and the previews
// share one thumbnail cache.

#include "engine/model/AudioTrack.h"
#include "engine/playback/MidiMessageArray.h"
#include "base/FactoryResources.h"
#include "engine/plugins/SamplerPlugin.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/instruments/PettorEditorPanel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace orvel::test::pettorEditorPanelTest
{

using Changes = std::vector<std::string>;
using Preview = PettorEditorPanel::SamplePreview;

/** Every property that differs between two trees, as "Type[index]/.../property", sorted. */
void collectChanges (const juce::ValueTree& before, const juce::ValueTree& after, const std::string& path, std::set<std::string>& out)
{
    // Both trees are walked because a property that was removed is listed only in the first and
    // one that was added only in the second. A changed property turns up in both walks, and the
    // set keeps its path once.
    for (const auto& tree : { before, after })
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            // A missing property reads as a void value, so presence is tested apart from the
            // value. That way a property that exists but holds void still counts as added or
            // removed.
            if (! before.hasProperty (name) || ! after.hasProperty (name) || before[name] != after[name])
                out.insert (path + name.toString().toStdString());
        }
    // The larger count is used so that children past the end of the shorter tree are visited too;
    // getChild returns an invalid tree for an index out of range. Children are paired by position,
    // so one inserted at the front shifts all that follow and they are compared with different
    // partners.
    const int n = juce::jmax (before.getNumChildren(), after.getNumChildren());
    for (int i = 0; i < n; ++i)
    {
        const auto b = before.getChild (i), a = after.getChild (i);
        const auto type = (b.isValid() ? b : a).getType().toString().toStdString();
        const auto childPath = path + type + "[" + std::to_string (i) + "]/";
        // A child that exists on one side is reported as a single entry, such as
        // "SOUND[7]/removed" when the eighth sound is gone, without listing its properties.
        // Recursion needs both sides valid.
        if (b.isValid() != a.isValid())
            out.insert (childPath + (a.isValid() ? "added" : "removed"));
        else
            collectChanges (b, a, childPath, out);
    }
}

// The set hands its paths over sorted and without repeats, so a test can compare the result with a
// literal list, and an empty list means the trees are equal. The first tree has to be a createCopy
// or a freshly saved state: a plain ValueTree copy shares its data with the original and would
// change along with it.
Changes changesBetween (const juce::ValueTree& before, const juce::ValueTree& after)
{
    std::set<std::string> out;
    collectChanges (before, after, {}, out);
    return { out.begin(), out.end() };
}

/** The MIDI waiting in a track's live queue, taken out, as "on/off note channel velocity". */
std::vector<juce::MidiMessage> takeMidi (engine::AudioTrack& track)
{
    // Draining empties the queue, so tests also call this just to discard what is waiting before
    // they start to count messages. The list gets room for a full queue first.
    engine::MidiMessageArray list;
    list.reserve (engine::LiveMidiQueue::capacity);
    track.getLiveMidiQueue().drainInto (list);
    std::vector<juce::MidiMessage> out;
    for (int i = 0; i < list.size(); ++i)
        out.push_back (list.getMessage (i));
    return out;
}

/** A short stereo WAV of a decaying tone. */
void writeWav (const juce::File& file, int samples = 4410)
{
    // The default 4410 samples at 44.1 kHz last 0.1 s. The step of 0.05 radians per sample gives a
    // tone of about 351 Hz, and its amplitude falls in a straight line from 0.5 through 0.25 at
    // sample 2205 to almost nothing at the end.
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i) * (1.0f - (float) i / (float) samples));
    // A JUCE file stream opened on an existing file continues at its end, so an old file is
    // deleted first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2u, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream and deletes it, so the local pointer lets go here.
    // This comes after the null check because a failed createWriterFor leaves the stream with the
    // caller. The writer's destruction at the end of the function completes the file.
    out.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

// Fixture with a sampler node in a real project. It replaces the program's file picker and alert
// with recorders, so a test decides when and with which file a dialog answers, and reads the
// requests, status texts and alert titles afterwards.
struct PettorEditor : InstrumentEditorFixture<PettorEditorPanel>
{
    PettorEditor()
    {
        // The default kit's samples come from the built factory content.
        resources::setFactoryContentFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                .getParentDirectory().getParentDirectory().getChildFile ("OrvelResources"));
        // Loaded after the content folder is set, because the kit's samples are looked up there.
        // The sampler pointer stays null when the node could not be made or holds another kind of
        // plugin.
        node = project->loadInternalPluginAsNode ("pettor");
        sampler = node != nullptr ? dynamic_cast<engine::SamplerPlugin*> (node->getPlugin()) : nullptr;
        // The reply is stored before anything else happens, so both kinds of test work: with
        // answerAtOnce the answer comes inside the picker call, without it the dialog stays open
        // until the test calls answer().
        dialogs::setPicker ([this] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
                            {
                                requests.push_back (request);
                                pendingReply = std::move (reply);
                                if (answerAtOnce)
                                    answer();
                            });
        dialogs::setAlertShower ([this] (const juce::String& title, const juce::String&) { alerts.add (title); });
    }

    // The picker and alert hooks capture this fixture but are stored outside it, so they are
    // cleared before its members are destroyed. The content folder is reset so that the next test
    // does not inherit it.
    ~PettorEditor() override
    {
        dialogs::setPicker ({});
        dialogs::setAlertShower ({});
        resources::setFactoryContentFolder ({});
    }

    PettorEditorPanel& openPanel (int width = 800, int height = 440, CompositionNode* shown = nullptr)
    {
        auto& p = showPanel (width, height, shown);
        p.project = project.get();
        // Set once the panel has been shown, so texts sent while it was being built are not
        // collected in statuses.
        p.onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        return p;
    }

    /** Answers the dialog that is waiting with the picked file. */
    void answer()
    {
        if (pendingReply == nullptr)
            return;
        // The reply is taken out and the field cleared before the call. A reply that opens another
        // dialog can then store a new one without it being wiped afterwards, and a second answer()
        // does nothing. A moved-from std::function has no guaranteed state, hence the explicit
        // null.
        auto reply = std::move (pendingReply);
        pendingReply = nullptr;
        // A default pickedFile answers with an empty list, as a dialog closed without a choice
        // would.
        reply (pickedFile == juce::File() ? juce::Array<juce::URL>() : juce::Array<juce::URL> { juce::URL (pickedFile) });
    }

    /** Selects a slot's pad and clicks its Load button with the dialog answering the file. */
    void loadThroughDialog (PettorEditorPanel& p, int slot, const juce::File& file)
    {
        pickedFile = file;
        // Stays on for the rest of the test, so later dialogs are answered at once too.
        answerAtOnce = true;
        click (p.rows[(size_t) slot].pad);
        click (p.rows[(size_t) slot].load);
    }

    // Not owned: it points into the node's plugin and is valid as long as the node is.
    engine::SamplerPlugin* sampler = nullptr;
    TempFolder folder;
    std::vector<dialogs::PickRequest> requests;
    // Set while a dialog waits for its answer, null otherwise.
    std::function<void (const juce::Array<juce::URL>&)> pendingReply;
    juce::File pickedFile;
    bool answerAtOnce = false;
    juce::StringArray statuses, alerts;
};

//==============================================================================
TEST (PettorEditorNotes, NamesNotesByPitchClassAndOctave)
{
    // The octave is the note divided by 12, less 2, and the remainder picks the name: 60 gives 5 -
    // 2 = 3 and remainder 0, so C3; 127 gives 10 - 2 = 8 and remainder 7, so G8. Numbers outside 0
    // to 127 read "--".
    const std::pair<int, const char*> cases[] = {
        { 60, "C3" }, { 61, "C#3" }, { 127, "G8" }, { 0, "C-2" }, { 128, "--" }, { -1, "--" }, { 48, "C2" }, { 71, "B3" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (PettorEditorPanel::noteNameFor (note), juce::String (name)) << note;
}

// Each slot's gain and pan, moved with the mouse, set that slot's pair in the sampler and
// nothing else, and report an edit that does not ask for a snapshot.
TEST_F (PettorEditor, EachSlotsGainAndPanChangeOnlyThatSlot)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (sampler, nullptr);
    ASSERT_EQ (sampler->getNumSounds(), PettorEditorPanel::numSlots);
    auto& p = openPanel();

    for (int slot = 0; slot < PettorEditorPanel::numSlots; ++slot)
    {
        click (p.rows[(size_t) slot].pad);
        ASSERT_EQ (p.getSelectedSlot(), slot);
        auto& row = p.rows[(size_t) slot];
        ASSERT_TRUE (row.gain.isShowing() && row.pan.isShowing());
        // Built in the form collectChanges writes, so slot 3's gain is expected as
        // "SOUND[3]/gainDb".
        const auto sound = "SOUND[" + std::to_string (slot) + "]/";
        const std::pair<juce::Slider*, const char*> controls[] = { { &row.gain, "gainDb" }, { &row.pan, "pan" } };
        for (const auto& [slider, key] : controls)
        {
            SCOPED_TRACE (slot);
            SCOPED_TRACE (key);
            const auto before = sampler->state.createCopy();
            // The node's own saved tree is compared as well: gain and pan belong to the sampler's
            // state, and moving them must leave the node's tree as it was.
            const auto nodeBefore = node->saveState();
            recorder->clear();
            nudgeSlider (*slider);
            EXPECT_EQ (changesBetween (before, sampler->state), Changes { sound + key });
            EXPECT_EQ (changesBetween (nodeBefore, node->saveState()), Changes {});
            EXPECT_NEAR (sampler->getSoundGainDb (slot), row.gain.getValue(), 1.0e-4);
            EXPECT_NEAR (sampler->getSoundPan (slot), row.pan.getValue(), 1.0e-4);
            const auto got = reports();
            EXPECT_FALSE (got.empty());
            // One nudge may report several edits, so the reports are folded into a set: it equals
            // { false } when at least one came and none asked for a snapshot.
            EXPECT_EQ (std::set<bool> (got.begin(), got.end()), std::set<bool> { false });
        }
    }
}

TEST_F (PettorEditor, APickedFileNamesTheSoundAndTravelsWithTheNode)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    const auto kick = folder.get().getChildFile ("kick 02.wav");
    writeWav (kick);
    // The neighbouring slot's source is kept to show that the load does not spill over into it.
    const auto otherSource = sampler->getSoundSource (1);

    loadThroughDialog (p, 2, kick);
    ASSERT_TRUE (dispatchUntil ([&] { return ! reports().empty(); }));

    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load Sample");
    EXPECT_EQ (requests[0].patterns, "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg");
    EXPECT_EQ (sampler->getSoundName (2), "kick 02");
    EXPECT_EQ (sampler->getSoundSource (2), kick.getFullPathName());
    EXPECT_EQ (sampler->getSoundSource (1), otherSource);
    ASSERT_EQ (node->getCustomSamples().size(), 1u);
    // The sound takes the file's name without its extension, while the copy kept with the node
    // carries the full file name and the slot counted from 0.
    EXPECT_EQ (node->getCustomSamples()[0].slot, 2);
    EXPECT_EQ (node->getCustomSamples()[0].name, "kick 02.wav");
    // Unlike a gain or pan move, a loaded sample reports a single edit that asks for a snapshot.
    EXPECT_EQ (reports(), std::vector<bool> { true });
    EXPECT_EQ (p.rows[2].pad.soundName, "kick 02");
    EXPECT_EQ (p.nameLabel.getText(), "kick 02");
    EXPECT_EQ (p.preview.getFile(), kick.getFullPathName());
    EXPECT_EQ (logCount ("Pettor: Loaded sample '" + kick.getFullPathName() + "' into slot 2"), 1);
    EXPECT_TRUE (statuses.isEmpty());
}

// Files that cannot be kept with the project change nothing and say why; a file the dialog
// cannot read at all ends in its own alert.
TEST_F (PettorEditor, FilesThatCannotBeKeptChangeNothingAndSayWhy)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // The name matches the dialog's patterns, so it is the content that has to be found wanting.
    const auto text = folder.get().getChildFile ("notes.wav");
    text.replaceWithText ("these are words, not sound");
    const auto huge = folder.get().getChildFile ("huge.wav");
    huge.create();
    // Resizing makes a file one byte over the limit without writing megabytes of data.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) PluginNode::maxCustomSampleBytes + 1);
    const auto fifo = folder.get().getChildFile ("pipe.wav");
    // Opening a pipe for reading blocks until something writes to it, so a panel that opened the
    // file before checking its kind would hang here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        const char* reason; // in the status text; empty: the dialog's own alert
    };
    const Case cases[] = {
        { text, "not an audio file" },
        { huge, "larger than 8 MB" },
        { fifo, "not a file that can be read" },
        { folder.get().getChildFile ("missing.wav"), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto before = sampler->state.createCopy();
        statuses.clear();
        alerts.clear();
        recorder->clear();
        loadThroughDialog (p, 3, c.file);
        if (juce::String (c.reason).isEmpty())
        {
            EXPECT_EQ (alerts, juce::StringArray { "Couldn't open file" });
            EXPECT_TRUE (statuses.isEmpty());
        }
        else
        {
            ASSERT_EQ (statuses.size(), 1);
            EXPECT_TRUE (statuses[0].contains (c.file.getFileName())) << statuses[0];
            EXPECT_TRUE (statuses[0].contains (c.reason)) << statuses[0];
        }
        EXPECT_EQ (changesBetween (before, sampler->state), Changes {});
        EXPECT_TRUE (node->getCustomSamples().empty());
        EXPECT_TRUE (reports().empty());
    }
}

TEST_F (PettorEditor, APickReturningAfterItsSlotOrPanelWentIsIgnored)
{
    ASSERT_TRUE (displayAvailable());
    const auto kick = folder.get().getChildFile ("late.wav");
    writeWav (kick);
    // answerAtOnce is left off, so each Load click below leaves its reply waiting until answer()
    // is called.
    pickedFile = kick;

    // The slot went: the sampler has fewer sounds when the answer comes.
    auto& p = openPanel();
    click (p.rows[7].pad);
    click (p.rows[7].load);
    ASSERT_NE (pendingReply, nullptr);
    sampler->removeSound (7);
    // Copied after the removal, so the missing sound is not itself counted as a change. The same
    // copy serves the second half, since the first must leave the state alone.
    const auto before = sampler->state.createCopy();
    answer();
    EXPECT_EQ (changesBetween (before, sampler->state), Changes {});
    EXPECT_TRUE (node->getCustomSamples().empty());
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (statuses.isEmpty());

    // The panel went.
    click (p.rows[0].pad);
    click (p.rows[0].load);
    ASSERT_NE (pendingReply, nullptr);
    // The waiting reply is held by the fixture and outlives the panel, so when it runs it has to
    // notice that its panel no longer exists.
    closePanel();
    answer();
    EXPECT_EQ (changesBetween (before, sampler->state), Changes {});
    EXPECT_TRUE (node->getCustomSamples().empty());
}

TEST_F (PettorEditor, SlotsWithoutASoundAreEmptyAndDisabled)
{
    ASSERT_TRUE (displayAvailable());
    // Removed from the top down so that the remaining indexes do not shift: 7, 6 and 5 go, and
    // slots 0 to 4 keep their sounds.
    for (int i = 7; i >= 5; --i)
        sampler->removeSound (i);
    ASSERT_EQ (sampler->getNumSounds(), 5);
    auto& p = openPanel();

    for (int slot = 0; slot < PettorEditorPanel::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        const bool exists = slot < 5;
        click (p.rows[(size_t) slot].pad);
        const auto& row = p.rows[(size_t) slot];
        EXPECT_EQ (row.pad.soundName, exists ? sampler->getSoundName (slot) : juce::String ("Empty sound"));
        EXPECT_EQ (row.pad.noteText, exists ? PettorEditorPanel::noteNameFor (sampler->getKeyNote (slot)) : juce::String ("-"));
        EXPECT_EQ (row.gain.isEnabled(), exists);
        EXPECT_EQ (row.pan.isEnabled(), exists);
        EXPECT_EQ (row.load.isEnabled(), exists);
        EXPECT_EQ (p.auditionButton.isEnabled(), exists);
        // The label counts from 1 while slots count from 0, so the empty slot 5 reads "Sound 6  /
        // -". An empty slot can still be selected.
        EXPECT_EQ (p.infoLabel.getText(), "Sound " + juce::String (slot + 1) + "  /  " + row.pad.noteText);
        EXPECT_EQ (p.preview.getFile(), exists ? sampler->getSoundSource (slot) : juce::String());
        if (! exists)
        {
            EXPECT_EQ (p.preview.getPlaceholderText(), "Load a sample for this sound");
        }
    }
}

TEST_F (PettorEditor, WithoutASamplerNothingOpensAndGainOnlyReports)
{
    ASSERT_TRUE (displayAvailable());
    // The node has the sampler's type name but no plugin was loaded into it, so the right editor
    // opens with nothing to edit.
    auto bare = std::make_unique<PluginNode>();
    bare->internalType = "pettor";
    auto* shown = project->addNode (std::move (bare));
    auto& p = openPanel (800, 440, shown);
    ASSERT_EQ (p.getSampler(), nullptr);
    for (const auto& row : p.rows)
    {
        EXPECT_EQ (row.pad.soundName, "Empty sound");
        EXPECT_EQ (row.pad.noteText, "-");
    }
    EXPECT_FALSE (p.auditionButton.isEnabled());
    EXPECT_FALSE (p.rows[0].gain.isEnabled());
    p.showLoadDialog (0);
    EXPECT_TRUE (requests.empty());
    // Disabling a slider blocks the user's input but not setValue, so this runs the change handler
    // without a sampler to write to.
    p.rows[0].gain.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (reports(), std::vector<bool> { false });
    EXPECT_EQ (p.getAuditionNote(), -1);
}

//==============================================================================
// Holding Audition and choosing another pad sends the first pad's note once, on and off.
TEST_F (PettorEditor, AuditionSendsOneNotePairForTheFirstPad)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    auto& track = *node->getTrack();
    takeMidi (track);
    const int key = sampler->getKeyNote (0);
    // With equal keys the note numbers below could not tell which pad had sounded.
    ASSERT_NE (key, sampler->getKeyNote (1));

    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto centre = p.auditionButton.getLocalBounds().toFloat().getCentre();
    // The mouse first moves over the button, then presses it; the event without a button further
    // down is the release.
    sendMouseEvent (p.auditionButton, centre, {});
    sendMouseEvent (p.auditionButton, centre, left);
    EXPECT_EQ (p.getAuditionNote(), key);
    // Another pad chosen from the keyboard while the mouse holds Audition down.
    p.rows[1].pad.grabKeyboardFocus();
    ASSERT_TRUE (pressKey (p.rows[1].pad, juce::KeyPress (juce::KeyPress::returnKey)));
    // A JUCE button handles the return key by posting its click, so the selection changes once
    // messages are dispatched.
    ASSERT_TRUE (dispatchUntil ([&] { return p.getSelectedSlot() == 1; }));
    // The note has already ended here, while the mouse is still down. The release that follows
    // must not send a second note-off, which the count of two messages checks.
    EXPECT_EQ (p.getAuditionNote(), -1);
    sendMouseEvent (p.auditionButton, centre, {});

    const auto midi = takeMidi (track);
    ASSERT_EQ (midi.size(), 2u);
    EXPECT_TRUE (midi[0].isNoteOn());
    EXPECT_EQ (midi[0].getNoteNumber(), key);
    EXPECT_EQ (midi[0].getChannel(), 1);
    // MIDI carries velocity in 7 bits, so the value may be off by up to one step of 1/127.
    EXPECT_NEAR (midi[0].getFloatVelocity(), PettorEditorPanel::auditionVelocity, 1.0f / 127.0f);
    EXPECT_TRUE (midi[1].isNoteOff());
    EXPECT_EQ (midi[1].getNoteNumber(), key);
    EXPECT_EQ (midi[1].getChannel(), 1);
    EXPECT_EQ (p.getAuditionNote(), -1);
    EXPECT_TRUE (reports().empty());
}

TEST_F (PettorEditor, AHeldAuditionEndsWhenThePanelIsReboundOrGoes)
{
    ASSERT_TRUE (displayAvailable());
    auto& track = *node->getTrack();
    const int key = sampler->getKeyNote (0);
    // Both endings happen with the mouse still held, so the note-off has to come from the panel
    // itself and not from a release.
    const std::pair<const char*, std::function<void (PettorEditorPanel&)>> endings[] = {
        { "rebound", [this] (PettorEditorPanel& p) { p.setNode (node); } },
        { "destroyed", [this] (PettorEditorPanel&) { closePanel(); } },
    };
    for (const auto& [what, end] : endings)
    {
        SCOPED_TRACE (what);
        auto& p = openPanel();
        takeMidi (track);
        const auto centre = p.auditionButton.getLocalBounds().toFloat().getCentre();
        sendMouseEvent (p.auditionButton, centre, {});
        sendMouseEvent (p.auditionButton, centre, juce::ModifierKeys::leftButtonModifier);
        // The panel may be destroyed from here on, so the outcome is read from the track and not
        // through p.
        end (p);
        const auto midi = takeMidi (track);
        ASSERT_EQ (midi.size(), 2u);
        EXPECT_TRUE (midi[0].isNoteOn());
        EXPECT_TRUE (midi[1].isNoteOff());
        EXPECT_EQ (midi[1].getNoteNumber(), key);
        // No release was sent, so JUCE's global modifier state would still show the left button
        // held in the next round.
        juce::ModifierKeys::currentModifiers = {};
        closePanel();
    }
}

TEST_F (PettorEditor, ANodeDeletedDuringAuditionGetsNothingMore)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    const auto centre = p.auditionButton.getLocalBounds().toFloat().getCentre();
    sendMouseEvent (p.auditionButton, centre, {});
    sendMouseEvent (p.auditionButton, centre, juce::ModifierKeys::leftButtonModifier);
    ASSERT_GE (p.getAuditionNote(), 0);
    // The node goes while its note is sounding. The release afterwards reaches a panel whose node
    // and track no longer exist, and it must clear the held note without using them.
    project->removeNode (node);
    node = nullptr;
    sendMouseEvent (p.auditionButton, centre, {});
    EXPECT_EQ (p.getAuditionNote(), -1);
    closePanel();
}

//==============================================================================
TEST_F (PettorEditor, PreviewsShareOneCacheThatLivesWithThem)
{
    ASSERT_TRUE (displayAvailable());
    auto* second = project->loadInternalPluginAsNode ("pettor");
    ASSERT_NE (second, nullptr);
    const auto source = sampler->getSoundSource (0);
    ASSERT_TRUE (juce::File (source).existsAsFile());

    auto& p = openPanel();
    ASSERT_EQ (p.preview.getFile(), source);
    // Loading runs in the background. The length is checked too, because a JUCE thumbnail that
    // holds nothing can already count as fully loaded.
    ASSERT_TRUE (dispatchUntil ([&] { return p.preview.getThumbnail().isFullyLoaded() && p.preview.getThumbnail().getTotalLength() > 0.0; }));
    EXPECT_TRUE (p.preview.getPlaceholderText().isEmpty());
    // The counter is shared by all previews, so later checks compare with this value instead of a
    // fixed number.
    const int readsAfterFirst = Preview::getFileReadCount();
    EXPECT_GE (readsAfterFirst, 1);
    // Held weakly: the shared pointer returned here dies with the statement, so the test itself
    // does not keep the cache alive and can watch it expire.
    std::weak_ptr<Preview::SharedCache> shared = Preview::acquireSharedCache();
    EXPECT_EQ (shared.lock().get(), p.preview.getSharedCache());

    // A second editor's preview of the same file reuses the thumbnail without reading.
    auto other = NodeEditorPanel::createForNode (second);
    auto* otherPettor = dynamic_cast<PettorEditorPanel*> (other.get());
    ASSERT_NE (otherPettor, nullptr);
    dynamic_cast<engine::SamplerPlugin*> (second->getPlugin())->setSoundSource (0, source);
    otherPettor->syncFromPlugin();
    EXPECT_EQ (otherPettor->preview.getFile(), source);
    EXPECT_EQ (otherPettor->preview.getSharedCache(), p.preview.getSharedCache());
    // Checked without dispatching any messages: the length is there at once because the thumbnail
    // came from the cache.
    EXPECT_GT (otherPettor->preview.getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (Preview::getFileReadCount(), readsAfterFirst);

    // The previews own the cache together. It survives the second editor because the first still
    // holds it, and goes when the first closes.
    other.reset();
    EXPECT_FALSE (shared.expired());
    closePanel();
    EXPECT_TRUE (shared.expired());

    // The new cache starts empty: the file is read again.
    auto& again = openPanel();
    EXPECT_NE (again.preview.getSharedCache(), nullptr);
    ASSERT_TRUE (dispatchUntil ([&] { return again.preview.getThumbnail().isFullyLoaded() && again.preview.getThumbnail().getTotalLength() > 0.0; }));
    EXPECT_GT (Preview::getFileReadCount(), readsAfterFirst);
}

TEST_F (PettorEditor, AMissingFileShowsTheLoadHint)
{
    ASSERT_TRUE (displayAvailable());
    // The file is never created, and the source is set before the panel opens, so the panel meets
    // the missing file on its first sync.
    sampler->setSoundSource (0, folder.get().getChildFile ("gone.wav").getFullPathName());
    auto& p = openPanel();
    EXPECT_EQ (p.preview.getPlaceholderText(), "Load a sample for this sound");
    EXPECT_EQ (p.preview.getThumbnail().getTotalLength(), 0.0);
}

TEST_F (PettorEditor, OpeningReportsNothingAndTheScreenshotShowsTheKit)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel (800, 440);
    EXPECT_EQ (p.getPreferredHeight(), 440);
    // The waveform is waited for so that the picture includes it; this also gives a late report
    // time to appear before the next check.
    ASSERT_TRUE (dispatchUntil ([&] { return p.preview.getThumbnail().isFullyLoaded(); }));
    EXPECT_TRUE (reports().empty());
    const auto shot = saveScreenshot (p, "pettor-editor");
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getHeight(), 440);

    // Off the desktop, where a width of 0 is possible.
    PettorEditorPanel sized (node);
    // The switch is at 760 px: widths from 1 to 759 ask for 556 px and wider ones for 440. A width
    // of 0, a panel not yet laid out, gets the wide layout's 440.
    const std::pair<int, int> heights[] = { { 0, 440 }, { 1, 556 }, { 759, 556 }, { 760, 440 }, { 1200, 440 } };
    for (const auto& [width, height] : heights)
    {
        sized.setSize (width, 440);
        EXPECT_EQ (sized.getPreferredHeight(), height) << width;
    }
}

} // namespace orvel::test::pettorEditorPanelTest

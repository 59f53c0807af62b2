/*
 * Covers the program's own plug-in types from registration to playback. The first test fixes the
 * order in which they join the engine's types, the second creates each by name, saves the edit and
 * checks what a reload brings back. The last one drives two synths block by block, opening and
 * closing their prepare gate between blocks to see which notes survive. The first two work on the
 * same 17 types but in different orders: one follows registration, the other the table below.
 */
#include "audio/OwnPluginTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/UtilityPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongAutomationPlugin.h"
#include "song/playback/SongAudioCapturePlugin.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "song/playback/SongPlaybackPlugin.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>

#include <typeindex>

namespace ownPluginTypesTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// What a created plug-in must report about itself. The class is kept as a type_index because a
// type_info cannot be copied into a table.
struct OwnType
{
    const char* typeName;
    const char* description;
    const char* name;
    std::type_index expectedClass;
};

// Row order matters: each plug-in is inserted at index 0, so the track ends up holding the table
// backwards. With 17 rows, row r lands at 16 - r: the MIDI tap in row 12 sits at 4, the mixer
// channel in row 13 at 3. A row added at the end shifts every index used after the reload by one.
const OwnType builtOwnTypes[] = {
    { "orvel_song_midi_output", "Song MIDI Output", "Song MIDI Output", typeid (song::SongMidiOutputPlugin) },
    { "orvel_song_audio_capture", "Song Audio Capture", "Song Audio Capture", typeid (song::SongAudioCapturePlugin) },
    { "orvel_song_automation", "Song Automation", "Song Automation", typeid (song::SongAutomationPlugin) },
    { "orvel_quarro", "Quarro Drum Synth", "Quarro", typeid (QuarroPlugin) },
    { "orvel_utility", "Utility Plugin", "Utility", typeid (UtilityPlugin) },
    { "orvel_mono_duplicator", "Mono Duplicator Plugin", "Mono Duplicator", typeid (MonoDuplicatorPlugin) },
    { "orvel_lorvas", "Lorvas Formant Voice Synth", "Lorvas", typeid (LorvasPlugin) },
    { "orvel_scribble", "Scribble Plugin", "Scribble", typeid (ScribblePlugin) },
    { "orvel_recording_capture", "Recording Capture Plugin", "Recording Capture", typeid (RecordingCapturePlugin) },
    { "orvel_slicer", "Slicer Plugin", "Slicer", typeid (SlicerPlugin) },
    { "orvel_granular", "Granular Plugin", "Granular", typeid (GranularPlugin) },
    { "orvel_mastering_chain", "Mastering Chain Plugin", "Mastering Chain", typeid (MasteringChainPlugin) },
    { "orvel_midi_tap", "Orvel MIDI Tap", "MIDI Tap", typeid (MidiTapPlugin) },
    { "orvel_mixer_channel", "Mixer Channel Plugin", "Mixer Channel", typeid (MixerChannelPlugin) },
    { "orvel_tidwel", "Tidwel Wavetable Synth", "Tidwel", typeid (TidwelPlugin) },
    { "orvel_spectrum_capture", "Spectrum Capture Plugin", "Spectrum Capture", typeid (SpectrumCapturePlugin) },
    { "orvel_song_performance", "Song Performance", "Song Performance", typeid (song::SongPlaybackPlugin) },
};
} // namespace

TEST (OwnPluginTypes, RegisteredOnceAfterTheEngineTypesInTheHostsOrder)
{
    // The plain test engine is needed here, since OwnPluginTestEngine registers these types in its
    // constructor and the call below would then return 0.
    engine::test::TestEngine t;
    auto& pm = t.engine.getPluginManager();
    const auto before = pm.getBuiltInTypeNames();

    // The return value counts the types newly added, hence 17 now and 0 for the repeated call.
    EXPECT_EQ (registerOwnPluginTypes (pm), 17);
    auto expected = before;
    expected.addArray (juce::StringArray { "orvel_slicer", "orvel_granular", "orvel_spectrum_capture", "orvel_tidwel", "orvel_lorvas", "orvel_quarro", "orvel_mono_duplicator", "orvel_utility", "orvel_midi_tap", "orvel_mixer_channel",
                                           "orvel_mastering_chain", "orvel_recording_capture", "orvel_song_performance", "orvel_song_automation", "orvel_song_audio_capture", "orvel_song_midi_output", "orvel_scribble" });
    EXPECT_EQ (pm.getBuiltInTypeNames(), expected);

    // A second call adds nothing and keeps the first registrations.
    EXPECT_EQ (registerOwnPluginTypes (pm), 0);
    EXPECT_EQ (pm.getBuiltInTypeNames(), expected);
}

TEST (OwnPluginTypes, CreatedByTypeNameAndRestoredFromASavedEditAsTheSameClasses)
{
    OwnPluginTestEngine t;
    // Lives outside the inner block, so the first edit is gone before the text is loaded again and
    // nothing can be shared between the two.
    juce::String savedXml;
    {
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        for (const auto& c : builtOwnTypes)
        {
            SCOPED_TRACE (c.typeName);
            auto p = edit->getPluginCache().createNewPlugin (c.typeName);
            ASSERT_NE (p, nullptr);
            // Compares the exact class; a dynamic_cast would also accept a subclass.
            EXPECT_EQ (std::type_index (typeid (*p)), c.expectedClass);
            EXPECT_EQ (p->getPluginType(), c.typeName);
            EXPECT_EQ (p->getSelectableDescription(), c.description);
            EXPECT_EQ (p->getName(), c.name);
            EXPECT_EQ (p->state["type"].toString(), c.typeName);
            ASSERT_TRUE (track->getPluginList().insertPlugin (p, 0));
        }
        // Settings held outside the state are not saved: a restored tap or capture starts inactive.
        dynamic_cast<MidiTapPlugin&> (*track->getPluginList()[4]).setActive (true);
        // Casting to a reference throws when the type does not match, so a shifted index ends the
        // test here instead of switching on the wrong plug-in.
        dynamic_cast<MixerChannelPlugin&> (*track->getPluginList()[3]).setSlotActive (3, true);
        dynamic_cast<SpectrumCapturePlugin&> (*track->getPluginList()[1]).setActive (true);
        savedXml = engine::test::toXml (*edit);
    }

    auto reloaded = t.editFrom (savedXml);
    auto& list = reloaded->getAudioTracks()[0]->getPluginList();
    auto* song = dynamic_cast<song::SongPlaybackPlugin*> (list[0]);
    ASSERT_NE (song, nullptr);
    // The capacity is a property of the plug-in's state, so unlike the active flags it has to be
    // there after a reload.
    EXPECT_EQ ((int) song->state["midiOutputCapacity"], song::SongPlaybackPlugin::maxMessagesPerBlock);
    auto* spectrum = dynamic_cast<SpectrumCapturePlugin*> (list[1]);
    ASSERT_NE (spectrum, nullptr);
    EXPECT_FALSE (spectrum->isActive());
    EXPECT_NE (dynamic_cast<TidwelPlugin*> (list[2]), nullptr);
    auto* mixer = dynamic_cast<MixerChannelPlugin*> (list[3]);
    auto* tap = dynamic_cast<MidiTapPlugin*> (list[4]);
    ASSERT_NE (mixer, nullptr);
    ASSERT_NE (tap, nullptr);
    EXPECT_FALSE (tap->isActive());
    EXPECT_FALSE (mixer->hasActiveSlots());
    EXPECT_NE (dynamic_cast<MasteringChainPlugin*> (list[5]), nullptr);
    EXPECT_NE (dynamic_cast<GranularPlugin*> (list[6]), nullptr);
    EXPECT_NE (dynamic_cast<SlicerPlugin*> (list[7]), nullptr);
    EXPECT_NE (dynamic_cast<RecordingCapturePlugin*> (list[8]), nullptr);
    EXPECT_NE (dynamic_cast<ScribblePlugin*> (list[9]), nullptr);
    EXPECT_NE (dynamic_cast<LorvasPlugin*> (list[10]), nullptr);
    auto* duplicator = dynamic_cast<MonoDuplicatorPlugin*> (list[11]);
    ASSERT_NE (duplicator, nullptr);
    EXPECT_TRUE (duplicator->isDuplicating());
    EXPECT_NE (dynamic_cast<UtilityPlugin*> (list[12]), nullptr);
    EXPECT_NE (dynamic_cast<QuarroPlugin*> (list[13]), nullptr);
    // The song automation plug-in keeps nothing in the edit: it comes back without a plan, switched off.
    auto* automation = dynamic_cast<song::SongAutomationPlugin*> (list[14]);
    ASSERT_NE (automation, nullptr);
    EXPECT_FALSE (automation->enabled.load());
    EXPECT_TRUE (automation->getPlan()->entries.empty());
    // Saving the reloaded edit must give the same text, so restoring a plug-in may not add, drop
    // or rewrite any property.
    EXPECT_EQ (engine::test::toXml (*reloaded), savedXml);
}

} // namespace ownPluginTypesTest

//==============================================================================
// The built-in instruments rendered while they are being prepared: the block is silent (never the
// track's leftover samples) and its notes, on and off, play with the next block, without any heap
// call or lock on the audio thread.

namespace instrumentPrepareGateTest
{
using namespace orvel;

namespace
{
constexpr int blockSize = 256;

// Lets one loop test several plug-in classes: the two functions reach the gate and the note count,
// which engine::Plugin itself is not used for, through a plain plug-in reference.
struct Instrument
{
    const char* type;
    std::function<PrepareGate&(engine::Plugin&)> gate;
    std::function<int(engine::Plugin&)> playingNotes;
};

// Works for any plug-in class that offers xmlTypeName, getPrepareGate() and getSynthesiser(). The
// gate function spells out its reference return type because a deduced one would be a value, and
// the test has to operate the plug-in's own gate.
template <typename PluginClass>
Instrument instrumentOf()
{
    return { PluginClass::xmlTypeName, [] (engine::Plugin& p) -> PrepareGate& { return dynamic_cast<PluginClass&> (p).getPrepareGate(); },
             [] (engine::Plugin& p) { return dynamic_cast<PluginClass&> (p).getSynthesiser().getNumPlayingNotes(); } };
}

// Runs a plug-in that is in no track: the constructor initialises it and block() calls
// applyToBuffer directly. The test thus decides exactly which blocks fall inside a prepare, which
// a renderer would not allow.
struct DirectInstrument
{
    explicit DirectInstrument (const char* type)
    {
        plugin = edit->getPluginCache().createNewPlugin (type);
        engine::PluginInitialisationInfo info;
        info.sampleRate = 48000.0;
        info.blockSizeSamples = blockSize;
        plugin->initialise (info);
        midi.reserve (64);
    }

    /** Renders a block into a buffer that holds leftover samples of 0.5. */
    void block()
    {
        buffer.clear();
        // Taking the write pointer also drops the buffer's clear mark, so the plug-in cannot
        // mistake it for silence: a magnitude of 0 afterwards means that it wiped the 0.5 itself.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, blockSize);
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        // Starts once the buffer and context are ready, so the counts cover the plug-in's call and
        // not the test's own work.
        const test::ScopedRealtimeCheck check;
        plugin->applyToBuffer (rc);
        heapCalls += check.allocations();
        // Where locks are not counted the total stays 0, and the final expectation on it holds by
        // default.
        if (test::ScopedRealtimeCheck::locksAreCounted())
            locks += check.locks();
        // Each message is offered to one block only. A note that starts in a later block must
        // therefore have been kept by the plug-in.
        midi.clear();
    }

    test::OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    // Declared after the edit and engine, so this reference is released before either of them is
    // destroyed.
    engine::Plugin::Ptr plugin;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    engine::MidiMessageArray midi;
    std::uint64_t heapCalls = 0, locks = 0;
};
} // namespace

TEST (InstrumentPrepareGate, BlocksDuringAPrepareAreSilentAndTheirNotesPlayAfter)
{
    for (const auto& instrument : { instrumentOf<TidwelPlugin>(), instrumentOf<LorvasPlugin>() })
    {
        SCOPED_TRACE (instrument.type);
        DirectInstrument d (instrument.type);
        auto& gate = instrument.gate (*d.plugin);
        d.block(); // warm-up outside the prepare
        // Whatever the very first block allocates or locks is left out; from here on the totals
        // run through all three prepares and are checked once at the end.
        d.heapCalls = d.locks = 0;

        // A note-on arrives while the instrument is prepared: silence, and the note waits.
        gate.beginPrepare();
        d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0.001);
        d.block();
        EXPECT_EQ (d.buffer.getMagnitude (0, blockSize), 0.0f) << "both channels";
        // The MIDI list is empty by now, so this block checks that the waiting note neither sounds
        // early nor gets lost when a prepare spans several blocks.
        d.block();
        EXPECT_EQ (d.buffer.getMagnitude (0, blockSize), 0.0f);
        gate.endPrepare();

        d.block();
        EXPECT_EQ (instrument.playingNotes (*d.plugin), 1);
        float peak = 0.0f;
        // Gives the sound time to build up: 20 blocks of 256 samples are 5120, about 107 ms at 48
        // kHz.
        for (int i = 0; i < 20; ++i)
        {
            d.block();
            peak = std::max (peak, d.buffer.getMagnitude (0, blockSize));
        }
        EXPECT_GT (peak, 0.01f) << "the kept note sounds";

        // The note-off during a prepare is not lost either: the note ends.
        gate.beginPrepare();
        d.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 60), 0.0);
        d.block();
        EXPECT_EQ (d.buffer.getMagnitude (0, blockSize), 0.0f);
        gate.endPrepare();
        d.block();
        // Looks at the number of notes, not the level, so a sound that is still fading out does
        // not matter.
        EXPECT_EQ (instrument.playingNotes (*d.plugin), 0);

        // An all-notes-off during a prepare drops the notes kept before it.
        gate.beginPrepare();
        // The note and the all-notes-off arrive in separate blocks of one prepare, so the second
        // has to reach back to what the first left waiting. Otherwise note 64 would start after
        // the gate closes and the count would be 1.
        d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 110), 0.0);
        d.block();
        d.midi.setAllNotesOff (true);
        d.block();
        gate.endPrepare();
        d.block();
        EXPECT_EQ (instrument.playingNotes (*d.plugin), 0);

        EXPECT_EQ (d.heapCalls, 0u);
        EXPECT_EQ (d.locks, 0u);
    }
}

} // namespace instrumentPrepareGateTest

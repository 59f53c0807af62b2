// The song playback plug-in inside an offline render: events land on the sample the edit's
// tempo map gives their beat, through a tempo ramp and for any block size, and an instrument
// after the plug-in sounds them there.

#include "audio/OwnPluginTestSupport.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/FourOscPlugin.h"
#include "song/playback/SongPlaybackPlugin.h"

#include <gtest/gtest.h>

#include <array>

namespace songPlaybackRenderTest
{

using namespace orvel;
using namespace orvel::engine::test;

namespace
{
constexpr double rate = 44100.0;

/** "orvel_test_midi_log": records every MIDI message of each block with the block's edit start. */
class MidiLogPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_midi_log";
    // Fixed capacity, so recording a block never grows storage; messages past 4096 are dropped
    // without a sign.
    static constexpr int maxEntries = 4096;

    // Both times are in seconds: blockStart is the block's place in the edit and time is the
    // message's offset inside that block, so their sum is the message's edit time.
    struct Entry
    {
        double blockStart = 0.0, time = 0.0;
        int note = -1;
        bool on = false;
    };

    explicit MidiLogPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    juce::String getName() const override { return "MIDI Log"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.bufferForMidiMessages == nullptr)
            return;
        for (int i = 0; i < rc.bufferForMidiMessages->size() && count < maxEntries; ++i)
        {
            const auto* d = rc.bufferForMidiMessages->getData (i);
            // Every message is logged, not just notes, so a stray one shows up as a wrong count. A
            // note-on with velocity 0 counts as off, as MIDI defines it: bytes 0x90, 60, 100 give
            // note 60 with on true, while 0x90, 60, 0 gives on false.
            entries[(size_t) count++] = { rc.editTimeStart, rc.bufferForMidiMessages->getTime (i), d[1],
                                          (d[0] & 0xf0) == 0x90 && d[2] > 0 };
        }
    }

    std::array<Entry, maxEntries> entries {};
    int count = 0;
};

// Four beats lie in the ramp, with 7.75 just before the tempo point at beat 8, and 9.0 lies in the
// constant 60 BPM after it.
const std::array<double, 5> eventBeats { 0.0, 1.0, 2.5, 7.75, 9.0 };

struct RampedEdit
{
    explicit RampedEdit (bool withSynth)
    {
        // The type must be registered before insertAtStart can create it by name below.
        t.engine.getPluginManager().createBuiltInType<MidiLogPlugin>();
        auto& tempo = edit->getTempoSequence();
        tempo.setStartBpm (120.0);
        tempo.setStartCurve (0.0f); // a ramp in beats towards the next point
        // From 120 to 60 BPM over 8 beats the tempo falls 7.5 BPM per beat, so beat b lies at 8 ×
        // ln (120 ÷ (120 - 7.5 b)) seconds. Beat 1 comes out at about 0.5163 s, which is sample
        // 22769.
        EXPECT_GE (tempo.insertTempo (8.0, 60.0, 1.0f), 0);

        track = edit->insertNewAudioTrack();
        if (withSynth)
            insertAtStart<engine::FourOscPlugin> (*edit, *track, "4osc");
        else
            log = insertAtStart<MidiLogPlugin> (*edit, *track, MidiLogPlugin::xmlTypeName);
        // Inserted last so that it ends up ahead of the synth or the log, which then receives its
        // events in the same block.
        song = insertAtStart<song::SongPlaybackPlugin> (*edit, *track, song::SongPlaybackPlugin::xmlTypeName);
        song->active = true;
    }

    void install (const std::vector<double>& beats)
    {
        auto s = std::make_unique<song::PartPlaybackSchedule>();
        s->endBeat = 64.0;
        // The note number carries the event's index, 60 for the first, so a reader of the log can
        // tell which beat a message belongs to.
        for (size_t i = 0; i < beats.size(); ++i)
            s->events.push_back ({ beats[i], juce::MidiMessage::noteOn (1, 60 + (int) i, (juce::uint8) 100) });
        song->installSchedule (std::move (s), -1.0);
    }

    double toTime (double beat) const { return edit->getTempoSequence().toTime (beat); }

    // Declared before the edit, whose initialiser calls it; members are also destroyed in reverse,
    // so the plug-in references and the edit go before the engine.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    engine::AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<MidiLogPlugin> log;
    juce::ReferenceCountedObjectPtr<song::SongPlaybackPlugin> song;
};
} // namespace

TEST (SongPlaybackRender, EventsSitOnTheSampleOfTheirBeatThroughATempoRampAtAnyBlockSize)
{
    // 333 is not a power of two, so its block boundaries fall at uneven places relative to the
    // beats.
    for (const int blockSize : { 64, 256, 333 })
    {
        SCOPED_TRACE (blockSize);
        RampedEdit e (false);
        e.install ({ eventBeats.begin(), eventBeats.end() });
        const double seconds = e.toTime (9.5);
        EXPECT_NEAR (e.toTime (8.0), 8.0 * std::log (2.0), 1.0e-9); // 60 ÷ 7.5 BPM per beat × ln (120 ÷ 60)
        engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (seconds, rate, blockSize));

        // Fatal on a mismatch, because the loop indexes eventBeats by the logged count.
        ASSERT_EQ (e.log->count, (int) eventBeats.size());
        for (int i = 0; i < e.log->count; ++i)
        {
            const auto& entry = e.log->entries[(size_t) i];
            const double beat = eventBeats[(size_t) i];
            SCOPED_TRACE (beat);
            EXPECT_EQ (entry.note, 60 + i);
            EXPECT_TRUE (entry.on);
            // In the block that holds the beat, at its offset from the block start.
            const double eventTime = e.toTime (beat);
            EXPECT_LE (entry.blockStart, eventTime);
            EXPECT_GT (entry.blockStart + blockSize / rate, eventTime);
            EXPECT_EQ (std::llround (entry.time * rate), std::llround ((eventTime - entry.blockStart) * rate));
            // The two parts are rounded separately, so their sum may be one off the rounded whole:
            // 0.4 and 0.4 each round to 0, but 0.8 rounds to 1.
            EXPECT_NEAR (std::llround (entry.blockStart * rate) + std::llround (entry.time * rate), std::llround (eventTime * rate), 1);
        }
    }
}

TEST (SongPlaybackRender, AnInstrumentAfterThePlugInSoundsEachEventWithinOneSample)
{
    for (const int blockSize : { 64, 256, 333 })
        for (const double beat : eventBeats)
        {
            SCOPED_TRACE (juce::String (blockSize) + " frames, beat " + juce::String (beat));
            RampedEdit e (true);
            // One event per fresh edit, since firstNonSilentSample can only locate the first sound
            // of a render.
            e.install ({ beat });
            const auto expected = std::llround (e.toTime (beat) * rate);
            // The extra 0.02 s is 882 frames, room for the note to become audible after its beat.
            const auto out = engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (e.toTime (beat) + 0.02, rate, blockSize));
            EXPECT_NEAR (firstNonSilentSample (out), expected, 1);
        }
}

} // namespace songPlaybackRenderTest

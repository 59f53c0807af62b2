#pragma once

// Drives a song playback plug-in block by block with hand-made render contexts, so that tests
// choose every block's song-beat range, and reads back what the block's MIDI list holds.

#include "audio/OwnPluginTestSupport.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/PluginCache.h"
#include "song/playback/SongPlaybackPlugin.h"

#include <memory>
#include <vector>

namespace orvel::test
{

inline juce::MidiMessage noteOn (int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

inline juce::MidiMessage noteOff (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }

inline juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

/** A message of a block as it left the plug-in. */
struct BlockMessage
{
    juce::MidiMessage message;
    double time = 0.0;
    std::uint32_t sourceID = 0;
};

struct DirectSongPlayer
{
    static constexpr double rate = 48000.0;

    DirectSongPlayer()
    {
        plugin = dynamic_cast<song::SongPlaybackPlugin*> (
            edit->getPluginCache().createNewPlugin (song::SongPlaybackPlugin::xmlTypeName).get());
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = 512;
        plugin->initialise (info);
        plugin->active = true;
        midi.reserve (engine::MidiMessageArray::capacityForOutputRequest (song::SongPlaybackPlugin::maxMessagesPerBlock));
    }

    engine::TempoSequence& tempo() { return edit->getTempoSequence(); }

    /** Runs one block over song beats [startBeat, endBeat) of n samples, with `incoming`
        already in the MIDI list (times in seconds from the block start). */
    void block (double startBeat, double endBeat, int n = 480, bool playing = true,
                const std::vector<std::pair<double, juce::MidiMessage>>& incoming = {}, bool rendering = false)
    {
        midi.clear();
        for (const auto& [time, m] : incoming)
            midi.addMidiMessage (m, time);
        audio.setSize (2, n, false, false, true);
        if (fillAudio != 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (audio.getWritePointer (ch), fillAudio, n);
        else
            audio.clear();

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &midi;
        rc.editTimeStart = tempo().toTime (startBeat);
        rc.editTimeEnd = tempo().toTime (endBeat);
        rc.isPlaying = playing;
        rc.isRendering = rendering;
        blockStartTime = rc.editTimeStart;
        plugin->applyToBuffer (rc);
    }

    std::vector<BlockMessage> messages() const
    {
        std::vector<BlockMessage> out;
        for (int i = 0; i < midi.size(); ++i)
            out.push_back ({ midi.getMessage (i), midi.getTime (i), midi.getSourceID (i) });
        return out;
    }

    /** Seconds from the block start of a song beat. */
    double timeInBlock (double beat) { return tempo().toTime (beat) - blockStartTime; }

    /** Installs a schedule of the given events (sorted or not) ending at endBeat. */
    void install (std::vector<song::SongTimedEvent> events, double endBeat, double switchBeat = -1.0,
                  std::vector<song::SongLiveRange> ranges = {}, bool passThrough = false)
    {
        auto s = std::make_unique<song::PartPlaybackSchedule>();
        s->events = std::move (events);
        s->endBeat = endBeat;
        s->liveRanges = std::move (ranges);
        s->passThrough = passThrough;
        plugin->installSchedule (std::move (s), switchBeat);
    }

    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<song::SongPlaybackPlugin> plugin;
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> audio { 2, 480 };
    float fillAudio = 0.0f;
    double blockStartTime = 0.0;
};

/** Messages of a block that match a predicate. */
template <typename Pred>
std::vector<BlockMessage> whereMessages (const std::vector<BlockMessage>& all, Pred&& pred)
{
    std::vector<BlockMessage> out;
    for (const auto& m : all)
        if (pred (m.message))
            out.push_back (m);
    return out;
}

inline bool isNoteOnFor (const juce::MidiMessage& m, int note) { return m.isNoteOn() && m.getNoteNumber() == note; }
inline bool isNoteOffFor (const juce::MidiMessage& m, int note) { return m.isNoteOff() && m.getNoteNumber() == note; }

} // namespace orvel::test

#pragma once

#include "engine/model/AudioTrack.h"
#include "engine/playback/AuxBusBuffers.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/Plugin.h"
#include "engine/playback/RackProcessor.h"
#include "engine/playback/TrackSources.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace orvel::engine
{

class Edit;

/** An edit compiled for playback: track steps in dependency order (a track before the tracks
    it feeds, the returns of the buses it sends to, the plug-ins it keys and the split tracks
    reading its rack), each with its plug-in chain, its preallocated buffer and MIDI list, and
    its destination (another track, the master mix, a device pair or nowhere); the aux buses
    and the racks in use. Built and destroyed
    on the message thread, immutable in between; one thread at a time renders it, without
    locking or allocating. It holds a reference to every track and plug-in it uses. */
class RenderPlan
{
public:
    struct Settings
    {
        double sampleRate = 44100.0;
        int maxBlockSize = 256;
        bool isRendering = false;
        int numOutputChannels = 2; // device channels; pairs beyond them play nowhere
        int masterPair = 0;        // the pair the master mix goes to
        double startTime = 0.0;    // passed to the plug-ins' initialise
    };

    /** One block as the transport sees it. */
    struct BlockInfo
    {
        double editStart = 0.0, editEnd = 0.0;
        bool isPlaying = false;
        bool allNotesOff = false;
        bool liveMidiAudible = true; // false: queued live MIDI is thrown away
    };

    /** Compiles the edit (message thread). Every plug-in takes a plan use (see Plugin). */
    static std::unique_ptr<RenderPlan> compile (Edit&, const Settings&);
    /** Message thread: gives back the plug-ins' plan uses. */
    ~RenderPlan();

    const Settings& getSettings() const noexcept { return settings; }
    bool isPlayInStop() const noexcept { return playInStop; }
    int getMasterLatencySamples() const noexcept { return masterLatencySamples; }
    int getNumSteps() const noexcept { return (int) steps.size(); }
    /** Connections dropped to break loops at compile time (they carry silence). */
    int getNumDroppedConnections() const noexcept { return numDroppedConnections; }
    bool containsTrack (const AudioTrack*) const noexcept;
    /** Tracks in render order (message thread, for tests and logs). */
    juce::Array<AudioTrack*> getTrackOrder() const;

    /** Renders numSamples (at most maxBlockSize) and adds the result into the device outputs
        at startSample. The rendering thread only. */
    void render (const BlockInfo&, float* const* outputs, int numOutputs, int startSample, int numSamples) noexcept;

private:
    RenderPlan (Edit&, const Settings&);

    /** How a plug-in of a step is wired beyond the shared track buffer. */
    struct PluginRouting
    {
        int sidechainStep = -1; // step whose output keys the plug-in, or none
        int rack = -1;          // index into racks for a rack instance, or none
        bool feedsRack = false; // the instance that feeds and runs its rack
        int rackPins[4] = { -1, -1, -1, -1 };
    };

    struct Step
    {
        enum class Destination { none, track, master, pair };

        AudioTrack::Ptr track;
        std::vector<Plugin::Ptr> plugins;
        std::vector<PluginRouting> routing; // one per plug-in
        TrackSources sources;
        juce::AudioBuffer<float> buffer;
        MidiMessageArray midi;
        Destination destination = Destination::none;
        int destinationIndex = -1; // step index or pair index
    };

    bool isEffectivelyMuted (const Step&) const noexcept;
    void addToOutputs (const juce::AudioBuffer<float>&, int pair, float* const* outputs, int numOutputs,
                       int startSample, int numSamples) const noexcept;

    Edit& edit;
    Settings settings;
    std::vector<Step> steps;
    std::vector<std::unique_ptr<RackProcessor>> racks;
    AuxBusBuffers auxBuses;
    int numDroppedConnections = 0;
    juce::AudioBuffer<float> master;
    juce::LinearSmoothedValue<float> masterGain;
    bool playInStop = false;
    int masterLatencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE (RenderPlan)
};

} // namespace orvel::engine

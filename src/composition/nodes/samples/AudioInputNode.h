#pragma once

#include "composition/nodes/CompositionNode.h"
#include "engine/model/AudioTrack.h"

namespace orvel
{

/** Node type 19 ("Audio Input"): live audio from an input device. The project builds an engine
    audio track bound to the chosen device for it; the node holds that track's settings and
    applies its gain to the track's volume stage. Message thread only. */
class AudioInputNode : public CompositionNode
{
public:
    static constexpr float minGainDb = -60.0f;
    static constexpr float maxGainDb = 6.0f;

    AudioInputNode();

    /** Stores the gain clamped to -60..+6 dB and, when the node has a track with a volume
        stage, sets that stage to it. A value that is not a finite number changes nothing. */
    void setGainDb (float db);
    float getGainDb() const noexcept { return gainDb; }

    /** The track the project's audio wiring built for the node (null until then). A new track
        moves the graph's change counter: what follows the node's sound looks again. */
    void setTrack (engine::AudioTrack* newTrack)
    {
        if (newTrack != track.get())
            bumpChangeCounter();
        track = newTrack;
    }
    engine::AudioTrack* getTrack() const noexcept { return track.get(); }

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}

    PortKind getOutputKind() const override { return PortKind::audio; }
    PortKind getInputKind() const override { return PortKind::audio; }

    juce::ValueTree saveState() const override;
    /** Stores the saved gain as read, without touching the track. */
    void restoreState (const juce::ValueTree& tree) override;

    juce::String inputDevice;   // the engine input device's name; empty = none chosen
    bool monoInput = false;

private:
    // Held by reference count, so a track the edit drops meanwhile is never reached dangling.
    engine::AudioTrack::Ptr track;
    float gainDb = 0.0f;
};

} // namespace orvel

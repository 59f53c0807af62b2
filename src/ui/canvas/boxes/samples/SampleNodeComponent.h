#pragma once

#include "ui/canvas/NodeComponent.h"

namespace orvel
{

class SampleNodeAudio;

/** What the boxes of the sample sources (Waveform, Slicer, Granular) share: the waveform of the
    node's audio drawn from its thumbnail, which may still be reading the file, and in its place a
    line that says what is missing ("No Audio", a file that is gone or cannot be read). The kinds
    draw their overlays on top. Message thread. */
class SampleNodeComponent : public NodeComponent
{
public:
    /** The node's audio may be null (a box made without a node). */
    SampleNodeComponent (CompositionNode* node, SampleNodeAudio* audio);

    /** The texts the body shows: what is missing in place of a waveform, none beside one (a
        kind may add what its overlay lacks). */
    juce::StringArray getBodyLines() const override;

    /** Whether the thumbnail has audio to draw. */
    bool hasWaveform() const;

    bool followsPlayback() const override { return true; }
    /** Also while the audio is still being read: the waveform grows frame by frame. */
    bool isAnimating() const override { return NodeComponent::isAnimating() || reading; }

protected:
    /** The thumbnail step of refreshSummary: follows the read of the audio, repainting every
        frame while it goes on and once when it ends or another file comes. True when this frame
        repainted for it. */
    bool refreshThumbnail();
    /** Draws the waveform into the body, or the lines saying what is missing; true when a
        waveform was drawn and the kind's overlay belongs on it. */
    bool paintWaveform (juce::Graphics& g, juce::Rectangle<float> area);

    SampleNodeAudio* const audio;

private:
    struct Shown
    {
        juce::int64 source = 0, samplesRead = 0;
        double seconds = 0.0;
        juce::int64 file = 0;
        bool operator== (const Shown&) const = default;
    };
    Shown shown;
    bool reading = false;   // the last refresh found the thumbnail changed
};

} // namespace orvel

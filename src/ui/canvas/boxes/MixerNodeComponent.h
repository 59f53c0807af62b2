#pragma once

#include "engine/playback/LevelMeasurer.h"
#include "ui/canvas/NodeComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel
{

class MixerNode;
class OrvelProject;

/** The box of a Mixer node: one input per channel down the left edge, the two bus returns and
    sends on the bottom edge, and a row of live level meters, one per cabled channel input.

    Each channel's meter reads the level meter of the track that feeds the channel through an
    engine level client. The client holds its measurer weakly, so a track that leaves the edit
    before or after the box leaves nothing dangling; the box never keeps a measurer pointer. */
class MixerNodeComponent final : public NodeComponent
{
public:
    /** One meter per mixer channel. */
    struct ChannelMeter
    {
        float level = 0.0f; // smoothed height 0..1
        float peak = 0.0f;  // falling peak-hold height 0..1
        engine::LevelMeasurer::Client client;
        bool attached = false; // the last lookup found a measurer (so a gone one is noticed)
    };

    MixerNodeComponent (CompositionNode* node, OrvelProject* project);
    ~MixerNodeComponent() override;

    /** Sizes the box for the node's channel count (120 x max (100, 16 c + 64)) and rebuilds the
        meters. The owner calls it whenever the channel count may have changed. */
    void updateSizeForChannels();
    /** Detaches the meters and makes one fresh meter per channel. */
    void rebuildMeters();
    /** Leaves every measurer a meter reads. */
    void detachMeters();

    int getNumInputs() const override;
    int getNumOutputs() const override { return 2; }
    juce::Point<float> getInputPortPosition (int port) const override;
    juce::Point<float> getOutputPortPosition (int port) const override;
    juce::Colour getInputPortColour (int port) const override;
    juce::Colour getOutputPortColour (int port) const override;
    juce::Colour getAccentColour() const override;
    void refreshSummary() override;
    bool followsPlayback() const override { return true; }
    /** Its meters read levels measured on the audio device's thread: looked at while the canvas
        rests only while an audio device runs, since without one nothing reaches them. */
    bool changesFromOutside() const override;
    bool isAnimating() const override { return NodeComponent::isAnimating() || meterAnimating; }
    void paintBody (juce::Graphics&, juce::Rectangle<float> area) override;
    /** The bus labels ("1↑", "1↓", "2↑", "2↓") when any channel input is cabled, else nothing. */
    juce::StringArray getBodyLines() const override;

    int getNumMeters() const noexcept { return (int) meters.size(); }
    const ChannelMeter* getMeter (int channel) const;
    /** The channel (from 0) each drawn meter shows, left to right. */
    std::vector<int> getShownMeterChannels() const;
    /** Whether the last refresh found any meter still above 0.01 (and so repainted). */
    bool isMeterAnimating() const noexcept { return meterAnimating; }
    /** The fill colour of a meter at a level: low below 0.7, mid below 0.9, else high. */
    static juce::Colour meterColourFor (float level);

private:
    int getChannelCount() const;
    engine::LevelMeasurer* findMeasurerForChannel (int channel) const;
    /** Points each meter at the measurer of the track feeding its channel, when that may have
        changed since the last look. */
    void refreshMeterSources();

    MixerNode* const typed;
    OrvelProject* const project;
    std::vector<std::unique_ptr<ChannelMeter>> meters;
    bool meterAnimating = false;
    bool sourcesKnown = false;             // the meters' sources were looked up since they were built
    std::int32_t sourcesGeneration = 0;    // the routing generation they were looked up at
    juce::Rectangle<int> paintedMeterRow;   // where the last paint drew the meters, in box pixels
};

} // namespace orvel

#pragma once

#include "engine/playback/LevelMeasurer.h"
#include "ui/performance/PerformanceView.h"

namespace orvel
{

class CompositionNode;
class OrvelProject;

namespace engine
{
class AudioTrack;
} // namespace engine

/** One column of the performance view's mixer: a track's name, a volume fader in dB, two meters
    with peak ticks fed by a level client of the track's last level-meter plug-in, and the fader's
    dB readout. The fader is the node's own gain, which the project saves and undoes: a Plugin
    node's gain drives its track's volume-and-pan plug-in, a sample source's gain its player or
    lanes. The strip keeps the id of the node whose track it controls and finds node and track
    again on every use, so a track removed under an open view is never touched. Message thread
    only. */
class PerformanceView::MixerStrip
{
public:
    static constexpr float meterFloorDb = -60.0f;
    static constexpr float minimumVolumeDb = -60.0f, maximumVolumeDb = 6.0f;
    static constexpr float smoothing = 0.3f;
    static constexpr float peakFall = 0.95f;
    static constexpr float snapToZero = 0.005f;

    MixerStrip (const juce::String& stripName, const juce::Uuid& trackNodeId);

    /** The track of a Mixer input's node by the strip rule: a Plugin node's own track, a
        Waveform's (merged), Slicer's or Granular's own track; null for anything else. */
    static engine::AudioTrack* trackForNode (const OrvelProject& project, const CompositionNode* node);
    engine::AudioTrack* findTrack (const OrvelProject& project) const;

    /** The volume the fader shows for a node: a Plugin node's volume stage (its gain, or what the
        Song's automation makes of it), a sample source's gain in dB; NaN when it has none. */
    static float volumeDbOf (const CompositionNode& node, engine::AudioTrack* track);
    /** The fader's move: a Plugin node's gain, a sample source's gain (linear, 0..2), clamped. */
    static void setVolumeDb (OrvelProject& project, CompositionNode& node, float dB);

    /** A level in dB mapped to 0..1: -60 dB or less is 0, 0 dB or more is 1, linear between. */
    static float meterLevelFromDb (float dB) noexcept;
    /** One frame of one meter channel: smooth toward the new reading, hold or let the peak
        fall, and snap values below 0.005 to 0. */
    static void stepMeter (float& level, float& peak, float reading) noexcept;
    /** Draws one meter (background, level bar from the bottom, peak tick). */
    static void paintMeter (juce::Graphics&, juce::Rectangle<int> meter, float level, float peak);

    /** Registers the level client with the track's last level-meter plug-in, when there is one. */
    void attachLevelClient (engine::AudioTrack& track);
    void detachLevelClient();
    bool hasLevelMeasurer() { return levelClient.getMeasurer() != nullptr; }

    /** The frame's work (see the view) with the volume the node has now (NaN: none): true when
        the column needs a repaint. */
    bool updateFromTrack (engine::AudioTrack* track, float volumeDb);

    /** Paints the strip's column at x0 of content height H. */
    void paint (juce::Graphics&, int x0, int contentHeight) const;

    const juce::String name;
    const juce::Uuid nodeId;
    engine::LevelMeasurer::Client levelClient;
    PaintTimed<juce::Slider> fader;
    float levelLeft = 0.0f, levelRight = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;
    float lastLevelLeft = -1.0f, lastLevelRight = -1.0f, lastPeakLeft = -1.0f, lastPeakRight = -1.0f;
    double lastFaderValue = -1000.0;

private:
    JUCE_DECLARE_NON_COPYABLE (MixerStrip)
};

} // namespace orvel

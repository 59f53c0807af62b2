/*
 * Turns a node's gain and its track's audio levels into one mixer column, and turns fader moves
 * back into gain. The view attaches the level client, then calls updateFromTrack on each frame;
 * that call reads both channels, steps the smoothed levels and peaks, lets the fader follow the
 * node's volume, and reports whether anything moved enough to paint. The paint method only reads
 * that stored state. The conversions between gain, dB and meter level are static and keep nothing
 * between calls.
 */
#include "ui/performance/PerformanceMixerStrip.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <limits>

namespace orvel
{

PerformanceView::MixerStrip::MixerStrip (const juce::String& stripName, const juce::Uuid& trackNodeId)
    : name (stripName), nodeId (trackNodeId)
{
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (minimumVolumeDb, maximumVolumeDb, 0.1);
    // The middle of the fader's travel is -12 dB, so the 18 dB above it get as much room as the 48
    // dB below.
    fader.setSkewFactorFromMidPoint (-12.0);
    fader.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    // The fader sits inside the mixer's viewport, which must not take a drag on it as a scroll.
    fader.setViewportIgnoreDragFlag (true);
    fader.setTitle (name + " volume");
    fader.setValue (0.0, juce::dontSendNotification);
}

engine::AudioTrack* PerformanceView::MixerStrip::trackForNode (const OrvelProject& project, const CompositionNode* node)
{
    if (node == nullptr)
        return nullptr;
    const int type = node->getNodeType();
    if (type == toInt (NodeType::plugin))
        if (auto* plugin = dynamic_cast<const PluginNode*> (node))
            return plugin->getTrack();
    if (type == toInt (NodeType::waveform) || type == toInt (NodeType::slicer) || type == toInt (NodeType::granular))
        return project.findTrackForNode (node);
    return nullptr;
}

engine::AudioTrack* PerformanceView::MixerStrip::findTrack (const OrvelProject& project) const
{
    return trackForNode (project, project.findNode (nodeId));
}

float PerformanceView::MixerStrip::volumeDbOf (const CompositionNode& node, engine::AudioTrack* track)
{
    if (dynamic_cast<const PluginNode*> (&node) != nullptr)
    {
        auto* volume = track != nullptr ? track->getPluginList().getVolumePlugin() : nullptr;
        // NaN means there is no volume to show; callers test for it with isfinite and then leave
        // the fader where it is.
        return volume != nullptr ? volume->getVolumeDb() : std::numeric_limits<float>::quiet_NaN();
    }
    if (OrvelProject::isSampleSource (node))
        if (const auto* gain = node.findParameter ("gain"))
        {
            const float value = gain->getValue();
            // A gain of 0.5 reads as about -6 dB. Zero and negative gains have no usable logarithm
            // and take the floor. A gain of 2 gives 6.02 dB, which the fader's own range cuts to
            // 6.
            return value > 0.0f ? juce::jmax (minimumVolumeDb, 20.0f * std::log10 (value)) : minimumVolumeDb;
        }
    return std::numeric_limits<float>::quiet_NaN();
}

void PerformanceView::MixerStrip::setVolumeDb (OrvelProject& project, CompositionNode& node, float dB)
{
    // This test comes before the clamp because jlimit would let NaN through: both of its
    // comparisons are false for it.
    if (! std::isfinite (dB))
        return;
    dB = juce::jlimit (minimumVolumeDb, maximumVolumeDb, dB);
    if (auto* plugin = dynamic_cast<PluginNode*> (&node))
    {
        plugin->setGainDb (dB);
        return;
    }
    if (! OrvelProject::isSampleSource (node) || node.findParameter ("gain") == nullptr)
        return;
    // With dB already clamped, the gain written runs from 0.001 at -60 dB to about 1.995 at +6 dB.
    node.setParameterValue ("gain", juce::jlimit (0.0f, 2.0f, std::pow (10.0f, dB / 20.0f)));
    // A Waveform's lanes take the gain at once, not at the next modulation pass.
    project.updateWaveformClips (&node);
}

float PerformanceView::MixerStrip::meterLevelFromDb (float dB) noexcept
{
    if (! (dB > meterFloorDb))   // also NaN
        return 0.0f;
    if (dB >= 0.0f)
        return 1.0f;
    // -30 dB gives 30 / 60 = 0.5, and -12 dB gives 48 / 60 = 0.8.
    return (dB - meterFloorDb) / -meterFloorDb;
}

void PerformanceView::MixerStrip::stepMeter (float& level, float& peak, float reading) noexcept
{
    // Each call covers 30% of the remaining distance: from 0 toward a steady 1 the level goes 0.3,
    // 0.51, 0.657. The step is per call, so the frame rate sets how fast the meter responds.
    level += (reading - level) * smoothing;
    peak = reading > peak ? reading : peak * peakFall;
    // Both values decay by a factor and would otherwise linger just above zero; the snap ends the
    // tail.
    if (level < snapToZero)
        level = 0.0f;
    if (peak < snapToZero)
        peak = 0.0f;
}

void PerformanceView::MixerStrip::paintMeter (juce::Graphics& g, juce::Rectangle<int> meter, float level, float peak)
{
    g.setColour (ThemePalette::getMeterBackgroundColour());
    g.fillRect (meter);
    const float l = juce::jlimit (0.0f, 1.0f, std::isfinite (level) ? level : 0.0f);
    const int barHeight = juce::roundToInt (l * (float) meter.getHeight());
    if (barHeight > 0)
    {
        // The whole bar takes one colour. On the scale of meterLevelFromDb the limits 0.7 and 0.9
        // are -18 dB and -6 dB.
        g.setColour (l < 0.7f ? ThemePalette::getMeterLowColour()
                              : l < 0.9f ? ThemePalette::getMeterMidColour() : ThemePalette::getMeterHighColour());
        g.fillRect (meter.withTrimmedTop (meter.getHeight() - barHeight));
    }
    if (peak > 0.01f && meter.getHeight() > 0)
    {
        // Scaling by height - 1 keeps the one-pixel tick inside the meter: a peak of 1 lands on
        // the top row, one near 0 on the bottom row.
        const int y = meter.getY() + juce::roundToInt ((float) (meter.getHeight() - 1) * (1.0f - juce::jmin (peak, 1.0f)));
        g.setColour (peak > 0.95f ? ThemePalette::getMeterHighColour() : ThemePalette::getMeterPeakColour());
        g.fillRect (meter.getX(), y, meter.getWidth(), 1);
    }
}

void PerformanceView::MixerStrip::attachLevelClient (engine::AudioTrack& track)
{
    if (auto* meterPlugin = track.getPluginList().getLevelMeterPlugin())
        meterPlugin->measurer.addClient (levelClient);
}

void PerformanceView::MixerStrip::detachLevelClient()
{
    // The client knows its own measurer, so detaching needs no track lookup and does nothing for a
    // client that is not attached.
    if (auto* measurer = levelClient.getMeasurer())
        measurer->removeClient (levelClient);
}

bool PerformanceView::MixerStrip::updateFromTrack (engine::AudioTrack* track, float volumeDb)
{
    if (track == nullptr || levelClient.getMeasurer() == nullptr)
        return false;
    // Reading also clears the client's stored level, so this belongs once in a frame; a second
    // call would miss what the first one took.
    const float left = meterLevelFromDb (levelClient.getAndClearAudioLevel (0).dB);
    const float right = meterLevelFromDb (levelClient.getAndClearAudioLevel (1).dB);
    stepMeter (levelLeft, peakLeft, left);
    stepMeter (levelRight, peakRight, right);

    // A fader the user holds keeps their value.
    if (std::isfinite (volumeDb) && std::abs (volumeDb - fader.getValue()) > 0.05 && ! fader.isMouseButtonDown())
        fader.setValue (volumeDb, juce::dontSendNotification);

    // The comparison is with the values of the last reported move, not of the previous frame, so
    // slow drift adds up until it passes the limit. The starting values of -1 and -1000 make the
    // first update count as a move.
    const bool moved = std::abs (levelLeft - lastLevelLeft) > 0.002f || std::abs (levelRight - lastLevelRight) > 0.002f
                    || std::abs (peakLeft - lastPeakLeft) > 0.002f || std::abs (peakRight - lastPeakRight) > 0.002f
                    || std::abs (fader.getValue() - lastFaderValue) > 0.05;
    if (! moved)
        return false;
    lastLevelLeft = levelLeft;
    lastLevelRight = levelRight;
    lastPeakLeft = peakLeft;
    lastPeakRight = peakRight;
    lastFaderValue = fader.getValue();
    return true;
}

void PerformanceView::MixerStrip::paint (juce::Graphics& g, int x0, int contentHeight) const
{
    const int H = contentHeight;
    const int h = juce::jmax (0, H - 2);
    g.setColour (ThemePalette::getSurfaceColour());
    g.fillRoundedRectangle (juce::Rectangle<int> (x0 + 1, 1, 102, h).toFloat(), 4.0f);

    const int nameHeight = juce::jmin (h, 28);
    g.setColour (ThemePalette::getTextColour());
    g.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
    g.drawText (name, x0 + 9, 1, 86, nameHeight, juce::Justification::centredLeft, true);

    const int m = juce::jmax (0, juce::jmin (22, h - nameHeight));
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    g.drawText (juce::String (fader.getValue(), 1) + " dB", x0 + 1, H - 1 - m, 102, m, juce::Justification::centred, false);

    const int top = 5 + nameHeight;
    // A content height of 136 gives h = 134, a name of 28 and a readout of 22, which leaves 134 -
    // 28 - 22 - 8 = 76 for the meters. When height runs short the name is served first, then the
    // readout, and the meters shrink to nothing.
    const int meterHeight = juce::jmax (0, h - nameHeight - m - 8);
    paintMeter (g, { x0 + 14, top, 10, meterHeight }, levelLeft, peakLeft);
    paintMeter (g, { x0 + 26, top, 10, meterHeight }, levelRight, peakRight);
}

} // namespace orvel

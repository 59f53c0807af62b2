/*
 * Shows a mixer's channel levels and bus ports, with one meter object per channel and one drawn
 * bar per cable into a channel. Each refresh matches the meters to the channel count, reattaches
 * their clients if the routing moved, then reads and smooths the levels and asks for a repaint
 * while any is still above a small threshold. Painting only reads the smoothed values and records
 * where the row was drawn, so later refreshes can repaint just that area. With c channels, inputs
 * 0 to c - 1 are the channels and c and c + 1 the bus returns.
 */
#include "ui/canvas/boxes/MixerNodeComponent.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "engine/DecibelGain.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

MixerNodeComponent::MixerNodeComponent (CompositionNode* nodeToShow, OrvelProject* projectToUse)
    : NodeComponent (nodeToShow), typed (dynamic_cast<MixerNode*> (nodeToShow)), project (projectToUse)
{
    updateSizeForChannels();
}

MixerNodeComponent::~MixerNodeComponent()
{
    detachMeters();
    meters.clear();
}

int MixerNodeComponent::getChannelCount() const
{
    return typed != nullptr ? (int) typed->channelCount : 8;
}

void MixerNodeComponent::updateSizeForChannels()
{
    // The fallback height of 192 is what the formula gives for the eight channels assumed when the
    // node is of another class: 16 * 8 + 64.
    setSize (120, typed != nullptr ? std::max (100, 16 * getChannelCount() + 64) : 192);
    rebuildMeters();
    repaint();
}

void MixerNodeComponent::rebuildMeters()
{
    // The clients live inside the meters, so they must leave their measurers before the meters are
    // destroyed; the destructor keeps the same order.
    detachMeters();
    meters.clear();
    for (int i = 0; i < getChannelCount(); ++i)
        meters.push_back (std::make_unique<ChannelMeter>());
    // The new clients have no measurer yet; clearing this makes the next refresh look up the
    // sources even if the routing generation is unchanged.
    sourcesKnown = false;
}

void MixerNodeComponent::detachMeters()
{
    // The client's measurer is a weak reference: a measurer whose track has gone reads as none.
    for (auto& meter : meters)
        if (auto* measurer = meter->client.getMeasurer())
            measurer->removeClient (meter->client);
}

const MixerNodeComponent::ChannelMeter* MixerNodeComponent::getMeter (int channel) const
{
    return juce::isPositiveAndBelow (channel, (int) meters.size()) ? meters[(size_t) channel].get() : nullptr;
}

//==============================================================================
int MixerNodeComponent::getNumInputs() const
{
    return typed != nullptr ? getChannelCount() + 2 : 10;
}

juce::Point<float> MixerNodeComponent::getInputPortPosition (int port) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const int c = getChannelCount();
    if (port < c)
    {
        if (typed != nullptr && c <= 1)
            return { 6.0f, 28.0f + (h - 52.0f) * 0.5f };
        // Spaces the ports evenly between y = 28 and 24 px above the bottom, using neither end: 8
        // channels in a 192 px box sit 140 / 9, about 15.6 px, apart, the first near y = 43.6.
        return { 6.0f, 28.0f + (h - 52.0f) * (float) (port + 1) / (float) (c + 1) };
    }
    return { port == c ? 0.35f * w : 0.8f * w, h - 6.0f };
}

juce::Point<float> MixerNodeComponent::getOutputPortPosition (int port) const
{
    return { (port == 0 ? 0.15f : 0.6f) * (float) getWidth(), (float) getHeight() - 6.0f };
}

juce::Colour MixerNodeComponent::getInputPortColour (int port) const
{
    return port < getChannelCount() ? ThemePalette::getAudioPortColour() : ThemePalette::getBusColour();
}

juce::Colour MixerNodeComponent::getOutputPortColour (int) const
{
    return ThemePalette::getBusColour();
}

juce::Colour MixerNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (5);
}

//==============================================================================
engine::LevelMeasurer* MixerNodeComponent::findMeasurerForChannel (int channel) const
{
    // Follows the cable backwards: channel, source node, the track behind that output port, then
    // the track's meter plugin. A missing link gives null, which leaves the meter unattached. The
    // caller must have checked the node and the project, as neither is tested here.
    const auto& inputs = typed->getInputs();
    const auto cable = std::find_if (inputs.begin(), inputs.end(), [channel] (const NodeConnection& c) { return c.targetPort == channel; });
    if (cable == inputs.end())
        return nullptr;
    auto* source = project->findNode (cable->sourceId);
    if (source == nullptr)
        return nullptr;
    auto* track = project->getTrackForOutputPort (source, cable->sourcePort);
    if (track == nullptr)
        return nullptr;
    const auto& list = track->getPluginList();
    for (int i = list.size(); --i >= 0;) // the track's meter is the last level meter of its list
        if (auto* meterPlugin = dynamic_cast<engine::LevelMeterPlugin*> (list[i]))
            return &meterPlugin->measurer;
    return nullptr;
}

bool MixerNodeComponent::changesFromOutside() const
{
    return project == nullptr || project->getEngine().getDeviceManager().getAudioDeviceManager().getCurrentAudioDevice() != nullptr;
}

void MixerNodeComponent::refreshMeterSources()
{
    // The sources are looked up again only when the graph has changed (a cable, a node, a track
    // given to a node: each moves the routing generation), when the meters were rebuilt, or when
    // a source's track has left the edit; every other frame reads the meters as they are.
    const auto generation = project->getRoutingGeneration().load (std::memory_order_relaxed);
    // A meter that found no source has attached false, so it does not force a lookup every frame;
    // only one that had a measurer and lost it counts as stale.
    bool stale = ! sourcesKnown || generation != sourcesGeneration;
    for (const auto& meter : meters)
        stale = stale || (meter->attached && meter->client.getMeasurer() == nullptr);
    if (! stale)
        return;

    sourcesKnown = true;
    // Stores the value read before the lookup, so a routing change arriving during it still shows
    // as a difference on the next refresh.
    sourcesGeneration = generation;
    for (int i = 0; i < (int) meters.size(); ++i)
    {
        auto& meter = *meters[(size_t) i];
        auto* wanted = findMeasurerForChannel (i);
        auto* current = meter.client.getMeasurer();
        meter.attached = wanted != nullptr;
        if (wanted == current)
            continue;
        if (current != nullptr)
            current->removeClient (meter.client);
        if (wanted != nullptr)
            wanted->addClient (meter.client);
    }
}

void MixerNodeComponent::refreshSummary()
{
    if (typed == nullptr || project == nullptr)
        return;

    // The owner does not always hear of channel count changes; follow them here.
    if ((int) meters.size() != getChannelCount())
        updateSizeForChannels();

    refreshMeterSources();

    // Scales the smoothing to the frame time so that meters move alike at different frame rates: a
    // duration of 1/60 gives k = 1, closing 30% of the gap and keeping 93% of the peak; 1/30 gives
    // k = 2, closing 51% and keeping about 86%.
    const float k = 60.0f * lastFrameDuration;
    const float approach = 1.0f - std::pow (0.7f, k);
    const float fall = std::pow (0.93f, k);
    bool anyAbove = false;
    for (auto& meter : meters)
    {
        float target = 0.0f;
        if (meter->client.getMeasurer() != nullptr)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // Reading also clears the client's level, so this is its only reader here; the
                // louder of the two audio channels sets the target.
                const float dB = meter->client.getAndClearAudioLevel (ch).dB;
                const float gain = gainFromDb (dB);
                target = std::max (target, LevelMeter::gainToProportion (gain));
            }
        }
        // Without a measurer the target stays 0, so level and peak sink to rest instead of
        // freezing.
        meter->level += (target - meter->level) * approach;
        meter->peak = meter->peak < meter->level ? meter->level : meter->peak * fall;
        anyAbove = anyAbove || meter->level > 0.01f || meter->peak > 0.01f;
    }
    meterAnimating = anyAbove;
    // Only the meters move: their row is repainted, not the box (the whole box until the row
    // has been painted once and its place is known).
    if (anyAbove)
    {
        if (paintedMeterRow.isEmpty())
            repaint();
        else
            repaint (paintedMeterRow);
    }
}

//==============================================================================
std::vector<int> MixerNodeComponent::getShownMeterChannels() const
{
    std::vector<int> channels;
    if (typed == nullptr)
        return channels;
    const int c = getChannelCount();
    for (const auto& cable : typed->getInputs())
        if (cable.targetPort < c)
            channels.push_back (cable.targetPort);
    std::sort (channels.begin(), channels.end());
    return channels;
}

juce::Colour MixerNodeComponent::meterColourFor (float level)
{
    if (level < 0.7f)
        return ThemePalette::getMeterLowColour();
    return level < 0.9f ? ThemePalette::getMeterMidColour() : ThemePalette::getMeterHighColour();
}

juce::StringArray MixerNodeComponent::getBodyLines() const
{
    if (getShownMeterChannels().empty())
        return {};
    return { juce::String::fromUTF8 ("1\xe2\x86\x91"), juce::String::fromUTF8 ("1\xe2\x86\x93"),
             juce::String::fromUTF8 ("2\xe2\x86\x91"), juce::String::fromUTF8 ("2\xe2\x86\x93") };
}

void MixerNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const auto channels = getShownMeterChannels();
    // Cleared first, so a paint without cables leaves no old row behind for the refresh to
    // repaint.
    paintedMeterRow = {};
    if (channels.empty())
        return;

    const float top = area.getY() + std::min (area.getHeight(), 2.0f);
    const float rest = area.getHeight() - std::min (area.getHeight(), 2.0f);
    // Bars are 6 px wide with 3 px gaps: four need 9 * 4 - 3 = 33 px, centred in the area. Their
    // height stops at 60 and leaves 28 px below for the bus labels.
    const float rowWidth = 9.0f * (float) channels.size() - 3.0f;
    const float x0 = area.getX() + (area.getWidth() - rowWidth) * 0.5f;
    const float h = std::min (60.0f, rest - 28.0f);
    // Grown by 1 px and rounded outwards so that a partial repaint covers the soft edges of bars
    // at fractional positions.
    paintedMeterRow = juce::Rectangle<float> (x0, top, rowWidth, h).expanded (1.0f).getSmallestIntegerContainer();

    for (size_t k = 0; k < channels.size(); ++k)
    {
        const float x = x0 + 9.0f * (float) k;
        // A cable can name a channel whose meter is not built until the new channel count is
        // followed; its bar is drawn empty.
        const auto* meter = getMeter (channels[k]);
        const float level = meter != nullptr ? meter->level : 0.0f;
        const float peak = meter != nullptr ? meter->peak : 0.0f;

        g.setColour (ThemePalette::getMeterBackgroundColour());
        g.fillRoundedRectangle (x, top, 6.0f, h, 1.5f);

        const float f = juce::jlimit (0.0f, 1.0f, level) * h;
        if (f > 0.5f)
        {
            g.setColour (meterColourFor (level));
            g.fillRoundedRectangle (x, top + h - f, 6.0f, f, 1.5f);
        }
        if (peak > 0.02f)
        {
            g.setColour (peak > 0.9f ? ThemePalette::getMeterHighColour() : ThemePalette::getMeterPeakColour());
            g.fillRect (x, top + h - std::min (peak, 1.0f) * h, 6.0f, 1.5f);
        }
    }

    const auto labels = getBodyLines();
    const int c = getChannelCount();
    // Must keep the order of the labels: send 1, return 1, send 2, return 2. In a 120 px wide box
    // these are x = 18, 42, 72 and 96.
    const float xs[] = { getOutputPortPosition (0).x, getInputPortPosition (c).x, getOutputPortPosition (1).x,
                         getInputPortPosition (c + 1).x };
    g.setColour (ThemePalette::getBusColour().withAlpha (0.8f));
    g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
    for (int i = 0; i < 4; ++i)
        g.drawText (labels[i], juce::Rectangle<float> (xs[i] - 12.0f, area.getBottom() - 22.0f, 24.0f, 12.0f),
                    juce::Justification::centred, false);
}

} // namespace orvel

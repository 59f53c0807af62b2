/*
 * Shows the framework's audio device selector and lays it out again when one of its direct
 * children changes size. Component listeners on the selector and its children drive this, and the
 * list of watched children is rebuilt whenever the selector's children change.
 */
#include "ui/dialogs/AudioSettingsContent.h"

#include <algorithm>

namespace orvel
{

AudioSettingsContent::AudioSettingsContent (juce::AudioDeviceManager& deviceManager, juce::Colour surfaceColour)
    : selector (deviceManager, 0, 512, 1, 512, false, false, true, true), surface (surfaceColour)
{
    addAndMakeVisible (selector);
    setSize (contentWidth, contentHeight);
    selector.addComponentListener (this);
    watchSelectorParts();
}

AudioSettingsContent::~AudioSettingsContent()
{
    stopWatchingSelectorParts();
    selector.removeComponentListener (this);
}

void AudioSettingsContent::stopWatchingSelectorParts()
{
    // The selector may have deleted a part meanwhile; its safe pointer is then null and is
    // skipped.
    for (auto& part : watchedParts)
        if (part != nullptr)
            part->removeComponentListener (this);
    watchedParts.clear();
}

void AudioSettingsContent::watchSelectorParts()
{
    stopWatchingSelectorParts();
    for (auto* part : selector.getChildren())
    {
        part->addComponentListener (this);
        watchedParts.add (part);
    }
}

void AudioSettingsContent::componentChildrenChanged (juce::Component& component)
{
    if (&component == &selector)
        watchSelectorParts();
}

void AudioSettingsContent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized || &component == &selector || relayingOut)
        return;

    // Laying out resizes the parts, which calls back into this method; the flag ends that
    // recursion and is restored on leaving.
    const juce::ScopedValueSetter<bool> guard (relayingOut, true);
    selector.resized();
}

void AudioSettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (surface);
}

void AudioSettingsContent::resized()
{
    // The size is held at 0 or more: a width of 20 would otherwise give 20 - 24 = -4.
    selector.setBounds (margin, margin, std::max (0, getWidth() - 2 * margin), std::max (0, getHeight() - 2 * margin));
}

} // namespace orvel

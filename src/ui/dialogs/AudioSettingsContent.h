#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace orvel
{

/** The content of the "Audio Settings" dialog: the framework's device selector for a device
    manager (up to 512 inputs, 1 to 512 outputs, channels as stereo pairs, no MIDI options,
    advanced options behind a button) inside a 12-pixel margin on a surface-coloured ground.
    Its size is 440 x 620.

    The selector sizes itself to its controls, but it does not follow its settings panel when
    that grows (showing the advanced settings): the content watches the selector's parts and
    lays the selector out again, so that the controls below stay visible and clickable. */
class AudioSettingsContent : public juce::Component,
                             private juce::ComponentListener
{
public:
    static constexpr int contentWidth = 440;
    static constexpr int contentHeight = 620;
    static constexpr int margin = 12;

    AudioSettingsContent (juce::AudioDeviceManager&, juce::Colour surfaceColour);
    ~AudioSettingsContent() override;

    juce::AudioDeviceSelectorComponent& getSelector() noexcept { return selector; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void componentChildrenChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void watchSelectorParts();
    void stopWatchingSelectorParts();

    juce::AudioDeviceSelectorComponent selector;
    juce::Colour surface;
    juce::Array<juce::Component::SafePointer<juce::Component>> watchedParts;
    bool relayingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsContent)
};

} // namespace orvel

#pragma once

#include "song/automation/SongParameterRegistry.h"
#include "song/model/ParameterAddress.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Connects a live control's slider to song automation: tags the slider with its song parameter
    id, reports the user's drags on it (begin, every value change, end) to the song parameter
    registry so that automation can be written live, and offers "Show Automation" on a popup
    click. Registry and address are asked for every time they are needed, so a binding follows a
    new project or a renamed channel. Owner and slider are watched weakly: once either is gone the
    binding does nothing. The owner deletes its bindings before the sliders they watch.
    Message thread only. */
class SongSliderAutomationBinding : public juce::Slider::Listener,
                                    public juce::MouseListener
{
public:
    using RegistrySource = std::function<song::SongParameterRegistry*()>;
    using AddressSource = std::function<song::ParameterAddress()>;

    static constexpr int showAutomationItem = 1;
    static constexpr const char* parameterProperty = "orvelSongParameter";

    SongSliderAutomationBinding (juce::Component& owner, juce::Slider& slider, RegistrySource registrySource,
                                 AddressSource addressSource, std::function<void()> customMenuAction = {});
    ~SongSliderAutomationBinding() override;

    void sliderDragStarted (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The custom action when set, else a menu with "Show Automation" (enabled only for an
        automatable parameter the registry knows), shown asynchronously. */
    void showMenu();
    /** The binding's own menu as showMenu offers it; empty without owner, slider or registry. */
    juce::PopupMenu buildMenu() const;

    /** Carries out a menu result; reached through a weak owner, so a late result is harmless. */
    static void handleMenuResult (int result, juce::Component::SafePointer<juce::Component> owner,
                                  const RegistrySource& registrySource, const song::ParameterAddress& address);

    /** Tags the slider again with the current parameter id; owners call it when the address changed. */
    void updateSliderTag();

    /** False once the owner or the slider is gone. */
    bool isLive() const noexcept { return owner != nullptr && slider != nullptr; }
    juce::Slider* getSlider() const noexcept { return slider.getComponent(); }
    bool isGestureActive() const noexcept { return gestureActive; }

private:
    void report (song::ParameterGesturePhase phase);

    juce::Component::SafePointer<juce::Component> owner;
    juce::Component::SafePointer<juce::Slider> slider;
    RegistrySource registrySource;
    AddressSource addressSource;
    std::function<void()> customMenuAction;
    bool gestureActive = false;

    JUCE_DECLARE_NON_COPYABLE (SongSliderAutomationBinding)
};

} // namespace orvel

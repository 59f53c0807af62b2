/*
 * Turns the drags on one slider into begin, update and end reports to the song parameter registry,
 * and a popup click into a menu. The slider callbacks share gestureActive, which a drag start sets
 * and a drag end clears, so updates go out only between the two. report and buildMenu call the
 * source functions afresh and give up silently when a component, a source or the registry is
 * missing. The menu's result arrives later, in a static function that needs no binding.
 */
#include "ui/mixer/SongSliderAutomationBinding.h"

#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

SongSliderAutomationBinding::SongSliderAutomationBinding (juce::Component& ownerToUse, juce::Slider& sliderToUse,
                                                          RegistrySource registry, AddressSource address,
                                                          std::function<void()> customMenu)
    : owner (&ownerToUse),
      slider (&sliderToUse),
      registrySource (std::move (registry)),
      addressSource (std::move (address)),
      customMenuAction (std::move (customMenu))
{
    sliderToUse.addListener (this);
    // The false leaves out mouse events of the slider's child components, such as its text box.
    sliderToUse.addMouseListener (this, false);
    updateSliderTag();
}

void SongSliderAutomationBinding::updateSliderTag()
{
    if (auto* s = slider.getComponent())
        s->getProperties().set (parameterProperty, addressSource != nullptr ? addressSource().parameterId : juce::String());
}

SongSliderAutomationBinding::~SongSliderAutomationBinding()
{
    if (auto* s = slider.getComponent())
    {
        s->removeListener (this);
        s->removeMouseListener (this);
    }
}

void SongSliderAutomationBinding::sliderDragStarted (juce::Slider*)
{
    // A popup click opens the menu; a slider that also takes it as a press has not been dragged.
    if (juce::ModifierKeys::currentModifiers.isPopupMenu())
        return;
    gestureActive = true;
    report (song::ParameterGesturePhase::Begin);
}

void SongSliderAutomationBinding::sliderValueChanged (juce::Slider*)
{
    // Values set by program code or a MIDI controller arrive outside a drag and are not gestures.
    if (gestureActive)
        report (song::ParameterGesturePhase::Update);
}

void SongSliderAutomationBinding::sliderDragEnded (juce::Slider*)
{
    // A popup press set no flag in sliderDragStarted, so its drag end must not send an End that
    // has no Begin.
    if (! gestureActive)
        return;
    gestureActive = false;
    report (song::ParameterGesturePhase::End);
}

void SongSliderAutomationBinding::report (song::ParameterGesturePhase phase)
{
    if (! isLive() || registrySource == nullptr || addressSource == nullptr)
        return;
    auto* registry = registrySource();
    if (registry == nullptr)
        return;
    registry->reportGesture (addressSource(), phase, (float) slider->getValue(), song::ParameterChangeOrigin::UserGesture);
}

void SongSliderAutomationBinding::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showMenu();
}

juce::PopupMenu SongSliderAutomationBinding::buildMenu() const
{
    juce::PopupMenu menu;
    if (! isLive() || registrySource == nullptr || addressSource == nullptr)
        return menu;
    auto* registry = registrySource();
    if (registry == nullptr)
        return menu;
    const auto* descriptor = registry->findDescriptor (addressSource());
    menu.addItem (showAutomationItem, "Show Automation", descriptor != nullptr && descriptor->automatable);
    return menu;
}

void SongSliderAutomationBinding::showMenu()
{
    if (! isLive())
        return;
    if (customMenuAction != nullptr)
    {
        customMenuAction();
        return;
    }
    auto menu = buildMenu();
    // An empty menu means that buildMenu found no registry to ask, so nothing pops up. Past this
    // point addressSource is known to be set.
    if (menu.getNumItems() == 0)
        return;
    // The callback holds copies and a weak owner instead of this, because the binding may be
    // deleted while the menu is open. The address is fixed when the menu opens; the registry is
    // asked for when the result arrives.
    menu.showMenuAsync (menuOptionsFor (*slider),
                        [weakOwner = owner, source = registrySource, address = addressSource()] (int result)
                        { handleMenuResult (result, weakOwner, source, address); });
}

void SongSliderAutomationBinding::handleMenuResult (int result, juce::Component::SafePointer<juce::Component> weakOwner,
                                                    const RegistrySource& source, const song::ParameterAddress& address)
{
    // A dismissed menu returns 0, which fails the first test.
    if (result != showAutomationItem || weakOwner == nullptr || source == nullptr)
        return;
    if (auto* registry = source())
        registry->requestShowAutomation (address);
}

} // namespace orvel

/*
 * Shows or hides an instrument's picture as its stored setting changes. The hide button only
 * writes the setting; the preferences then broadcast, and changeListenerCallback updates the
 * visibility and has the parent lay itself out again. The parent's width is read only there and in
 * shouldBeVisible, so a resize of the parent does not by itself switch the portrait here.
 */
#include "ui/widgets/InstrumentPortrait.h"

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

// The label reads the owner's id while the owner is still being constructed, so instrumentId must
// stay declared before closeButton.
InstrumentPortrait::CloseButton::CloseButton (InstrumentPortrait& owner)
    : juce::Button ("Hide " + owner.getInstrumentId() + " portrait"), portrait (owner)
{
    setTitle (getName());
    setTooltip ("Hide this portrait. Restore it from View > Instrument portraits.");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void InstrumentPortrait::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (! (highlighted || down || portrait.isMouseOverOrDragging (true) || hasKeyboardFocus (false)))
        return;

    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto box = area.withSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    g.setColour (juce::Colours::black.withAlpha (down ? 0.95f : 0.75f));
    g.fillRoundedRectangle (box, 4.0f);

    const auto outline = hasKeyboardFocus (false) ? findColour (juce::Slider::thumbColourId)
                                                  : juce::Colours::white.withAlpha (highlighted ? 0.65f : 0.3f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    const auto c = box.getCentre();
    g.setColour (juce::Colours::white);
    g.drawLine (c.x - 4.0f, c.y - 4.0f, c.x + 4.0f, c.y + 4.0f, 1.5f);
    g.drawLine (c.x + 4.0f, c.y - 4.0f, c.x - 4.0f, c.y + 4.0f, 1.5f);
}

InstrumentPortrait::InstrumentPortrait (const juce::String& id, InstrumentPortraitPreferences* preferencesToUse)
    : juce::ImageComponent (juce::String()), instrumentId (id)
{
    if (preferencesToUse == nullptr)
    {
        // Holding the shared pointer keeps the instance alive for as long as the raw pointer is
        // used. Preferences passed in by a caller are not owned and must outlive the portrait,
        // whose destructor still calls them.
        sharedPreferences = InstrumentPortraitPreferences::getInstance();
        preferencesToUse = sharedPreferences.get();
    }
    preferences = preferencesToUse;

    setWantsKeyboardFocus (false);
    addAndMakeVisible (closeButton);
    // The portrait listens to itself with nested events on, so entering or leaving the close
    // button also reaches mouseEnter and mouseExit and repaints the cross.
    addMouseListener (this, true);
    closeButton.onClick = [this] { preferences->setPortraitShown (instrumentId, false); };
    preferences->addChangeListener (this);
    lastEnabled = preferences->isPortraitShown (instrumentId);
    setVisible (false);
}

InstrumentPortrait::~InstrumentPortrait()
{
    preferences->removeChangeListener (this);
    removeMouseListener (this);
}

bool InstrumentPortrait::shouldBeVisible() const
{
    const auto* parent = getParentComponent();
    return parent != nullptr && preferences->isPortraitShown (instrumentId) && parent->getWidth() >= minimumParentWidth;
}

void InstrumentPortrait::resized()
{
    closeButton.setBounds (getWidth() - 28, 4, 24, 24);
}

void InstrumentPortrait::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool shown = preferences->isPortraitShown (instrumentId);
    auto* parent = getParentComponent();
    const bool wanted = parent != nullptr && shown && parent->getWidth() >= minimumParentWidth;
    // Both values are compared: in a 500 pixel wide parent, hiding leaves wanted false as before,
    // yet the changed setting still triggers a new layout.
    if (shown == lastEnabled && wanted == isVisible())
        return;

    lastEnabled = shown;
    setVisible (wanted);
    if (! wanted)
        setBounds ({});
    if (parent != nullptr)
    {
        // Visibility and bounds are settled first, so the parent's layout sees the new state.
        parent->resized();
        if (auto* panel = dynamic_cast<NodeEditorPanel*> (parent); panel != nullptr && panel->onResizeRequested)
            panel->onResizeRequested();
    }
}

} // namespace orvel

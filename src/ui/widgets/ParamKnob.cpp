/*
 * Combines a rotary slider with a caption, an optional value text and an optional modulation dot.
 * The value text is rewritten by updateValueLabel, which does work only when the slider's value
 * has changed. While that text is shown, the knob is registered either with its nearest Host
 * ancestor or with the shared frame pump, and it moves its registration when its place in the
 * component tree changes. Hiding the text or destroying the knob ends the registration.
 */
#include "ui/widgets/ParamKnob.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace orvel
{

void ParamKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // A menu click stops here when a handler is set, so it never begins a slider drag; without a
    // handler the slider treats it as usual.
    if (e.mods.isPopupMenu() && knob.onContextMenuRequested)
    {
        knob.onContextMenuRequested (e.position);
        return;
    }
    juce::Slider::mouseDown (e);
}

ParamKnob::ParamKnob (const juce::String& caption, const juce::String& tooltip)
    : lastShownValue (std::numeric_limits<double>::quiet_NaN())
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);
    addAndMakeVisible (slider);

    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centredTop);
    // Clicks on the caption fall through to the knob, so a menu click there reaches
    // ParamKnob::mouseDown.
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    addAndMakeVisible (captionLabel);
    applyLabelColours();
}

ParamKnob::~ParamKnob()
{
    leaveRefreshes();
}

void ParamKnob::setup (const juce::String& tooltip, double minimum, double maximum, double interval, double defaultValue)
{
    // The range comes first, because setValue limits the value to the range in force.
    slider.setRange (minimum, maximum, interval);
    slider.setValue (defaultValue, juce::dontSendNotification);
    setDefaultValue (defaultValue);
    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);
    updateValueLabel();
}

void ParamKnob::setDefaultValue (double value)
{
    // The modifier adds a second way to reset: a single click with Alt held, besides the double
    // click.
    slider.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
}

void ParamKnob::setCaption (const juce::String& text)
{
    captionLabel.setText (text, juce::dontSendNotification);
}

void ParamKnob::setShowValueLabel (bool shouldShow, std::function<juce::String (double)> newFormatter)
{
    formatter = std::move (newFormatter);
    showValueLabel = shouldShow;

    if (shouldShow)
    {
        valueLabel.setJustificationType (juce::Justification::centredTop);
        valueLabel.setInterceptsMouseClicks (false, false);
        valueLabel.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
        applyLabelColours();
        addAndMakeVisible (valueLabel);
        // NaN equals nothing, not even itself, so the next update rewrites the text with the new
        // formatter even if the value is the same.
        lastShownValue = std::numeric_limits<double>::quiet_NaN();
        updateValueLabel();
        // Does nothing for a knob that has no parent yet; parentHierarchyChanged registers it once
        // it is added.
        if (host == nullptr && ! subscribed)
            registerForRefreshes();
    }
    else
    {
        leaveRefreshes();
        removeChildComponent (&valueLabel);
    }
    resized();
}

void ParamKnob::updateValueLabel()
{
    if (! showValueLabel)
        return;

    const double v = slider.getValue();
    if (v == lastShownValue)
        return;
    lastShownValue = v;

    juce::String text;
    if (formatter)
        text = formatter (v);
    else if (slider.textFromValueFunction)
        text = slider.textFromValueFunction (v);
    else
    {
        const double interval = slider.getInterval();
        // A coarser step needs fewer digits: a step of 0.05 gives two decimals, so 0.35 reads
        // "0.35", while a step of 0 (continuous) gives three and 0.5 reads "0.500". The suffix is
        // added only in this branch; the two functions above supply their complete text.
        const int decimals = interval >= 1.0 ? 0 : interval >= 0.1 ? 1 : interval >= 0.01 ? 2 : 3;
        if (decimals == 0)
        {
            char buffer[64];
            std::snprintf (buffer, sizeof (buffer), "%g", v);
            text = buffer;
        }
        else
        {
            text = juce::String (v, decimals);
        }
        text += slider.getTextValueSuffix();
    }
    valueLabel.setText (text, juce::dontSendNotification);
}

void ParamKnob::setModulationColour (juce::Colour colour)
{
    // A fully transparent colour means no modulation and removes the dot.
    const bool shown = ! colour.isTransparent();
    if (shown == hasModulationColour && colour == modulationColour)
        return;
    hasModulationColour = shown;
    modulationColour = colour;
    repaint();
}

void ParamKnob::registerForRefreshes()
{
    // The search stops at the nearest Host. The pump is the substitute when no ancestor is one, so
    // at most one of host and subscribed is set.
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* h = dynamic_cast<Host*> (p))
        {
            host = h;
            host->addKnob (this);
            return;
        }

    if (getParentComponent() != nullptr)
    {
        UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
        subscribed = true;
    }
}

void ParamKnob::leaveRefreshes()
{
    if (host != nullptr)
    {
        // The stored host is called here, so it must still exist when the knob leaves it.
        host->removeKnob (this);
        host = nullptr;
    }
    if (subscribed)
    {
        UiFrameClock::Pump::instance().unsubscribe (this);
        subscribed = false;
    }
}

void ParamKnob::parentHierarchyChanged()
{
    if (! showValueLabel)
        return;
    // The old registration goes first, since the former host may no longer be an ancestor and a
    // second subscription must not be added.
    leaveRefreshes();
    registerForRefreshes();
}

void ParamKnob::applyLabelColours()
{
    // These colours are stored in the labels themselves, so a theme change reaches them only when
    // this runs again from lookAndFeelChanged.
    captionLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    valueLabel.setColour (juce::Label::textColourId, ThemePalette::getTextColour());
}

void ParamKnob::lookAndFeelChanged()
{
    applyLabelColours();
    repaint();
}

void ParamKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onContextMenuRequested)
        onContextMenuRequested (e.position);
}

void ParamKnob::paint (juce::Graphics& g)
{
    if (! hasModulationColour)
        return;
    // The 8 pixel background disc leaves a 1 pixel ring around the 6 pixel dot at the slider's top
    // right. For a slider spanning x 2 to 42, the disc covers 33 to 41 and the dot 34 to 40.
    const auto b = slider.getBounds().toFloat();
    g.setColour (ThemePalette::getBackgroundColour());
    g.fillEllipse (b.getX() + b.getWidth() - 9.0f, b.getY() + 1.0f, 8.0f, 8.0f);
    g.setColour (modulationColour);
    g.fillEllipse (b.getX() + b.getWidth() - 8.0f, b.getY() + 2.0f, 6.0f, 6.0f);
}

void ParamKnob::resized()
{
    // Space is taken from the bottom up: caption, then value text, then the slider with a 2 pixel
    // margin. At 60 x 80 the caption starts at y 65, the value at 49, and the slider gets 56 x 45.
    // In a very low knob the caption is served first and the slider can shrink to nothing.
    auto area = getLocalBounds();
    captionLabel.setBounds (area.removeFromBottom (juce::jmin (15, area.getHeight())));
    if (showValueLabel)
        valueLabel.setBounds (area.removeFromBottom (juce::jmin (16, area.getHeight())));
    slider.setBounds (area.getX() + 2, area.getY() + 2, juce::jmax (0, area.getWidth() - 4), juce::jmax (0, area.getHeight() - 4));
}

} // namespace orvel

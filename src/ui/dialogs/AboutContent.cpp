/*
 * Builds the about box once, in the constructor: a picture area on top and four centred lines of
 * text below it, all at fixed positions. The array of children owns the controls, while the
 * component only shows them.
 */
#include "ui/dialogs/AboutContent.h"

#include "base/AppIdentity.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
/** The maker's two lines under the version. */
constexpr const char* aboutMakerLine = "Generative music, one node at a time.";
constexpr const char* aboutWebLine = "orvel.example";
} // namespace

AboutContent::AboutContent()
{

    // The icon comes from the embedded resources once the program has one; without it the
    // picture stays empty.
    auto* icon = new juce::ImageComponent();
    children.add (icon);
    icon->setImagePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    // Centred across the width: 130 + 120 + 130 = 380. A picture larger than this square is shrunk
    // to fit, a smaller one keeps its size.
    icon->setBounds (130, 24, 120, 120);
    addAndMakeVisible (icon);

    // Each line spans 24 + 332 + 24 = 380 pixels; the last ends at 250 + 24 = 274, inside the
    // height of 300.
    addAboutLabel (applicationName, ThemePalette::getTextColour(), { 24, 156, 332, 36 }, true, 28.0f);
    addAboutLabel ("Version " + juce::String (applicationVersion), ThemePalette::getSecondaryTextColour(), { 24, 196, 332, 24 }, false, 14.0f);
    addAboutLabel (aboutMakerLine, ThemePalette::getSecondaryTextColour(), { 24, 224, 332, 24 }, false, 13.0f);
    addAboutLabel (aboutWebLine, ThemePalette::getSecondaryTextColour(), { 24, 250, 332, 24 }, false, 13.0f);

    setSize (defaultWidth, defaultHeight);
}

AboutContent::~AboutContent() = default;

void AboutContent::addAboutLabel (const juce::String& text, juce::Colour colour, juce::Rectangle<int> bounds, bool bold, float height)
{
    auto* label = new juce::Label ({}, text);
    // The array takes ownership here; addAndMakeVisible does not.
    children.add (label);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, colour);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setFont (OrvelLookAndFeel::getFont (bold ? 4u : 1u, height));
    label->setBounds (bounds);
    addAndMakeVisible (label);
}

} // namespace orvel

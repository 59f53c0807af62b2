/*
 * Edits five settings of one lane, each change taking effect at once. refreshFromLane() loads the
 * controls from the lane, and a change to any control runs applyToLane(), which writes them all
 * back under the node mutex and then calls onChange. The controls therefore have to be loaded
 * before the first edit, or moving one would overwrite the other settings with defaults. The
 * constructor takes care of that order.
 */
#include "ui/pattern/LaneSettingsContent.h"

#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

// The Pattern is not owned. The lane index is clamped here, so the code below can index the lanes
// directly.
LaneSettingsContent::LaneSettingsContent (Pattern* patternToEdit, int laneIndex, std::function<void()> changeCallback)
    : pattern (patternToEdit), lane (juce::jlimit (0, Pattern::numLanes - 1, laneIndex)), onChange (std::move (changeCallback))
{
    const std::pair<juce::Label*, const char*> labels[] = { { &speedLabel, "Speed" }, { &pitchLabel, "Pitch" }, { &velocityLabel, "Vel" } };
    for (const auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (OrvelLookAndFeel::getFont (1, 13.0f));
        label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    speedSlider.setRange (0.0625, 4.0);
    // Puts speed 1 at the middle of the travel, so slowing down gets as much room as speeding up
    // although 1 to 4 is the wider range.
    speedSlider.setSkewFactorFromMidPoint (1.0);
    speedSlider.setNumDecimalPlacesToDisplay (2);
    pitchSlider.setRange (-48.0, 48.0, 1.0);
    pitchSlider.setNumDecimalPlacesToDisplay (0);
    velocitySlider.setRange (0.0, 2.0, 0.01);
    velocitySlider.setNumDecimalPlacesToDisplay (2);
    for (auto* s : { &speedSlider, &pitchSlider, &velocitySlider })
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 26);
        // Set after the ranges, and the later loading sends no notifications, so opening the panel
        // does not write to the lane.
        s->onValueChange = [this] { applyToLane(); };
        addAndMakeVisible (s);
    }

    for (auto* t : { &invertedToggle, &loopToggle })
    {
        t->setColour (juce::ToggleButton::textColourId, ThemePalette::getTextColour());
        t->setColour (juce::ToggleButton::tickColourId, ThemePalette::getAccentColour());
        t->onClick = [this] { applyToLane(); };
        addAndMakeVisible (t);
    }

    refreshFromLane();
    // Comes last because it triggers resized(), which places the children. Inside the 8 pixel
    // border 124 pixels remain: three rows of 30, a gap of 4 and a toggle row of 30.
    setSize (300, 140);
}

LaneSettingsContent::~LaneSettingsContent() = default;

void LaneSettingsContent::refreshFromLane()
{
    if (pattern == nullptr)
        return;

    PatternLaneSettings s;
    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        // Copied under the lock, so the sliders and toggles are updated after it is released.
        s = pattern->lanes[(size_t) lane].getSettings();
    }
    speedSlider.setValue (s.speedRatio, juce::dontSendNotification);
    pitchSlider.setValue (s.pitchOffset, juce::dontSendNotification);
    velocitySlider.setValue (s.velocityScale, juce::dontSendNotification);
    invertedToggle.setToggleState (s.inverted, juce::dontSendNotification);
    loopToggle.setToggleState (s.looping, juce::dontSendNotification);
}

void LaneSettingsContent::applyToLane()
{
    if (pattern == nullptr)
        return;

    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        auto& l = pattern->lanes[(size_t) lane];
        // These limits repeat the slider ranges set in the constructor; widening a slider alone
        // would have no effect on the lane.
        l.speedRatio = (float) juce::jlimit (0.0625, 4.0, speedSlider.getValue());
        l.pitchOffset = juce::jlimit (-48, 48, juce::roundToInt (pitchSlider.getValue()));
        l.velocityScale = (float) juce::jlimit (0.0, 2.0, velocitySlider.getValue());
        l.inverted = invertedToggle.getToggleState();
        l.looping = loopToggle.getToggleState();
    }
    // Called after the lock's scope has ended, so the listener may take the node mutex itself.
    if (onChange)
        onChange();
}

void LaneSettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());
}

void LaneSettingsContent::resized()
{
    auto area = getLocalBounds().reduced (8);
    const std::pair<juce::Label*, juce::Slider*> rows[] = { { &speedLabel, &speedSlider },
                                                            { &pitchLabel, &pitchSlider },
                                                            { &velocityLabel, &velocitySlider } };
    for (const auto& [label, slider] : rows)
    {
        // When there is too little height the lower rows shrink first: 44 pixels give rows of 30,
        // 14 and 0.
        auto row = area.removeFromTop (juce::jmin (30, area.getHeight()));
        label->setBounds (row.removeFromLeft (juce::jmin (52, row.getWidth())));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
        slider->setBounds (row);
    }
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    auto row = area.removeFromTop (juce::jmin (30, area.getHeight()));
    // The row is halved, and an odd pixel goes to the loop toggle.
    invertedToggle.setBounds (row.removeFromLeft (row.getWidth() / 2));
    loopToggle.setBounds (row);
}

} // namespace orvel

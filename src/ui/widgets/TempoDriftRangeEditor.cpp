/*
 * Edits a low and high tempo bound through a set of callbacks, and builds the menu that opens the
 * editor. User actions change the toggle or slider first and then go through commit, which stores
 * the result in the binding, updates the labels and, for finished edits, reports the change.
 * Loading the initial state bypasses commit, so opening the editor writes nothing back. An empty
 * range, stored as (0, 0), stands for drift without a limit.
 */
#include "ui/widgets/TempoDriftRangeEditor.h"
#include "composition/modulation/TempoModTarget.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/ScaledCallOutContent.h"

#include <cmath>

namespace orvel
{

TempoDriftRangeEditor::TempoDriftRangeEditor (Binding bindingToUse)
    : binding (std::move (bindingToUse))
{
    using LnF = OrvelLookAndFeel;
    titleLabel.setText ("Tempo drift", juce::dontSendNotification);
    titleLabel.setFont (LnF::getFont (2, 13.0f));
    addAndMakeVisible (titleLabel);

    limitToggle.setTooltip ("Off: tempo routes keep the classic scaling (depth x 280 BPM).\n"
                            "On: tempo stays inside Low..High, and a route at 100% reaches the bounds exactly.");
    // The toggle has already flipped when this runs. Switching on replaces the slider's values
    // with a fresh proposal; switching off leaves them in view, dimmed, while commit clears the
    // stored range.
    limitToggle.onClick = [this]
    {
        if (limitToggle.getToggleState())
            setSliderRange (proposeRange (currentTempo()));
        commit (true);
    };
    addAndMakeVisible (limitToggle);

    rangeSlider.setRange (sliderMinimum, sliderMaximum, 1.0);
    // Keeps a drag on the slider from also scrolling an enclosing viewport.
    rangeSlider.setViewportIgnoreDragFlag (true);
    // While the handles move, each change is stored at once but not reported; onChanged follows
    // when the drag ends.
    rangeSlider.onValueChange = [this] { commit (false); };
    rangeSlider.onDragEnd = [this] { commit (true); };
    addAndMakeVisible (rangeSlider);

    lowLabel.setFont (LnF::getFont (2, 12.0f));
    lowLabel.setJustificationType (juce::Justification::centredLeft);
    highLabel.setFont (LnF::getFont (2, 12.0f));
    highLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (lowLabel);
    addAndMakeVisible (highLabel);

    helpLabel.setFont (LnF::getFont (1, 11.0f));
    helpLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    helpLabel.setJustificationType (juce::Justification::topLeft);
    helpLabel.setText ("Route an LFO, Random, Step Seq, MIDI CC or Macro to Tempo. At 100% depth a bipolar source "
                       "sweeps Low to High; a centred CC or Macro puts Low and High at its ends.",
                       juce::dontSendNotification);
    addAndMakeVisible (helpLabel);

    centreButton.setTooltip ("Reset the range to a sixth either side of the current tempo");
    centreButton.onClick = [this]
    {
        // Set without notification, so that the toggle's own click handler does not run and commit
        // a second time.
        limitToggle.setToggleState (true, juce::dontSendNotification);
        setSliderRange (proposeRange (currentTempo()));
        commit (true);
    };
    addAndMakeVisible (centreButton);

    // Load the binding's state.
    const auto range = binding.getRange ? binding.getRange() : std::pair<float, float> { 0.0f, 0.0f };
    // Strictly greater, the same test as in commit and buildMenu: (100, 140) turns the limit on,
    // (0, 0) leaves it off.
    const bool enabled = range.second > range.first;
    limitToggle.setToggleState (enabled, juce::dontSendNotification);
    // With no stored range the slider previews the proposal, although nothing is stored until the
    // user acts.
    setSliderRange (enabled ? std::pair<double, double> { range.first, range.second } : proposeRange (currentTempo()));
    updateLabels();

    // Comes after the children are added, because setting the size triggers resized, which lays
    // them out.
    setSize (editorWidth, editorHeight);
}

std::pair<double, double> TempoDriftRangeEditor::proposeRange (double tempo)
{
    const auto range = TempoModTarget::proposeDriftRange (tempo);
    return { range.low, range.high };
}

double TempoDriftRangeEditor::currentTempo() const
{
    return binding.getTempo ? binding.getTempo() : 120.0;
}

// Moves the handles silently, so onValueChange does not commit. Callers that want the values
// stored call commit themselves. Bounds outside the slider are clamped: (10, 350) becomes (20,
// 300).
void TempoDriftRangeEditor::setSliderRange (std::pair<double, double> range)
{
    const double low = juce::jlimit (sliderMinimum, sliderMaximum, range.first);
    const double high = juce::jlimit (sliderMinimum, sliderMaximum, range.second);
    rangeSlider.setMinAndMaxValues (low, high, juce::dontSendNotification);
}

// Reads the toggle and the slider, not the binding, so it has to run after both have been set.
void TempoDriftRangeEditor::updateLabels()
{
    const bool on = limitToggle.getToggleState();
    rangeSlider.setEnabled (on);
    rangeSlider.setAlpha (on ? 1.0f : 0.4f);
    lowLabel.setText ("Low " + juce::String (juce::roundToInt (rangeSlider.getMinValue())) + " BPM", juce::dontSendNotification);
    highLabel.setText ("High " + juce::String (juce::roundToInt (rangeSlider.getMaxValue())) + " BPM", juce::dontSendNotification);
    const auto colour = on ? ThemePalette::getTextColour() : ThemePalette::getSecondaryTextColour();
    lowLabel.setColour (juce::Label::textColourId, colour);
    highLabel.setColour (juce::Label::textColourId, colour);
}

void TempoDriftRangeEditor::commit (bool notify)
{
    if (binding.setRange)
    {
        const double low = rangeSlider.getMinValue(), high = rangeSlider.getMaxValue();
        // With the toggle on, handles at 100 and 140 store (100, 140). Handles that meet, say both
        // at 120, span no range and store (0, 0), as does a toggle that is off.
        if (limitToggle.getToggleState() && high > low)
            binding.setRange (low, high);
        else
            binding.setRange (0.0, 0.0);
    }
    updateLabels();
    // Comes after the range is stored, so a listener that reads it back gets the new values.
    if (notify && binding.onChanged)
        binding.onChanged();
}

void TempoDriftRangeEditor::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());
}

void TempoDriftRangeEditor::resized()
{
    auto area = getLocalBounds().reduced (12, 10);
    // Takes a row from the top, cut to the height that is left. At the editor's default size 156
    // pixels lie inside the margins; the rows and gaps above the help text use 100, which leaves
    // it 56.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    auto firstRow = take (20);
    centreButton.setBounds (firstRow.removeFromRight (juce::jmin (110, firstRow.getWidth())));
    titleLabel.setBounds (firstRow);
    take (6);
    limitToggle.setBounds (take (22));
    take (4);
    rangeSlider.setBounds (take (24));
    auto labels = take (18);
    lowLabel.setBounds (labels.removeFromLeft (labels.getWidth() / 2));
    highLabel.setBounds (labels);
    take (6);
    helpLabel.setBounds (area);
}

//==============================================================================
juce::CallOutBox& TempoDriftRangeEditor::showCallOut (Binding editorBinding, juce::Component& target)
{
    // The box is launched without a parent component, so the target's bounds must be in screen
    // coordinates.
    return launchScaledCallOut (std::make_unique<TempoDriftRangeEditor> (std::move (editorBinding)), target.getScreenBounds(), target);
}

juce::PopupMenu TempoDriftRangeEditor::buildMenu (TempoDriftHost& host, juce::Component& anchor, std::function<void (bool)> callback)
{
    const auto range = host.getTempoDriftRange();
    const bool linkOn = host.isLinkOn();
    juce::PopupMenu menu;
    if (linkOn)
        menu.addSectionHeader ("Off while Ableton Link is on");

    const auto rangeText = range.second > range.first
                               ? "Drift range: " + juce::String (juce::roundToInt (range.first)) + " - "
                                     + juce::String (juce::roundToInt (range.second)) + " BPM..."
                               : juce::String ("Drift range...");
    // The item's action runs after this method has returned, when the anchor may be gone; the safe
    // pointer then reads as null and the click does nothing. The host is held by plain pointer, so
    // it must outlive the menu and any editor opened from it.
    juce::Component::SafePointer<juce::Component> weakAnchor (&anchor);
    TempoDriftHost* hostPtr = &host;
    menu.addItem (rangeText, true, false, [weakAnchor, hostPtr, callback]
    {
        if (weakAnchor == nullptr)
            return;
        Binding rangeBinding;
        rangeBinding.getRange = [hostPtr] { return hostPtr->getTempoDriftRange(); };
        rangeBinding.setRange = [hostPtr] (double low, double high) { hostPtr->setTempoDriftRange ((float) low, (float) high); };
        rangeBinding.getTempo = [hostPtr] { return hostPtr->getTempo(); };
        rangeBinding.onChanged = [callback]
        {
            if (callback)
                callback (false);
        };
        showCallOut (std::move (rangeBinding), *weakAnchor);
    });

    juce::PopupMenu sources;
    // The order must match the kind numbers of addTempoDriftSource, because the loop index is
    // passed on as the kind.
    const char* const names[] = { "Slow LFO (a ~30 s tide)", "Smooth random", "MIDI CC (learn the next CC)",
                                  "Macro knob (centre = your tempo)" };
    for (int kind = 0; kind < 4; ++kind)
        sources.addItem (names[kind], true, false, [hostPtr, callback, kind]
        {
            hostPtr->addTempoDriftSource (kind);
            if (callback)
                callback (true);
        });
    // Link disables adding sources but not the range item, so the range can still be edited
    // meanwhile.
    menu.addSubMenu ("Add drift source", sources, ! linkOn);
    return menu;
}

} // namespace orvel

/*
 * Shows the status text in a label and puts the current notice before it.
 * noteNodeLeftUnconnected() only builds the notice, which appears with the next setText() or
 * showNotice(). The first note of a turn posts the callback that ends the notice, so the texts set
 * until then carry it.
 */
#include "ui/main/session/StatusLine.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

void StatusLine::setUp()
{
    applyTheme();
    label.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    label.setMinimumHorizontalScale (1.0f);
    label.setText ("Ready", juce::dontSendNotification);
    label.setTitle ("Status");
    label.setJustificationType (juce::Justification::centredRight);
}

void StatusLine::setText (const juce::String& text)
{
    // The notice goes first: the status line is narrow and cuts long texts at the end.
    const bool keepNotice = notice.isNotEmpty() && ! text.contains (notice);
    // With the notice "No input: Synth not connected", the text "Loaded" shows as "No input: Synth
    // not connected  -  Loaded". showNotice() passes the notice itself, which is therefore not
    // doubled.
    const auto shown = keepNotice ? notice + "  -  " + text : text;
    label.setText (shown, juce::dontSendNotification);
    label.setTooltip (shown);
}

bool StatusLine::noteNodeLeftUnconnected (const juce::String& nodeName, const juce::String& reason)
{
    // Read before the notice is built. The notice is never empty afterwards, so later calls post
    // no second callback until the first has run.
    const bool firstInThisTurn = notice.isEmpty();
    unconnectedNames.addIfNotAlreadyThere (nodeName);
    notice = reason + ": " + unconnectedNames.joinIntoString (", ") + " not connected";
    if (firstInThisTurn)
    {
        juce::WeakReference<StatusLine> weakThis (this);
        // Only the notice is dropped; the label keeps its text until the next setText(). The weak
        // reference covers a status line destroyed before the callback runs.
        juce::MessageManager::callAsync ([weakThis]
                                         {
                                             if (auto* self = weakThis.get())
                                             {
                                                 self->notice.clear();
                                                 self->unconnectedNames.clear();
                                             }
                                         });
    }
    return firstInThisTurn;
}

void StatusLine::layout (juce::Rectangle<int> sceneRow, int windowWidth, int scenesWidth)
{
    // A text still too long is cut with an ellipsis, never wrapped, and reads whole in the tooltip.
    constexpr int gapAfterScenes = 12, rightMargin = 8;
    const int rowWidth = sceneRow.getWidth();
    // In a row and window 1000 wide with scenes 300 wide, the span is 1000 - 300 - 12 = 688, less
    // the margin 680. At 300 wide with scenes 280 wide only 8 would be left, so the share of
    // min(150, 200) = 150 applies and overlaps the scenes.
    const int span = juce::jlimit (0, rowWidth, juce::jmax (juce::jmin (windowWidth / 2, 200),
                                                            rowWidth - scenesWidth - gapAfterScenes));
    const auto area = sceneRow.withTrimmedLeft (rowWidth - span).withTrimmedRight (juce::jmin (span, rightMargin));
    const int lineHeight = juce::roundToInt (label.getFont().getHeight() * 1.5f) + label.getBorderSize().getTopAndBottom();
    label.setBounds (area.withSizeKeepingCentre (area.getWidth(), juce::jmin (area.getHeight(), lineHeight)));
}

void StatusLine::applyTheme()
{
    label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

} // namespace orvel

/*
 * Fills the crash-report panel, places its parts and hands the user's answer back. The constructor
 * sets up the labels, report view and note field and sends both buttons to finish(). That passes
 * the answer, the note and the toggle to onDone, then ends the modal state of the surrounding
 * dialog window. onDone has to be set before a button is pressed, or the answer goes nowhere.
 */
#include "ui/dialogs/CrashReportContent.h"

#include "base/AppIdentity.h"
#include "base/CrashReportText.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

CrashReportContent::CrashReportContent (const juce::String& displayedText, int pendingReports)
{
    using LnF = OrvelLookAndFeel;

    titleLabel.setText (juce::String (applicationName) + " quit unexpectedly last time", juce::dontSendNotification);
    titleLabel.setFont (LnF::getFont (1, 17.0f));
    addAndMakeVisible (titleLabel);

    explanationLabel.setText (crashreport::buildExplanation (pendingReports), juce::dontSendNotification);
    explanationLabel.setFont (LnF::getFont (1, 13.0f));
    explanationLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    explanationLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (explanationLabel);

    promptLabel.setText ("What were you doing? (optional)", juce::dontSendNotification);
    promptLabel.setFont (LnF::getFont (1, 13.0f));
    addAndMakeVisible (promptLabel);

    reportView.setMultiLine (true, true);
    reportView.setReadOnly (true);
    reportView.setScrollbarsShown (true);
    reportView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
    // The false stops the editor from sending a text-changed message for text the program puts in
    // itself.
    reportView.setText (displayedText, false);
    addAndMakeVisible (reportView);

    noteField.setMultiLine (false);
    noteField.setTextToShowWhenEmpty ("e.g. loading a project with Kontakt in it", ThemePalette::getSecondaryTextColour());
    addAndMakeVisible (noteField);

    addAndMakeVisible (dontAskToggle);
    sendButton.onClick = [this] { finish (true); };
    dontSendButton.onClick = [this] { finish (false); };
    addAndMakeVisible (sendButton);
    addAndMakeVisible (dontSendButton);

    setSize (defaultWidth, defaultHeight);
}

void CrashReportContent::finish (bool send)
{
    // Answer first, then close the window around this content (which deletes it).
    juce::Component::SafePointer<CrashReportContent> safeThis (this);
    // The callback may close the window and so delete this object, which is why safeThis is tested
    // before any member is used again.
    if (onDone)
        onDone (send, noteField.getText(), dontAskToggle.getToggleState());
    if (safeThis == nullptr)
        return;
    // The modal result is 1 for send and 0 for don't send. With no DialogWindow above it the
    // content simply stays.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (send ? 1 : 0);
}

void CrashReportContent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());   // the dialog's own background
}

void CrashReportContent::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Hands out at most what is left: with 20 pixels left, a wanted 26 becomes 20.
    const auto take = [] (int wanted, int left) { return juce::jmin (wanted, juce::jmax (0, left)); };

    titleLabel.setBounds (area.removeFromTop (take (26, area.getHeight())));
    explanationLabel.setBounds (area.removeFromTop (take (54, area.getHeight())));
    area.removeFromTop (take (6, area.getHeight()));

    auto buttons = area.removeFromBottom (take (30, area.getHeight()));
    sendButton.setBounds (buttons.removeFromRight (take (130, buttons.getWidth())));
    buttons.removeFromRight (take (8, buttons.getWidth()));
    dontSendButton.setBounds (buttons.removeFromRight (take (110, buttons.getWidth())));
    dontAskToggle.setBounds (buttons.removeFromLeft (take (180, buttons.getWidth())));

    area.removeFromBottom (take (10, area.getHeight()));
    noteField.setBounds (area.removeFromBottom (take (26, area.getHeight())));
    promptLabel.setBounds (area.removeFromBottom (take (22, area.getHeight())));
    area.removeFromBottom (take (8, area.getHeight()));
    // The report takes what remains: at the default height 470 - 32 leaves 438, the fixed rows and
    // gaps use 182, and 256 go to the text.
    reportView.setBounds (area);
}

} // namespace orvel

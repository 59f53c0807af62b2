/*
 * Lays out the welcome choices and passes the user's answer on through function objects. The
 * constructor fills the demo list, connects the button handlers, applies the palette and sets the
 * size last, when the children are already in place. Both buttons run their callback first and
 * then closeDialog, which ends the modal state of the enclosing window.
 */
#include "ui/dialogs/WelcomeDialog.h"

#include "base/AppIdentity.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

WelcomeDialog::WelcomeDialog (const juce::StringArray& demoNames)
{
    titleLabel.setText ("Welcome to " + juce::String (applicationName), juce::dontSendNotification);
    titleLabel.setFont (OrvelLookAndFeel::getFont (1, 22.0f));
    titleLabel.setJustificationType (juce::Justification::centred);
    descriptionLabel.setText ("Start from a demo project, or begin with an empty canvas.", juce::dontSendNotification);
    descriptionLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    descriptionLabel.setJustificationType (juce::Justification::centredTop);
    demosLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    demosLabel.setJustificationType (juce::Justification::centredLeft);

    // Ids start at 1 because a combo box uses id 0 for no selection; the handler below subtracts 1
    // to get back the demo index.
    for (int i = 0; i < demoNames.size(); ++i)
        demoList.addItem (demoNames[i], i + 1);
    if (demoNames.size() > 0)
        demoList.setSelectedId (1, juce::dontSendNotification);
    demoList.setTitle ("Demo projects");
    demoList.setTooltip ("Choose a demo project");

    openDemoButton.setTooltip ("Open the chosen demo project");
    openDemoButton.onClick = [this]
    {
        const int id = demoList.getSelectedId();
        // With an empty demo list the selected id is 0, so no demo is reported, but the dialog
        // still closes.
        if (id >= 1 && onOpenDemo != nullptr)
            onOpenDemo (id - 1);
        closeDialog();
    };
    startEmptyButton.setTooltip ("Close this and keep the empty project");
    startEmptyButton.onClick = [this]
    {
        if (onStartEmpty != nullptr)
            onStartEmpty();
        closeDialog();
    };
    showOnStartupToggle.setToggleState (true, juce::dontSendNotification);
    showOnStartupToggle.setTooltip ("Show this dialog every time Orvel starts");
    showOnStartupToggle.onClick = [this]
    {
        if (onShowOnStartupChanged != nullptr)
            onShowOnStartupChanged (showOnStartupToggle.getToggleState());
    };

    applyColours();
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &demosLabel, &demoList,
                                                             &openDemoButton, &startEmptyButton, &showOnStartupToggle })
        addAndMakeVisible (c);
    setSize (defaultWidth, defaultHeight);
}

void WelcomeDialog::closeDialog()
{
    // Does nothing when the component is shown outside a DialogWindow.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void WelcomeDialog::applyColours()
{
    titleLabel.setColour (juce::Label::textColourId, ThemePalette::getTextColour());
    descriptionLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    demosLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

// Colours set on a label stay with it, so they have to be set again when the theme changes.
void WelcomeDialog::lookAndFeelChanged()
{
    applyColours();
}

void WelcomeDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
}

void WelcomeDialog::resized()
{
    auto area = getLocalBounds().reduced (20);
    // Both helpers cut a strip off the top and stop at what is left, so a small window yields
    // empty rows instead of negative ones. At the default height of 352 the area is 312 high; the
    // toggle takes 26 and the rows and gaps 224, which leaves 62 free at the bottom.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto gap = [&area] (int height) { area.removeFromTop (juce::jmin (height, area.getHeight())); };

    showOnStartupToggle.setBounds (area.removeFromBottom (juce::jmin (26, area.getHeight())));
    titleLabel.setBounds (take (34));
    gap (4);
    descriptionLabel.setBounds (take (80));
    gap (12);
    demosLabel.setBounds (take (18));
    auto row = take (30);
    // At the default width the row is 380 wide: 110 for the button, 8 for the gap and 262 for the
    // list.
    openDemoButton.setBounds (row.removeFromRight (juce::jmin (110, row.getWidth())));
    row.removeFromRight (juce::jmin (8, row.getWidth()));
    demoList.setBounds (row);
    gap (14);
    startEmptyButton.setBounds (take (32));
}

} // namespace orvel

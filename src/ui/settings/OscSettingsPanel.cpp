/*
 * Shows the OSC service's settings as a form and writes each edit straight back to the service.
 * The constructor fills the controls from the service without notifications, so opening the panel
 * reports no edit. A handler then follows one path: call the service's setter, re-read the service
 * in updateStatus, and tell the owner through report or, for the network interface preference,
 * through its own callback. Port drags pass through two flags that separate intermediate values
 * from the final one. A 2 Hz timer refreshes the message counters and nothing else.
 */
#include "ui/settings/OscSettingsPanel.h"

#include "core/control/OscService.h"
#include "core/control/OscTexts.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/settings/SettingsHeading.h"
#include "ui/widgets/CommittedFields.h"

namespace orvel
{

juce::DialogWindow* OscSettingsPanel::showDialog (OscService& service, juce::Component& parent,
                                                 std::function<void (bool)> onSettingsEdited,
                                                 std::function<void()> onListenPreferenceChanged)
{
    // Size and callbacks are set while the local pointer still owns the panel; after the move into
    // the launcher it must not be used.
    auto panel = std::make_unique<OscSettingsPanel> (service);
    panel->setSize (defaultWidth, defaultHeight);
    panel->onSettingsEdited = std::move (onSettingsEdited);
    panel->onListenPreferenceChanged = std::move (onListenPreferenceChanged);
    return launchScaledDialog (parent, "OSC Settings", ThemePalette::getSurfaceColour(), std::move (panel), false);
}

OscSettingsPanel::OscSettingsPanel (OscService& oscService) : service (oscService)
{
    enableButton.setTooltip ("Enable sending and receiving OSC messages");
    enableButton.setToggleState (service.isEnabled(), juce::dontSendNotification);
    enableButton.onClick = [this]
    {
        // The service may be enabled and still fail to take its port, so the status is read back
        // instead of being assumed from the button.
        service.setEnabled (enableButton.getToggleState());
        updateStatus();
        report (true);
    };

    for (auto* heading : { &connectionHeading, &statusHeading })
        SettingsHeading::style (*heading);
    for (auto* label : { &receivePortLabel, &sendHostLabel, &sendPortLabel })
    {
        label->setFont (OrvelLookAndFeel::getFont (1, 13.0f));
        label->setBorderSize ({});
        label->setJustificationType (juce::Justification::centredRight);
    }

    // The range has to be set before the value: a slider clamps to its range, so a port set first
    // could be cut to the slider's initial limits. The change handler is already installed by
    // then, which is why the value is set without notification.
    setUpPortSlider (receivePortSlider, "UDP port Orvel listens on for incoming OSC messages",
                     [this] (int port) { service.setReceivePort (port); });
    receivePortSlider.setTitle ("Receive Port");
    receivePortSlider.setValue (service.getReceivePort(), juce::dontSendNotification);

    hostField.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    hostField.setMultiLine (false);
    hostField.setTooltip ("Hostname or IP address outgoing OSC messages are sent to");
    hostField.setTitle ("Send Host");
    // The false argument suppresses the text change message, as dontSendNotification does for the
    // other controls.
    hostField.setText (service.getSendHost(), false);
    CommittedFields::commitOnReturnAndFocusLoss (hostField, [this] { commitHost(); });

    setUpPortSlider (sendPortSlider, "UDP port outgoing OSC messages are sent to",
                     [this] (int port) { service.setSendPort (port); });
    sendPortSlider.setTitle ("Send Port");
    sendPortSlider.setValue (service.getSendPort(), juce::dontSendNotification);

    statusLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    statusLabel.setBorderSize ({});
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    countersLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    countersLabel.setBorderSize ({});
    countersLabel.setJustificationType (juce::Justification::centredLeft);
    countersLabel.setTooltip ("OSC messages received / sent since the app started");
    noticeLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    noticeLabel.setBorderSize ({});
    noticeLabel.setJustificationType (juce::Justification::centredLeft);

    listenAllButton.setTooltip ("Accept OSC messages from other devices on the network. Off: only from this computer. "
                                "A setting of this computer, not saved in projects");
    listenAllButton.setToggleState (service.isListeningOnAllInterfaces(), juce::dontSendNotification);
    listenAllButton.onClick = [this] { listenAllClicked(); };

    resetButton.setTooltip ("Restore the default OSC configuration");
    resetButton.onClick = [this] { resetToDefaults(); };

    for (auto* child : std::initializer_list<juce::Component*> { &enableButton, &connectionHeading, &statusHeading,
                                                                 &receivePortLabel, &receivePortSlider, &sendHostLabel,
                                                                 &hostField, &sendPortLabel, &sendPortSlider, &statusLabel,
                                                                 &countersLabel, &noticeLabel, &listenAllButton, &resetButton })
        addAndMakeVisible (child);

    // applyColours leaves the status line out because its colour depends on the service's state;
    // updateStatus supplies both its text and its colour. The counters stay blank until the first
    // tick, about half a second later.
    applyColours();
    updateStatus();
    startTimerHz (2);
}

OscSettingsPanel::~OscSettingsPanel()
{
    // Ends the ticks while the label they write to still exists; the timer base class is destroyed
    // after the members.
    stopTimer();
}

// Gives a port slider its range and handlers; apply passes the new port to the matching service
// setter. Every value goes to the service at once, even during a drag, and only the report
// differs. Dragging from 9000 through 9001 to 9002 applies two ports and reports false twice, then
// the release reports true once.
void OscSettingsPanel::setUpPortSlider (juce::Slider& slider, const juce::String& tooltip, std::function<void (int)> apply)
{
    slider.setRange (OscService::minimumPort, OscService::maximumPort, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    slider.setTooltip (tooltip);
    CommittedFields::refuseNonFiniteText (slider);

    // The handler is stored in the slider it points to, so the pointer cannot outlive its target.
    juce::Slider* s = &slider;
    slider.onValueChange = [this, s, apply]
    {
        apply (juce::roundToInt (s->getValue()));
        updateStatus();
        // Latches until the drag ends, so one movement anywhere in the drag is enough for a final
        // report.
        portMovedInDrag = portMovedInDrag || portDragging;
        report (! portDragging);
    };
    slider.onDragStart = [this]
    {
        portDragging = true;
        portMovedInDrag = false;
    };
    slider.onDragEnd = [this]
    {
        // The flags are copied and cleared before report runs the owner's code, which therefore
        // sees no drag in progress. A press and release that moved nothing reports nothing.
        const bool moved = portMovedInDrag;
        portDragging = portMovedInDrag = false;
        if (moved)
            report (true);
    };
}

// Calling an empty std::function throws, and the callback is optional, hence the test.
void OscSettingsPanel::report (bool snapshotNow)
{
    if (onSettingsEdited)
        onSettingsEdited (snapshotNow);
}

void OscSettingsPanel::commitHost()
{
    // Text equal to the stored host ends here, so a second commit of the same entry reports
    // nothing. After a refusal the field holds the stored host again, and a later commit of it
    // returns here and leaves the notice visible.
    const auto text = hostField.getText();
    if (text == service.getSendHost())
        return;

    // A refused host leaves the service's value in force; the field is set back to it so that the
    // two agree. The notice stays until a host is accepted or the panel is reset.
    if (! service.setSendHost (text))
    {
        hostField.setText (service.getSendHost(), false);
        noticeLabel.setText ("Send host not changed: enter a host name or an IP address", juce::dontSendNotification);
        return;
    }

    noticeLabel.setText ({}, juce::dontSendNotification);
    updateStatus();
    report (true);
}

// Bypasses report on purpose: this choice belongs to the computer, and reporting it would count as
// an edit of the project.
void OscSettingsPanel::listenAllClicked()
{
    service.setListenOnAllInterfaces (listenAllButton.getToggleState());
    updateStatus();
    if (onListenPreferenceChanged)
        onListenPreferenceChanged();
}

void OscSettingsPanel::resetToDefaults()
{
    // OSC is switched off first, so the ports and the host are replaced while it is disabled.
    service.setEnabled (false);
    service.setReceivePort (OscService::defaultReceivePort);
    service.setSendHost ("127.0.0.1");
    service.setSendPort (OscService::defaultSendPort);

    // The controls are updated silently. With notifications each slider would apply and report its
    // own change; instead the single report at the end covers the whole reset.
    enableButton.setToggleState (false, juce::dontSendNotification);
    receivePortSlider.setValue (OscService::defaultReceivePort, juce::dontSendNotification);
    hostField.setText ("127.0.0.1", false);
    sendPortSlider.setValue (OscService::defaultSendPort, juce::dontSendNotification);
    noticeLabel.setText ({}, juce::dontSendNotification);

    // Back to the safe default of this computer's preference too: this computer only.
    if (service.isListeningOnAllInterfaces())
    {
        // Runs only when the preference was on, so the owner is not told of a change that did not
        // happen.
        service.setListenOnAllInterfaces (false);
        listenAllButton.setToggleState (false, juce::dontSendNotification);
        if (onListenPreferenceChanged)
            onListenPreferenceChanged();
    }

    updateStatus();
    report (true);
}

// Derives the line from the service's current state: disabled, enabled and receiving, or enabled
// without receiving. The timer does not call this, so a handler that changes the service must call
// it afterwards. The colour is set again on each call, which also picks up a new theme.
void OscSettingsPanel::updateStatus()
{
    const auto port = juce::String (service.getReceivePort());
    if (! service.isEnabled())
    {
        statusLabel.setText ("Disconnected", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    }
    else if (service.isReceiving())
    {
        statusLabel.setText ("Listening on port " + port, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getSuccessColour());
    }
    else
    {
        // Switched on, but the port could not be bound: nothing is received.
        statusLabel.setText ("Not listening: port " + port + " is unavailable", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getErrorColour());
    }
    statusLabel.setTooltip (service.isListeningOnAllInterfaces() ? "Accepting messages from every network interface"
                                                                 : "Accepting messages from this computer only");
}

void OscSettingsPanel::timerCallback()
{
    // A label ignores text equal to what it already shows, so ticks without traffic cause no
    // repaint.
    countersLabel.setText ("In: " + juce::String (service.getReceivedCount()) + "  Out: " + juce::String (service.getSentCount()),
                           juce::dontSendNotification);
}

void OscSettingsPanel::applyColours()
{
    const auto secondary = ThemePalette::getSecondaryTextColour();
    for (auto* label : { &connectionHeading, &statusHeading, &receivePortLabel, &sendHostLabel, &sendPortLabel, &countersLabel })
        label->setColour (juce::Label::textColourId, secondary);
    noticeLabel.setColour (juce::Label::textColourId, ThemePalette::getErrorColour());
}

void OscSettingsPanel::lookAndFeelChanged()
{
    // Colours are stored in the labels, not looked up while painting, so a theme change has to
    // push them again. The status line gets its own from updateStatus.
    applyColours();
    updateStatus();
    repaint();
}

void OscSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
    g.setColour (ThemePalette::getHairlineColour());
    for (const auto& rule : rules)
        g.fillRect (rule);
}

// Takes 42 pixels off the top of the caller's area: a 20 pixel gap, the 14 pixel heading and an 8
// pixel gap, each cut to the height that is left. The line after the heading is added to rules for
// paint, unless there is no room for it.
void OscSettingsPanel::layoutSectionHeader (juce::Label& heading, juce::Rectangle<int>& area)
{
    area.removeFromTop (juce::jmin (20, area.getHeight()));
    const auto row = area.removeFromTop (juce::jmin (14, area.getHeight()));
    heading.setBounds (row);

    if (const auto rule = SettingsHeading::ruleAfter (row, heading.getText()); ! rule.isEmpty())
        rules.push_back (rule);

    area.removeFromTop (juce::jmin (8, area.getHeight()));
}

void OscSettingsPanel::resized()
{
    // layoutSectionHeader appends, so without this each resize would leave the previous lines on
    // screen.
    rules.clear();
    auto area = getLocalBounds().reduced (12);
    // Both helpers shrink the rectangle they cut from, so the order of calls is the order on
    // screen. Calls whose result is dropped, such as top (6), are gaps.
    const auto top = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto left = [] (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };

    // The button row is cut off before the rest, which keeps it at the bottom edge when the panel
    // is short. At the default height of 330 the area above it ends at y 284, and the last line,
    // the notice, ends at 282.
    auto bottom = area.removeFromBottom (juce::jmin (26, area.getHeight()));
    resetButton.setBounds (bottom.removeFromRight (juce::jmin (84, bottom.getWidth())));
    bottom.removeFromRight (juce::jmin (8, bottom.getWidth()));
    listenAllButton.setBounds (bottom);
    area.removeFromBottom (juce::jmin (8, area.getHeight()));

    enableButton.setBounds (top (28));
    layoutSectionHeader (connectionHeading, area);

    auto row = top (28);
    receivePortLabel.setBounds (left (row, 150));
    left (row, 8);
    // The 24 pixel slider sits in a 28 pixel row with 2 pixels above and below.
    const auto receiveBounds = left (row, 170).withTrimmedTop (2).withHeight (24);
    receivePortSlider.setBounds (receiveBounds);

    top (6);
    row = top (28);
    sendHostLabel.setBounds (left (row, 150));
    left (row, 8);
    const auto hostBounds = left (row, 220);
    hostField.setBounds (hostBounds.withSizeKeepingCentre (hostBounds.getWidth(), juce::jmin (24, hostBounds.getHeight())));

    top (6);
    row = top (28);
    sendPortLabel.setBounds (left (row, 150));
    // Reuses the receive slider's x and width so that the two port sliders line up, and takes only
    // the vertical position from its own row.
    sendPortSlider.setBounds (receiveBounds.withY (row.getY() + (row.getHeight() - 24) / 2).withHeight (24));

    top (6);
    layoutSectionHeader (statusHeading, area);
    statusLabel.setBounds (top (20));
    countersLabel.setBounds (top (18));
    noticeLabel.setBounds (top (18));
}

} // namespace orvel

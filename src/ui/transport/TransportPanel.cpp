/*
 * Connects the controls of the transport bar to the project: clicks, drags, wheel turns and typed
 * text change the project, and the readouts are written back from it. Actions that can start or
 * stop movement end in refreshActivity, which updates the readouts through updateDisplays and then
 * lets hasMotion decide whether the bar stays on the frame clock. While it does, uiFrame repeats
 * both steps until nothing moves. Tapping, typing and dragging or scrolling all set the tempo and
 * report changes through onTempoEdited. The flags dragging, automationArmed and driftShown tie the
 * input handlers to the display code.
 */
#include "ui/transport/TransportPanel.h"
#include "song/SongArrangement.h"

#include "ui/framework/Announce.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/widgets/TempoDriftRangeEditor.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace orvel
{

const juce::String TransportPanel::armTooltip { "Arm automation recording" };
const juce::String TransportPanel::armRefusedTooltip { "Add an Automation modulation source first to record automation" };
const juce::String TransportPanel::tempoTooltip { "Drag or scroll to adjust tempo, double-click to type BPM, right-click for tempo drift" };

/** The tempo-drift menu's view of the project. Menus and call-outs may outlive the panel and
    keep this alive through their callbacks; once the panel is gone it does nothing. */
class TransportPanel::DriftHost final : public TempoDriftHost
{
public:
    explicit DriftHost (OrvelProject& p) : project (&p) {}

    // Called from the panel's destructor. Every method tests the pointer, because a menu callback
    // may still hold this object afterwards.
    void forget() noexcept { project = nullptr; }

    std::pair<float, float> getTempoDriftRange() const override
    {
        return project != nullptr ? project->getTempoDriftRange() : std::pair { 0.0f, 0.0f };
    }
    void setTempoDriftRange (float low, float high) override
    {
        if (project != nullptr)
            project->setTempoDriftRange (low, high);
    }
    double getTempo() const override { return project != nullptr ? project->getTempo() : OrvelProject::defaultTempo; }
    bool isLinkOn() const override { return project != nullptr && project->getLinkMode() != 0; }
    void addTempoDriftSource (int kind) override
    {
        if (project == nullptr)
            return;
        // Proposes a range around the current tempo only when the present one has no width, as
        // with 0 to 0; a range already chosen, such as -5 to 5, is kept. The range is in place
        // before the source is added.
        if (const auto range = project->getTempoDriftRange(); ! (range.second > range.first))
        {
            const auto [low, high] = TempoDriftRangeEditor::proposeRange (project->getTempo());
            project->setTempoDriftRange ((float) low, (float) high);
        }
        if (auto* sources = project->getModulationSources())
            sources->addTempoDriftSource (kind);
    }

private:
    OrvelProject* project;
};

namespace
{
// A glyph of 0 or an empty title or description leaves that value of the button untouched. The
// metronome button passes 0 and carries a property for its icon instead.
void setUpTransportButton (juce::TextButton& b, juce::juce_wchar glyph, const juce::String& tooltip,
                           const juce::String& title, const juce::String& description)
{
    if (glyph != 0)
        b.setButtonText (juce::String::charToString (glyph));
    b.setTooltip (tooltip);
    if (title.isNotEmpty())
        b.setTitle (title);
    if (description.isNotEmpty())
        b.setDescription (description);
}

double roundHalfAwayFromZero (double v)
{
    return std::round (v); // std::round rounds halves away from zero
}
} // namespace

TransportPanel::TransportPanel (OrvelProject* projectToControl)
    : project (projectToControl)
{
    millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    setUpTransportButton (playButton, 0xE037, "Play", "Play", "Start playback");
    setButtonRole (playButton, ButtonRole::toggle);
    setUpTransportButton (stopButton, 0xE047, "Stop", "Stop", "Stop playback");
    setButtonRole (stopButton, ButtonRole::subtle);
    setUpTransportButton (resetButton, 0xE045, "Reset", "Reset", "Return to beginning");
    setButtonRole (resetButton, ButtonRole::subtle);
    setUpTransportButton (armButton, 0xE061, armTooltip, "Record", "Arm automation recording");
    // The state has already flipped when onClick runs, so armClicked reads the wanted state and
    // has to put it back if it refuses. The metronome button works the same way.
    armButton.setClickingTogglesState (true);
    armButton.setColour (juce::Slider::thumbColourId, ThemePalette::getRecordColour());
    setUpTransportButton (metronomeButton, 0, "Metronome click", {}, {});
    metronomeButton.getProperties().set ("metroIcon", true);
    metronomeButton.setClickingTogglesState (true);

    metronomeVolume.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    metronomeVolume.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    metronomeVolume.setRange (0.0, 1.0, 0.01);
    metronomeVolume.setDoubleClickReturnValue (true, defaultMetronomeVolume);
    metronomeVolume.setTooltip ("Metronome volume");

    tempoLabel.setText ("120", juce::dontSendNotification);
    tempoLabel.setTooltip (tempoTooltip);
    tempoLabel.setTitle ("Tempo");
    tempoLabel.setDescription ("Current tempo in BPM");
    // A single press must stay free for dragging, so only a double-click opens the editor. Losing
    // the focus commits the text instead of discarding it.
    tempoLabel.setEditable (false, true, false);
    tempoLabel.setJustificationType (juce::Justification::centred);
    tempoLabel.setFont (OrvelLookAndFeel::getFont (0, 18.0f));
    tempoLabel.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // The label receives its own mouse events, so the panel listens in to turn them into tempo
    // gestures. Passing false leaves out child components, such as the text editor the label
    // opens.
    tempoLabel.addMouseListener (this, false);
    tempoLabel.onTextChange = [this] { tempoTextCommitted(); };

    bpmLabel.setText ("BPM", juce::dontSendNotification);
    bpmLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));

    timeLabel.setText ("0:00.000", juce::dontSendNotification);
    timeLabel.setTitle ("Position");
    timeLabel.setDescription ("Playback position in seconds");
    timeLabel.setJustificationType (juce::Justification::centred);
    timeLabel.setFont (OrvelLookAndFeel::getFont (0, 18.0f));

    barsLabel.setText ("1|1|000", juce::dontSendNotification);
    barsLabel.setTitle ("Bars and Beats");
    barsLabel.setDescription ("Playback position in bars and beats");
    barsLabel.setJustificationType (juce::Justification::centred);
    barsLabel.setFont (OrvelLookAndFeel::getFont (1, 14.0f));

    linkButton.setButtonText ("Link");
    linkButton.setTooltip ("Ableton Link - click to toggle, shift-click for start/stop sync, use the dropdown to pick mode");
    linkButton.setTitle ("Ableton Link");
    linkButton.setDescription ("Toggle tempo sync with Ableton Link");
    setButtonRole (linkButton, ButtonRole::toggle);
    linkModeButton.setButtonText ("v");
    linkModeButton.setTooltip ("Pick Link mode (Off / Link)");
    setButtonRole (linkModeButton, ButtonRole::subtle);
    linkModeButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    tapButton.setButtonText ("Tap");
    tapButton.setTooltip ("Tap tempo  -  click rhythmically to set BPM");
    tapButton.setTitle ("Tap Tempo");
    tapButton.setDescription ("Tap to set tempo");

    playButton.onClick = [this] { playClicked(); };
    stopButton.onClick = [this] { stopClicked(); };
    resetButton.onClick = [this]
    {
        if (project != nullptr)
            project->returnToStart();
        refreshActivity();
    };
    armButton.onClick = [this] { armClicked(); };
    metronomeButton.onClick = [this]
    {
        if (project == nullptr)
            return;
        project->getMetronome().setEnabled (metronomeButton.getToggleState());
        reportSettingsEdit (true);
    };
    metronomeVolume.onValueChange = [this]
    {
        if (project == nullptr)
            return;
        project->getMetronome().setGain ((float) juce::jlimit (0.0, 1.0, metronomeVolume.getValue()));
        // A drag is one edit, reported when it ends.
        if (! metronomeVolume.isMouseButtonDown())
            reportSettingsEdit (false);
    };
    metronomeVolume.onDragEnd = [this] { reportSettingsEdit (true); };
    linkButton.onClick = [this] { linkClicked(); };
    linkModeButton.onClick = [this] { showLinkModeMenu(); };
    tapButton.onClick = [this] { tapClicked(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &playButton, &stopButton, &resetButton, &armButton,
                                                                        &metronomeButton, &metronomeVolume, &tempoLabel, &bpmLabel,
                                                                        &timeLabel, &barsLabel, &linkButton, &linkModeButton, &tapButton })
        addAndMakeVisible (c);

    applyThemeColours();

    // Has to exist before refreshActivity below, since followFrames passes the subscription on to
    // the strip.
    arrangementStrip = std::make_unique<ArrangementPanel> (project);
    addAndMakeVisible (*arrangementStrip);
    arrangementStrip->setFollowingFrames (followingFrames);

    if (project != nullptr)
    {
        driftHost = std::make_shared<DriftHost> (*project);
        auto& metronome = project->getMetronome();
        // The callbacks are already set, so the starting values go in without a notification;
        // otherwise loading them would count as an edit by the user.
        metronomeButton.setToggleState (metronome.isEnabled(), juce::dontSendNotification);
        metronomeVolume.setValue (metronome.getGain(), juce::dontSendNotification);
        project->addLinkListener (this);
    }

    // Shows the project's state at once and joins the frame clock if something is already moving.
    refreshActivity();
}

TransportPanel::~TransportPanel()
{
    // Undoes the registrations made with a pointer to this panel, so that neither the clock nor
    // the project calls it after it is gone.
    tempoLabel.removeMouseListener (this);
    UiFrameClock::Pump::instance().unsubscribe (this);
    if (project != nullptr)
        project->removeLinkListener (this);
    // Menu callbacks share ownership of the host, so it may live on; it must let go of the project
    // here.
    if (driftHost != nullptr)
        driftHost->forget();
}

//==============================================================================
void TransportPanel::applyThemeColours()
{
    const auto accent = ThemePalette::getAccentColour();
    playButton.setColour (juce::TextButton::buttonOnColourId, accent);
    playButton.setColour (juce::TextButton::textColourOnId, ThemePalette::getContrastingTextColour (accent));
    armButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getRecordColour().darker (0.4f));
    metronomeButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getArmColour().darker (0.4f));
    tempoLabel.setColour (juce::Label::backgroundColourId, ThemePalette::getFieldBackgroundColour());
    tempoLabel.setColour (juce::Label::outlineColourId, ThemePalette::getHairlineColour());
    bpmLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());

    // Rewrites the tempo colour and tooltip for the new theme.
    driftShown = ! driftShown;
    updateDriftIndication();
}

void TransportPanel::lookAndFeelChanged()
{
    applyThemeColours();
}

void TransportPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());
    g.setColour (ThemePalette::getHairlineColour());
    g.fillRect (0, 0, getWidth(), 1);
}

void TransportPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    // Hands out at most what is left of the row. On a narrow bar the later controls shrink to
    // width 0 instead of running past the edge.
    const auto take = [&area] (int width) { return area.removeFromLeft (std::min (width, area.getWidth())); };

    // The buttons, knob and gaps below use 320 of these 330 pixels.
    auto transport = take (330);
    const auto takeFrom = [&transport] (int width) { return transport.removeFromLeft (std::min (width, transport.getWidth())); };
    playButton.setBounds (takeFrom (50));
    takeFrom (4);
    stopButton.setBounds (takeFrom (50));
    takeFrom (4);
    resetButton.setBounds (takeFrom (50));
    takeFrom (8);
    armButton.setBounds (takeFrom (50));
    takeFrom (10);
    metronomeButton.setBounds (takeFrom (34));
    takeFrom (4);
    metronomeVolume.setBounds (takeFrom (56));

    take (16);
    constexpr int tempoBlockWidth = 90, bpmWidth = 35, linkModeWidth = 14;
    auto tempoBlock = take (tempoBlockWidth);
    bpmLabel.setBounds (tempoBlock.removeFromLeft (std::min (bpmWidth, tempoBlock.getWidth())));
    // Takes what the BPM caption leaves, 90 - 35 = 55 pixels on a bar that is wide enough.
    tempoLabel.setBounds (tempoBlock);

    take (4);
    // 90 - 35 - 14 = 41 pixels, with the mode button following directly so that the two look
    // joined.
    linkButton.setBounds (take (tempoBlockWidth - bpmWidth - linkModeWidth));
    linkModeButton.setBounds (take (linkModeWidth));
    take (4);
    tapButton.setBounds (take (40));

    take (16);
    auto position = take (150);
    timeLabel.setBounds (position.removeFromTop (position.getHeight() / 2));
    barsLabel.setBounds (position);

    take (8);
    // The fixed parts take 713 pixels and the margins 16, so the strip is placed from a bar width
    // of 780 on, where 51 pixels are left.
    if (area.getWidth() > 50 && arrangementStrip != nullptr)
        arrangementStrip->setBounds (area);
}

//==============================================================================
void TransportPanel::playClicked()
{
    if (project == nullptr)
        return;
    // An owner that sets this callback takes over starting playback entirely; the project is then
    // not started from here.
    if (onPlayRequested)
        onPlayRequested();
    else
        project->play();
    // Joins the frame clock when playback has started. Without this the readouts would stand
    // still, as a resting bar gets no frames.
    refreshActivity();
    announce ("Playing", juce::AccessibilityHandler::AnnouncementPriority::high);
}

void TransportPanel::stopClicked()
{
    if (project == nullptr)
        return;
    project->stop();
    refreshActivity();
    announce ("Stopped", juce::AccessibilityHandler::AnnouncementPriority::high);
}

void TransportPanel::armClicked()
{
    if (project == nullptr)
    {
        armButton.setToggleState (false, juce::dontSendNotification);
        return;
    }
    auto* sources = project->getModulationSources();
    const int count = sources != nullptr ? sources->getNumAutomationSources() : 0;
    if (armButton.getToggleState() && count <= 0)
    {
        // The click has already lit the button, so a refusal must switch it off again. The tooltip
        // then tells the user what is needed first.
        armButton.setToggleState (false, juce::dontSendNotification);
        armButton.setTooltip (armRefusedTooltip);
        return;
    }

    armButton.setTooltip (armTooltip);
    automationArmed = armButton.getToggleState();
    // Arming and disarming act on all automation sources together, there being one button for
    // them.
    for (int i = 0; i < count; ++i)
    {
        if (automationArmed)
            sources->startAutomationRecording (i);
        else
            sources->stopAutomationRecording (i);
    }
    // Runs updateDisplays at once, which drops the arm again unless at least one source reports
    // that it is recording.
    refreshActivity();
}

void TransportPanel::linkClicked()
{
    if (project == nullptr)
        return;
    const bool shift = juce::ModifierKeys::getCurrentModifiers().isShiftDown();
    const bool linkOn = project->getLinkMode() != 0;
    // Shift switches start/stop sync while Link is on. With Link off, a click turns Link on with
    // or without shift; a plain click with Link on turns it off.
    if (shift && linkOn)
        project->setLinkStartStopSync (! project->isLinkStartStopSyncOn());
    else
        project->setLinkMode ((shift || ! linkOn) ? 1 : 0);
    updateLinkButton();
    refreshActivity();
    reportSettingsEdit (true);
}

void TransportPanel::reportSettingsEdit (bool finished)
{
    if (onSettingsEdited != nullptr)
        onSettingsEdited (finished);
}

void TransportPanel::updateLinkButton()
{
    if (project == nullptr)
        return;
    if (project->getLinkMode() != 0)
    {
        // With two peers and start/stop sync on, the button reads "Link (2) S".
        auto text = "Link (" + juce::String (project->getLinkPeerCount()) + ")";
        if (project->isLinkStartStopSyncOn())
            text << " S";
        linkButton.setButtonText (text);
        linkButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        linkButton.setButtonText ("Link");
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
}

void TransportPanel::linkStatusChanged()
{
    // The update is posted to the message thread instead of being made here. The panel may be
    // deleted before the message runs, so the weak pointer is checked again then.
    juce::Component::SafePointer<TransportPanel> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* panel = weak.getComponent())
        {
            panel->updateLinkButton();
            panel->refreshActivity();
        }
    });
}

void TransportPanel::showLinkModeMenu()
{
    if (project == nullptr)
        return;
    const bool linkOn = project->getLinkMode() != 0;
    juce::Component::SafePointer<TransportPanel> weak (this);
    // Wraps a change to the project into a menu action. The menu is asynchronous and can outlast
    // the panel, so the action looks the panel up when it runs and does nothing if it is gone;
    // after a change it updates the button, the clock subscription and the owner.
    const auto act = [weak] (auto&& change)
    {
        return [weak, change]
        {
            if (auto* panel = weak.getComponent(); panel != nullptr && panel->project != nullptr)
            {
                change (*panel->project);
                panel->updateLinkButton();
                panel->refreshActivity();
                panel->reportSettingsEdit (true);
            }
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Off", true, ! linkOn, act ([] (OrvelProject& p) { p.setLinkMode (0); }));
    menu.addItem ("Link (tempo sync)", true, linkOn, act ([] (OrvelProject& p) { p.setLinkMode (1); }));
    menu.addSeparator();
    // Can be chosen only while Link is on, matching the shift-click in linkClicked.
    menu.addItem ("Start/stop sync", linkOn, project->isLinkStartStopSyncOn(),
                  act ([] (OrvelProject& p) { p.setLinkStartStopSync (! p.isLinkStartStopSyncOn()); }));
    menu.showMenuAsync (menuOptionsFor (linkModeButton));
}

juce::PopupMenu TransportPanel::buildTempoMenu()
{
    // An empty menu stands for no project; the host exists exactly when the constructor was given
    // one.
    if (project == nullptr || driftHost == nullptr)
        return {};
    juce::Component::SafePointer<TransportPanel> weak (this);
    // The callback keeps the drift host alive for as long as the menu or a call-out needs it.
    auto callback = [weak, keepHost = driftHost] (bool sourceAdded)
    {
        if (auto* panel = weak.getComponent(); panel != nullptr && panel->onTempoDriftChanged)
            panel->onTempoDriftChanged (sourceAdded);
    };
    return TempoDriftRangeEditor::buildMenu (*driftHost, tempoLabel, std::move (callback));
}

void TransportPanel::showTempoMenu()
{
    if (project == nullptr || driftHost == nullptr)
        return;
    buildTempoMenu().showMenuAsync (menuOptionsFor (tempoLabel));
}

//==============================================================================
void TransportPanel::tapClicked()
{
    if (project == nullptr)
        return;
    // Widened to a signed type so that the difference below goes negative, not huge, when the
    // counter has wrapped.
    const auto t = (std::int64_t) millisecondCounter();
    // A counter that went backwards (it wraps after 49 days) also starts a new series.
    if (! tapTimes.empty() && (t - tapTimes.back() >= tapRestartMs || t < tapTimes.back()))
        tapTimes.clear();
    tapTimes.push_back (t);
    // Dropping the oldest tap makes the average follow the most recent ones when the user speeds
    // up or slows down.
    if (tapTimes.size() > maxTaps)
        tapTimes.erase (tapTimes.begin());
    if (tapTimes.size() < 2)
        return;

    // The gaps between taps add up to last minus first, so only those two count. Taps at 0, 500
    // and 1010 ms average 505 ms, which is about 118.8 BPM.
    const double meanInterval = (double) (tapTimes.back() - tapTimes.front()) / (double) (tapTimes.size() - 1);
    // Two taps within the same millisecond would otherwise divide by zero.
    if (meanInterval <= 0.0)
        return;
    const double bpm = juce::jlimit (minGestureTempo, maxGestureTempo, 60000.0 / meanInterval);
    project->setTempo (bpm);
    // Cut to a whole number just as updateDisplays does, so the next frame does not change the
    // digits: 118.8 shows as 118.
    setTempoLabelText ((int) bpm);
    notifyTempoEdited (true);
}

// Turns typed text into a tempo without touching the project. Text that is not a number is refused
// with a message; a number outside the gesture range is accepted, moved to the nearest limit and
// reported as limited.
TransportPanel::TypedTempo TransportPanel::parseTypedTempo (const juce::String& text)
{
    TypedTempo result;
    auto trimmed = text.trim();
    if (trimmed.isEmpty())
    {
        result.message = "Tempo unchanged: type a number of BPM";
        return result;
    }

    // Longer text is no tempo anyone meant; it is quoted shortened.
    constexpr int longestNumber = 32;
    // Text that is too long becomes an empty number, which the test after parsing refuses.
    auto number = trimmed.length() <= longestNumber ? trimmed : juce::String();
    // std::from_chars does not accept a leading plus sign.
    if (number.startsWithChar ('+'))
        number = number.substring (1);
    // A single comma is read as the decimal point when there is no dot: "120,5" becomes "120.5".
    // "1,200.5" keeps its comma and is refused.
    if (! number.containsChar ('.') && number.indexOfChar (',') == number.lastIndexOfChar (','))
        number = number.replaceCharacter (',', '.');

    const auto utf8 = number.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    // The whole text must be used up, so "120bpm" is refused because parsing stops at the b.
    // std::from_chars also reads "inf" and "nan", which the last test keeps out.
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || ! std::isfinite (value))
    {
        constexpr int quotedLength = 20;
        const auto quoted = trimmed.length() > quotedLength ? trimmed.substring (0, quotedLength) + "..." : trimmed;
        result.message = "Tempo unchanged: \"" + quoted + "\" is not a number of BPM";
        return result;
    }

    result.accepted = true;
    result.bpm = juce::jlimit (minGestureTempo, maxGestureTempo, value);
    // Compared with the value as typed, so a number that lies exactly on a limit gives no message.
    result.limited = result.bpm != value;
    if (result.limited)
        result.message = "Tempo limited to " + juce::String ((int) result.bpm) + " BPM (the bar takes "
                         + juce::String ((int) minGestureTempo) + " to " + juce::String ((int) maxGestureTempo) + ")";
    return result;
}

void TransportPanel::tempoTextCommitted()
{
    if (project == nullptr)
        return;
    const auto typed = parseTypedTempo (tempoLabel.getText());
    if (typed.accepted)
    {
        // Read before the tempo is set; afterwards the two would no longer show whether the user
        // changed anything.
        const bool changed = typed.bpm != project->getTempo();
        project->setTempo (typed.bpm);
        if (changed)
            notifyTempoEdited (true);
    }
    // The field always ends showing the tempo the project has.
    setTempoLabelText ((int) project->getTempo());
    if (typed.message.isNotEmpty() && onTempoMessage != nullptr)
        onTempoMessage (typed.message);
}

void TransportPanel::notifyTempoEdited (bool finished)
{
    if (onTempoEdited != nullptr)
        onTempoEdited (finished);
}

void TransportPanel::setTempoLabelText (int bpm)
{
    // Remembered so that updateDisplays rewrites the label only for a different number. The text
    // is set without a notification, or it would come back through tempoTextCommitted as if typed.
    lastTempoShown = bpm;
    tempoLabel.setText (juce::String (bpm), juce::dontSendNotification);
}

void TransportPanel::setTempoFromGesture (double bpm)
{
    if (project == nullptr || ! std::isfinite (bpm))
        return;
    // Limited from above before rounding and from below after it, so the value fits an int. 123.33
    // becomes 123 and 122.5 becomes 123.
    double rounded = roundHalfAwayFromZero (std::min (bpm, maxGestureTempo));
    if (rounded < minGestureTempo)
        rounded = minGestureTempo;
    const int target = (int) rounded;
    // Compares whole numbers, so a gesture that lands on 120 leaves a base tempo of 120.4 with its
    // fraction.
    if (target != (int) std::lround (project->getTempo()))
    {
        project->setTempo (target);
        setTempoLabelText (target);
        // A drag is reported as one finished edit by mouseUp. A wheel turn has no such end, so
        // each of its steps is reported straight away as unfinished.
        if (dragging)
            dragChangedTempo = true;
        else
            notifyTempoEdited (false);
    }
}

//==============================================================================
void TransportPanel::mouseDown (const juce::MouseEvent& e)
{
    // The panel also gets mouse events of its own background; only those from the tempo label are
    // gestures.
    if (e.eventComponent != &tempoLabel || project == nullptr)
        return;
    if (e.mods.isPopupMenu())
    {
        showTempoMenu();
        return;
    }
    dragging = false;
    dragChangedTempo = false;
    wheelAccumulator = 0.0;
    // The drag is measured from this tempo, not from the last step, so rounding does not add up
    // along the way.
    dragStartTempo = project->getTempo();
}

void TransportPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != &tempoLabel || project == nullptr || e.mods.isPopupMenu() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Also keeps updateDisplays from rewriting the label during the drag.
    dragging = true;
    if (tempoLabel.isBeingEdited())
        return;
    const double pixelsPerBpm = e.mods.isShiftDown() ? 12.0 : 4.0;
    // Upward distances are negative, so moving up raises the tempo. From 120 BPM, 40 pixels up
    // give 130, or with shift 123.33, which is rounded to 123.
    setTempoFromGesture (dragStartTempo - (double) e.getDistanceFromDragStartY() / pixelsPerBpm);
}

void TransportPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != &tempoLabel)
        return;
    dragging = false;
    wheelAccumulator = 0.0;
    // Reads and clears the flag together: a drag that changed the tempo is reported once, and a
    // plain click not at all.
    if (std::exchange (dragChangedTempo, false))
        notifyTempoEdited (true);
}

void TransportPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventComponent != &tempoLabel || project == nullptr || tempoLabel.isBeingEdited())
        return;
    // Undoes the system's reversed scrolling, so that the direction of the hand decides. Shift
    // makes the wheel four times finer.
    double step = (wheel.isReversed ? -wheel.deltaY : wheel.deltaY) * (e.mods.isShiftDown() ? 2.5 : 10.0);
    if (! std::isfinite (step))
        return;
    step = juce::jlimit (-5.0, 5.0, step);
    // Collects the small steps of smooth scrolling until they make a whole BPM. Steps of 0.4 do
    // nothing twice; the third reaches 1.2, which applies 1 and carries 0.2 over.
    wheelAccumulator += step;
    const int whole = (int) std::trunc (wheelAccumulator);
    if (whole != 0)
    {
        wheelAccumulator -= whole;
        setTempoFromGesture (project->getTempo() + whole);
    }
}

//==============================================================================
void TransportPanel::uiFrame()
{
    // Comes before the motion test, because updateDisplays can clear the arm and the drift flag
    // that hasMotion reads.
    if (project != nullptr)
        updateDisplays();
    // The frame after the last movement shows the resting state; then the bar leaves the clock.
    if (! hasMotion())
        followFrames (false);
}

// To be called after an action that may start or end movement: it brings the readouts up to date
// even at rest and then joins or leaves the frame clock.
void TransportPanel::refreshActivity()
{
    if (project != nullptr)
        updateDisplays();
    followFrames (hasMotion());
}

bool TransportPanel::hasMotion() const
{
    if (project == nullptr)
        return false;
    // driftShown counts as motion of its own, so frames go on until the drift colour has been
    // taken off the label. Link counts too, as long as it is on, even with playback stopped.
    return project->isPlaying() || automationArmed || driftShown || project->isTempoDrifting()
        || project->getLinkMode() != 0;
}

void TransportPanel::followFrames (bool follow)
{
    // Acts only on a change, so each subscription is matched by one departure.
    if (follow == followingFrames)
        return;
    followingFrames = follow;
    if (follow)
        UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
    else
        UiFrameClock::Pump::instance().unsubscribe (this);
    // The strip has its own subscription but no rule of its own for when to hold it, so it follows
    // the bar.
    if (arrangementStrip != nullptr)
        arrangementStrip->setFollowingFrames (follow);
}

bool TransportPanel::wantsFrame()
{
    if (UiFrameClock::isShowingOnScreen (*this))
        return true;
    // A hidden bar shows nothing: at rest it leaves the clock without a last frame.
    if (! hasMotion())
        followFrames (false);
    // While something still moves, a hidden bar skips the frame but stays subscribed, so it can
    // carry on when it is shown again.
    return false;
}

void TransportPanel::updateDriftIndication()
{
    bool drifting = false;
    // Compares the tempo the clock is playing with the base tempo of the project. Under Link no
    // drift is shown, whatever the difference.
    if (project != nullptr)
        drifting = project->isTempoDrifting() && project->getLinkMode() == 0
                && std::abs (project->getClock().getTempo() - project->getTempo()) > OrvelProject::tempoDriftThreshold;
    // Colour and tooltip are written only when the state flips, not on each frame.
    if (drifting == driftShown)
        return;
    driftShown = drifting;
    if (drifting)
    {
        tempoLabel.setColour (juce::Label::textColourId, ThemePalette::getActiveColour());
        tempoLabel.setTooltip ("Drifting around " + juce::String (juce::roundToInt (project->getTempo()))
                               + " BPM. Drag or scroll to move the base tempo, right-click for tempo drift");
    }
    else
    {
        tempoLabel.setColour (juce::Label::textColourId, ThemePalette::getTextColour());
        tempoLabel.setTooltip (tempoTooltip);
    }
}

juce::String TransportPanel::formatTime (double seconds)
{
    // The upper limit keeps the whole seconds within an int; infinite and undefined values read as
    // 0.
    seconds = std::isfinite (seconds) ? juce::jlimit (0.0, 1.0e8, seconds) : 0.0;
    const int whole = (int) seconds;
    // 75.25 seconds split into 75 whole seconds and 250 ms, giving "1:15.250".
    const int milliseconds = (int) ((seconds - std::floor (seconds)) * 1000.0);
    return juce::String::formatted ("%d:%02d.%03d", whole / 60, whole % 60, milliseconds);
}

juce::String TransportPanel::formatBars (double beat, int beatsPerBar)
{
    if (! std::isfinite (beat))
        beat = 0.0;
    // A bar length below 1 counts as 1, since it is used as a divisor.
    const int n = std::max (1, beatsPerBar);
    const int ticks = (int) ((beat - std::trunc (beat)) * ticksPerBeat);
    // Bars and beats are shown from 1 while the clock counts from 0: beat 5.5 in bars of 4 is bar
    // 2, beat 2, with half of ticksPerBeat as the ticks.
    return juce::String::formatted ("%d|%d|%03d", (int) (beat / n) + 1, (int) std::fmod (beat, (double) n) + 1, ticks);
}

void TransportPanel::updateDisplays()
{
    if (project == nullptr)
        return;

    if (const bool playing = project->isPlaying(); playing != playButton.getToggleState())
        playButton.setToggleState (playing, juce::dontSendNotification);

    if (automationArmed)
    {
        // The sources can stop recording on their own, so the arm is checked against them and
        // dropped once none is recording.
        bool anyRecording = false;
        if (auto* sources = project->getModulationSources())
            for (int i = 0, n = sources->getNumAutomationSources(); i < n && ! anyRecording; ++i)
                anyRecording = sources->isAutomationSourceRecording (i);
        if (! anyRecording)
        {
            automationArmed = false;
            armButton.setToggleState (false, juce::dontSendNotification);
            // A take that stopped at its size limit is finished now, and the arm says why.
            if (auto* sources = project->getModulationSources())
                for (int i = 0, n = sources->getNumAutomationSources(); i < n; ++i)
                    if (const auto message = sources->finishFullAutomationTake (i); message.isNotEmpty())
                        armButton.setTooltip (message);
        }
    }

    updateDriftIndication();

    auto& clock = project->getClock();
    // Follows the playing tempo, drift included, cut to a whole number. It holds back while the
    // user types or drags, so the label does not change under their hands.
    if (const double playingTempo = clock.getTempo(); std::isfinite (playingTempo))
        if (const int shown = (int) playingTempo; shown != lastTempoShown && ! tempoLabel.isBeingEdited() && ! dragging)
            setTempoLabelText (shown);

    const double beat = clock.getBeat();
    const double elapsedSeconds = clock.getElapsedSeconds();
    const int beatsPerBar = std::max (1, clock.getBeatsPerBar());
    auto* arrangement = project->getSongArrangement();
    const bool showsSections = arrangement != nullptr && arrangement->isEnabled() && arrangement->getNumSections() > 0;
    // A clock that has not moved since the texts were made (stopped) leaves them as they are.
    if (! showsSections && lastTotalText.isEmpty() && elapsedSeconds == shownElapsedSeconds && beat == shownBeat
        && beatsPerBar == shownBeatsPerBar)
        return;
    // These three feed the comparison above and must be stored together, before the texts are
    // made.
    shownElapsedSeconds = elapsedSeconds;
    shownBeat = beat;
    shownBeatsPerBar = beatsPerBar;

    auto timeText = formatTime (elapsedSeconds);
    auto barsText = formatBars (beat, beatsPerBar);

    if (showsSections)
    {
        // Counts bars from 0; the section text counts from 1. Bar index 10 in a section that
        // starts at bar 8 and lasts 8 bars reads "(3/8)".
        const int barIndex = std::isfinite (beat) ? (int) (beat / beatsPerBar) : 0;
        juce::String sectionText;
        if (const int index = arrangement->sectionIndexAtBar (barIndex); index >= 0)
            if (const auto section = arrangement->getSection (index))
                sectionText = section->name + " (" + juce::String (barIndex - section->startBar + 1) + "/"
                            + juce::String (section->lengthBars) + ")";
        // Uses the base tempo, so the total does not waver while the playing tempo drifts.
        const double totalSeconds = arrangement->getTotalSeconds (beatsPerBar, project->getTempo());
        const int total = std::isfinite (totalSeconds) ? (int) juce::jlimit (0.0, 1.0e8, totalSeconds) : 0;
        const auto totalText = juce::String::formatted (" / %d:%02d", total / 60, total % 60);
        lastSectionText = sectionText;
        lastTotalText = totalText;
        // The section goes behind the time and the total length behind the bars, so both labels
        // grow while an arrangement is shown.
        timeText << "  " << sectionText;
        barsText << totalText;
    }
    else
    {
        lastSectionText.clear();
        // An empty total lets updateDisplays return early again. Until it is cleared the pass is
        // not skipped, so the section and total leave the labels even with the clock stopped.
        lastTotalText.clear();
    }

    // Setting the label only for a new text spares it needless work on frames where nothing
    // visible has changed.
    if (timeText != lastTimeText)
    {
        lastTimeText = timeText;
        timeLabel.setText (timeText, juce::dontSendNotification);
    }
    if (barsText != lastBarsText)
    {
        lastBarsText = barsText;
        barsLabel.setText (barsText, juce::dontSendNotification);
    }
}

} // namespace orvel

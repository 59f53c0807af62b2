#pragma once

#include "core/project/OrvelProject.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/transport/ArrangementPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** The transport bar of the main window: play, stop, return to start, automation-record arm,
    metronome switch and volume, the tempo display (drag, scroll, type, tap, tempo-drift menu),
    the position displays, the Ableton Link switch with its mode menu and the compact Song strip.

    It talks to the project directly and refreshes its displays 30 times a second from the
    shared frame clock while something on it moves (playing, an armed automation take, a tempo
    drift, a Link session, a tempo drag), writing a label only when its text changed. At rest it
    leaves the clock; refreshActivity brings it back. Message thread, except linkStatusChanged, which only posts. With no project every
    action, gesture and refresh does nothing. */
class TransportPanel : public juce::Component,
                       public UiFrameClock::Listener,
                       public OrvelProject::LinkListener
{
public:
    /** Tempo entry on the bar is limited to this range (the project's own is wider). */
    static constexpr double minGestureTempo = 20.0, maxGestureTempo = 300.0;
    static constexpr int framesPerSecond = 30;
    static constexpr int ticksPerBeat = 960;
    /** A tap this long or longer after the previous one starts a new series. */
    static constexpr std::int64_t tapRestartMs = 2001;
    static constexpr size_t maxTaps = 5;
    static constexpr float defaultMetronomeVolume = 0.75f;

    /** The project is not owned and may be null. */
    explicit TransportPanel (OrvelProject* projectToControl);
    ~TransportPanel() override;

    /** When set, Play calls it instead of the project's play entry. */
    std::function<void()> onPlayRequested;
    /** After a tempo-drift menu action: true when a drift source was added, false after a range edit. */
    std::function<void (bool sourceAdded)> onTempoDriftChanged;
    /** After the user changed the tempo: `finished` for a typed value, a tap and a drag on its
        release (one undo step each); false for each wheel step, which the owner coalesces. */
    std::function<void (bool finished)> onTempoEdited;
    /** After the user changed the metronome or Link settings the project keeps: `finished` for a
        click, a menu choice and the end of a volume drag; false for a volume step on its way. */
    std::function<void (bool finished)> onSettingsEdited;
    /** What a typed tempo did when it did not simply take the number: refused or limited. */
    std::function<void (const juce::String& message)> onTempoMessage;
    /** The millisecond counter tap tempo reads (the framework's by default). */
    std::function<std::uint32_t()> millisecondCounter;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Any thread: posts the Link text refresh to the message thread. */
    void linkStatusChanged() override;
    void uiFrame() override;
    bool wantsFrame() override;

    /** Refreshes play state, arm watch, drift indication, tempo and position displays. */
    void updateDisplays();
    /** Refreshes the displays now, then follows the frame clock while something moves and
        leaves it at rest. The owner calls it after transport commands and on its slow timer, so
        that a start from elsewhere (a key, a remote) is seen. */
    void refreshActivity();
    /** Whether something on the bar moves now, so that it wants frames. */
    bool hasMotion() const;
    /** Whether the bar is subscribed to the frame clock now. */
    bool isFollowingFrames() const noexcept { return followingFrames; }
    void showTempoMenu();
    /** The tempo-drift menu that a right-click on the tempo display shows. */
    juce::PopupMenu buildTempoMenu();
    void showLinkModeMenu();
    /** Rewrites the Link button's text and state from the project. */
    void updateLinkButton();

    /** Applies a tempo from a drag or the wheel: limited to 20..300, rounded to a whole BPM. */
    void setTempoFromGesture (double bpm);
    /** What typed tempo text asks for. Only a whole finite decimal number counts (spaces around
        it, a leading "+" and one comma as the decimal point are accepted); it is limited to
        20..300. Anything else is refused and changes nothing. */
    struct TypedTempo
    {
        bool accepted = false;
        double bpm = 0.0;
        bool limited = false;
        /** Empty when a number was taken as typed; else why it was refused or limited. */
        juce::String message;
    };
    static TypedTempo parseTypedTempo (const juce::String& text);
    /** The position displays' texts. */
    static juce::String formatTime (double seconds);
    static juce::String formatBars (double beat, int beatsPerBar);

    juce::TextButton playButton, stopButton, resetButton, armButton, metronomeButton;
    juce::Slider metronomeVolume;
    juce::Label tempoLabel, bpmLabel;
    juce::Label timeLabel, barsLabel;
    juce::TextButton linkButton, linkModeButton, tapButton;

    bool isAutomationArmed() const noexcept { return automationArmed; }
    ArrangementPanel* getArrangementStrip() const noexcept { return arrangementStrip.get(); }

    static const juce::String armTooltip, armRefusedTooltip, tempoTooltip;

private:
    class DriftHost;

    void applyThemeColours();
    void updateDriftIndication();
    void playClicked();
    void stopClicked();
    void armClicked();
    void linkClicked();
    void reportSettingsEdit (bool finished);
    void tapClicked();
    void tempoTextCommitted();
    void setTempoLabelText (int bpm);
    void notifyTempoEdited (bool finished);
    void followFrames (bool follow);

    OrvelProject* project = nullptr;
    juce::String lastTimeText, lastBarsText;
    // The clock reading the time and bar texts were made from: a still clock formats nothing.
    double shownElapsedSeconds = -1.0, shownBeat = -1.0;
    int shownBeatsPerBar = 0;
    int lastTempoShown = 0;
    bool driftShown = false;
    bool dragging = false;
    bool dragChangedTempo = false;
    double dragStartTempo = 120.0;
    double wheelAccumulator = 0.0;
    std::vector<std::int64_t> tapTimes;
    std::unique_ptr<ArrangementPanel> arrangementStrip;
    bool automationArmed = false;
    bool followingFrames = false;
    juce::String lastSectionText, lastTotalText;
    std::shared_ptr<DriftHost> driftHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
};

} // namespace orvel

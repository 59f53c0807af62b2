/*
 * Tests playing notes from the computer keyboard, at two levels. The strip tests replace the key
 * state query with a set of key codes and call updateHeldKeys by hand, so no window or focus is
 * needed. The window tests send real X key events to a whole main component and run the message
 * loop until each has taken effect. Both levels listen to the MIDI input manager through the same
 * log and compare its lines as text, which checks the order of notes as well as their numbers.
 */
#include "support/OwnDisplay.h"
#include "TestSupport.h"
#include "Main/X11EventPump.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "support/X11Session.h"
#include "support/PostedMessages.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/MainComponent.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/input/QwertyKeyboardStrip.h"

#include "composition/sources/Pattern.h"
#include "core/control/MidiInputManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace orvel::test::qwertyKeyboardTest
{

/** Every note the input manager hands on, as "36 on ch1 []". */
struct NoteLog final : MidiInputManager::Listener
{
    void handleMidiNote (int note, bool isNoteOn, int channel, const juce::String& deviceId, float) override
    {
        lines.add (juce::String (note) + (isNoteOn ? " on" : " off") + " ch" + juce::String (channel) + " [" + deviceId + "]");
    }
    void handleMidiController (int, int, int, const juce::String&) override {}
    void handleMidiPitchWheel (int, int, const juce::String&) override {}
    void handleMidiChannelPressure (int, int, const juce::String&) override {}
    juce::StringArray lines;
};

// Offers no hardware inputs, so the notes in a strip test's log come from the strip and not from a
// keyboard plugged into the machine.
class NoDevices final : public MidiInputManager::DeviceSource
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }
};

/** A strip on its own input manager, with the keys a test holds down. */
struct StripFixture : ::testing::Test
{
    TempFolder settings;
    // Needs the folder above to exist already, as members are built from top to bottom. The
    // settings file lies inside it, which keeps the test off the user's own settings.
    MidiInputManager manager { settings.get().getChildFile ("midi_settings.xml"), std::make_unique<NoDevices>() };
    NoteLog log;
    // Key codes in upper case, such as 'Z'. A test edits the set and then calls updateHeldKeys,
    // which looks the keys up through isKeyDown.
    std::set<int> down;
    QwertyKeyboardStrip strip { manager };

    void SetUp() override
    {
        manager.addListener (&log);
        strip.isKeyDown = [this] (int keyCode) { return down.count (keyCode) > 0; };
    }
    // The manager is declared before the log and so outlives it. Without this it would be left
    // with a pointer to a destroyed listener.
    void TearDown() override { manager.removeListener (&log); }
};

//==============================================================================
TEST_F (StripFixture, KeysPlayFromTheBaseOctaveOnChannelOneAndStopWhenReleased)
{
    EXPECT_FALSE (strip.updateHeldKeys (false)) << "inactive strips play nothing";
    EXPECT_EQ (strip.getKeyboard(), nullptr) << "the on-screen keyboard is made on first use";

    strip.setActive (true);
    ASSERT_NE (strip.getKeyboard(), nullptr);
    EXPECT_EQ (strip.getOctaveLabel().getText(), "C3");
    // A base octave of n starts at note 12 * n: C3 is 36 here, and further down C4 gives 48 and C8
    // gives 96.
    EXPECT_EQ (strip.getKeyboard()->getLowestVisibleKey(), 36);
    EXPECT_EQ (strip.getKeyboard()->getRangeStart(), 21);
    EXPECT_EQ (strip.getKeyboard()->getRangeEnd(), 108);

    // Z is the C of the base octave, 36. U belongs to the upper row, which starts an octave higher
    // with Q at 48, and lies 11 semitones above that: 59.
    down = { 'Z', 'U' };
    EXPECT_TRUE (strip.updateHeldKeys (false));
    EXPECT_FALSE (strip.updateHeldKeys (false)) << "nothing changed since";
    EXPECT_EQ (strip.getHeldNotes(), (std::set<int> { 36, 59 }));
    down.erase ('U');
    EXPECT_TRUE (strip.updateHeldKeys (false));
    // Z is still down after U is let go, so 36 has no "off" line yet.
    EXPECT_EQ (log.lines.joinIntoString (" | "), "36 on ch1 [] | 59 on ch1 [] | 59 off ch1 []");

    // With Command held the keys belong to the shortcuts.
    log.lines.clear();
    // X is newly down and Z still is. With Command held neither changes anything: X starts no
    // note, and the sounding 36 is not cut off.
    down.insert ('X');
    EXPECT_FALSE (strip.updateHeldKeys (true));
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (StripFixture, SwitchingOffReleasesHeldNotesAndAKeyReleasesTheNoteItStarted)
{
    strip.setActive (true);
    down = { 'Z' };
    strip.updateHeldKeys (false);
    // The note for Z would now be 48, yet the release below must end the 36 that was started.
    // Working the note out again on release would leave 36 hanging.
    strip.octaveUp();   // while Z is held
    EXPECT_EQ (strip.getOctaveLabel().getText(), "C4");
    down.clear();
    strip.updateHeldKeys (false);
    EXPECT_EQ (log.lines.joinIntoString (" | "), "36 on ch1 [] | 36 off ch1 []");

    log.lines.clear();
    // At C4, Z gives 48 and Q gives 60. Both are still in the set when the strip is switched off,
    // so the "off" lines come from setActive and not from a key release.
    down = { 'Z', 'Q' };
    strip.updateHeldKeys (false);
    strip.setActive (false);
    EXPECT_FALSE (strip.isVisible());
    EXPECT_TRUE (strip.getHeldNotes().empty());
    EXPECT_EQ (log.lines.joinIntoString (" | "), "48 on ch1 [] | 60 on ch1 [] | 48 off ch1 [] | 60 off ch1 []");
    // Z and Q still count as held here, but an inactive strip must not start them again.
    EXPECT_FALSE (strip.updateHeldKeys (false));
}

TEST_F (StripFixture, OctaveButtonsStopAtZeroAndEight)
{
    strip.setActive (true);
    manager.setBaseOctave (0);
    // The octave was set on the manager directly, so the strip is asked to show it before its
    // buttons are tried.
    strip.updateOctaveLabel();
    strip.getOctaveDownButton().triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before the result can be
    // checked.
    pumpUiMessages (20);
    EXPECT_EQ (manager.getBaseOctave(), 0);
    EXPECT_EQ (strip.getOctaveLabel().getText(), "C0");
    // Octave 0 would begin at note 0, below the first key the on-screen keyboard has, so the view
    // stops at that key instead.
    EXPECT_EQ (strip.getKeyboard()->getLowestVisibleKey(), QwertyKeyboardStrip::lowestKey) << "kept within the keys it has";

    manager.setBaseOctave (8);
    strip.updateOctaveLabel();
    strip.getOctaveUpButton().triggerClick();
    pumpUiMessages (20);
    EXPECT_EQ (manager.getBaseOctave(), 8);
    EXPECT_EQ (strip.getKeyboard()->getLowestVisibleKey(), 96);

    // One step down from the limit shows that a refused click at 8 left nothing behind: the octave
    // goes to 7 at once.
    strip.getOctaveDownButton().triggerClick();
    pumpUiMessages (20);
    EXPECT_EQ (manager.getBaseOctave(), 7);
    EXPECT_EQ (strip.getOctaveLabel().getText(), "C7");
    EXPECT_EQ (strip.getOctaveDownButton().getTooltip(), "Octave down");
    EXPECT_EQ (strip.getOctaveUpButton().getTooltip(), "Octave up");
}

TEST_F (StripFixture, PlayingKeysAreUsedOnlyWhileActiveAndWithoutCommand)
{
    EXPECT_FALSE (strip.isPlayingKey (juce::KeyPress ('z')));
    strip.setActive (true);
    EXPECT_TRUE (strip.isPlayingKey (juce::KeyPress ('z')));
    // A digit can be a playing key too, but being a letter or digit is not enough: 'a' and '1' are
    // refused below. Presses are given in lower case here, while held keys are asked for by upper
    // case codes.
    EXPECT_TRUE (strip.isPlayingKey (juce::KeyPress ('2')));
    EXPECT_FALSE (strip.isPlayingKey (juce::KeyPress ('a')));
    EXPECT_FALSE (strip.isPlayingKey (juce::KeyPress ('1')));
    EXPECT_FALSE (strip.isPlayingKey (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
}

//==============================================================================
/** A main component in a window on the X server, driven by key events sent through X. */
struct WindowedMainFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Built after the folder it names and before SetUp makes the main component, so whatever that
    // reads from the environment is already the temporary path.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<X11Session> x;
    unsigned long xWindow = 0;
    NoteLog log;
    X11EventPump eventPump;   // as in the program: events Xlib queued during a round trip still arrive

    void SetUp() override
    {
        // Keys go to the focused window and key state follows focus: other tests' windows on a
        // shared display could take either, so these tests run on a display of their own.
        ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        window = std::make_unique<juce::DocumentWindow> ("Keys", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (true);
        // The window does not own the main component. The second argument makes it follow the
        // content's size, so the setSize call below sizes the window as well.
        window->setContentNonOwned (main.get(), true);
        window->addKeyListener (main.get());
        main->setSize (1200, 800);
        window->setVisible (true);
        // The window must be showing before keyboard focus can be taken, hence the pumping ahead
        // of grabKeyboardFocus().
        pumpUiMessages (150);
        main->grabKeyboardFocus();
        main->getMidiInputManager().addListener (&log);
        ASSERT_NE (window->getPeer(), nullptr);
        // On Linux the peer's native handle is the X window id carried in a pointer. It goes
        // through a pointer-sized integer to become the unsigned long that X uses.
        xWindow = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        x = std::make_unique<X11Session> (std::getenv ("DISPLAY"));
        ASSERT_TRUE (x->isOpen());
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when an assertion in SetUp failed, so main and window may
        // still be null here.
        if (main != nullptr)
            main->getMidiInputManager().removeListener (&log);
        if (window != nullptr)
        {
            // The window holds plain pointers to main, both as key listener and as content. They
            // are taken back first, then the window goes, and main goes last.
            window->removeKeyListener (main.get());
            window->clearContentComponent();
        }
        window.reset();
        main.reset();
    }

    /** Sends a key event through X and runs the message loop until its effect is seen (the bound
        only ends a test whose event never comes). */
    void key (unsigned long keysym, bool press, unsigned int state, const std::function<bool()>& arrived)
    {
        // A failed assertion here leaves this helper but not the test that called it, which goes
        // on with its next line.
        ASSERT_TRUE (x->sendKeyEvent (xWindow, keysym, press, state));
        // The bound is 30 seconds. The condition is asked before each 5 ms pump, so an event that
        // already arrived costs no wait.
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (! arrived() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            pumpUiMessages (5);
        EXPECT_TRUE (arrived()) << "key " << keysym << (press ? " press" : " release") << " was handled";
    }

    // For events that log no note, such as a release while the strip is off: JUCE's own key state
    // is the sign that they arrived.
    static std::function<bool()> keyIsDown (int keyCode, bool down)
    {
        return [keyCode, down] { return juce::KeyPress::isKeyCurrentlyDown (keyCode) == down; };
    }

    static std::function<bool()> controlIsDown (bool down)
    {
        return [down] { return juce::ModifierKeys::currentModifiers.isCtrlDown() == down; };
    }

    std::function<bool()> linesLogged (int count)
    {
        // At least this many lines, so a surplus one does not hold up the wait. The exact text
        // compared afterwards catches it.
        return [this, count] { return log.lines.size() >= count; };
    }
};

// Keysyms of Latin letters equal their character codes, here the lower case ones, while JUCE is
// asked about the upper case 'Z' and 'X'.
constexpr unsigned long keysymZ = 0x7a, keysymX = 0x78, keysymControl = 0xffe3;
constexpr unsigned int controlMask = 4;

TEST_F (WindowedMainFixture, XKeyEventsPlayTheComputerKeyboardAndCtrlZStillUndoes)
{
    main->getToolbar().getQwertyButton().triggerClick();
    pumpPostedMessages();
    ASSERT_TRUE (main->getQwertyStrip().isActive());
    EXPECT_TRUE (main->getToolbar().getQwertyButton().getToggleState());
    // The shortcut manager keeps a flag of its own, which has to follow the button along with the
    // strip.
    EXPECT_TRUE (main->getShortcutManager().qwertyKeyboardActive);

    key (keysymZ, true, 0, linesLogged (1));
    EXPECT_EQ (log.lines.joinIntoString (" | "), "36 on ch1 []");
    EXPECT_TRUE (juce::KeyPress::isKeyCurrentlyDown ('Z'));
    key (keysymZ, false, 0, linesLogged (2));
    EXPECT_EQ (log.lines.joinIntoString (" | "), "36 on ch1 [] | 36 off ch1 []");

    // Held while the keyboard is switched off: released then.
    log.lines.clear();
    key (keysymX, true, 0, linesLogged (1));
    // X is still down, so the "off" for 38 must come from the switching itself.
    main->toggleQwertyKeyboard();
    EXPECT_FALSE (main->getQwertyStrip().isActive());
    EXPECT_EQ (log.lines.joinIntoString (" | "), "38 on ch1 [] | 38 off ch1 []");
    // The strip is off and logs nothing for this release, so the wait is on the key state.
    key (keysymX, false, 0, keyIsDown ('X', false));
    // On again before the undo part. With the keyboard off, an empty log after Ctrl+Z would prove
    // nothing.
    main->toggleQwertyKeyboard();

    // Ctrl+Z goes to the undo command and plays nothing.
    auto node = std::make_unique<Pattern>();
    node->name = "Undo me";
    main->getProject().addNode (std::move (node));
    main->markProjectModified();
    ASSERT_TRUE (main->canUndo());
    const auto countBefore = main->getProject().getNodes().size();
    log.lines.clear();
    // X reports the modifiers as they were just before an event. The Control press therefore
    // carries 0, while the Z events and the Control release carry the mask.
    key (keysymControl, true, 0, controlIsDown (true));
    // Waits for the undo itself, seen as one node fewer, since a correct Ctrl+Z leaves no line in
    // the log to wait for.
    key (keysymZ, true, controlMask, [&] { return main->getProject().getNodes().size() < countBefore; });
    key (keysymZ, false, controlMask, keyIsDown ('Z', false));
    key (keysymControl, false, controlMask, controlIsDown (false));
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (main->getProject().getNodes().size(), countBefore - 1) << "Ctrl+Z undid the added node";
}

TEST_F (WindowedMainFixture, PanicButtonStopsTheTransportAndSaysSo)
{
    main->getProject().getClock().setUsesTimerThread (false);
    main->getProject().play();
    // Without this check a transport that had not started would pass the test below.
    ASSERT_TRUE (main->getProject().isPlaying());
    main->getToolbar().getPanicButton().triggerClick();
    pumpPostedMessages();
    EXPECT_FALSE (main->getProject().isPlaying());
    EXPECT_EQ (main->getStatusText(), "Panic  -  transport stopped, all notes off");
}

} // namespace orvel::test::qwertyKeyboardTest

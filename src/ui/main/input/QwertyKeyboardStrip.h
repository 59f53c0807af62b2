#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace orvel
{

class MidiInputManager;

/** The computer keyboard as a MIDI source and its strip at the bottom of the window: octave
    buttons "-" and "+", a label "C<octave>" and an on-screen keyboard on the MIDI input
    manager's keyboard state (made the first time the strip is switched on).

    While active, the 24 playing keys of the input manager's table start and stop notes on
    channel 1 through that keyboard state, which hands them on to the live-input listeners.
    Each key remembers the note it started, so changing the octave while a key is held still
    releases that note. Message thread only. */
class QwertyKeyboardStrip : public juce::Component
{
public:
    static constexpr int stripHeight = 48;
    static constexpr int lowestKey = 21;
    static constexpr int highestKey = 108;

    explicit QwertyKeyboardStrip (MidiInputManager& manager);
    ~QwertyKeyboardStrip() override;

    /** Switches the computer keyboard on (showing the strip) or off (hiding it and releasing
        every note it holds). */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    /** The key-state step: compares the playing keys with the notes held and starts or stops
        notes. Nothing happens while inactive or with the Command key held. True when a note
        changed. The key test is the framework's key state unless a test gives its own. */
    bool updateHeldKeys (bool commandDown);
    std::function<bool (int keyCode)> isKeyDown = [] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); };

    /** True for a playing key pressed while active without Command: the key press is used. */
    bool isPlayingKey (const juce::KeyPress& key) const;

    void octaveDown();
    void octaveUp();
    /** Shows the base octave in the label and scrolls the keyboard to it. */
    void updateOctaveLabel();

    std::set<int> getHeldNotes() const;
    juce::TextButton& getOctaveDownButton() noexcept { return downButton; }
    juce::TextButton& getOctaveUpButton() noexcept { return upButton; }
    juce::Label& getOctaveLabel() noexcept { return octaveLabel; }
    /** Null until the strip was first switched on. */
    juce::MidiKeyboardComponent* getKeyboard() const noexcept { return keyboard.get(); }

    void resized() override;

private:
    MidiInputManager& inputManager;
    bool active = false;
    std::map<int, int> heldKeys;   // playing key code -> the note it started
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;
    juce::TextButton downButton { "-" }, upButton { "+" };
    juce::Label octaveLabel;

    JUCE_DECLARE_NON_COPYABLE (QwertyKeyboardStrip)
};

} // namespace orvel

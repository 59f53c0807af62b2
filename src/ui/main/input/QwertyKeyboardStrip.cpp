/*
 * Polls the state of the playing keys and turns changes into note-ons and note-offs on the input
 * manager's keyboard state, which the on-screen keyboard shares. The map of held keys is the link
 * between calls: a key in it has a sounding note, and its removal goes with a note-off. Switching
 * off, also done by the destructor, releases whatever the map still holds, so the input manager
 * must outlive the strip.
 */
#include "ui/main/input/QwertyKeyboardStrip.h"

#include "core/control/MidiInputManager.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel
{

QwertyKeyboardStrip::QwertyKeyboardStrip (MidiInputManager& manager) : inputManager (manager)
{
    // Clicks on the bare strip pass through to what lies behind, while its buttons and keyboard
    // still receive them.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);

    downButton.setTooltip ("Octave down");
    upButton.setTooltip ("Octave up");
    downButton.onClick = [this] { octaveDown(); };
    upButton.onClick = [this] { octaveUp(); };
    for (auto* button : { &downButton, &upButton })
    {
        // Clicking an octave button must not move the keyboard focus away from the component that
        // has it.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }

    octaveLabel.setJustificationType (juce::Justification::centred);
    octaveLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    addAndMakeVisible (octaveLabel);
    setVisible (false);
}

QwertyKeyboardStrip::~QwertyKeyboardStrip()
{
    setActive (false);
}

void QwertyKeyboardStrip::setActive (bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;
    active = shouldBeActive;

    if (active)
    {
        if (keyboard == nullptr)
        {
            keyboard = std::make_unique<juce::MidiKeyboardComponent> (inputManager.getKeyboardState(),
                                                                       juce::MidiKeyboardComponent::horizontalKeyboard);
            keyboard->setAvailableRange (lowestKey, highestKey);
            keyboard->setWantsKeyboardFocus (false);   // the strip plays the keys itself
            // Octaves are counted from note 0 as in the octave label: note 36 is C3.
            keyboard->setOctaveForMiddleC (5);
            addAndMakeVisible (*keyboard);
        }
        updateOctaveLabel();
        setVisible (true);
        // Called directly because a keyboard just created has no bounds yet, and showing the strip
        // does not lay it out.
        resized();
        return;
    }

    setVisible (false);
    auto& state = inputManager.getKeyboardState();
    // The notes are copied and the map emptied before the note-offs go out, so code that reacts to
    // them already sees no held keys. The set also reduces keys sharing a note to one note-off.
    const auto held = getHeldNotes();
    heldKeys.clear();
    for (const int note : held)
        state.noteOff (1, note, 0.0f);
}

bool QwertyKeyboardStrip::updateHeldKeys (bool commandDown)
{
    // With Command down the held notes are left as they are; a key released meanwhile gets its
    // note-off at the next call without Command.
    if (! active || commandDown)
        return false;

    auto& state = inputManager.getKeyboardState();
    bool changed = false;
    for (const char* k = MidiInputManager::keyboardKeys; *k != 0; ++k)
    {
        // The cast keeps the key code from turning negative where char is signed.
        const int keyCode = static_cast<unsigned char> (*k);
        const auto held = heldKeys.find (keyCode);
        const bool down = isKeyDown != nullptr && isKeyDown (keyCode);

        if (down && held == heldKeys.end())
        {
            // A key without a valid note is not stored, so it is tried again at the next call
            // while it stays down.
            const int note = inputManager.getNoteForKey (keyCode);
            if (note < 0)
                continue;
            heldKeys[keyCode] = note;
            state.noteOn (1, note, inputManager.getQwertyVelocity());
            changed = true;
        }
        else if (! down && held != heldKeys.end())
        {
            // The note is copied first because erasing the entry invalidates the iterator.
            const int note = held->second;
            heldKeys.erase (held);
            state.noteOff (1, note, 0.0f);
            changed = true;
        }
    }
    return changed;
}

bool QwertyKeyboardStrip::isPlayingKey (const juce::KeyPress& key) const
{
    if (! active || key.getModifiers().isCommandDown())
        return false;
    // The typed character is preferred and the key code is used when there is none. Upper-casing
    // lets "a" and "A" match the same entry of the table.
    const auto upper = juce::CharacterFunctions::toUpperCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                           : static_cast<juce::juce_wchar> (key.getKeyCode()));
    return upper != 0 && juce::CharPointer_ASCII (MidiInputManager::keyboardKeys).indexOf (upper) >= 0;
}

void QwertyKeyboardStrip::octaveDown()
{
    if (inputManager.getBaseOctave() > 0)
    {
        inputManager.setBaseOctave (inputManager.getBaseOctave() - 1);
        updateOctaveLabel();
    }
}

void QwertyKeyboardStrip::octaveUp()
{
    // The test allows a last step from 7 to 8, so the buttons move within octaves 0 to 8.
    if (inputManager.getBaseOctave() <= 7)
    {
        inputManager.setBaseOctave (inputManager.getBaseOctave() + 1);
        updateOctaveLabel();
    }
}

void QwertyKeyboardStrip::updateOctaveLabel()
{
    const int octave = inputManager.getBaseOctave();
    octaveLabel.setText ("C" + juce::String (octave), juce::dontSendNotification);
    // Octave 3 scrolls to key 36 and octave 8 to key 96; the limit matters only for a base octave
    // above 9 or below 0.
    if (keyboard != nullptr)
        keyboard->setLowestVisibleKey (juce::jlimit (0, highestKey, 12 * octave));
}

std::set<int> QwertyKeyboardStrip::getHeldNotes() const
{
    std::set<int> notes;
    for (const auto& [key, note] : heldKeys)
        notes.insert (note);
    return notes;
}

void QwertyKeyboardStrip::resized()
{
    downButton.setBounds (2, 2, 24, 44);
    octaveLabel.setBounds (28, 0, 24, 48);
    upButton.setBounds (54, 2, 24, 44);
    if (keyboard != nullptr)
    {
        // Keys widen to fill the strip once the whole range fits (52 white keys from A0 to C8).
        const int keyboardWidth = juce::jmax (0, getWidth() - 80);
        // The first 80 pixels belong to the octave controls. A strip 1120 wide leaves 1040, giving
        // keys of 20 pixels; at 600 wide the result would be 10, so the minimum of 16 applies and
        // only part of the range is visible. The scroll position is then set again for the new key
        // width.
        keyboard->setKeyWidth (juce::jmax (16.0f, static_cast<float> (keyboardWidth) / 52.0f));
        keyboard->setBounds (80, 0, keyboardWidth, getHeight());
        updateOctaveLabel();
    }
}

} // namespace orvel

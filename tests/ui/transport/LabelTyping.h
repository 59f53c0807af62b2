#pragma once

// Typing into an editable label of a shown window, as a user does: a double-click opens its
// editor, the keys go in, Return commits.

#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test
{

/** Double-clicks the label, types the text into its editor and presses return, handling no
    other message in between: the two clicks carry one time stamp, so they are a double-click
    however late a loaded machine delivers them, and no focus change from another window on the
    display can close the editor before the return key. Then waits for the editor's posted
    return key and the label's posted change notification.
    Long text arrives at once, as a paste does; short text key by key; no text empties the field. */
inline void typeIntoLabel (juce::Label& label, const juce::String& text)
{
    auto* peer = label.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto centre = peer->globalToLocal (label.localPointToGlobal (label.getLocalBounds().toFloat().getCentre()));
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto clickTime = juce::Time::currentTimeMillis();
    for (int click = 0; click < 2; ++click)
        for (const auto mods : { left, juce::ModifierKeys() })
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    clickTime);
        }
    juce::ModifierKeys::currentModifiers = {};
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr) << "a double-click opens the tempo editor";
    editor->selectAll();
    if (text.isEmpty())
        editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    else if (text.length() > 64)
        editor->insertTextAtCaret (text);
    else
        for (auto c : text)
            editor->keyPressed (juce::KeyPress (0, {}, c));
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpPostedMessages(); // the editor posts its return key; the label then closes it and posts its change
    EXPECT_FALSE (label.isBeingEdited());
    pumpPostedMessages();
}

} // namespace orvel::test

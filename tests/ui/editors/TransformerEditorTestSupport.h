#pragma once

// A transformer editor shown on the desktop for synthesized input, with its edit reports
// recorded and its panel timer stopped so tests drive the ticks.

#include "composition/transformers/Transformer.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/editors/TransformerEditorPanel.h"

#include <vector>

namespace orvel::test
{

struct ShownTransformerEditor
{
    explicit ShownTransformerEditor (CompositionNode* node, int width = 600, int height = 320)
        : panel (node)
    {
        tolerateXErrors();
        panel.getPanelTimer().stopTimer();
        panel.onNodeChanged = [this] (bool commit) { reports.push_back (commit); };
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (100, 100, width, height);
        panel.addToDesktop (0);
        panel.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownTransformerEditor()
    {
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }

    ParamKnob* knob (const juce::String& caption)
    {
        for (auto* k : panel.knobs)
            if (k != nullptr && k->captionLabel.getText() == caption)
                return k;
        return nullptr;
    }

    juce::ComboBox* choice (const juce::String& caption)
    {
        for (auto* box : panel.choiceBoxes)
            if (box != nullptr && box->getTitle() == caption)
                return box;
        return nullptr;
    }

    /** Presses the knob and drags far up (to its maximum) or down (to its minimum), then
        releases. The two directions press at points 16 px apart, so that two drags in a row are
        never taken for a double-click (which resets the knob). */
    void dragKnobToEnd (ParamKnob& k, bool toMaximum)
    {
        auto& s = k.slider;
        const auto start = s.getLocalBounds().toFloat().getCentre() + juce::Point<float> (toMaximum ? -8.0f : 8.0f, 0.0f);
        const auto end = start + juce::Point<float> (0.0f, toMaximum ? -3000.0f : 3000.0f);
        const auto left = juce::ModifierKeys::leftButtonModifier;
        sendMouseEvent (s, start, {});
        sendMouseEvent (s, start, left);
        sendMouseEvent (s, start + (end - start) * 0.5f, left);
        sendMouseEvent (s, end, left);
        sendMouseEvent (s, end, {});
        pumpUiMessages (5);
    }

    /** Steps a choice box to its first or last item with arrow keys, as the keyboard does; the
        keys go to the box directly when the bare X server gave the window no keyboard focus. */
    void stepChoiceToEnd (juce::ComboBox& box, bool toLast)
    {
        box.grabKeyboardFocus();
        pumpUiMessages (5);
        const juce::KeyPress key (toLast ? juce::KeyPress::downKey : juce::KeyPress::upKey);
        for (int i = 0; i < box.getNumItems() + 1; ++i)
            if (! (box.hasKeyboardFocus (false) && pressKey (box, key)))
                box.keyPressed (key);
        pumpUiMessages (20);
    }

    OrvelLookAndFeel lookAndFeel;
    TransformerEditorPanel panel;
    std::vector<bool> reports;
};

} // namespace orvel::test

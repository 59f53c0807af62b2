#pragma once

// A Lorvas node of a real project with its editor shown on the desktop (see InstrumentEditorTestKit.h).

#include "audio/lorvas/LorvasPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"

namespace orvel::test
{

struct LorvasEditorFixture : InstrumentEditorFixture<LorvasEditorPanel>
{
    LorvasEditorFixture()
    {
        node = project->loadInternalPluginAsNode ("lorvas");
        voice = node != nullptr ? dynamic_cast<LorvasPlugin*> (node->getPlugin()) : nullptr;
        // A new Lorvas may start on a random preset; the tests start on "Soprano".
        applyLorvasPreset (voice, 0, 0);
    }

    LorvasEditorPanel& openPanel (int width = 1000, int height = 576, CompositionNode* shown = nullptr)
    {
        auto& p = showPanel (width, height, shown);
        p.project = project.get();
        return p;
    }

    std::string patchPath() const { return InstrumentEditorFixture::patchPath ("LorvasPatch"); }

    /** Presses a key in the lyrics editor, as the keyboard does, and waits for the edit it
        reports (the editor announces its text changes through a posted message). */
    void pressInLyrics (const juce::KeyPress& key)
    {
        auto& editor = panel->lyricsEditor;
        const auto before = reports().size();
        const auto text = editor.getText();
        editor.grabKeyboardFocus();
        if (! (editor.hasKeyboardFocus (false) && pressKey (editor, key)))
            editor.keyPressed (key);
        if (editor.getText() != text)
        {
            EXPECT_TRUE (dispatchUntil ([&] { return reports().size() > before; }));
        }
    }

    /** Types text into the lyrics editor key by key. */
    void typeKeys (const juce::String& text)
    {
        for (auto c : text)
            pressInLyrics (juce::KeyPress ((int) c, {}, c));
    }

    /** Selects all of the lyrics editor's text and deletes it with the keyboard. */
    void clearByKeys()
    {
        pressInLyrics (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        pressInLyrics (juce::KeyPress (juce::KeyPress::backspaceKey));
    }

    LorvasPlugin* voice = nullptr;
};

} // namespace orvel::test

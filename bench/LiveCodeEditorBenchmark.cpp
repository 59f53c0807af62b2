// One keystroke in the LiveCode editor on a 2 KB pattern: the key reaches the code editor, the
// node parses the whole text again, the status line and underline are updated, and the panel is
// painted at 900 x 320. Keystrokes alternate between typing a space and Backspace, so the text
// stays at its length. Target: under 5 ms per keystroke.

#include "composition/nodes/LiveCode.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
void LiveCodeEditorKeystroke (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        LiveCode node;
        juce::String text;
        while (text.length() < 2048)
            text << "c4 e4 <g4 b4> [c5 d5]*2 ~ ";
        node.setText (text);

        LiveCodeEditorPanel panel (&node);
        panel.setBounds (0, 0, 900, 320);
        panel.codeEditor.setCaretPosition (text.length() / 2);
        juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());

        bool typed = false;
        for (auto _ : state)
        {
            if (typed)
                panel.codeEditor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
            else
                panel.codeEditor.keyPressed (juce::KeyPress (' ', {}, ' '));
            typed = ! typed;
            juce::Graphics g (target);
            panel.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (node.getParseResult().eventsPerCycle);
        }
        state.counters["textLength"] = (double) node.getText().length();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (LiveCodeEditorKeystroke)->Unit (benchmark::kMillisecond);

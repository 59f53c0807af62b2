#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/widgets/StateSelector.h"

#include <array>

namespace orvel
{

class LiveCode;

/** The editor of a LiveCode node: a code editor whose every keystroke goes to the node (which
    parses it at once and keeps the previous pattern playing while the text has an error), the
    state selector, knobs for cycle length, transpose, velocity and swing, the note/slice input
    switch, the snippet menu, a status line with the parse result and a strip that shows the cycle
    being played. Message thread only. */
class LiveCodeEditorPanel : public NodeEditorPanel
{
public:
    /** The current cycle: beat grid, the cycle's events and the playhead. It repaints on the shared
        frame clock at 30 frames a second, only when the phase or the event count moved. */
    class PlayheadStrip : public juce::Component,
                          public UiFrameClock::Listener
    {
    public:
        explicit PlayheadStrip (LiveCodeEditorPanel& owner);
        ~PlayheadStrip() override;

        void paint (juce::Graphics& g) override;
        void uiFrame() override;
        bool wantsFrame() override { return isShowing(); }

        /** Frames that asked for a repaint since construction. */
        int getRepaintedFrames() const noexcept { return repaintedFrames; }

    private:
        LiveCodeEditorPanel& panel;
        double lastPhase = -1.0;
        int lastEventCount = 0;
        int repaintedFrames = 0;
    };

    explicit LiveCodeEditorPanel (CompositionNode* nodeToShow);
    ~LiveCodeEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 298; }
    void lookAndFeelChanged() override;
    void resized() override;

    void refreshFromNode();
    void updateParseStatus();

    /** The snippets grouped by category in submenus; item ids are library index + 1. */
    juce::PopupMenu buildSnippetMenu() const;
    void showSnippetLibrary();
    /** Acts on a snippet menu result: a valid id replaces the text while a node is still bound. */
    static void applySnippetChoice (juce::Component::SafePointer<LiveCodeEditorPanel> panel, int itemId);

    /** The characters the error underline covers now (empty: none). */
    juce::Range<int> getErrorUnderline() const noexcept { return errorUnderline; }
    LiveCode* getLiveCode() const noexcept { return liveCode; }

    /** The code editor's face: the embedded DejaVu Sans Mono at 14 points. */
    static juce::Font getCodeFont();

    struct Knob
    {
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
        juce::Label label;
        juce::String parameterId;
    };

    StateSelector stateSelector;
    PlayheadStrip playheadStrip { *this };
    juce::TextEditor codeEditor;
    juce::Label statusLabel;
    juce::TextButton snippetsButton { "Snippets" };
    juce::TextButton modeButton { "Notes" };
    std::array<Knob, 4> knobs;

private:
    void textChanged();
    void modeClicked();
    void knobChanged (Knob& knob);
    void applyCodeEditorColours();
    void report (bool snapshotNow);

    LiveCode* liveCode = nullptr;
    juce::Range<int> errorUnderline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveCodeEditorPanel)
};

} // namespace orvel

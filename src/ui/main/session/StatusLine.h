#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The window's one-line status text in the scene row. A notice raised during a turn of the
    message loop (a node left unconnected) is kept before every text shown in the same turn, so
    that an operation's closing status does not hide it; the notice ends with the turn. The whole
    text is also the line's tooltip. Message thread only. */
class StatusLine
{
public:
    StatusLine() = default;

    /** Font, colours and the first text "Ready". */
    void setUp();

    juce::Label& getLabel() noexcept { return label; }
    juce::String getText() const { return label.getText(); }

    /** Shows the text (after the notice of this turn, unless the text holds it already). */
    void setText (const juce::String& text);
    /** Adds a node to this turn's notice "<reason>: <names> not connected"; true for the first
        notice of the turn. */
    bool noteNodeLeftUnconnected (const juce::String& nodeName, const juce::String& reason);
    /** Shows this turn's notice alone. */
    void showNotice() { setText (notice); }

    /** Its place at the scene row's right end: the width right of the scene strip's content
        (a narrow window keeps it a share of its own), one line of its font high. */
    void layout (juce::Rectangle<int> sceneRow, int windowWidth, int scenesWidth);
    /** The colours of the current theme. */
    void applyTheme();

private:
    juce::Label label;
    juce::String notice;                 // kept on the status line until the turn ends
    juce::StringArray unconnectedNames;  // the nodes the notice names

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusLine)
    JUCE_DECLARE_NON_COPYABLE (StatusLine)
};

} // namespace orvel

#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class MainComponent;
class NodeTreeInserter;

/** Copy, Cut and Paste of canvas nodes through the program's own clipboard text: "ORVEL_NODE"
    and a line feed before one node's save tree (without cables), or "ORVEL_NODES" and a line feed
    before an "OrvelClipboard" tree of several (cables kept among them). The text lives in memory
    for the life of the process, shared by every main window; the system clipboard is not used.
    The Mixer node is never copied. Results are told in the main window's status line. Message
    thread only. */
class NodeClipboard
{
public:
    static constexpr const char* severalPrefix = "ORVEL_NODES\n";
    static constexpr const char* onePrefix = "ORVEL_NODE\n";
    /** Clipboard texts longer than this are not read (characters). */
    static constexpr int maxTextLength = 512 * 1024 * 1024;

    NodeClipboard (MainComponent& owner, NodeTreeInserter& inserter) : main (owner), trees (inserter) {}

    void copySelectedNodes();
    /** Copies, then deletes the copied nodes as the canvas's Delete does. */
    void cutSelectedNodes();
    /** Inserts the held nodes as new nodes, selected, as one undo step: 40 px right of and below
        the copied ones, and each further paste of the same text another 40 px on. */
    void pasteNodes();

    static const juce::String& getText() noexcept;
    static void setText (const juce::String& text);

private:
    MainComponent& main;
    NodeTreeInserter& trees;
};

} // namespace orvel

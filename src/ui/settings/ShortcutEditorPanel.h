#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class KeyboardShortcutManager;

/** The content of the "Keyboard Shortcuts" dialog: every keyboard command of the shortcut
    manager, grouped by category, with its key. A click on a command waits for its new key
    ("Press a key..."): Escape ends the wait, Backspace or Delete unbinds, a key another command
    holds asks "Shortcut Conflict" before it moves. A right click resets one command, "Reset All"
    every command. The manager keeps the bindings; onBindingsChanged tells the owner after every
    change so that it can save them. Message thread only. */
class ShortcutEditorPanel : public juce::Component,
                            public juce::ListBoxModel,
                            public juce::KeyListener
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 550, rowHeight = 24;

    struct Row
    {
        bool header = false;
        juce::String category, commandId, commandName;
    };

    /** Opens the dialog over the parent (not closed by Escape, which belongs to the key capture)
        and returns the window. */
    static juce::DialogWindow* showDialog (KeyboardShortcutManager& manager, juce::Component& parent,
                                           std::function<void()> onBindingsChanged = {});

    explicit ShortcutEditorPanel (KeyboardShortcutManager& manager);
    ~ShortcutEditorPanel() override;

    void rebuildRows();
    /** Binds a key to the capturing command, asking first when another command holds it. */
    void applyBinding (const juce::KeyPress& key);

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getCaptureRow() const noexcept { return captureRow; }
    /** The text a command row shows for its key: the key press's text description, or nothing. */
    juce::String getKeyText (int row) const;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** After every change of a binding. */
    std::function<void()> onBindingsChanged;

    juce::ListBox list { "Keyboard shortcuts", this };
    juce::TextButton resetAllButton { "Reset All" };
    juce::Label hintLabel { {}, "Click a shortcut to rebind. Right-click to reset it." };

private:
    void endCapture();
    void bindingsChanged();
    void applyColours();

    KeyboardShortcutManager& manager;
    std::vector<Row> rows;
    int captureRow = -1;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutEditorPanel)
};

} // namespace orvel

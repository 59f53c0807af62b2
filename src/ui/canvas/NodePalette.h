#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvel
{

/** One row of the node palette: the catalogue id, the text and the path of submenus (add mode),
    or a 1-based index into the listed nodes and a short description (find mode). */
struct NodePaletteEntry
{
    int id = 0;
    juce::String name;
    juce::String category;
};

/** The keyboard-first, searchable list with which a node is added ("Add node") or found in the
    graph in view ("Find in graph"). The owner shows it in a call-out box, which owns it; picking
    an entry closes the box and hands (id, find mode) to the callback afterwards, asynchronously.
    Message thread only. */
class NodePalette : public juce::Component,
                    public juce::ListBoxModel,
                    public juce::KeyListener
{
public:
    using ChoiceCallback = std::function<void (int id, bool wasFindMode)>;

    static constexpr int defaultWidth = 520;
    static constexpr int defaultHeight = 420;

    NodePalette (std::vector<NodePaletteEntry> addEntries, std::vector<NodePaletteEntry> findEntries, bool findMode,
                 ChoiceCallback onChoice);
    ~NodePalette() override;

    void setFindMode (bool shouldFind);
    bool isFindMode() const noexcept { return findMode; }
    void refilter();
    /** Whether every space- or tab-separated word of the query is in name + " " + category,
        ignoring case. */
    static bool entryMatches (const NodePaletteEntry& entry, const juce::String& query);
    /** Picks the highlighted row. */
    void activate();

    const std::vector<int>& getFilteredIndices() const noexcept { return filtered; }
    const std::vector<NodePaletteEntry>& currentEntries() const noexcept { return findMode ? findEntries : addEntries; }
    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::ListBox& getList() noexcept { return list; }
    /** The footer texts as painted: the count on the left and the key hints on the right. */
    juce::String getFooterCountText() const;
    juce::String getFooterHintText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

private:
    juce::Colour paletteSurfaceColour() const;
    juce::Colour paletteSecondaryTextColour() const;
    void dismissEnclosingCallOut();

    const std::vector<NodePaletteEntry> addEntries, findEntries;
    std::vector<int> filtered;
    ChoiceCallback onChoice;
    juce::TextButton addButton { "Add node" }, findButton { "Find in graph" };
    juce::TextEditor searchEditor;
    juce::ListBox list;
    bool findMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePalette)
};

} // namespace orvel

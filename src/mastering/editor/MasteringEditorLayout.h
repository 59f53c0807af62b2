#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orvel::mastering
{

/** Where every child of the mastering editor goes, as a pure function of the editor's size and
    state, so the editor only applies the result. All rectangles are in the editor's coordinates,
    never negative and inside the editor. */
struct MasteringEditorLayout
{
    /** What the layout depends on. */
    struct Input
    {
        int width = 0;
        int height = 0;
        bool editorOpen = false;
        int currentTab = 0;       ///< 0 Chain, 1 Takes, 2 Compare, 3 Deliver
        int selectedModule = 0;   ///< 0..6
        bool proposalPreview = false;
        bool cancelShown = false;
        int scrollBarThickness = 0; ///< of the deck's viewport
    };

    /** One child's bounds and whether it is shown. */
    struct Placement
    {
        juce::Rectangle<int> bounds;
        bool visible = false;
    };

    // Header
    Placement title, openButton, powerButton, deepMasteringButton;
    Placement qualityLabel, qualityBox, meterStrip, inputTrimLabel, inputTrimSlider;
    // Status line
    Placement statusLabel, cancelButton;
    // Closed
    Placement descriptionLabel;
    // Open
    std::array<Placement, 4> tabs;
    std::array<Placement, 7> moduleTiles;
    Placement moduleOnButton, lockButton, moveEarlierButton, moveLaterButton;
    Placement applyProposalButton, returnToCurrentButton, moduleCaption;
    Placement eqDisplay, characterDisplay, dynamicsDisplay, imagerDisplay, maximizerDisplay;
    Placement deckViewport;

    /** Where the tab row lies while open (empty while closed); the editor paints a hairline under it. */
    juce::Rectangle<int> tabHeaderArea;
    /** The deck's grid mode and width (its height is its own). */
    bool deckChainMode = false;
    int deckWidth = 180;

    /** The header's height for a size: one line on editors at least 632 wide, two lines below. */
    static int headerHeightFor (int width, int height) noexcept;
    /** The deck's height in the Chain view for the height r left under the controls row:
        min (max (round (0.38 r), 116), r / 2, r, 202). */
    static int chainDeckHeightFor (int r) noexcept;

    /** Lays the editor out. */
    static MasteringEditorLayout compute (const Input& input);

    /** The editor's background: the window background colour over the whole editor, and a
        hairline along the bottom edge of the tab row when there is one. */
    static void paintBackground (juce::Graphics& g, const juce::Component& editor, juce::Rectangle<int> tabHeaderArea);
};

} // namespace orvel::mastering

// The node palette: word matching, filtering as the user types, the keyboard (Up, Down, Enter,
// Esc), the footer and the choice handed back after the call-out box closes.

#include "TestSupport.h"
#include "ui/canvas/NodePalette.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::nodePaletteTest
{

// Two rows contain "Reverb" and only one of them "Internal", so a second word is needed to tell
// them apart. The ids differ from the row positions, so a test notices if one is returned for the
// other.
std::vector<NodePaletteEntry> addRows()
{
    return { { 1, "Pattern", "Sources" },
             { 916, "Reverb", "Effects / Internal" },
             { 2000, "Room Reverb", "Effects / VST3 / Acme" },
             { 902, "Tidwel (Wavetable Synth)", "Instruments / Internal" } };
}

/** A palette inside a call-out box, as the window shows it, recording the choices it hands back. */
struct PaletteFixture : public ::testing::Test
{
    juce::Component parent;
    std::vector<std::pair<int, bool>> choices;
    NodePalette* palette = nullptr;
    std::unique_ptr<juce::CallOutBox> box;

    void SetUp() override
    {
        parent.setSize (1000, 800);
        // The callback only records what it is given: the chosen id and whether the palette was in
        // find mode.
        auto owned = std::make_unique<NodePalette> (addRows(), std::vector<NodePaletteEntry> { { 1, "Mixer", "Mixer / 2 inputs / 0 connections" } },
                                                    false, [this] (int id, bool find) { choices.emplace_back (id, find); });
        palette = owned.get();
        // The box takes a plain reference, so ownership is released here and picked up again by
        // ownedContent on the next line.
        box = std::make_unique<juce::CallOutBox> (*owned.release(), juce::Rectangle<int> (500, 400, 1, 1), &parent);
        ownedContent.reset (palette);
    }

    // The box goes first because it still has the palette as its child; the palette may be deleted
    // only after that.
    void TearDown() override
    {
        box.reset();
        ownedContent.reset();
    }

    /** Sets the search text as typing does; the editor reports the change asynchronously. */
    void type (const juce::String& text)
    {
        palette->getSearchEditor().setText (text, true);
        pumpUiMessages (20);
    }
    // Calls the key handler directly with the list as the origin, so the tests do not depend on
    // keyboard focus. The result tells whether the palette used the key.
    bool press (int keyCode) { return palette->keyPressed (juce::KeyPress (keyCode), &palette->getList()); }
    int selected() const { return palette->getList().getSelectedRow(); }

    std::unique_ptr<NodePalette> ownedContent;   // the call-out box does not own its content
};

// Words are split at any run of spaces or tabs and may match in either text, in any order and as
// part of a word: "int" is found in "Internal". A query without words excludes nothing.
TEST (NodePaletteMatching, EveryWordMustBeFoundIgnoringCase)
{
    const NodePaletteEntry reverb { 916, "Reverb", "Effects / Internal" };
    struct Case { const char* query; bool matches; };
    for (const auto& c : { Case { "reverb int", true }, Case { "REVERB   Internal", true }, Case { "int\treverb", true },
                           Case { "reverb vst3", false }, Case { "delay", false }, Case { "", true }, Case { "   ", true } })
        EXPECT_EQ (NodePalette::entryMatches (reverb, c.query), c.matches) << "'" << c.query << "'";
}

TEST_F (PaletteFixture, TypingFiltersAndKeepsTheFirstMatchHighlighted)
{
    EXPECT_EQ (palette->getWidth(), 520);
    EXPECT_EQ (palette->getHeight(), 420);
    EXPECT_EQ (palette->getFilteredIndices().size(), 4u);
    EXPECT_EQ (palette->getFooterCountText(), "4 choices");

    type ("reverb int");
    // The filter holds positions in the entry list, not ids: 1 is the internal Reverb, whose id is
    // 916.
    EXPECT_EQ (palette->getFilteredIndices(), (std::vector<int> { 1 }));
    EXPECT_EQ (selected(), 0);
    EXPECT_EQ (palette->getFooterCountText(), "1 choice");

    type ("nothing like this");
    EXPECT_TRUE (palette->getFilteredIndices().empty());
    EXPECT_EQ (selected(), -1);
    EXPECT_EQ (palette->getFooterCountText(), "0 choices");
    // Enter and activate() are both tried because each could reach for the selected row, which is
    // -1 here.
    press (juce::KeyPress::returnKey);
    palette->activate();
    pumpUiMessages (20);
    EXPECT_TRUE (choices.empty()) << "Enter with no rows does nothing";

    // Switching to find mode refilters the find rows with the text already typed.
    type ("mix");
    // No messages are pumped after this call, so the switch has to refilter at once. "mix" matches
    // none of the add rows, so the one hit can only come from the find rows.
    palette->setFindMode (true);
    EXPECT_EQ (palette->getFilteredIndices(), (std::vector<int> { 0 }));
    EXPECT_EQ (palette->getFooterCountText(), "1 node");
    EXPECT_EQ (palette->getSearchEditor().getTextToShowWhenEmpty(), "Find a node in this graph...");
}

TEST_F (PaletteFixture, ArrowsMoveWithinTheListAndEnterHandsBackTheIdAfterClosing)
{
    palette->getList().deselectAllRows();
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_EQ (selected(), 0) << "Down from no selection selects the first row";
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (selected(), 0) << "Up on the first row stays";
    // Six presses from row 0 are more than the four rows allow, so the selection has to stop at 3
    // and not wrap round.
    for (int i = 0; i < 6; ++i)
        press (juce::KeyPress::downKey);
    EXPECT_EQ (selected(), 3) << "Down on the last row stays";
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (selected(), 2);

    // Nothing is filtered, so row 2 is entry 2, with id 2000. The callback waits for the message
    // loop, hence the empty list now and the single choice after pumping.
    palette->returnKeyPressed (selected());
    EXPECT_TRUE (choices.empty()) << "the choice comes after the box was told to close";
    pumpUiMessages (50);
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_EQ (choices[0], std::make_pair (2000, false));
    EXPECT_FALSE (box->isVisible());
}

TEST_F (PaletteFixture, EscapeClosesWithoutAChoiceAndPlainKeysStayInThePalette)
{
    // A plain letter is reported as used although it does nothing in the list, which keeps it from
    // reaching the window's shortcuts. Returning false lets JUCE offer the key to the parents.
    EXPECT_TRUE (palette->keyPressed (juce::KeyPress ('x')));
    EXPECT_FALSE (palette->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)))
        << "keys with Command go on to the window's shortcuts";
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    pumpUiMessages (50);
    EXPECT_FALSE (box->isVisible());
    EXPECT_TRUE (choices.empty());
}

TEST_F (PaletteFixture, ANarrowPaletteShortensTheKeyHints)
{
    EXPECT_EQ (palette->getFooterHintText(), "Up / Down select   |   Enter add   |   Esc close");
    // At the default width of 520 all three hints fit; at 400 the arrow hint is the one dropped.
    // Find mode changes only the word for Enter.
    palette->setSize (400, 420);
    EXPECT_EQ (palette->getFooterHintText(), "Enter add   |   Esc close");
    palette->setFindMode (true);
    EXPECT_EQ (palette->getFooterHintText(), "Enter frame   |   Esc close");
}

} // namespace orvel::test::nodePaletteTest

/*
 * Draws one sheet holding tabs, a choice strip, module tiles, meter strips and two control decks
 * in assorted states, and saves a picture of it in each of two themes. Sheet places its children
 * in its constructor and has fillDeck give both decks the same rows, whose callbacks return
 * constants or do nothing, so no controller or plug-in is needed. The test then applies the
 * look-and-feel, lays the decks out again, checks their fit and column counts, and reads the saved
 * picture back.
 */
#include "mastering/editor/ChoiceStrip.h"
#include "mastering/editor/ControlDeck.h"
#include "mastering/editor/EditorTab.h"
#include "mastering/editor/MasteringWidgetTestSupport.h"
#include "mastering/editor/MeterStrip.h"
#include "mastering/editor/ModuleTile.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::widgetsScreenshotTest
{

/** Every row kind of the deck, with values, as the views fill it. */
void fillDeck (ControlDeck& deck)
{
    deck.heading ("Maximizer");
    deck.slider ("Ceiling", -3.0, 0.0, 0.01, " dB", [] { return -1.0f; }, [] (float, bool) {}, false, {}, "maximizerCeilingDb");
    // 632.46 is the geometric mean of 20 and 20000 (the square root of 400000), so it lies halfway
    // along a logarithmic scale but close to the left end of a linear one.
    deck.slider ("Frequency", 20.0, 20000.0, 0.01, " Hz", [] { return 632.46f; }, [] (float, bool) {}, true, {}, {});
    deck.toggle ("Module On", [] { return true; }, [] (bool) {}, "Switch the module", {});
    deck.toggle ("Lock", [] { return false; }, [] (bool) {}, {}, [] { return false; });
    deck.action ("Render comparison", [] {}, {}, 1);
    deck.action ("Reveal file", [] {}, {}, 0);
    deck.choice ("Sample rate", [] { return juce::StringArray { "Take rate", "44.1 kHz", "48 kHz" }; }, [] { return 1; }, [] (int) {}, {});
    deck.choices ("Master settings", [] { return juce::StringArray { "Current chain", "Open", "Balanced", "Dense" }; }, [] { return 2; },
                  [] (int) {}, {});
    deck.note ([] { return juce::String ("Proposals keep locked modules as they are."); }, 36);
    deck.report ("Delivery report", [] {
        return juce::String ("Integrated -14.1 LUFS, true peak -1.0 dBTP.\nCeiling held on every block.\nDecoded and verified.");
    }, 64);
    deck.refreshRows();
    deck.layoutRows();
}

// The children get fixed bounds meant for a sheet 1000 pixels wide and there is no resized(), so a
// new size alone moves none of them.
class Sheet : public juce::Component
{
public:
    Sheet()
    {
        const char* tabNames[] = { "Chain", "Takes", "Compare", "Deliver" };
        for (int i = 0; i < 4; ++i)
        {
            tabs[(size_t) i].setButtonText (tabNames[i]);
            tabs[(size_t) i].getProperties().set ("orvelButtonRole", 3);
            tabs[(size_t) i].setToggleState (i == 0, juce::dontSendNotification);
            tabs[(size_t) i].setBounds (16 + i * 114 + 2, 8, 110, 36);
            addAndMakeVisible (tabs[(size_t) i]);
        }
        strip.update ({ "128", "192", "256", "320" }, 3);
        strip.setBounds (500, 10, 300, 32);
        addAndMakeVisible (strip);
        power.setClickingTogglesState (true);
        power.getProperties().set ("orvelButtonRole", 4);
        power.setToggleState (true, juce::dontSendNotification);
        power.setBounds (820, 10, 146, 32);
        addAndMakeVisible (power);

        for (int i = 0; i < 7; ++i)
        {
            auto& tile = tiles[(size_t) i];
            // The shift by two puts modules 2, 3, 4, 5, 6, 0, 1 at positions 0 to 6. The two
            // numbers differ on every tile, so a mix-up of module and position would show.
            tile.module = (i + 2) % 7;
            tile.position = i;
            tile.on = i != 3;
            tile.locked = i == 1 || i == 5;
            tile.setToggleState (i == 2, juce::dontSendNotification);
            // The last tile starts at 16 + 6 * 138 = 844 and is two pixels wider than the others,
            // so the row ends at 984 and leaves the same 16 pixel margin as on the left.
            tile.setBounds (16 + i * 138, 52, i == 6 ? 140 : 138, 52);
            addAndMakeVisible (tile);
        }

        live.snapshot.shortTermLufs = -13.96f;
        live.snapshot.truePeakDb = -1.04f;
        live.snapshot.moduleGainReductionDb[6] = 2.3f;
        paused.paused = true;
        over.snapshot.shortTermLufs = -7.2f;
        over.snapshot.truePeakDb = 0.6f;
        over.snapshot.moduleGainReductionDb[6] = 6.8f;
        for (auto [strip_, x] : { std::pair { &live, 16 }, std::pair { &paused, 270 }, std::pair { &over, 524 } })
        {
            strip_->setBounds (x, 112, 238, 32);
            addAndMakeVisible (*strip_);
        }

        chainDeck.chainMode = true;
        chainDeck.setBounds (16, 152, 400, 10);
        otherDeck.setBounds (424, 152, 560, 10);
        for (auto* deck : { &chainDeck, &otherDeck })
        {
            addAndMakeVisible (*deck);
            fillDeck (*deck);
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

    std::array<EditorTab, 4> tabs;
    ChoiceStrip strip;
    EditorTab power { "Mastering On" };
    std::array<ModuleTile, 7> tiles;
    MeterStrip live, paused, over;
    ControlDeck chainDeck, otherDeck;
};

TEST (MasteringWidgets, ScreenshotSheetInBothThemes)
{
    ASSERT_TRUE (orvel::test::displayAvailable());
    for (const int theme : { 0, 1 })
    {
        orvel::test::ScopedTheme scopedTheme (theme);
        OrvelLookAndFeel lookAndFeel;
        Sheet sheet;
        sheet.setLookAndFeel (&lookAndFeel);
        sheet.setSize (1000, 700);
        for (auto* deck : { &sheet.chainDeck, &sheet.otherDeck })
        {
            // The constructor laid the decks out before this look-and-feel was set, so they are
            // laid out again before their height is measured and drawn.
            deck->layoutRows();
            EXPECT_LE (deck->getBottom(), 700) << "the whole deck fits the sheet";
        }
        EXPECT_EQ (ControlDeck::columnsFor (sheet.chainDeck.getWidth(), true), 2);
        EXPECT_EQ (ControlDeck::columnsFor (sheet.otherDeck.getWidth(), false), 2);

        const auto file = orvel::test::saveScreenshot (sheet, theme == 0 ? "mastering-widgets-dark" : "mastering-widgets-light");
        EXPECT_TRUE (file.existsAsFile());
        // Reading the file back proves that it holds a decodable picture. A failed load gives a
        // null image of width 0, which fails the size checks instead of crashing.
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 1000);
        EXPECT_EQ (image.getHeight(), 700);
        sheet.setLookAndFeel (nullptr);
    }
}

} // namespace orvel::mastering::test::widgetsScreenshotTest

/*
 * Exercises the shared base of the instrument editors through a small panel built the way a
 * concrete editor is: own knobs first, then the base's setup steps. A fixture joins that panel to
 * a Plugin node and to a temporary preferences file, and stops the panel's timer so that tests
 * make each frame themselves. From there edits run from slider to node to onNodeChanged, and
 * modulation runs back from node to slider on a frame. Preset menus, header layout and the title
 * row are checked mostly through static functions and exact bounds, and a screenshot closes the
 * file.
 */
#include "composition/nodes/PluginNode.h"
#include "support/SyntheticInput.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::instrumentEditorPanelTest
{

/** A test portrait: a night-sky gradient with a moon and a few hills, as PNG bytes. */
juce::MemoryBlock makeTestPortraitPng()
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    {
        // The Graphics lives in a block of its own, so drawing has ended before the image is
        // encoded below.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1d2b53), 0, 0, juce::Colour (0xff7e2553), 0, 256, false));
        g.fillAll();
        g.setColour (juce::Colour (0xfffff1e8));
        g.fillEllipse (160, 40, 56, 56);
        juce::Path hills;
        hills.startNewSubPath (0, 256);
        hills.lineTo (0, 190);
        hills.quadraticTo (70, 140, 130, 185);
        hills.quadraticTo (190, 150, 256, 175);
        hills.lineTo (256, 256);
        hills.closeSubPath();
        g.setColour (juce::Colour (0xff0b1020));
        g.fillPath (hills);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The panel is handed a raw pointer and a size taken from two calls of this function. The static
// block makes both calls refer to the same bytes and keeps them alive until the program ends.
const juce::MemoryBlock& testPortrait()
{
    static const juce::MemoryBlock png = makeTestPortraitPng();
    return png;
}

/** An instrument editor as the built-in ones are made: a few knobs of its own, then the base's
    three setup steps; its layout places the portrait, the output knobs and its own knobs. */
class TestInstrumentPanel : public InstrumentEditorPanel
{
public:
    TestInstrumentPanel (CompositionNode* instrumentNode, InstrumentPortraitPreferences* preferences, bool withRandomize)
        : InstrumentEditorPanel (instrumentNode, { "ambrel", testPortrait().getData(), (int) testPortrait().getSize(), "Ambrel instrument portrait" },
                                 preferences)
    {
        // The knobs become children before finishSetup() runs.
        // FinishSetupWiresKnobsPortraitAndFrames expects the panel to host every direct child
        // knob, these three included.
        for (auto* knob : { &brightness, &decay, &shimmer })
        {
            knob->setup ({}, 0, 1, 0.01, 0.5);
            addAndMakeVisible (*knob);
        }
        setupOutputKnobs ({}, {});
        setupHeaderButtons (withRandomize);
        // This runs in the body of the derived constructor, when the knobs and counters below are
        // already built, so virtual calls made from here reach this class's overrides. One
        // syncFromPlugin() call is expected by the time construction ends.
        finishSetup();
    }

    void syncFromPlugin() override { ++syncs; }
    void showPresets() override { showPresetMenu ({ "Glass", "Dusk", "Harbour" }, [] (int) {}); }
    void refreshLiveDisplays() override { ++liveRefreshes; }
    int getPreferredHeight() override { return 320; }

    // Space is cut from the left of the content area: 128 px for the portrait if it shows, a gap
    // of 12 px, then 80 px for each of five knobs. Each removeFromLeft() shrinks the rectangle, so
    // the order of the calls is the order on screen.
    void resized() override
    {
        NodeEditorPanel::resized();
        layoutHeaderButtons();
        auto content = getContentBounds();
        // The portrait decides for itself whether it fits. When it is hidden its bounds are
        // emptied and the knobs move left into its place.
        const bool showPortrait = portrait.shouldBeVisible();
        portrait.setVisible (showPortrait);
        if (showPortrait)
            portrait.setBounds (content.removeFromLeft (128).withHeight (128));
        else
            portrait.setBounds ({});
        content.removeFromLeft (12);
        for (auto* knob : { &brightness, &decay, &shimmer, &gainKnob, &panKnob })
            knob->setBounds (content.removeFromLeft (80).withHeight (100));
    }

    ParamKnob brightness { "Brightness", {} }, decay { "Decay", {} }, shimmer { "Shimmer", {} };
    int syncs = 0, liveRefreshes = 0;
};

// Members are destroyed in reverse order, so the panel goes first, before the node and the
// preferences it was given pointers to. Keep the panel declared last.
struct PanelFixture
{
    explicit PanelFixture (bool withRandomize = true)
    {
        // The node gets its names before the panel is built from it, since the panel's constructor
        // already reads from the node it is given.
        node.name = "Ambrel";
        node.internalType = "ambrel";
        panel = std::make_unique<TestInstrumentPanel> (&node, &preferences, withRandomize);
        // With the timer stopped, frames come from the tests' own calls, so counts such as
        // liveRefreshes stay exact.
        panel->getPanelTimer().stopTimer();
    }
    juce::TemporaryFile prefsFile { ".xml" };
    InstrumentPortraitPreferences preferences { prefsFile.getFile() };
    PluginNode node;
    std::unique_ptr<TestInstrumentPanel> panel;
};

TEST (InstrumentEditorPanel, PresetMenuListsBuiltInsThenSaveAndBrowse)
{
    // Flattens one menu level to pairs of id and text, with "-" standing for a separator, so that
    // a whole level can be compared at once.
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.push_back ({ it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text });
        return result;
    };
    using Items = std::vector<std::pair<int, juce::String>>;
    // Without built-in names the submenu and its separator are left out, and just the two actions
    // remain.
    EXPECT_EQ (items (InstrumentEditorPanel::buildPresetMenu ({})),
               (Items { { 10000, "Save as Preset..." }, { 10001, "Browse All..." } }));

    const auto menu = InstrumentEditorPanel::buildPresetMenu ({ "Glass", "Dusk", "Harbour" });
    const auto top = items (menu);
    // Three names still add two entries at the top level, the submenu and a separator, ahead of
    // the two actions: 2 + 2 = 4.
    ASSERT_EQ (top.size(), 4u);
    EXPECT_EQ (top[0].second, "Built-in Presets");
    EXPECT_EQ (top[1].second, "-");
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    ASSERT_NE (it.getItem().subMenu, nullptr);
    // Ids in the submenu count from 1, because a popup menu returns 0 when it is dismissed.
    EXPECT_EQ (items (*it.getItem().subMenu), (Items { { 1, "Glass" }, { 2, "Dusk" }, { 3, "Harbour" } }));
}

TEST (InstrumentEditorPanel, PresetMenuResultsReachTheRightCallback)
{
    PanelFixture fixture;
    auto& panel = *fixture.panel;
    std::vector<int> chosen;
    int saves = 0, browses = 0;
    panel.onSavePreset = [&] { ++saves; };
    panel.onBrowsePresets = [&] { ++browses; };
    const auto choose = [&] (int index) { chosen.push_back (index); };

    juce::Component::SafePointer<InstrumentEditorPanel> weak (&panel);
    // With 3 presets, result 3 gives index 2 and result 1 gives index 0. The 0 is a dismissed menu
    // and 4 lies past the last preset, so neither reaches a callback. 10000 asks for a save once
    // and 10001 for browsing twice.
    for (int result : { 3, 1, 0, 4, 10000, 10001, 10001 })
        InstrumentEditorPanel::handlePresetMenuResult (weak, result, 3, choose);
    EXPECT_EQ (chosen, (std::vector<int> { 2, 0 }));
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (browses, 2);

    // A result after the panel is gone, or an unset request, does nothing.
    panel.onSavePreset = nullptr;
    InstrumentEditorPanel::handlePresetMenuResult (weak, 10000, 3, choose);
    // Deleting the panel clears the SafePointer, so the handler gets null although result 1 would
    // otherwise be a valid choice.
    fixture.panel.reset();
    InstrumentEditorPanel::handlePresetMenuResult (weak, 1, 3, choose);
    EXPECT_EQ (chosen.size(), 2u);
}

TEST (InstrumentEditorPanel, HeaderButtonsSitRightWithAndWithoutRandomize)
{
    struct Case
    {
        const char* name;
        bool randomize, randomNode;
        juce::Rectangle<int> randomizeBounds, presetsBounds, titleBounds;
    };
    // At a width of 800 the buttons are packed from x = 788 leftwards. Randomize takes 700 to 788,
    // and Presets ends 8 px before it, at 692. Without Randomize, Presets itself ends at 788. A
    // freeze button takes 32 px first, so Presets then ends at 756. The title starts at 12 and
    // stops 12 px before Presets, for example 616 - 12 - 12 = 592 wide.
    const Case cases[] = {
        { "both buttons", true, false, { 700, 4, 88, 32 }, { 616, 4, 76, 32 }, { 12, 4, 592, 32 } },
        { "no Randomize: Presets at the right end", false, false, {}, { 712, 4, 76, 32 }, { 12, 4, 688, 32 } },
        { "freeze reserves 32 px", false, true, {}, { 680, 4, 76, 32 }, { 12, 4, 656, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PanelFixture fixture (c.randomize);
        auto& panel = *fixture.panel;
        if (c.randomNode)
        {
            // The button has to be visible and a child before setSize(), because the resize is
            // what lays out the header.
            panel.freezeButton.setVisible (true);
            panel.addAndMakeVisible (panel.freezeButton);
        }
        panel.setSize (800, 320);
        // Without Randomize the button still exists as a member but has no parent, so its bounds
        // mean nothing and are checked just for the other case.
        EXPECT_EQ (panel.randomizeButton.getParentComponent() != nullptr, c.randomize);
        if (c.randomize)
        {
            EXPECT_EQ (panel.randomizeButton.getBounds(), c.randomizeBounds);
        }
        EXPECT_EQ (panel.presetsButton.getBounds(), c.presetsBounds);
        EXPECT_EQ (panel.titleLabel.getBounds(), c.titleBounds);
    }
}

TEST (InstrumentEditorPanel, SubtitleTakesAtMostAThirdOfTheTitleRow)
{
    juce::Label title, subtitle;
    // The text of 142 characters is far too wide for the row, which brings the limit into play: a
    // third of 150 is 50, leaving 100 for the title.
    subtitle.setText ("(" + juce::String::repeatedString ("Ambrel ", 20) + ")", juce::dontSendNotification);
    InstrumentEditorPanel::layoutTitleRow ({ 10, 4, 150, 32 }, title, subtitle);
    EXPECT_EQ (subtitle.getBounds(), juce::Rectangle<int> (110, 4, 50, 32));
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (10, 4, 100, 32));

    // An empty subtitle takes no room, so the title gets the full 150 back.
    subtitle.setText ({}, juce::dontSendNotification);
    InstrumentEditorPanel::layoutTitleRow ({ 10, 4, 150, 32 }, title, subtitle);
    EXPECT_TRUE (subtitle.getBounds().isEmpty());
    EXPECT_EQ (title.getWidth(), 150);
}

TEST (InstrumentEditorPanel, FinishSetupWiresKnobsPortraitAndFrames)
{
    PanelFixture fixture;
    auto& panel = *fixture.panel;
    EXPECT_EQ (panel.syncs, 1);
    // The five are the three knobs of the test panel plus gain and pan from the base.
    EXPECT_EQ (panel.getHostedKnobs().size(), 5u) << "every direct child knob shows its value label through the panel";
    EXPECT_TRUE (panel.gainKnob.isValueLabelShown());
    // A hosted knob is served by the panel's frames and must not also subscribe to the frame clock
    // itself.
    EXPECT_FALSE (panel.gainKnob.isSubscribedToFrameClock());
    EXPECT_EQ (panel.portrait.getParentComponent(), &panel);
    EXPECT_TRUE (panel.portrait.getImage().isValid());
    EXPECT_EQ (panel.portrait.getTooltip(), "Ambrel instrument portrait");
    EXPECT_EQ (panel.gainKnob.slider.getTitle(), "Node Gain");
    EXPECT_EQ (panel.panKnob.slider.getTitle(), "Node Pan");

    // One width on either side of the portrait's limit: at 639 it is hidden, at 800 it shows at
    // its full 128 px.
    panel.setSize (639, 320);
    EXPECT_FALSE (panel.portrait.isVisible());
    panel.setSize (800, 320);
    EXPECT_TRUE (panel.portrait.isVisible());
    EXPECT_EQ (panel.portrait.getWidth(), 128);
}

TEST (InstrumentEditorPanel, OutputKnobsEditTheNode)
{
    PanelFixture fixture;
    auto& panel = *fixture.panel;
    std::vector<bool> reports;
    panel.onNodeChanged = [&] (bool now) { reports.push_back (now); };

    // The synchronous notification runs the knob's callback before setValue() returns, so node and
    // reports can be checked at once.
    panel.gainKnob.slider.setValue (-6.0, juce::sendNotificationSync);
    panel.panKnob.slider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (fixture.node.getGainDb(), -6.0f);
    // Each change of a slider reports false, a stream edit and not a commit.
    EXPECT_EQ (reports, (std::vector<bool> { false, false }));
    EXPECT_EQ (panel.gainKnob.slider.getTextFromValue (-6.0), "-6.0 dB");
    EXPECT_DOUBLE_EQ (panel.gainKnob.slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (panel.panKnob.slider.getMinimum(), -1.0);

    // Without a Plugin node the knobs still report, and change nothing.
    panel.setNode (nullptr);
    EXPECT_EQ (panel.getPluginNode(), nullptr);
    // This is the third report, but with no node bound the gain stays at the -6 dB set earlier.
    panel.gainKnob.slider.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (fixture.node.getGainDb(), -6.0f);
    EXPECT_EQ (reports.size(), 3u);
}

TEST (InstrumentEditorPanel, FramesShowModulatedGainAndPan)
{
    PanelFixture fixture;
    auto& panel = *fixture.panel;
    struct Case
    {
        float value, offset;
        double userValue, shown;
    };
    // The slider shows value plus offset while there is modulation: 4 - 3 = 1, and 4 + 5 = 9 is
    // held at the maximum of 6. With an offset of 0 the frame leaves the slider at the user's -20,
    // even though the node's value is 4.
    const Case cases[] = {
        { 4.0f, -3.0f, -20.0, 1.0 },
        { 4.0f, 5.0f, -20.0, 6.0 },   // clamped to the gain maximum
        { 4.0f, 0.0f, -20.0, -20.0 }, // no offset: where the user put it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        fixture.node.setParameterValue ("gain", c.value);
        fixture.node.setParameterModulation ("gain", c.offset);
        // Set silently, so that the user's value stays in the slider and does not overwrite the
        // node value set just above.
        panel.gainKnob.slider.setValue (c.userValue, juce::dontSendNotification);
        const int before = panel.liveRefreshes;
        panel.uiFrame();
        EXPECT_DOUBLE_EQ (panel.gainKnob.slider.getValue(), c.shown);
        EXPECT_EQ (panel.liveRefreshes, before + 1);
    }

    // Pan is clamped in the same way: 0.5 + 0.75 = 1.25 is shown as 1.0.
    fixture.node.setParameterValue ("pan", 0.5f);
    fixture.node.setParameterModulation ("pan", 0.75f);
    panel.uiFrame();
    EXPECT_DOUBLE_EQ (panel.panKnob.slider.getValue(), 1.0);
}

TEST (InstrumentEditorPanel, ScreenshotWithPortrait)
{
    ASSERT_TRUE (displayAvailable());
    // Declared before the fixture so that it outlives the panel, which keeps a pointer to it.
    OrvelLookAndFeel lookAndFeel;
    PanelFixture fixture;
    auto& panel = *fixture.panel;
    fixture.node.displayName = "Night Bells";
    // The fixture built the panel before displayName was set, so the node is bound again for the
    // panel to take up the name.
    panel.setNode (&fixture.node);
    panel.setLookAndFeel (&lookAndFeel);
    panel.setSize (800, 320);
    panel.gainKnob.slider.setValue (-6.0, juce::dontSendNotification);
    panel.panKnob.slider.setValue (-0.2, juce::dontSendNotification);
    panel.decay.slider.setValue (0.72, juce::dontSendNotification);
    panel.decay.setModulationColour (ThemePalette::getDefaultSourceColour());
    // The fixture stopped the timer, so its ticks are made by hand before the picture is taken.
    for (int tick = 0; tick < 2; ++tick)
        panel.panelTimerTick();

    ASSERT_TRUE (panel.portrait.isVisible());
    const auto file = saveScreenshot (panel, "instrument-panel-base");
    EXPECT_TRUE (file.existsAsFile());
    panel.setLookAndFeel (nullptr);
}

} // namespace orvel::test::instrumentEditorPanelTest

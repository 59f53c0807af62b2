/*
 * Checks how the main window's toolbar fits its nine controls into a width, moves the rest to an
 * overflow menu, and how the rows, docked panels and keyboard strip share the window. The first
 * two tests call the static width calculation alone. The others build a whole MainComponent in a
 * fixture, set a size, and read component bounds and project state back. Overflow choices are
 * passed as numeric menu results to handleOverflowResult, so no popup has to open. Clicks need a
 * message pump before their effect is read. The last test needs a display and compares screenshot
 * pixels with the theme.
 */
#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "support/PostedMessages.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainComponent.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainToolbarTest
{

/** The toolbar's inner width for a toolbar row of the given width: the padding, the panic
    button, its gap and the CPU label come off first. */
constexpr int rowWidthForInner (int inner)
{
    // Adds back all that the row loses at its sides, so inner widths of 908 and 907 differ by
    // exactly one pixel of room for the controls.
    return inner + 2 * MainToolbar::rowPadding + MainToolbar::panicWidth + 4 + MainToolbar::cpuWidth;
}

std::vector<juce::String> labelsOf (const std::vector<int>& positions)
{
    // A position is an index into the item specs, so each must lie between 0 and numItems - 1. The
    // labels keep the order of the positions.
    std::vector<juce::String> labels;
    for (const int p : positions)
        labels.push_back (MainToolbar::getItemSpecs()[(size_t) p].label);
    return labels;
}

//==============================================================================
TEST (MainToolbarFitting, AllNineNeed908AndOnePixelLessDropsBothKeyBoxes)
{
    EXPECT_TRUE (MainToolbar::hiddenPositionsForWidth (908).empty());
    EXPECT_TRUE (MainToolbar::hiddenPositionsForWidth (2000).empty());

    std::array<bool, MainToolbar::numItems> all;
    all.fill (true);
    // The second argument tells whether room for the More button is counted. With nothing hidden
    // it is not needed, so 908 is the controls alone.
    EXPECT_EQ (MainToolbar::requiredWidth (all, false), 908);

    const auto hidden = MainToolbar::hiddenPositionsForWidth (907);
    EXPECT_EQ (labelsOf (hidden), (std::vector<juce::String> { "Key", "Scale" }));

    auto rest = all;
    // Positions 7 and 8 are the key boxes. Without them the controls need 675 px, and the More
    // button brings another 40, which makes 715.
    rest[7] = rest[8] = false;
    EXPECT_EQ (MainToolbar::requiredWidth (rest, true), 40 + 675);
    // The seven left fit exactly at 715 and lose "QWERTY" one pixel below.
    EXPECT_EQ (MainToolbar::hiddenPositionsForWidth (715).size(), 2u);
    // The result is in toolbar order, not in the order of hiding: "QWERTY" goes last here but is
    // listed first because its position is lower.
    EXPECT_EQ (labelsOf (MainToolbar::hiddenPositionsForWidth (714)), (std::vector<juce::String> { "QWERTY", "Key", "Scale" }));
}

TEST (MainToolbarFitting, ControlsGoInTheFixedOrderAsTheWidthShrinks)
{
    // Walk the width down one pixel at a time and note each newly hidden control.
    std::vector<juce::String> order;
    // Holds the positions hidden one pixel wider. It starts empty, which matches the first step at
    // 908, where everything fits.
    std::vector<int> previous;
    for (int width = 908; width >= 0; --width)
    {
        const auto hidden = MainToolbar::hiddenPositionsForWidth (width);
        ASSERT_TRUE (std::is_sorted (hidden.begin(), hidden.end())) << "overflow in toolbar order at " << width;
        // Controls that vanish in the same step are noted by position, which is why "Key" comes
        // before "Scale" although both go at 907.
        for (const int p : hidden)
            if (std::find (previous.begin(), previous.end(), p) == previous.end())
                order.push_back (MainToolbar::getItemSpecs()[(size_t) p].label);
        // The count alone would miss one control returning while another goes. The order check
        // below catches that, because the returning control would be noted twice by the time all
        // nine are hidden.
        ASSERT_GE (hidden.size(), previous.size()) << "a control came back at " << width;
        previous = hidden;
    }
    EXPECT_EQ (order, (std::vector<juce::String> { "Key", "Scale", "QWERTY", "Mod Matrix", "Mixer", "Presets", "Effects", "Instruments", "Modules" }));
    EXPECT_EQ (previous.size(), 9u);
}

//==============================================================================
/** A main component with a private HOME and temporary root. */
struct ToolbarFixture : public ::testing::Test
{
    // Declaration order matters here: the environment is redirected before MainComponent is built,
    // and members are destroyed in reverse, so the component is gone before the folders and
    // variables are restored.
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    // Goes through main on each call, so it still gives the right toolbar after a test has
    // replaced the main component. A reference kept from before would dangle.
    MainToolbar& toolbar() { return main->getToolbar(); }

    /** Lays the toolbar out for an inner width. */
    void layOutInner (int inner)
    {
        // JUCE calls resized() within setBounds when the size changes, so tests can read the new
        // layout at once without pumping messages.
        toolbar().setBounds (0, 40, rowWidthForInner (inner), MainComponent::toolbarRowHeight);
    }

    // A plain copy of a menu item and its submenu, which can be kept after the PopupMenu itself is
    // gone.
    struct MenuEntry
    {
        int id;
        juce::String text;
        bool ticked;
        std::vector<MenuEntry> sub;
    };

    static std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        // The iterator stays on one level by default. Submenus are entered by the recursive call
        // below, which keeps the nesting instead of flattening it.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            MenuEntry entry { item.itemID, item.text, item.isTicked, {} };
            if (item.subMenu != nullptr)
                entry.sub = entriesOf (*item.subMenu);
            entries.push_back (entry);
        }
        return entries;
    }
};

TEST_F (ToolbarFixture, LayoutShowsTheMoreButtonOnlyWhenSomethingOverflows)
{
    layOutInner (908);
    EXPECT_FALSE (toolbar().getMoreButton().isVisible());
    EXPECT_TRUE (toolbar().getOverflowItems().empty());
    EXPECT_TRUE (toolbar().getKeyScaleBox().isVisible());
    // Two groups start, at "QWERTY" and at the key boxes; the items sit edge to edge as the widths say.
    ASSERT_EQ (toolbar().getSeparators().size(), 2u);
    EXPECT_EQ (toolbar().getModulesButton().getBounds().getX(), MainToolbar::rowPadding);
    // The separator stands 12 px after one group and the next group starts 13 px after the
    // separator, so groups are 25 px apart.
    EXPECT_EQ (toolbar().getSeparators()[0], toolbar().getEffectsButton().getRight() + 12);
    EXPECT_EQ (toolbar().getQwertyButton().getX(), toolbar().getSeparators()[0] + 13);
    // The last control ends exactly at the inner width, so any error in a single item width or
    // group gap would show up here.
    EXPECT_EQ (toolbar().getKeyScaleBox().getRight(), MainToolbar::rowPadding + 908);
    EXPECT_LE (toolbar().getKeyScaleBox().getRight(), toolbar().getPanicButton().getX());

    layOutInner (907);
    EXPECT_TRUE (toolbar().getMoreButton().isVisible());
    EXPECT_FALSE (toolbar().getKeyRootBox().isVisible());
    EXPECT_FALSE (toolbar().getKeyScaleBox().isVisible());
    ASSERT_EQ (toolbar().getOverflowItems().size(), 2u);
    EXPECT_EQ (toolbar().getOverflowItems()[0].label, "Key");
    EXPECT_EQ (toolbar().getOverflowItems()[1].label, "Scale");
    EXPECT_EQ (toolbar().getMoreButton().getWidth(), 36);
    // The More button is aligned to the right end of the inner width, not placed directly after
    // the last visible control.
    EXPECT_EQ (toolbar().getMoreButton().getRight(), MainToolbar::rowPadding + 907);
    // The separator before the key boxes goes away with them, so only the one before "QWERTY" is
    // left.
    EXPECT_EQ (toolbar().getSeparators().size(), 1u);

    // Widening again brings everything back.
    layOutInner (1200);
    EXPECT_FALSE (toolbar().getMoreButton().isVisible());
    EXPECT_TRUE (toolbar().getKeyRootBox().isVisible());
}

TEST_F (ToolbarFixture, NarrowToolbarListsAllNineWithTheKeyBoxesAsSubmenus)
{
    // Combo ids are one above the item index: id 5 is item 4, the entry expected to be ticked
    // below. Notifying synchronously finishes the change before the menu is built.
    toolbar().getKeyRootBox().setSelectedId (5, juce::sendNotificationSync); // "D#"
    layOutInner (20);
    ASSERT_EQ (toolbar().getOverflowItems().size(), 9u);

    const auto entries = entriesOf (toolbar().buildOverflowMenu());
    ASSERT_EQ (entries.size(), 9u);
    const std::vector<juce::String> labels { "Modules", "Instruments", "Effects", "QWERTY", "Mixer", "Presets", "Mod Matrix", "Key", "Scale" };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (entries[i].text, labels[i]);
        // Button entries use position + 1, because a popup menu reports 0 when it is dismissed.
        EXPECT_EQ (entries[i].id, (int) i + 1);
        EXPECT_TRUE (entries[i].sub.empty());
    }
    EXPECT_EQ (entries[7].text, "Key");
    // Twelve notes plus the "---" entry that stands for no key.
    ASSERT_EQ (entries[7].sub.size(), 13u);
    EXPECT_EQ (entries[7].sub[0].text, "---");
    // Combo entries use 1000 + 1000 * position + item index. "Key" at position 7 therefore starts
    // at 8000, "D#" is 8004, and "Scale" at position 8 starts at 9000.
    EXPECT_EQ (entries[7].sub[0].id, 1000 + 7000);
    EXPECT_EQ (entries[7].sub[4].text, "D#");
    EXPECT_TRUE (entries[7].sub[4].ticked);
    EXPECT_FALSE (entries[7].sub[0].ticked);
    EXPECT_EQ (entries[8].text, "Scale");
    ASSERT_FALSE (entries[8].sub.empty());
    EXPECT_EQ (entries[8].sub[0].id, 1000 + 8000);
    for (const auto& item : entries[8].sub)
        EXPECT_NE (item.text, "Chromatic");
}

TEST_F (ToolbarFixture, OverflowButtonItemsClickTheirButtons)
{
    int mixerClicks = 0, modulesClicks = 0;
    toolbar().onMixer = [&] { ++mixerClicks; };
    toolbar().onModules = [&] { ++modulesClicks; };
    layOutInner (20);

    // Result 5 means position 4, counting "Modules" as 0. Its button is hidden at this width but
    // must still be clicked.
    toolbar().handleOverflowResult (5); // "Mixer"
    toolbar().handleOverflowResult (0); // dismissed
    // 999 lies above the nine button entries and just below 1000, where the combo entries begin.
    toolbar().handleOverflowResult (999); // no such entry
    pumpUiMessages (50);
    // Checked after the pump, so a click wrongly posted for 0 or 999 would have arrived and been
    // counted by now.
    EXPECT_EQ (mixerClicks, 1);
    EXPECT_EQ (modulesClicks, 0);

    toolbar().handleOverflowResult (1);
    pumpUiMessages (50);
    EXPECT_EQ (modulesClicks, 1);
}

TEST_F (ToolbarFixture, MasterKeyFollowsRootAndScaleChoicesFromTheOverflowMenu)
{
    auto& project = main->getProject();
    layOutInner (20);
    auto& scaleBox = toolbar().getKeyScaleBox();
    ASSERT_FALSE (scaleBox.isEnabled());
    ASSERT_FALSE (project.getMasterKey().enabled);

    // Looks the scale up by its text, so the test does not depend on the order of the scale list.
    const int minorIndex = [&]
    {
        for (int j = 0; j < scaleBox.getNumItems(); ++j)
            if (scaleBox.getItemText (j) == "Minor")
                return j;
        return -1;
    }();
    // Must stop the test when "Minor" is not found: with -1 the id below would be 8999, which
    // falls into the range of the "Key" box.
    ASSERT_GE (minorIndex, 0);

    // A scale chosen while the root is "---" changes the box, not the project.
    toolbar().handleOverflowResult (1000 + 8000 + minorIndex);
    EXPECT_EQ (scaleBox.getText(), "Minor");
    EXPECT_FALSE (project.getMasterKey().enabled);

    // A root: the key is set with the shown scale and the scale box is enabled.
    toolbar().handleOverflowResult (1000 + 7000 + 10); // "A"
    EXPECT_TRUE (project.getMasterKey().enabled);
    // Item 10 less one for the "---" entry gives root 9, counted in semitones from C as 0.
    EXPECT_EQ (project.getMasterKey().root, 9);
    EXPECT_EQ (project.getMasterKey().scale, "Minor");
    EXPECT_TRUE (scaleBox.isEnabled());

    // "---" clears the key and disables the scale box; a root again keeps the shown scale.
    toolbar().handleOverflowResult (1000 + 7000);
    EXPECT_FALSE (project.getMasterKey().enabled);
    EXPECT_FALSE (scaleBox.isEnabled());
    toolbar().handleOverflowResult (1000 + 7000 + 1); // "C"
    EXPECT_TRUE (project.getMasterKey().enabled);
    EXPECT_EQ (project.getMasterKey().root, 0);
    EXPECT_EQ (project.getMasterKey().scale, "Minor");
    EXPECT_EQ (scaleBox.getText(), "Minor");

    // Out-of-range combo items do nothing.
    toolbar().handleOverflowResult (1000 + 7000 + 500);
    // 8500 decodes to item 500 of a box with 13 items. The root must still be the 0 set just
    // before.
    EXPECT_EQ (project.getMasterKey().root, 0);
}

//==============================================================================
/** An editor that asks for more height than any window gives it. */
struct TallEditor : public NodeEditorPanel
{
    using NodeEditorPanel::NodeEditorPanel;
    // More than the 460 px the viewport gets in an 800 px high window, so the editor has to
    // scroll.
    int getPreferredHeight() override { return 900; }
};

TEST_F (ToolbarFixture, RowsGoTitleToolbarSceneCanvasTransportFromTheTop)
{
    main->setSize (1600, 1000);
    // The two view buttons span 1288 to 1388 and 1488 to 1600, with 100 px between them.
    EXPECT_EQ (main->getCanvasViewButton().getBounds(), juce::Rectangle<int> (1600 - 312, 0, 100, 32));
    EXPECT_EQ (main->getPerformanceViewButton().getBounds(), juce::Rectangle<int> (1600 - 112, 0, 112, 32));
    EXPECT_EQ (main->getToolbarRowArea(), juce::Rectangle<int> (0, 32, 1600, 36));
    EXPECT_EQ (main->getSceneRowArea(), juce::Rectangle<int> (0, 68, 1600, 32));
    EXPECT_EQ (main->getTransportPanel()->getBounds(), juce::Rectangle<int> (0, 940, 1600, 60));
    // Compared in screen coordinates, so the result holds whatever parent the canvas has. The rows
    // above add up to 32 + 36 + 32 = 100.
    EXPECT_EQ (main->getCanvas()->getScreenBounds().getY() - main->getScreenBounds().getY(), 100);
    // What is left between the scene row and the transport bar: 940 - 100 = 840.
    EXPECT_EQ (main->getCanvas()->getHeight(), 840);
}

TEST_F (ToolbarFixture, WithoutAModulationPanelItsButtonAndMenuItemAreDisabled)
{
    // The program installs its own panel; once none is installed its controls must not look live.
    main->setSize (1600, 1000);
    ASSERT_TRUE (main->hasModulationPanel());
    auto& button = toolbar().getModMatrixButton();
    EXPECT_TRUE (button.isEnabled());
    // Kept so the window's own panel can be put back at the end of the test.
    auto* own = main->getModulationMatrixPanel();
    main->setModulationPanel (nullptr);
    ASSERT_FALSE (main->hasModulationPanel());
    EXPECT_FALSE (button.isEnabled());
    const auto viewItem = findMenuItem (main->getMenuModel().getMenuForIndex (2, {}), OrvelMenuModel::modPanelId);
    // Stops here if the menu has no such item, since the next line dereferences the optional.
    ASSERT_TRUE (viewItem.has_value());
    EXPECT_FALSE (viewItem->enabled);

    // JUCE delivers triggerClick through the message queue and ignores it on a disabled button, so
    // the pump is needed to show that nothing happens.
    button.triggerClick();
    pumpPostedMessages();
    EXPECT_FALSE (main->isModulationPanelVisible());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (main->getCanvas()->getWidth(), 1600) << "the canvas keeps the whole width";

    // Installing a panel enables both; taking it away disables them again.
    juce::Component panel;
    main->setModulationPanel (&panel);
    EXPECT_TRUE (button.isEnabled());
    EXPECT_TRUE (findMenuItem (main->getMenuModel().getMenuForIndex (2, {}), OrvelMenuModel::modPanelId)->enabled);
    main->setModulationPanel (nullptr);
    EXPECT_FALSE (button.isEnabled());
    main->setModulationPanel (own);
}

// The layout a modulation panel gets once one is installed (any component stands in for it).
TEST_F (ToolbarFixture, ModulationPanelWidthIsClampedAndStoredBack)
{
    main->setSize (1600, 1000);
    juce::Component fakeModulationPanel;
    main->setModulationPanel (&fakeModulationPanel);
    // Installing a panel does not show it; that takes the button or toggleModulationPanel.
    EXPECT_FALSE (fakeModulationPanel.isVisible());

    toolbar().getModMatrixButton().triggerClick();
    pumpUiMessages (50);
    ASSERT_TRUE (main->isModulationPanelVisible());
    EXPECT_TRUE (toolbar().getModMatrixButton().getToggleState());

    // The width is limited to 320 to 700: 900 becomes 700, 100 becomes 320, and 500 stays as it
    // is.
    const struct { int stored, shown; } cases[] = { { 900, 700 }, { 100, 320 }, { 500, 500 } };
    for (const auto& c : cases)
    {
        main->setModulationPanelWidth (c.stored);
        EXPECT_EQ (fakeModulationPanel.getWidth(), c.shown) << c.stored;
        // The getter returns the limited width, not the one asked for, so an out-of-range value
        // does not survive the layout.
        EXPECT_EQ (main->getModulationPanelWidth(), c.shown) << c.stored;
        EXPECT_EQ (fakeModulationPanel.getRight(), 1600);
        // The 6 px are the splitter between canvas and panel. At a width of 700 the canvas keeps
        // 1600 - 700 - 6 = 894.
        EXPECT_EQ (main->getCanvas()->getWidth(), 1600 - c.shown - 6);
    }

    main->toggleModulationPanel();
    EXPECT_FALSE (fakeModulationPanel.isVisible());
    EXPECT_EQ (main->getCanvas()->getWidth(), 1600);
    main->setModulationPanel (nullptr);
}

TEST_F (ToolbarFixture, TallEditorLeaves180PixelsOfCanvasAndScrolls)
{
    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);
    TallEditor editor (mixer);
    main->setSize (1200, 800);
    main->setEditorPanel (&editor);
    main->setDockedPanel (MainComponent::DockedPanel::editor);

    auto* viewport = main->getEditorViewport();
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE (viewport->isVisible());
    // Below the scene row: 800 - 100 - 60 = 640 px; the editor keeps 180 of them for the canvas.
    EXPECT_EQ (viewport->getHeight(), 640 - 180);
    EXPECT_EQ (main->getCanvas()->getHeight(), 180);
    EXPECT_EQ (viewport->getBottom(), main->getTransportPanel()->getY());
    // The editor keeps its full 900 px inside the 460 px viewport, which is what makes vertical
    // scrolling possible.
    EXPECT_EQ (editor.getHeight(), 900);
    EXPECT_TRUE (viewport->canScrollVertically());
    EXPECT_FALSE (viewport->canScrollHorizontally());

    // A height override below the preferred height is what the viewport gets.
    editor.setHeightOverride (200);
    // The window size has not changed, so the layout is run by hand to pick up the override.
    main->resized();
    EXPECT_EQ (viewport->getHeight(), 200);

    main->setDockedPanel (MainComponent::DockedPanel::none);
    EXPECT_FALSE (viewport->isVisible());
    EXPECT_EQ (main->getCanvas()->getHeight(), 640);
    // Takes the local editor out before it is destroyed, as main lives on until the fixture is
    // torn down.
    main->setEditorPanel (nullptr);
}

//==============================================================================
TEST_F (ToolbarFixture, ScreenshotsAtFullWidthAndNarrowWithOverflow)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Declared after lookAndFeel, so it runs first on leaving and the default never points to a
    // destroyed object, even when an ASSERT returns early.
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    // Builds the window again under the new default look. The one from the fixture was created
    // before it was set.
    main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    // The fixture keeps ownership of main, and the window takes its size from the content.
    window.setContentNonOwned (main.get(), true);
    window.setTopLeftPosition (0, 0);
    main->setSize (1600, 1000);
    window.setVisible (true);
    pumpUiMessages (150);

    EXPECT_FALSE (toolbar().getMoreButton().isVisible());
    const auto wide = juce::ImageFileFormat::loadFrom (saveScreenshot (*main, "main-window-toolbar"));
    ASSERT_EQ (wide.getWidth(), 1600);
    // The toolbar row is drawn in the surface colour, the separator in the hairline colour.
    const int rowMiddle = main->getToolbarRowArea().getCentreY();
    // The hairline colour is laid over the surface colour to get the expected pixel, with a
    // tolerance of 6 for drawing differences.
    EXPECT_TRUE (colourNear (wide.getPixelAt (toolbar().getSeparators()[0], rowMiddle),
                             ThemePalette::getSurfaceColour().overlaidWith (ThemePalette::getHairlineColour()), 6));
    // Six pixels further right is still inside the 13 px gap before "QWERTY", so only the row
    // background is drawn there.
    EXPECT_TRUE (colourNear (wide.getPixelAt (toolbar().getSeparators()[0] + 6, rowMiddle), ThemePalette::getSurfaceColour(), 12));

    main->setSize (1000, 700);
    pumpUiMessages (150);
    EXPECT_TRUE (toolbar().getMoreButton().isShowing());
    // Only the key boxes overflow, so the inner width at 1000 px must lie between 715 and 907.
    EXPECT_EQ (labelsOf ([&]
                         {
                             std::vector<int> positions;
                             for (const auto& item : toolbar().getOverflowItems())
                                 positions.push_back (item.position);
                             return positions;
                         }()),
               (std::vector<juce::String> { "Key", "Scale" }));
    // The computer-keyboard strip takes the bottom 48 px, below the transport bar.
    main->toggleQwertyKeyboard();
    pumpUiMessages (50);
    const auto& strip = main->getQwertyStrip();
    EXPECT_TRUE (strip.isShowing());
    // 700 - 48 = 652, which is also where the transport bar must now end.
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 652, 1000, 48));
    EXPECT_EQ (main->getTransportPanel()->getBottom(), 652);
    ASSERT_NE (strip.getKeyboard(), nullptr);
    EXPECT_EQ (strip.getKeyboard()->getBounds(), juce::Rectangle<int> (80, 0, 920, 48));
    const auto narrow = juce::ImageFileFormat::loadFrom (saveScreenshot (*main, "main-window-narrow"));
    ASSERT_EQ (narrow.getWidth(), 1000);
    // Detaches main before the local window is destroyed, since the fixture still owns it.
    window.clearContentComponent();
}

} // namespace orvel::test::mainToolbarTest

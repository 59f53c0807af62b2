// The canvas of the main window keeps its boxes in sight while the window narrows and while
// panels dock below it: the default Mixer box stays clear of the zoom pill and of the docked
// mixer on a narrow window, the pill never covers a box when a bottom panel opens, and closing
// the panel brings the view back as it was.

#include "composition/sources/Pattern.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel::test::canvasClearOfPanelsTest
{
namespace
{
struct CanvasClearOfPanels : MainWindowFixture
{
    NodeCanvas& canvas() { return *main->getCanvas(); }
    NodeComponent& boxOf (CompositionNode* node) { return *canvas().findComponentForNode (node); }

    /** Whole on the canvas, and not under the zoom pill. */
    ::testing::AssertionResult clear (NodeComponent& box)
    {
        const auto shown = box.getBoundsInParent();
        if (! canvas().getLocalBounds().contains (shown))
            return ::testing::AssertionFailure() << box.getTitle() << " " << shown.toString() << " is not whole on the canvas "
                                                 << canvas().getLocalBounds().toString();
        if (shown.intersects (canvas().getZoomPill().getBoundsInParent()))
            return ::testing::AssertionFailure() << box.getTitle() << " " << shown.toString() << " lies under the pill "
                                                 << canvas().getZoomPill().getBoundsInParent().toString();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult allClear()
    {
        for (const auto& box : canvas().getNodeBoxes())
            if (box->isVisible())
                if (auto result = clear (*box); ! result)
                    return result;
        return ::testing::AssertionSuccess();
    }

    /** A click on an empty spot of the canvas: the docked mixer or editor goes. */
    void clickEmptyCanvas()
    {
        const juce::Point<float> empty (canvas().getWidth() * 0.5f, 12.0f);
        sendMouseEvent (canvas(), empty, {});
        sendMouseEvent (canvas(), empty, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (canvas(), empty, {});
    }
};
} // namespace

TEST_F (CanvasClearOfPanels, ANarrowWindowShowsTheDefaultMixerBoxClearOfThePillAndTheDockedMixer)
{
    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);
    auto& mixerBox = boxOf (mixer);
    ASSERT_TRUE (clear (mixerBox)) << "in the window's first size";

    main->setSize (1024, 700);
    ASSERT_TRUE (pumpUntil ([&] { return clear (mixerBox); })) << clear (mixerBox).message();
    const auto before = mixerBox.getBoundsInParent();

    // Clicking the Mixer docks the mixer panel under the canvas.
    ASSERT_TRUE (clickComponent (mixerBox));
    ASSERT_TRUE (main->getMixerPanel()->isShowing());
    ASSERT_LT (canvas().getHeight(), before.getBottom()) << "the box's old place is under the docked mixer";
    ASSERT_TRUE (pumpUntil ([&] { return clear (mixerBox); })) << clear (mixerBox).message();
    EXPECT_LE (mixerBox.getBoundsInParent().getBottom(), main->getMixerPanel()->getY() - canvas().getY());

    // Closed again: the view the user had.
    clickEmptyCanvas();
    ASSERT_FALSE (main->getMixerPanel()->isShowing());
    ASSERT_TRUE (pumpUntil ([&] { return mixerBox.getBoundsInParent() == before; })) << mixerBox.getBoundsInParent().toString();
}

TEST_F (CanvasClearOfPanels, TheToolStripNeverCoversABoxWhenABottomPanelOpens)
{
    main->setSize (1280, 800);
    pumpUiMessages (30);
    // A row of Patterns along the bottom of the canvas, the last ones where the pill sits once a
    // panel takes the lower part of the window.
    auto& project = main->getProject();
    for (int i = 0; i < 5; ++i)
    {
        auto pattern = std::make_unique<Pattern>();
        pattern->name = "Part " + juce::String (i + 1);
        pattern->posX = 60.0f + 230.0f * (float) i;
        pattern->posY = 380.0f;
        project.addNode (std::move (pattern));
    }
    main->getMixerNode()->posX = 900.0f;
    main->getMixerNode()->posY = 60.0f;
    main->refreshCanvas (true);
    ASSERT_TRUE (canvas().setViewState ({}, 1.0f));
    ASSERT_TRUE (allClear()) << allClear().message();

    struct Panel
    {
        const char* what;
        std::function<juce::Button&()> button;
    };
    const Panel panels[] = {
        { "the preset browser", [this]() -> juce::Button& { return main->getToolbar().getPresetsButton(); } },
        { "the mixer", [this]() -> juce::Button& { return main->getToolbar().getMixerButton(); } },
    };
    for (const auto& panel : panels)
    {
        SCOPED_TRACE (panel.what);
        const int heightBefore = canvas().getHeight();
        ASSERT_TRUE (clickComponent (panel.button()));
        ASSERT_LT (canvas().getHeight(), heightBefore) << "the panel docks below the canvas";
        ASSERT_TRUE (pumpUntil ([this] { return (bool) allClear(); })) << allClear().message();
        ASSERT_TRUE (clickComponent (panel.button()));
        ASSERT_EQ (canvas().getHeight(), heightBefore);
        ASSERT_TRUE (pumpUntil ([this] { return canvas().getPan() == juce::Point<float>() && canvas().getZoom() == 1.0f; }))
            << "the view comes back";
    }
}

} // namespace orvel::test::canvasClearOfPanelsTest

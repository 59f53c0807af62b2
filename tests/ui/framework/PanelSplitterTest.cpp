/*
 * Drives a panel splitter with synthetic mouse events sent to a real desktop window and checks the
 * widths it reports. The splitter does not resize anything itself: it passes a clamped size to
 * onSizeChanged, and the owner stores it, writes it back to currentSize and lays itself out again.
 * SplitWindow plays that owner and records the reported sizes, while ShownSplitWindow puts it on
 * the desktop for the length of a test. Pixel checks cover the splitter's line with and without
 * the mouse over it.
 */
#include "support/SyntheticInput.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvel::test::panelSplitterTest
{

using LnF = OrvelLookAndFeel;

/** A window as the main component lays it out: the canvas on the left, the splitter, and the
    side panel on the right whose width the splitter changes. */
class SplitWindow : public juce::Component
{
public:
    // setSize comes last because it calls resized, which places the splitter from panelWidth.
    SplitWindow()
    {
        setLookAndFeel (&lookAndFeel);
        splitter.minSize = 320;
        splitter.maxSize = 700;
        splitter.currentSize = panelWidth;
        // The owner's half of the contract: without writing currentSize back, the next drag would
        // start from an old width, and without resized the splitter would stay behind.
        splitter.onSizeChanged = [this] (int size)
        {
            reported.push_back (size);
            panelWidth = size;
            splitter.currentSize = size;
            resized();
        };
        addAndMakeVisible (splitter);
        setSize (1000, 400);
    }

    // lookAndFeel is a member and is destroyed before the Component base, so the base must let go
    // of it first.
    ~SplitWindow() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (ThemePalette::getBackgroundColour());
        g.setColour (ThemePalette::getSurfaceColour());
        g.fillRect (getWidth() - panelWidth, 0, panelWidth, getHeight());
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (LnF::getFont (1, 14.0f));
        g.drawText ("Canvas", 0, 0, getWidth() - panelWidth, getHeight(), juce::Justification::centred);
        g.drawText ("Modulation  " + juce::String (panelWidth) + " px", getWidth() - panelWidth, 0, panelWidth, getHeight(),
                    juce::Justification::centred);
    }

    // Centres the 6 px strip on the panel's left edge: with a width of 1000 and a panel of 400 it
    // covers x 597 to 603.
    void resized() override { splitter.setBounds (getWidth() - panelWidth - 3, 0, 6, getHeight()); }

    /** Presses on the splitter, drags it sideways by the given pixels in a few steps, releases. */
    void drag (int dx)
    {
        const juce::Point<float> start (3.0f, (float) getHeight() / 2.0f);
        // Converted once, before the drag: the splitter moves with every reported size, so later
        // positions have to be measured in the window, which stays still.
        const auto inWindow = getLocalPoint (&splitter, start);
        const auto left = juce::ModifierKeys::leftButtonModifier;
        // A move with no button held puts the mouse over the splitter before the press.
        sendMouseEvent (*this, inWindow, {});
        sendMouseEvent (*this, inWindow, left);
        for (int step = 1; step <= 4; ++step)
            sendMouseEvent (*this, inWindow + juce::Point<float> ((float) dx * (float) step / 4.0f, 0.0f), left);
        // The release repeats the last drag position, so it adds no movement of its own.
        sendMouseEvent (*this, inWindow + juce::Point<float> ((float) dx, 0.0f), {});
    }

    OrvelLookAndFeel lookAndFeel;
    PanelSplitter splitter;
    int panelWidth = 400;
    std::vector<int> reported;
};

/** The window on the desktop, for input through its peer. */
struct ShownSplitWindow
{
    // The window needs a peer before events can be sent to it, and the pump gives the desktop time
    // to show it.
    ShownSplitWindow()
    {
        tolerateXErrors();
        window.addToDesktop (0);
        window.setVisible (true);
        pumpUiMessages (50);
    }
    ~ShownSplitWindow() { window.removeFromDesktop(); }

    SplitWindow window;
};

TEST (PanelSplitter, DragReportsTheClampedPanelWidth)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* name;
        int start, minSize, maxSize, dx, expected;
    };
    // The panel is on the right, so dragging left widens it: 400 - (-50) = 450. Dragging 600 right
    // would give -200, which is held at 320. Where the minimum exceeds the maximum, the minimum
    // wins, so both directions give 500.
    const Case cases[] = {
        { "50 px left widens the panel", 400, 320, 700, -50, 450 },
        { "30 px right narrows it", 400, 320, 700, 30, 370 },
        { "far right stops at the minimum", 400, 320, 700, 600, 320 },
        { "far left stops at the maximum", 400, 320, 700, -600, 700 },
        { "an inverted range gives the minimum", 400, 500, 300, -50, 500 },
        { "an inverted range, dragged right", 400, 500, 300, 60, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShownSplitWindow shown;
        auto& window = shown.window;
        window.panelWidth = c.start;
        window.splitter.currentSize = c.start;
        window.splitter.minSize = c.minSize;
        window.splitter.maxSize = c.maxSize;
        // The fields were set directly, so the splitter has to be moved to the new edge before the
        // drag looks up its position.
        window.resized();
        ASSERT_NE (window.getPeer(), nullptr);

        window.drag (c.dx);
        ASSERT_FALSE (window.reported.empty());
        EXPECT_EQ (window.reported.back(), c.expected);
        EXPECT_EQ (window.panelWidth, c.expected);
    }
}

TEST (PanelSplitter, DragStartsFromTheSizeTheOwnerKeptAtMouseDown)
{
    ASSERT_TRUE (displayAvailable());
    ShownSplitWindow shown;
    auto& window = shown.window;

    // The owner writes every reported width back, so each step is measured from the size at
    // mouse-down, not from the previous step: 4 steps of -10 report 410, 420, 430, 440.
    window.drag (-40);
    EXPECT_EQ (window.reported, (std::vector<int> { 410, 420, 430, 440 }));

    // The next drag starts from the width the owner holds now.
    window.reported.clear();
    window.drag (20);
    // 440 left by the first drag, less 20.
    EXPECT_EQ (window.reported.back(), 420);
}

TEST (PanelSplitter, WithoutACallbackADragChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    ShownSplitWindow shown;
    auto& window = shown.window;
    window.splitter.onSizeChanged = nullptr;
    window.drag (-80);
    EXPECT_EQ (window.splitter.currentSize, 400);
    EXPECT_EQ (window.panelWidth, 400);
    EXPECT_EQ (window.splitter.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
}

TEST (PanelSplitter, LineIsBrighterWhileTheMouseIsOver)
{
    ASSERT_TRUE (displayAvailable());
    ShownSplitWindow shown;
    auto& window = shown.window;
    auto& splitter = window.splitter;
    const auto outline = ThemePalette::getModulationOutlineColour();
    const int midX = splitter.getWidth() / 2;

    auto line = renderComponent (splitter);
    // At rest the outline colour is laid over the background at 30 percent; with the mouse over,
    // it is 70 percent.
    EXPECT_TRUE (pixelNear (line, midX, 200, over (drawingBackground(), outline.withAlpha (0.3f))));
    EXPECT_TRUE (pixelNear (line, midX, 3, drawingBackground()));                       // 6 px free at the top
    EXPECT_TRUE (pixelNear (line, midX, splitter.getHeight() - 3, drawingBackground())); // and at the bottom
    EXPECT_TRUE (pixelNear (line, 0, 200, drawingBackground()));                         // 2 px wide, centred

    const auto onSplitter = window.getLocalPoint (&splitter, juce::Point<float> (3.0f, 200.0f));
    sendMouseEvent (window, onSplitter, {});
    EXPECT_TRUE (splitter.isHovered());
    line = renderComponent (splitter);
    EXPECT_TRUE (pixelNear (line, midX, 200, over (drawingBackground(), outline.withAlpha (0.7f))));

    // x 100 lies on the canvas, far left of the splitter at 597.
    sendMouseEvent (window, juce::Point<float> (100.0f, 200.0f), {});
    EXPECT_FALSE (splitter.isHovered());
}

TEST (PanelSplitter, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    ShownSplitWindow shown;
    auto& window = shown.window;
    window.drag (-60);
    // Looked up after the drag, because the splitter now sits at the edge of a 460 px panel.
    const auto onSplitter = window.getLocalPoint (&window.splitter, juce::Point<float> (3.0f, 200.0f));
    // Moves the mouse over the splitter so that the screenshot shows the brighter line.
    sendMouseEvent (window, onSplitter, {});
    ASSERT_TRUE (window.splitter.isHovered());

    const auto file = saveScreenshot (window, "panel_splitter");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (window.panelWidth, 460);
}

} // namespace orvel::test::panelSplitterTest

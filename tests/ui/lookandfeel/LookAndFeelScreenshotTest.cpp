/*
 * Draws one sheet of widgets under themes 0 and 1 and saves the two pictures as PNG files,
 * checking some pixels first. Sheet builds and places the widgets and lists in focusCells the ones
 * to be shown with the keyboard focus. renderSheet puts the sheet in a real window, snapshots it
 * whole, then focuses the listed widgets one after another and pastes a new snapshot of each over
 * its place. The theme must be set before the look-and-feel and the sheet are built, because both
 * take colours from the palette at that moment.
 */
#include "support/OwnDisplay.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::lookAndFeelScreenshotTest
{

using LnF = OrvelLookAndFeel;

/** A tooltip body drawn by the look-and-feel, for the sheet. */
struct TooltipSample : juce::Component
{
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, "Swing: delays every second step", getWidth(), getHeight()); }
};

/** A menu bar background drawn by the look-and-feel, with its item names on top. */
struct MenuBarSample : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // drawMenuBarBackground takes a MenuBarComponent by reference, so a temporary one is made
        // for the call. It has no model and is never shown; the four names below are drawn by
        // hand.
        juce::MenuBarComponent bar;
        bar.setLookAndFeel (&getLookAndFeel());
        getLookAndFeel().drawMenuBarBackground (g, getWidth(), getHeight(), false, bar);
        bar.setLookAndFeel (nullptr);
        g.setColour (ThemePalette::getTextColour());
        g.setFont (LnF::getFont (1, 14.0f));
        int x = 8;
        for (auto* name : { "File", "Edit", "View", "Help" })
        {
            g.drawText (name, x, 0, 50, getHeight(), juce::Justification::centredLeft);
            x += 50;
        }
    }
};

/** Every button role in every state, and each kind of widget, on one 1200 x 800 sheet. */
class Sheet : public juce::Component
{
public:
    // Buttons fill the left block, from x 12 to 840, and the other widgets start at x 860. The
    // counters y and wy run downwards, so an extra row moves the later ones down.
    Sheet()
    {
        setSize (1200, 800);
        const char* columns[] = { "off", "on", "disabled", "disabled on", "focused" };
        for (int col = 0; col < 5; ++col)
            addHeading (columns[col], 150 + col * 140, 12, 130);

        struct RoleRow
        {
            int role;
            int width;
            const char* name;
            juce::String text;
        };
        // Both code points lie in Unicode's private use area, so what they show depends on the
        // font that draws them.
        const juce::String play = juce::String::charToString (0xE037);
        const juce::String save = juce::String::charToString (0xE161) + " Save";
        // Role 4 comes at widths 120, 60 and 40 to show its drawing as the room shrinks, and role
        // 0 comes again with an icon in its text. Eleven rows of 40 from y 40 end at 480, where
        // the metronome button goes.
        const RoleRow rows[] = { { 0, 130, "0 standard", "Standard" }, { 1, 130, "1 primary", "Render" },
                                 { 2, 130, "2 subtle", "Subtle" },     { 3, 130, "3 tab", "Pattern" },
                                 { 4, 120, "4 toggle wide", "Loop" },  { 4, 60, "4 toggle narrow", "Loop" },
                                 { 4, 40, "4 toggle icon", play },     { 5, 130, "5 disclosure", "Details" },
                                 { 6, 130, "6 segment", "1/16" },      { 7, 130, "7 destructive", "Delete" },
                                 { 0, 130, "icon and label", save } };
        int y = 40;
        for (const auto& row : rows)
        {
            addHeading (row.name, 12, y, 130);
            for (int col = 0; col < 5; ++col)
            {
                auto* b = buttons.add (new juce::TextButton (row.text));
                setButtonRole (*b, row.role);
                // The two conditions overlap at column 3, which is both on and disabled. Column 4
                // is off and enabled like column 0, so the focus alone sets it apart.
                b->setToggleState (col == 1 || col == 3, juce::dontSendNotification);
                b->setEnabled (col != 2 && col != 3);
                b->setBounds (150 + col * 140, y, row.width, 28);
                b->setWantsKeyboardFocus (true);
                addAndMakeVisible (*b);
                // The cell is only noted here: the sheet has no window yet, and one component at a
                // time can hold the focus.
                if (col == 4)
                    focusCells.add (b);
            }
            y += 40;
        }

        auto* metronome = buttons.add (new juce::TextButton());
        // No setButtonRole call here: this button carries a property of its own and has no text.
        metronome->getProperties().set ("metroIcon", true);
        metronome->setBounds (150, y, 40, 28);
        addAndMakeVisible (*metronome);
        addHeading ("metronome", 12, y, 130);

        // Check boxes and radio buttons.
        int wy = 40;
        const int wx = 860;
        addHeading ("toggles", wx, 12, 300);
        for (int i = 0; i < 4; ++i)
        {
            // i % 2 picks the column and i / 2 the row, so index 3, on and focused, lands at x
            // 1010, y 70.
            auto* t = toggles.add (new juce::ToggleButton (i == 3 ? "Focused" : i == 2 ? "Disabled" : i == 1 ? "Snap on" : "Snap off"));
            t->setToggleState (i == 1 || i == 3, juce::dontSendNotification);
            t->setEnabled (i != 2);
            t->setBounds (wx + (i % 2) * 150, wy + (i / 2) * 30, 140, 26);
            addAndMakeVisible (*t);
            if (i == 3)
                focusCells.add (t);
        }
        wy += 64;
        for (int i = 0; i < 2; ++i)
        {
            auto* r = toggles.add (new juce::ToggleButton (i == 0 ? "Straight" : "Triplet"));
            r->setRadioGroupId (7);
            r->setToggleState (i == 1, juce::dontSendNotification);
            r->setBounds (wx + i * 150, wy, 140, 26);
            addAndMakeVisible (*r);
        }
        auto* small = toggles.add (new juce::ToggleButton ("10 px tall"));
        small->setToggleState (true, juce::dontSendNotification);
        small->setBounds (wx, wy + 32, 140, 10);
        addAndMakeVisible (*small);
        wy += 56;

        // Sliders.
        addHeading ("sliders", wx, wy, 300);
        wy += 24;
        const auto addSlider = [this] (juce::Slider::SliderStyle style, double lo, double hi, double value, juce::Rectangle<int> bounds)
        {
            auto* s = sliders.add (new juce::Slider (style, juce::Slider::NoTextBox));
            // The range has to come before the value. A slider clamps values to its range and the
            // default range starts at 0, so -0.4 would turn into 0 if it were set first.
            s->setRange (lo, hi);
            s->setValue (value, juce::dontSendNotification);
            s->setBounds (bounds);
            s->setWantsKeyboardFocus (true);
            addAndMakeVisible (*s);
            // Returned for the callers that disable the slider, move its two thumbs or list it as
            // a focus cell; the array keeps ownership.
            return s;
        };
        addSlider (juce::Slider::LinearHorizontal, 0.0, 1.0, 0.7, { wx, wy, 200, 20 });
        focusCells.add (addSlider (juce::Slider::LinearHorizontal, -1.0, 1.0, -0.4, { wx, wy + 26, 200, 20 }));
        addSlider (juce::Slider::LinearBar, 0.0, 1.0, 0.45, { wx, wy + 52, 200, 20 });
        auto* range = addSlider (juce::Slider::TwoValueHorizontal, 0.0, 1.0, 0.5, { wx, wy + 78, 200, 20 });
        range->setMinAndMaxValues (0.2, 0.8, juce::dontSendNotification);
        addSlider (juce::Slider::LinearHorizontal, 0.0, 1.0, 0.3, { wx, wy + 104, 200, 20 })->setEnabled (false);
        // 124 px spans the five horizontal rows beside it: the last one starts at 104 and is 20
        // high.
        addSlider (juce::Slider::LinearVertical, 0.0, 1.0, 0.6, { wx + 220, wy, 20, 124 });
        addSlider (juce::Slider::LinearBarVertical, 0.0, 1.0, 0.35, { wx + 250, wy, 20, 124 });
        wy += 134;
        addSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.65, { wx, wy, 56, 56 });
        addSlider (juce::Slider::RotaryHorizontalVerticalDrag, -1.0, 1.0, 0.5, { wx + 66, wy, 56, 56 });
        addSlider (juce::Slider::RotaryHorizontalVerticalDrag, -1.0, 1.0, -0.6, { wx + 132, wy, 56, 56 });
        addSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.4, { wx + 198, wy, 56, 56 })->setEnabled (false);
        wy += 70;

        // Combo boxes, labels, a scroll bar, a tooltip and the menu bar.
        for (int i = 0; i < 2; ++i)
        {
            auto* combo = combos.add (new juce::ComboBox());
            combo->addItemList ({ "C minor", "D dorian", "E phrygian" }, 1);
            combo->setSelectedId (1 + i, juce::dontSendNotification);
            combo->setBounds (wx + i * 150, wy, 140, 24);
            addAndMakeVisible (*combo);
            if (i == 1)
                focusCells.add (combo);
        }
        wy += 34;
        for (int i = 0; i < 2; ++i)
        {
            auto* label = labels.add (new juce::Label ({}, i == 0 ? "Label" : "Disabled label"));
            label->setEnabled (i == 0);
            label->setBounds (wx + i * 150, wy, 140, 22);
            addAndMakeVisible (*label);
        }
        wy += 30;
        scrollBar.setRangeLimits (0.0, 100.0);
        // The second argument is a size, not an end, so the thumb covers 30 to 55 of the range.
        scrollBar.setCurrentRange (30.0, 25.0);
        scrollBar.setBounds (wx, wy, 280, 12);
        addAndMakeVisible (scrollBar);
        wy += 22;
        tooltip.setBounds (wx, wy, 280, 24);
        addAndMakeVisible (tooltip);
        wy += 34;
        menuBar.setBounds (wx, wy, 300, 24);
        addAndMakeVisible (menuBar);
    }

    void paint (juce::Graphics& g) override { g.fillAll (ThemePalette::getBackgroundColour()); }

    // Non-owning pointers in the order they were added: eleven buttons, a check box, a slider, a
    // combo box. renderSheet takes its samples from the first entry and the last but one, so a
    // cell added after the combo box would move the slider sample.
    juce::Array<juce::Component*> focusCells;

private:
    void addHeading (const juce::String& text, int x, int y, int w)
    {
        auto* label = labels.add (new juce::Label ({}, text));
        label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        label->setFont (LnF::getFont (2, 12.0f));
        label->setBounds (x, y, w, 22);
        addAndMakeVisible (*label);
    }

    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Label> labels;
    juce::ScrollBar scrollBar { false };
    TooltipSample tooltip;
    MenuBarSample menuBar;
};

/** Renders the sheet in a window on the display; focused cells are drawn while they hold the focus. */
juce::Image renderSheet (int theme, juce::Colour& focusRingPixel, juce::Colour& focusedSliderPixel)
{
    // Destruction runs in reverse order, so the sheet goes before the look-and-feel it uses, and
    // the theme scope ends last.
    ScopedTheme scoped (theme);
    LnF lookAndFeel;
    Sheet sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sheet.setVisible (true);
    // The server gives the focus only to a mapped window; on the test's own display no other
    // window takes it away again.
    EXPECT_TRUE (waitUntilMapped (sheet)) << "the sheet's window was never mapped";
    sheet.toFront (true);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns an image.
    EXPECT_TRUE (sheet.getPeer() != nullptr && sheet.getPeer()->isFocused()) << "the sheet's window did not take the focus";

    // A scale of 1.0 gives one image pixel per component unit, so widget bounds serve directly as
    // pixel positions below.
    auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    juce::Graphics g (image);
    for (auto* cell : sheet.focusCells)
    {
        cell->grabKeyboardFocus();
        EXPECT_TRUE (cell->hasKeyboardFocus (true)) << cell->getBounds().toString();
        const auto area = cell->getBounds();
        // The snapshot is taken from the sheet and not from the cell, so it brings the opaque
        // background along and fully replaces the earlier drawing.
        g.drawImageAt (sheet.createComponentSnapshot (area, true, 1.0f), area.getX(), area.getY());
    }
    // The focused standard button (first focus cell) and the focused slider.
    const auto first = sheet.focusCells[0]->getBounds();
    // The cell is at 710, 40 and measures 130 x 28, so this reads 711, 54: just inside the left
    // edge, halfway down.
    focusRingPixel = image.getPixelAt (first.getX() + 1, first.getCentreY());
    // With 14 cells this is index 12, the slider at 860, 210. The sample is the middle of its top
    // edge, at 960, 210.
    const auto slider = sheet.focusCells[sheet.focusCells.size() - 2]->getBounds();
    focusedSliderPixel = image.getPixelAt (slider.getCentreX(), slider.getY());

    sheet.removeFromDesktop();
    sheet.setLookAndFeel (nullptr);
    return image;
}

TEST (LookAndFeelScreenshot, DarkAndLightSheetsShowEveryRoleAndWidget)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    const auto folder = screenshotFolder();
    const std::pair<int, const char*> sheets[] = { { 0, "look-and-feel-dark.png" }, { 1, "look-and-feel-light.png" } };
    for (const auto& [theme, name] : sheets)
    {
        SCOPED_TRACE (name);
        juce::Colour ring, sliderEdge;
        const auto image = renderSheet (theme, ring, sliderEdge);
        ASSERT_EQ (image.getWidth(), 1200);
        ASSERT_EQ (image.getHeight(), 800);

        const auto& P = ThemePalette::getPalette (theme);
        EXPECT_TRUE (colourNear (ring, P[2], 60)) << "focus ring of a focused button";
        EXPECT_TRUE (colourNear (sliderEdge, P[74], 60)) << "focus outline of a focused slider";
        // The widgets in the right block end at y 532, so this corner shows nothing but the fill
        // from Sheet::paint and has to match with no tolerance.
        EXPECT_TRUE (colourNear (image.getPixelAt (1190, 790), P[0], 0));

        const auto file = folder.getChildFile (name);
        // FileOutputStream appends to an existing file, so a picture left from an earlier run
        // would stay in front of the new one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        // The stream is still open when the size is read, and bytes left in its buffer would not
        // be counted.
        out.flush();
        EXPECT_GT (file.getSize(), 10000);
    }
}

} // namespace orvel::test::lookAndFeelScreenshotTest

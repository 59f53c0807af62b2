#pragma once

// Showing a mastering display on the desktop inside a host component, sending it synthesized
// mouse input and recording its callbacks; a host can delete the display inside a callback.

#include "TestSupport.h"
#include "mastering/MasteringState.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace orvel::mastering::test
{

struct RecordedEdit
{
    MasteringState settings;
    bool commit = false;
};

/** Whether every float of the settings that a display can hand out is finite. */
inline bool allFinite (const MasteringState& s)
{
    for (const auto& b : s.eqBands)
        for (const float v : { b.frequency, b.gain, b.q, b.dynamicRange, b.threshold, b.attack, b.release })
            if (! std::isfinite (v))
                return false;
    const auto& m = s.maximizer;
    for (const float v : { m.drive, m.ceiling, m.release, m.stereoLink })
        if (! std::isfinite (v))
            return false;
    return true;
}

/** A host window that owns one display as its child, as the editor does, and records the display's
    callbacks. deleteWhen, when set, is asked at every callback and deletes the display inside it;
    callbacks that arrive after that are counted as late. */
template <typename Display>
struct DisplayHost
{
    explicit DisplayHost (int width, int height)
    {
        orvel::test::tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (40, 40, width, height);
        display = std::make_unique<Display>();
        display->setBounds (0, 0, width, height);
        window.addAndMakeVisible (*display);
        display->onEdit = [this] (const MasteringState& s, bool commit)
        {
            if (deleted)
                ++lateCalls;
            edits.push_back ({ s, commit });
            if (deleteWhen && deleteWhen (edits.size(), commit, -1))
                remove();
        };
        if constexpr (requires (Display d) { d.onBandSelected; })
            display->onBandSelected = [this] (int band)
            {
                if (deleted)
                    ++lateCalls;
                selections.push_back (band);
                if (deleteWhen && deleteWhen (edits.size(), false, band))
                    remove();
            };
        window.addToDesktop (0);
        window.setVisible (true);
        orvel::test::pumpUiMessages (20);
    }

    ~DisplayHost()
    {
        juce::ModifierKeys::currentModifiers = {};
        window.removeFromDesktop();
        display.reset();
        window.setLookAndFeel (nullptr);
    }

    void remove()
    {
        deleted = true;
        display.reset();
    }

    void press (juce::Point<float> p)
    {
        orvel::test::startNewClickSequence();
        orvel::test::sendMouseEvent (window, p, {});
        orvel::test::sendMouseEvent (window, p, juce::ModifierKeys::leftButtonModifier);
    }
    void moveHeld (juce::Point<float> p) { orvel::test::sendMouseEvent (window, p, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> p) { orvel::test::sendMouseEvent (window, p, {}); }
    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }
    /** Two presses and releases at one point inside the double-click time. */
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        orvel::test::sendMouseEvent (window, p, juce::ModifierKeys::leftButtonModifier);
        orvel::test::sendMouseEvent (window, p, {});
    }
    void wheel (juce::Point<float> p, float deltaY)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (window.localPointToGlobal (p)),
                                juce::Time::currentTimeMillis() + orvel::test::syntheticMouseClockLead(), details);
    }

    /** How many callbacks the display made: edits and band selections. */
    size_t calls() const { return edits.size() + selections.size(); }

    int commits() const
    {
        int n = 0;
        for (const auto& e : edits)
            n += e.commit ? 1 : 0;
        return n;
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    std::unique_ptr<Display> display;
    std::vector<RecordedEdit> edits;
    std::vector<int> selections;
    std::function<bool (size_t editCount, bool commit, int selectedBand)> deleteWhen;
    bool deleted = false;
    int lateCalls = 0;
};

/** Whether, after a gesture in which the host deleted its display from a callback, the display
    is gone, no callback came after the deletion, and more input on the host calls nothing. */
template <typename Display, typename MoreInput>
::testing::AssertionResult staysDeletedUnder (DisplayHost<Display>& host, MoreInput&& moreInput)
{
    if (! host.deleted)
        return ::testing::AssertionFailure() << "the display was not deleted";
    if (host.lateCalls != 0)
        return ::testing::AssertionFailure() << host.lateCalls << " callbacks came after the deletion";
    const auto calls = host.calls();
    moreInput (host);
    if (host.calls() != calls)
        return ::testing::AssertionFailure() << (host.calls() - calls) << " callbacks came from input after the deletion";
    return ::testing::AssertionSuccess();
}

/** Drags a display from p far past both of its corners and wheels it there by huge and NaN
    steps: what a tiny display must survive without handing out unusable settings. */
template <typename Display>
void dragAndWheelFarPastItsEdges (DisplayHost<Display>& host, juce::Point<float> p)
{
    host.press (p);
    host.moveHeld (p + juce::Point<float> (-1.0e4f, -1.0e4f));
    host.moveHeld (p + juce::Point<float> (1.0e4f, 1.0e4f));
    host.release (p);
    for (const float delta : { 1.0e6f, -1.0e6f, std::numeric_limits<float>::quiet_NaN() })
        host.wheel (p, delta);
}

/** Whether saving the component as a screenshot under a name writes a file that loads as an
    image of the given size. */
inline ::testing::AssertionResult savesScreenshotOfSize (juce::Component& component, const juce::String& name, int width,
                                                         int height)
{
    const auto image = juce::ImageFileFormat::loadFrom (orvel::test::saveScreenshot (component, name));
    if (! image.isValid())
        return ::testing::AssertionFailure() << "\"" << name << "\": no image saved";
    if (image.getWidth() != width || image.getHeight() != height)
        return ::testing::AssertionFailure() << "\"" << name << "\": " << image.getWidth() << " x " << image.getHeight()
                                             << ", not " << width << " x " << height;
    return ::testing::AssertionSuccess();
}

/** Renders a component with the look-and-feel into an image of its size over a known background. */
template <typename Display>
juce::Image renderDisplay (Display& display, OrvelLookAndFeel& lookAndFeel, int width, int height)
{
    display.setLookAndFeel (&lookAndFeel);
    display.setSize (width, height);
    auto image = orvel::test::renderComponent (display);
    display.setLookAndFeel (nullptr);
    return image;
}

/** Whether a text, drawn as a display draws its texts (font of a height, a colour, a rectangle, a
    justification, over a background), gives the same pixels as the image in that rectangle (or in
    the part of it to compare). */
inline ::testing::AssertionResult showsText (const juce::Image& image, const juce::String& text, juce::Rectangle<int> area,
                                             juce::Justification justification, float fontHeight, juce::Colour colour,
                                             juce::Colour background, juce::Rectangle<int> compared = {})
{
    if (compared.isEmpty())
        compared = area;
    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.fillAll (background);
        g.setFont (g.getCurrentFont().withHeight (fontHeight));
        g.setColour (colour);
        g.drawText (text, area, justification, true);
    }
    int differing = 0, inked = 0;
    for (int y = compared.getY(); y < compared.getBottom(); ++y)
        for (int x = compared.getX(); x < compared.getRight(); ++x)
        {
            const auto want = expected.getPixelAt (x, y);
            inked += want != background.withAlpha (1.0f) ? 1 : 0;
            differing += orvel::test::colourNear (image.getPixelAt (x, y), want, 6) ? 0 : 1;
        }
    if (inked > 20 && differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\": " << differing << " pixels differ, " << inked << " inked";
}

} // namespace orvel::mastering::test

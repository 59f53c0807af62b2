#pragma once

// Rendering components with the look-and-feel into images and reading their pixels back.

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::test
{

/** The known background every drawing test paints on before the widget. */
inline juce::Colour drawingBackground()
{
    return juce::Colour (0xFF404040);
}

/** Selects a theme for the test and returns to Dark afterwards. */
class ScopedTheme
{
public:
    explicit ScopedTheme (int index) { ThemePalette::setThemeIndex (index); }
    ~ScopedTheme() { ThemePalette::setThemeIndex (0); }
};

/** Paints the component (with its look-and-feel) over the known background. */
inline juce::Image renderComponent (juce::Component& c, juce::Colour background = drawingBackground())
{
    juce::Image image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

/** The colour c painted with its alpha over an opaque background. */
inline juce::Colour over (juce::Colour background, juce::Colour c)
{
    return background.overlaidWith (c);
}

/** Whether two colours differ by at most the tolerance in each of red, green and blue. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const int dr = std::abs ((int) actual.getRed() - (int) expected.getRed());
    const int dg = std::abs ((int) actual.getGreen() - (int) expected.getGreen());
    const int db = std::abs ((int) actual.getBlue() - (int) expected.getBlue());
    if (dr <= tolerance && dg <= tolerance && db <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    auto result = colourNear (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

/** Whether every pixel of the image equals the colour. */
inline bool imageIsUniform (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return false;
    return true;
}

/** Fails clearly when the tests run without a display (they run under xvfb-run). */
inline ::testing::AssertionResult displayAvailable()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0 || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return ::testing::AssertionFailure() << "this test needs an X display: run it under xvfb-run";
    return ::testing::AssertionSuccess();
}

/** Runs the message loop for a while. */
inline void pumpUiMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** The folder the screenshots go to: "screenshots" in the build folder (the test program
    lives in its "tests" folder). */
inline juce::File screenshotFolder()
{
    const auto buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    const auto folder = buildFolder.getChildFile ("screenshots");
    folder.createDirectory();
    return folder;
}

} // namespace orvel::test

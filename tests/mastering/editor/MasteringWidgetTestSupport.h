#pragma once

// A desktop window holding mastering editor widgets under the application's look-and-feel, for
// tests that drive them with synthesized input.

#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test
{

/** An on-screen component with the look-and-feel; the widgets under test are its children. */
class WidgetWindow
{
public:
    explicit WidgetWindow (juce::Rectangle<int> bounds = { 80, 80, 640, 400 })
    {
        orvel::test::tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (bounds);
        window.setOpaque (true);
        // The window keeps the keyboard focus itself when it comes to the front, instead of
        // handing it to its first child, so no widget holds the focus unless a test gives it.
        window.setWantsKeyboardFocus (true);
    }

    ~WidgetWindow()
    {
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    /** Puts the window on the desktop and lets it appear. */
    void show()
    {
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        orvel::test::pumpUiMessages (30);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
};

} // namespace orvel::mastering::test

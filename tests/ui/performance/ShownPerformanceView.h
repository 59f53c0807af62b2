#pragma once

// The performance view alone on a window of its own, so that synthesized input reaches it.

#include "support/PostedMessages.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/performance/PerformanceView.h"

namespace orvel::test
{

/** Shows the view at the window's top left at a size, with the project set; the project goes
    from the view before the window does. */
struct ShownView
{
    ShownView (OrvelProject* project, int width, int height)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, width, height);
        view.setBounds (0, 0, width, height);
        window.addAndMakeVisible (view);
        window.addToDesktop (0);
        window.setVisible (true);
        view.setProject (project);
        pumpPostedMessages();
    }

    ~ShownView()
    {
        view.setProject (nullptr);
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    PerformanceView view;
};

} // namespace orvel::test

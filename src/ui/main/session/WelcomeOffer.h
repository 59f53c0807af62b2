#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The "Welcome" dialog over the factory demo projects, as the window offers it: a chosen demo
    opens once the dialog has closed, and the "Show this on startup" toggle is kept as the
    "welcomeShown" preference. Message thread only. */
class WelcomeOffer
{
public:
    struct Context
    {
        juce::Component& window;   // the dialog opens over it; its answers arrive only while it exists
        /** Opens the factory demo project of that index. */
        std::function<void (int demoIndex)> loadDemoProject;
        /** Keeps and saves whether the dialog was turned off. */
        std::function<void (bool welcomeShown)> rememberWelcomeShown;
    };

    explicit WelcomeOffer (Context context);

    /** Shows the dialog listing the factory demo projects by their spaced names; returns the window. */
    juce::DialogWindow* show();

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (WelcomeOffer)
};

} // namespace orvel

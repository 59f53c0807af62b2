#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Checking for a newer version of the program: a check the user asked for reports every outcome
    in a box, one at start-up only an available update, in the status line. Message thread only. */
class UpdateCheck
{
public:
    struct Context
    {
        juce::Component& window;   // the boxes are shown over it
        std::function<void (const juce::String&)> setStatusText;
    };

    explicit UpdateCheck (Context context);

    void start (bool userInitiated);
    static void openDownloadPage();
    /** The newer version the last check found; empty until one is found. */
    const juce::String& getAvailableVersion() const noexcept { return availableVersion; }

private:
    Context context;
    juce::String availableVersion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateCheck)
    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};

} // namespace orvel

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The content of the "Welcome" dialog shown at start-up: the factory demo projects in a list
    with "Open Demo", "Start with an Empty Canvas" and the "Show this on startup" toggle. It only
    offers the choices; the main component answers them through the three function objects
    (each may be empty). Both buttons close the enclosing dialog window. Message thread only. */
class WelcomeDialog : public juce::Component
{
public:
    static constexpr int defaultWidth = 420, defaultHeight = 352;

    /** Whether the dialog greets a start: while it has not been turned off and no file is
        waiting to be opened. */
    static bool shouldShowAtStartup (bool welcomeShown, bool launchFilePending) noexcept
    {
        return ! welcomeShown && ! launchFilePending;
    }

    explicit WelcomeDialog (const juce::StringArray& demoNames);

    std::function<void (int demoIndex)> onOpenDemo;
    std::function<void()> onStartEmpty;
    std::function<void (bool showOnStartup)> onShowOnStartupChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::Label titleLabel, descriptionLabel, demosLabel { {}, "Demo projects" };
    juce::ComboBox demoList;
    juce::TextButton openDemoButton { "Open Demo" }, startEmptyButton { "Start with an Empty Canvas" };
    juce::ToggleButton showOnStartupToggle { "Show this on startup" };

private:
    void closeDialog();
    void applyColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeDialog)
};

} // namespace orvel

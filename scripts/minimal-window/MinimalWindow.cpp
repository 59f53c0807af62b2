// The smallest window program on the same framework modules and settings as Orvel: one document
// window holding an empty component, nothing else. scripts/idle-cpu.sh --program measures it, to
// show what the framework costs by itself on this machine when a window sits idle.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyWindow final : public juce::DocumentWindow
{
public:
    EmptyWindow()
        : juce::DocumentWindow ("Minimal window", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new juce::Component(), false);
        centreWithSize (1280, 800);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class MinimalWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "MinimalWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override { window = std::make_unique<EmptyWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (MinimalWindowApplication)

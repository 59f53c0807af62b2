/*
 * Builds an editor window the first time it is shown, reuses it until it is deleted, and picks a
 * place for it. Showing clears the closed mark before it asks the UI behaviour for a window;
 * closing sets the mark before the window is destroyed, so code run by the window's destructor
 * already finds it set. A window without remembered bounds takes its place from a step counter
 * shared by all states in the process.
 */
#include "engine/plugins/PluginWindowState.h"

#include "engine/Engine.h"
#include "engine/UIBehaviour.h"

#include <atomic>

namespace orvel::engine
{

namespace
{
// Windows opened without a remembered place step down and right from the centre, so a second
// one does not hide the first.
std::atomic<int> pluginWindowCascadeStep { 0 };
constexpr int pluginWindowCascadePixels = 24;
constexpr int pluginWindowCascadeSteps = 8;
} // namespace

PluginWindowState::PluginWindowState (Engine& e) : engine (e) {}

PluginWindowState::~PluginWindowState()
{
    deleteWindow();
}

void PluginWindowState::showWindowExplicitly()
{
    JUCE_ASSERT_MESSAGE_THREAD
    closedExplicitly = false;
    if (pluginWindow == nullptr)
        pluginWindow = engine.getUIBehaviour().createPluginWindow (*this);
    // The UI behaviour may return no window; the closed mark is cleared all the same.
    if (pluginWindow != nullptr)
    {
        pluginWindow->setVisible (true);
        pluginWindow->toFront (false);
    }
}

void PluginWindowState::closeWindowExplicitly()
{
    closedExplicitly = true;
    deleteWindow();
}

bool PluginWindowState::isWindowShowing() const
{
    return pluginWindow != nullptr && pluginWindow->isShowing();
}

void PluginWindowState::deleteWindow()
{
    // Reset first: a window's destructor may look at its state.
    auto window = std::move (pluginWindow);
    window.reset();
}

std::optional<juce::Rectangle<int>> PluginWindowState::getLastWindowBounds() const
{
    return lastWindowBounds;
}

void PluginWindowState::setLastWindowBounds (juce::Rectangle<int> bounds)
{
    lastWindowBounds = bounds;
}

juce::Point<int> PluginWindowState::choosePositionForPluginWindow (juce::Point<int> windowSize) const
{
    if (auto remembered = getLastWindowBounds())
        return remembered->getPosition();

    juce::Rectangle<int> area (0, 0, 1280, 800);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    // Steps 0 to 7 shift the window by 0 to 168 pixels each way; the ninth one lands on the centre
    // again.
    const auto step = pluginWindowCascadeStep++ % pluginWindowCascadeSteps;
    const auto centred = area.getCentre() - windowSize / 2;
    return centred + juce::Point<int> (step, step) * pluginWindowCascadePixels;
}

} // namespace orvel::engine

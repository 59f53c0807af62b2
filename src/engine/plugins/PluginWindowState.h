#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace orvel::engine
{

class Engine;

/** The engine's record of one editor window: it owns the window (made by the UI behaviour),
    remembers where the window last was and whether the user closed it. Subclasses say whose
    window it is (a plug-in's, a rack's), so a UI behaviour can decide what to build.
    Message thread only. */
class PluginWindowState
{
public:
    explicit PluginWindowState (Engine&);
    virtual ~PluginWindowState();

    Engine& engine;
    std::unique_ptr<juce::Component> pluginWindow;

    /** Clears the closed mark and shows the window, asking the UI behaviour for one when none
        exists; the window comes to the front. */
    void showWindowExplicitly();
    /** Marks the window closed by the user and destroys it. */
    void closeWindowExplicitly();
    bool wasExplicitlyClosed() const noexcept { return closedExplicitly; }
    /** Marks the window closed by the user without destroying it (a kept-alive window hides). */
    void markClosedExplicitly() noexcept { closedExplicitly = true; }
    bool isWindowShowing() const;
    void deleteWindow();

    /** Where the window was last, when known. */
    std::optional<juce::Rectangle<int>> getLastWindowBounds() const;
    virtual void setLastWindowBounds (juce::Rectangle<int>);

    /** The top-left corner for a window: the remembered one, else centred on the main display,
        moved down and right a little for each window already placed there. */
    juce::Point<int> choosePositionForPluginWindow (juce::Point<int> windowSize) const;

protected:
    std::optional<juce::Rectangle<int>> lastWindowBounds;

private:
    bool closedExplicitly = false;

    JUCE_DECLARE_NON_COPYABLE (PluginWindowState)
};

} // namespace orvel::engine

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace orvel
{

class CompositionNode;
class OrvelProject;
class ScribblePlugin;

/** The scribble mode the sample editors share. While it runs, a scrubber sits on the node's track, the
    display's cursor follows the scrub, the mode's button reads "Done" and the window-size slider shows.
    Ending it hands a capture that holds anything to the editor's commit, then takes the scrubber off;
    leaving without ending it keeps nothing. */
class ScribbleSession
{
public:
    struct Target
    {
        OrvelProject* project = nullptr;
        CompositionNode* node = nullptr;
    };

    struct Controls
    {
        /** The editor's project and node, asked at every use: either can change or go while the mode runs. */
        std::function<Target()> target;
        bool& displayMode;
        std::function<std::optional<float>()>& displayCursor;
        juce::Slider& windowSize;
        /** Lays the editor out again after the mode's controls changed. */
        std::function<void()> relayout;
    };

    /** Sets up the window-size slider (10..500 ms, 100 by default); the editor adds and places it. */
    explicit ScribbleSession (Controls);

    bool isActive() const noexcept { return active; }

    /** Puts a scrubber on the node's track; nothing without a project and a node. */
    void start (juce::TextButton& button);

    /** Commits a capture that holds anything through `commit`, then leaves and restores the controls. */
    void end (juce::TextButton& button, const std::function<void (ScribblePlugin&)>& commit);

    /** Ends the mode without keeping what was scrubbed (the editor closes). */
    void leave();

    /** The scrubber on the node's track now, if any. */
    ScribblePlugin* scrubber() const;

private:
    Controls controls;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (ScribbleSession)
};

} // namespace orvel

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

class MainToolbar;
class ModulationDock;
class PanelDock;
class PresetBrowserDock;
class QwertyKeyboardStrip;
class ScenePanel;
class TransportPanel;

/** What a workspace opened in place of the canvas covers: the rows of canvas mode, the panels
    docked around the canvas and the computer-keyboard strip. Covered ones are hidden, so that
    they neither paint nor follow the frame clock meanwhile. Message thread only. */
class CanvasModeRows
{
public:
    /** The window's own parts (the pointers may still be empty when this is made). */
    struct Context
    {
        juce::Component& canvasArea;
        const std::unique_ptr<TransportPanel>& transport;
        const std::unique_ptr<MainToolbar>& toolbar;
        const std::unique_ptr<ScenePanel>& scenes;
        juce::Component& statusLine;
        ModulationDock& modulation;
        PanelDock& panels;
        const std::unique_ptr<QwertyKeyboardStrip>& qwertyStrip;
        const std::unique_ptr<PresetBrowserDock>& presets;
    };

    explicit CanvasModeRows (Context context);

    /** Canvas mode shows the canvas area, transport bar, toolbar, scene strip and status line
        (and the keyboard strip while it is active); otherwise they are hidden with the
        modulation panel and its splitter, the editor, the mixer panel and the preset browser. */
    void show (bool canvasMode);

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (CanvasModeRows)
};

} // namespace orvel

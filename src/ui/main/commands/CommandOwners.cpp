/*
 * Builds the objects behind the window's commands and joins them to the window through references
 * and small callbacks. The constructor stores the context first and then makes each owner from it,
 * in the order the class declares them; two helpers assemble the larger contexts for the key
 * actions and the menu bar. The callbacks reach the window when they run, so a key and a menu item
 * act on its state at that moment.
 */
#include "ui/main/commands/CommandOwners.h"

#include "ui/main/MainComponent.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/presets/PresetBrowserDock.h"

namespace orvel
{

// Members are built in declaration order, not in the order written here, so context has to stay
// the first one: both helper calls and every braced context below read it. The callbacks given to
// appDialogs call crashReports and updateCheck, which are declared before it and therefore exist
// before it and are destroyed after it.
CommandOwners::CommandOwners (Context contextToUse)
    : context (std::move (contextToUse)),
      actions (makeCommandActionsContext()),
      crashReports ({ context.main, [this] (const juce::String& text) { context.main.setStatusText (text); },
                      [this] { context.main.saveUserPreferences(); } }),
      updateCheck ({ context.main, [this] (const juce::String& text) { context.main.setStatusText (text); } }),
      appDialogs ({ context.main, context.main, context.project, context.engineHost, [this] { context.main.markProjectModified(); },
                    [this] { crashReports.offer(); }, [this] (bool userInitiated) { updateCheck.start (userInitiated); } }),
      menus (makeMenuBarContext()),
      microtuning ({ context.main, context.project, [this] (const juce::String& text) { context.main.setStatusText (text); } }),
      midiOutputs ({ context.main.listMidiOutputs, context.main.openMidiOutputDevice,
                     [this] (MidiOutputDevice* output) { context.liveInput->setMidiOutput (output); },
                     [this] (const juce::String& text) { context.main.setStatusText (text); } })
{
}

// Called while actions is being constructed, so it may use context but none of the other owners,
// which do not exist yet. Save and Save As share one window call and differ only in its flag:
// false for the first, true for the second.
CommandActions::Context CommandOwners::makeCommandActionsContext()
{
    // Capturing this reference by reference binds the lambdas to the window itself, so they stay
    // valid after the function returns, for as long as the window lives.
    auto& main = context.main;
    return { .shortcuts = context.shortcuts, .project = context.project, .canvas = context.canvas, .scenePanel = context.scenePanel,
             .transportPanel = context.transportPanel, .qwertyStrip = context.qwertyStrip, .toolbar = context.toolbar,
             .nodeActions = context.nodeActions, .workspaceKey = context.workspaceKey,
             .undo = [&main] { main.undo(); }, .redo = [&main] { main.redo(); }, .newProject = [&main] { main.newProject(); },
             .openProject = [&main] { main.openProject(); }, .saveProject = [&main] { main.saveProject (false); },
             .saveProjectAs = [&main] { main.saveProject (true); }, .showAudioSettings = [&main] { main.showAudioSettings(); },
             .panic = [&main] { main.getLiveInput().panic(); }, .zoomIn = [&main] { main.zoomIn(); }, .zoomOut = [&main] { main.zoomOut(); },
             .zoomToFit = [&main] { main.zoomToFit(); }, .toggleModulationPanel = [&main] { main.toggleModulationPanel(); },
             .toggleMixerPanel = [&main] { main.toggleMixerPanel(); }, .togglePresets = [&main] { main.getPresetBrowser().toggle(); },
             .toggleTooltips = [&main] { main.toggleTooltips(); }, .showDocumentation = [&main] { main.showDocumentation(); },
             .markProjectModified = [&main] { main.markProjectModified(); }, .layout = [&main] { main.resized(); } };
}

MainMenuBar::Context CommandOwners::makeMenuBarContext()
{
    auto& main = context.main;
    // These values are matched to the fields of MainMenuBar::Context by position, so both orders
    // must change together. Neighbouring callbacks share a type, and swapping two of them would
    // still compile but run the wrong operation. The window is passed twice, once as MainComponent
    // for the model and once as the plain component that dialogs open from.
    return { main, main, context.project, context.projectFile, context.shortcuts, context.engineHost, context.midiInputManager,
             context.midiLearnManager, context.oscService, context.nodeClipboard,
             [&main] (const juce::String& text) { main.setStatusText (text); }, [&main] { main.markProjectModified(); },
             [&main] { main.markProjectChanged(); }, [&main] { main.saveUserPreferences(); },
             [&main] (int index) { main.loadDemoProject (index); }, [&main] { main.groupSelectedNodes(); },
             [&main] { main.ungroupSelectedNode(); }, [&main] { main.randomizeProject(); }, [&main] { main.showSongStructureDialog(); } };
}

} // namespace orvel

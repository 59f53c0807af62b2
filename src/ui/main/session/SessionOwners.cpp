/*
 * Builds the owners of the window's session and connects them through contexts, so that they reach
 * one another by callbacks and shared references. A recorded change flows from the change recorder
 * to the canvas, mixer, title and menus; a restored state flows back through projectReset. The
 * project session drives the reset steps and ends in the report of unrestored nodes. Callbacks
 * look up their owner when they run, which lets an owner call one that is built after it.
 */
#include "ui/main/session/SessionOwners.h"

#include "core/project/OrvelProject.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/ViewSettings.h"

namespace orvel
{

// Members are built in the header's order, whatever the order here. What is passed directly has to
// exist already: projectSession takes changes, recentProjects and recovery, and tick takes the
// report held by unrestored. An owner built later is reached only inside a lambda, as when
// recovery calls projectSession, so no such callback may run before this constructor ends.
SessionOwners::SessionOwners (Context contextToUse)
    : context (std::move (contextToUse)),
      changes (makeChangeRecorderContext()),
      windowTitle ({ context.window, context.projectFile, changes.getHistory() }),
      recovery ({ context.window, context.project, context.projectFile, changes, context.askToRestoreRecovery,
                  [this] (const juce::File& copy) { projectSession.restoreRecoveryCopy (copy); } }),
      projectMessages ({ [this] (const juce::String& text) { context.status.setText (text); }, [this] { changes.recordNow(); } }),
      projectReset (makeProjectResetContext()),
      projectSession (makeProjectSessionContext()),
      preferences (makePreferencesContext()),
      welcome ({ context.window, [this] (int index) { projectSession.loadDemoProject (index); },
                 [this] (bool shown) { preferences.setWelcomeShown (shown); preferences.save(); } }),
      startupQuestions ({ context.window, [this] (std::function<void()> then) { recovery.offer (std::move (then)); },
                          [this] { unrestored.reportUnreadablePluginList(); }, [this] { welcome.show(); },
                          [this] { context.runRecoveryHook(); } }),
      unrestored ({ context.window, context.project, context.canvas, context.engineHost, context.status, context.askToScanForPlugins,
                    context.scanForPlugins }),
      tick ({ changes, context.engineHost, context.transportPanel, context.toolbar, context.status, unrestored.getReport(),
              [this] { context.runRecoveryHook(); }, &context.project })
{
}

ChangeRecorder::Context SessionOwners::makeChangeRecorderContext()
{
    ChangeRecorder::Context recorder;
    // The state version goes up before the snapshot is taken, so the snapshot is of the project
    // with its new version.
    recorder.takeSnapshot = [this] { context.project->incrementStateVersion(); return context.project->saveUndoSnapshot(); };
    recorder.afterRecord = [this]
    {
        context.refreshCanvas (false);
        context.refreshMixerIfWiringChanged();
        windowTitle.update();
        context.menuItemsChanged();
    };
    recorder.restoreSnapshot = [this] (const juce::ValueTree& state) { return projectReset.restoreProjectState (state); };
    // No canvas or mixer refresh here, unlike after a recorded change: the step's content is put
    // back by projectReset through restoreSnapshot.
    recorder.afterStep = [this] { windowTitle.update(); context.menuItemsChanged(); };
    return recorder;
}

ProjectReset::Context SessionOwners::makeProjectResetContext()
{
    // Filled by position, and several neighbours are the same kind of function, so two swapped
    // entries would still compile. The matrix panel is asked for at each call, not fetched once
    // while the owners are being built.
    return { context.project, context.mixerNode, context.canvas, context.oscService, context.midiLearnManager, context.liveInput,
             context.scenePanel, context.status, context.canvasWidth, [this] { return context.modulationDock.getMatrixPanel(); },
             context.isEditorDocked, context.setEditorPanel, context.refreshCanvas, context.forgetDockedPanel,
             context.detachMixerFromEdit, context.refreshMixer, context.detachCanvasFromNodes, context.forgetKeptSelection,
             context.showProjectInSongView, context.updateMasterKeyControls, context.layout };
}

ProjectSession::Context SessionOwners::makeProjectSessionContext()
{
    // Runs while projectSession is being built: changes, recentProjects and recovery exist by
    // then, but unrestored does not and is named only inside its lambda.
    return { context.window, context.project, context.projectFile, context.mixerNode, context.canvas, changes, recentProjects, recovery,
             context.status, context.askAboutUnsavedChanges,
             [this] { projectReset.resetForNewProject(); }, [this] { projectReset.rebuildCanvasFromProject(); },
             context.restoreCanvasViewport, [this] { projectReset.ensureMixerNode(); },
             context.detachCanvasFromNodes, [this] { changes.recordNow(); },
             context.updateMasterKeyControls, [this] { windowTitle.update(); },
             context.refreshCanvas,
             [this] (const juce::String& text) { unrestored.reportUnrestoredNodes (text); },
             context.connectNodeToMixer, context.makeNodeName };
}

PreferencesStore::Context SessionOwners::makePreferencesContext()
{
    auto& view = context.viewSettings;
    return { context.window, context.modulationDock, context.toolbar, view.storedUiScale(), view.storedUiScaleUserSet(), view.getTooltips(),
             context.liveInput, context.oscService, context.shortcuts, context.crashReports, context.setUiScale, context.layout };
}

} // namespace orvel

#include "ui/main/MainComponent.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "base/FactoryResources.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/StoredPaths.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/OneModalAtATime.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "base/UserTempRoot.h"
#include "ui/scenes/ScenePanel.h"

#include <cmath>

namespace orvel
{

namespace
{
/** The message for a file that failed the pre-read: a newer schema, or not loadable at all. Only
    the start of the file is read, enough for the root element's attributes. */
juce::String describeRefusedProjectFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::String head;
    if (in.openedOk())
    {
        juce::MemoryBlock block;
        in.readIntoMemoryBlock (block, 64 * 1024);
        head = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
    }
    juce::XmlDocument document (head);
    const auto root = document.getDocumentElement (true);
    if (root != nullptr && root->hasTagName ("OrvelProject") && root->getIntAttribute ("schemaVersion", 0) > OrvelProject::currentSchemaVersion)
        return file.getFileName() + " was saved by a newer version of Orvel - update Orvel to open it";
    return "Not a loadable Orvel project: " + file.getFileName();
}

/** Whether a file lies in the program's private temporary folders (a demo's copy, a fetched
    document): no place to offer for the user's own projects. */
bool isInTemporaryRoot (const juce::File& file)
{
    const auto root = UserTempRoot::get();
    return root != juce::File() && (file == root || file.isAChildOf (root));
}

/** Where the Open and Save dialogs start: the open project's folder, else the folder of the
    project last opened or saved (outside the temporary folders), else the projects folder (made
    when missing). */
juce::File projectDialogFolder (const juce::File& currentFile, const juce::RecentlyOpenedFilesList& recent)
{
    if (currentFile != juce::File() && currentFile.getParentDirectory().isDirectory() && ! isInTemporaryRoot (currentFile))
        return currentFile.getParentDirectory();
    for (int i = 0; i < recent.getNumFiles(); ++i)
        if (const auto file = recent.getFile (i); file.getParentDirectory().isDirectory() && ! isInTemporaryRoot (file))
            return file.getParentDirectory();
    const auto projects = getApplicationDocumentsFolder();
    return projects.isDirectory() || projects.createDirectory() ? projects : getUserDocumentsFolder();
}

juce::File withProjectExtension (const juce::File& file)
{
    return file.hasFileExtension ("ovi") ? file : file.getSiblingFile (file.getFileName() + ".ovi");
}
} // namespace

//==============================================================================
void MainComponent::promptToSaveIfDirty (std::function<void()> then)
{
    flushPendingEdit();
    if (! undoHistory.isModified())
    {
        if (then != nullptr)
            then();
        return;
    }

    juce::Component::SafePointer<MainComponent> safeThis (this);
    auto answer = [safeThis, then] (UnsavedChoice choice)
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr || then == nullptr || choice == UnsavedChoice::cancel)
            return;
        if (choice == UnsavedChoice::discard)
        {
            self->discardUnsavedWork();
            then();
        }
        else
            self->saveProject (false, then);
    };

    if (askAboutUnsavedChanges != nullptr)
    {
        askAboutUnsavedChanges (answer);
        return;
    }
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Discard This Session?")
                                      .withMessage ("The project has unsaved changes.")
                                      .withButton ("Save")
                                      .withButton ("Discard")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [answer] (int result)
                                  {
                                      // The buttons answer 1, 2 and 0 (the last one, also Escape).
                                      answer (result == 1 ? UnsavedChoice::save
                                                          : result == 2 ? UnsavedChoice::discard : UnsavedChoice::cancel);
                                  });
}

//==============================================================================
void MainComponent::newProject()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    promptToSaveIfDirty ([safeThis]
                         {
                             auto* self = safeThis.getComponent();
                             if (self == nullptr)
                                 return;
                             self->deleteRecoveryFile();
                             self->resetForNewProject();
                             self->project->setTempo (OrvelProject::defaultTempo);
                             self->ensureMixerNode();
                             self->currentProjectFile = juce::File();
                             self->undoHistory.clear();
                             self->markProjectModified();
                             self->undoHistory.markSaved();
                             // Every view shows the empty project: canvas, mixer, modulation
                             // panel, scene strip and Song view.
                             self->rebuildCanvasFromProject();
                             self->restoreCanvasViewport();
                             self->updateMasterKeyControls();
                             self->updateWindowTitle();
                             self->setStatusText ("New project created");
                         });
}

void MainComponent::openProject()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    promptToSaveIfDirty ([safeThis]
                         {
                             if (safeThis == nullptr)
                                 return;
                             dialogs::launchOpenDialog ("Open Orvel Project",
                                                        projectDialogFolder (safeThis->currentProjectFile, safeThis->recentProjects.getList()), "*.ovi",
                                                        [safeThis] (const dialogs::PickedFile& picked)
                                                        {
                                                            if (auto* self = safeThis.getComponent())
                                                                self->loadProject (picked.file);
                                                        });
                         });
}

void MainComponent::openProjectFile (const juce::File& file)
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    promptToSaveIfDirty ([safeThis, file]
                         {
                             if (auto* self = safeThis.getComponent())
                                 self->loadProject (file);
                         });
}

void MainComponent::openRecentFile (const juce::File& file)
{
    if (file.existsAsFile())
    {
        openProjectFile (file);
        return;
    }
    recentProjects.remove (file);
    setStatusText ("File not found: " + file.getFileName());
}

void MainComponent::loadDemoProject (int index)
{
    const auto demoCount = [] { return (int) resources::getFactoryItems ((int) FactoryContentKind::demoProjects).size(); };
    if (! juce::isPositiveAndBelow (index, demoCount()))
    {
        setStatusText ("Demo project not found");
        return;
    }

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    promptToSaveIfDirty ([safeThis, index]
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        // The list may have changed while the prompt was up.
        const auto items = resources::getFactoryItems ((int) FactoryContentKind::demoProjects);
        if (! juce::isPositiveAndBelow (index, (int) items.size()))
        {
            self->setStatusText ("Demo project not found");
            return;
        }
        const auto& item = items[(size_t) index];
        const auto data = resources::loadFactoryItemData (item);
        if (data.getSize() == 0)
        {
            self->setStatusText ("Failed to load demo project");
            return;
        }

        // The copy goes into the private per-user folder, never the shared /tmp.
        const auto root = UserTempRoot::get();
        const auto copy = root == juce::File() ? juce::File() : root.getChildFile (juce::File::createLegalFileName (item.name) + ".ovi");
        if (copy == juce::File() || ! writeFileDurably (copy, data.getData(), data.getSize()))
        {
            self->setStatusText ("Could not write the demo project to disk");
            return;
        }

        const auto statusBefore = self->getStatusText();
        const bool loaded = self->loadProject (copy);
        copy.deleteFile();
        // The copy was only a way in: it is no project of the user's to reopen or save beside.
        if (self->recentProjects.contains (copy))
            self->recentProjects.remove (copy);
        if (! loaded)
        {
            // A failed demo is reported like any failed load, never as opened.
            if (self->getStatusText() == statusBefore)
                self->setStatusText ("Failed to load demo project");
            return;
        }
        self->currentProjectFile = juce::File();
        self->updateWindowTitle();
        self->reportUnrestoredNodes ("Demo: " + OrvelMenuModel::spacedDemoName (item.name));
    });
}

//==============================================================================
void MainComponent::resetForNewProject()
{
    detachMixerFromEdit();
    midiLearnManager->clearBindings();
    liveInput->forgetAllNodes();
    if (getDockedPanel() == DockedPanel::editor)
        panelDock.dock (DockedPanel::none);
    setEditorPanel (nullptr);
    detachCanvasFromNodes();
    nodeActions->sync().forgetKeptSelection();
    mixerNode = nullptr;
    project->clearProject();
    if (getModulationMatrixPanel() != nullptr)
        getModulationMatrixPanel()->refresh();   // its cards showed the sources just cleared
    resized();
}

void MainComponent::rebuildCanvasFromProject()
{
    mixerNode = findFirstMixerNode();
    refreshCanvas (true);
    refreshMixer();
    reattachOscNodesToService();
    if (getModulationMatrixPanel() != nullptr)
    {
        getModulationMatrixPanel()->refresh();   // a load or an undo brought other sources and routes
        getModulationMatrixPanel()->reconnectMacroCCBindings();
    }
    if (scenePanel != nullptr)
        scenePanel->refreshSlots();   // a load or an undo brought other scenes
    showProjectInSongView();
}

void MainComponent::reattachOscNodesToService()
{
    for (const auto& node : project->getNodes())
        attachOscNode (*node);
}

void MainComponent::attachOscNode (CompositionNode& node)
{
    if (auto* oscOut = dynamic_cast<OscOutputNode*> (&node))
    {
        oscOut->service.store (oscService.get());
        return;
    }
    auto* oscIn = dynamic_cast<OscInputNode*> (&node);
    if (oscIn == nullptr)
        return;

    oscIn->attachToService (oscService.get());
    // Notes outside 0..127 or with a velocity that is no finite number are dropped.
    oscIn->noteCallback = [&project = *project] (OscInputNode& from, int pitch, float velocity, bool isNoteOn)
    {
        if (pitch < 0 || pitch > 127 || ! std::isfinite (velocity))
            return;
        NoteEvent event;
        event.time = 0.0;
        event.duration = 1.0;
        event.pitch = pitch;
        event.velocity = velocity;
        event.channel = 1;
        event.isNoteOn = isNoteOn;
        const juce::ScopedLock lock (project.getGraphLock());
        project.routeNoteEvent (&from, event, -1, 0);
    };
}

bool MainComponent::loadProject (const juce::File& file)
{
    // At start-up a launch file finds an empty project without its Mixer (the file was to replace
    // it). When the open is refused or fails, that project becomes the fresh default one.
    const auto keepDefaultProjectUsable = [this]
    {
        if (mixerNode != nullptr || ! project->getNodes().empty())
            return;
        ensureMixerNode();
        rebuildCanvasFromProject();
        restoreCanvasViewport();
        undoHistory.clear();
        markProjectModified();
        undoHistory.markSaved();
        updateWindowTitle();
    };

    if (! file.existsAsFile())
    {
        ORVEL_LOG_ERROR ("Project file not found: %s", file.getFullPathName().toRawUTF8());
        keepDefaultProjectUsable();
        return false;
    }

    // The check reads the whole file before anything of the open project is touched.
    {
        juce::ValueTree checked;
        if (! OrvelProject::readProjectFile (file, checked))
        {
            setStatusText (describeRefusedProjectFile (file));
            ORVEL_LOG_ERROR ("Refusing to load: %s", file.getFullPathName().toRawUTF8());
            keepDefaultProjectUsable();
            return false;
        }
    }

    // What a failure after emptying brings back.
    flushPendingEdit();
    const auto previousState = project->saveToValueTree();
    const auto previousFile = currentProjectFile;

    resetForNewProject();
    juce::String error;
    if (! project->loadFromFile (file, &error))
    {
        ORVEL_LOG_ERROR ("Failed to load project: %s", file.getFullPathName().toRawUTF8());
        bool restored = false;
        juce::String restoreError;
        try
        {
            restored = project->loadFromValueTree (previousState, &restoreError);
            if (restored)
                project->reconnectNodesAfterLoad();
        }
        catch (const std::exception& e)
        {
            restored = false;
            ORVEL_LOG_ERROR ("Exception restoring the previous project: %s", e.what());
        }
        rebuildCanvasFromProject();
        restoreCanvasViewport();
        updateMasterKeyControls();

        if (restored)
        {
            // The history, the file and the saved state are those of the project shown again.
            currentProjectFile = previousFile;
            setStatusText ("Failed to load project");
        }
        else
        {
            // Nothing of the old project is left: untitled and modified, so no save can write
            // this state over either file.
            detachCanvasFromNodes();
            mixerNode = nullptr;
            project->removeAllNodes();
            ensureMixerNode();
            rebuildCanvasFromProject();
            currentProjectFile = juce::File();
            undoHistory.clear();
            markProjectModified();
            setStatusText ("Failed to load project; the previous project could not be restored");
        }
        keepDefaultProjectUsable();
        updateWindowTitle();
        return false;
    }

    finishSuccessfulLoad (file);
    return true;
}

void MainComponent::finishSuccessfulLoad (const juce::File& file)
{
    currentProjectFile = file;
    deleteRecoveryFile();
    project->reconnectNodesAfterLoad();
    rebuildCanvasFromProject();
    restoreCanvasViewport();

    if (mixerNode == nullptr)
    {
        ensureMixerNode();
        std::vector<PluginNode*> plugins;
        for (const auto& node : project->getNodes())
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && node.get() != mixerNode)
                plugins.push_back (plugin);
        for (auto* plugin : plugins)
            connectNodeToMixer (plugin);
        rebuildCanvasFromProject();
    }

    undoHistory.clear();
    changes.dropPendingChange();
    markProjectModified();
    undoHistory.markSaved();
    addToRecentFiles (file);
    updateMasterKeyControls();
    updateWindowTitle();

    juce::String loadedText = "Loaded: " + file.getFileName();
    // What the project kept unread is said too: a musician must know that part of it is silent.
    for (const auto& notice : project->getLoadNotices())
        loadedText << "  -  " << notice;
    reportUnrestoredNodes (loadedText);
    if (auto* handler = getAccessibilityHandler())
        handler->postAnnouncement ("Project loaded: " + file.getFileNameWithoutExtension(),
                                   juce::AccessibilityHandler::AnnouncementPriority::medium);
    ORVEL_LOG_INFO ("Loaded project: %s", file.getFullPathName().toRawUTF8());

    if (const auto details = project->getProjectDetails(); details.isNotEmpty())
    {
        juce::Component::SafePointer<MainComponent> safeThis (this);
        OneModalAtATime::run (*this, [safeThis, details, name = file.getFileNameWithoutExtension()]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                                                   .withIconType (juce::MessageBoxIconType::NoIcon)
                                                                                   .withTitle (name)
                                                                                   .withMessage (details)
                                                                                   .withButton ("OK")
                                                                                   .withAssociatedComponent (self),
                                                                               nullptr);
                                         });
    }
}

//==============================================================================
void MainComponent::saveProject (bool saveAs, std::function<void()> afterSave)
{
    if (! saveAs && currentProjectFile != juce::File())
    {
        if (saveProjectTo (currentProjectFile) && afterSave != nullptr)
            afterSave();
        return;
    }

    const auto initial = currentProjectFile != juce::File() ? currentProjectFile
                                                            : projectDialogFolder ({}, recentProjects.getList()).getChildFile ("Untitled.ovi");
    juce::Component::SafePointer<MainComponent> safeThis (this);
    dialogs::launchSaveDialog ("Save Orvel Project", initial, "*.ovi",
                               [safeThis, afterSave] (const dialogs::PickedFile& picked)
                               {
                                   auto* self = safeThis.getComponent();
                                   if (self != nullptr && self->saveProjectTo (withProjectExtension (picked.file)) && afterSave != nullptr)
                                       afterSave();
                               },
                               this);
}

bool MainComponent::saveProjectTo (const juce::File& file)
{
    flushPendingEdit();
    if (canvas != nullptr && canvas->hasBeenLaidOut())
    {
        const auto centre = canvas->getViewCentre();
        project->setCanvasView (centre.x, centre.y, canvas->getZoom());
    }

    file.getParentDirectory().createDirectory();
    juce::String error;
    if (! project->saveToFile (file, &error))
    {
        ORVEL_LOG_ERROR ("Failed to save project: %s (%s)", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        setStatusText ("Could not save " + file.getFileName() + (error.isNotEmpty() ? ": " + error : juce::String()));
        return false;
    }

    // The copy of the unsaved state (under the old name, and under the new one) is obsolete.
    deleteRecoveryFile();
    currentProjectFile = file;
    deleteRecoveryFile();
    undoHistory.markSaved();
    addToRecentFiles (file);
    updateWindowTitle();
    setStatusText ("Saved: " + file.getFileName());
    ORVEL_LOG_INFO ("Saved project: %s", file.getFullPathName().toRawUTF8());
    return true;
}

//==============================================================================
bool MainComponent::restoreProjectState (const juce::ValueTree& state)
{
    project->stop();
    const auto before = project->saveUndoSnapshot();
    liveInput->forgetAllNodes();
    if (getDockedPanel() == DockedPanel::editor)
        panelDock.dock (DockedPanel::none);
    setEditorPanel (nullptr);
    detachCanvasFromNodes();
    detachMixerFromEdit();

    juce::String error;
    bool restored = false;
    try
    {
        restored = project->loadFromValueTree (state, &error);
        if (restored)
            project->reconnectNodesAfterLoad();
    }
    catch (const std::exception& e)
    {
        restored = false;
        error = e.what();
    }
    catch (...)
    {
        restored = false;
        error = "an unknown error";
    }

    if (! restored)
    {
        ORVEL_LOG_ERROR ("Exception restoring state (undo/redo): %s", error.toRawUTF8());
        try
        {
            if (project->loadFromValueTree (before))
                project->reconnectNodesAfterLoad();
        }
        catch (...)
        {
            ORVEL_LOG_ERROR ("Could not bring back the state before the undo step");
        }
        setStatusText ("Could not restore the project: " + error);
    }

    // The canvas keeps its place: the project's saved view follows the canvas, not the snapshot.
    if (canvas != nullptr && canvas->hasBeenLaidOut())
    {
        const auto centre = canvas->getViewCentre();
        project->setCanvasView (centre.x, centre.y, canvas->getZoom());
    }
    rebuildCanvasFromProject();
    updateMasterKeyControls();
    resized();
    return restored;
}

} // namespace orvel

/*
 * Runs the project as a document: replacing it, saving it and keeping its file name, undo history,
 * recovery copy and views in step. Each step that replaces the project on the user's request first
 * goes through the unsaved-changes question, which may answer long after the call returned, so the
 * rest runs in callbacks that check the window is still there. Files opened by any road meet in
 * one load, which checks the file, keeps the old state, empties the project and then either
 * finishes or rolls back. A replaced project ends with a cleared history holding one fresh
 * snapshot, and marking that snapshot saved or not decides whether the next question is asked. The
 * window's own state is shared by reference through the context.
 */
#include "ui/main/session/ProjectSession.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectRandomizer.h"
#include "base/FactoryResources.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/StoredPaths.h"
#include "base/UserTempRoot.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/framework/OneModalAtATime.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/RecentProjects.h"
#include "ui/main/session/RecoveryCopies.h"
#include "ui/main/session/StatusLine.h"
#include "ui/song/structure/SongStructureDialog.h"

#include <utility>

namespace orvel
{

namespace
{
/** The message for a file that failed the pre-read: a newer schema, or not loadable at all. Only
    the start of the file is read, enough for the root element's attributes. */
juce::String describeRefusedProjectFile (const juce::File& file)
{
    // A file that cannot be opened leaves the text empty, so no root element is found and the
    // general message at the end is given.
    juce::FileInputStream in (file);
    juce::String head;
    if (in.openedOk())
    {
        juce::MemoryBlock block;
        in.readIntoMemoryBlock (block, 64 * 1024);
        head = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
    }
    juce::XmlDocument document (head);
    // The argument asks for the outer element only, so text cut off after 64 KiB still yields the
    // root's attributes, although its closing tag is missing.
    const auto root = document.getDocumentElement (true);
    // A missing version counts as 0 and is therefore not taken for a newer one. The comparison is
    // strict: with a current version of 7, a refused file of version 8 gets the update message,
    // while one of version 7 is called not loadable.
    if (root != nullptr && root->hasTagName ("OrvelProject") && root->getIntAttribute ("schemaVersion", 0) > OrvelProject::currentSchemaVersion)
        return file.getFileName() + " was saved by a newer version of Orvel - update Orvel to open it";
    return "Not a loadable Orvel project: " + file.getFileName();
}

/** Whether a file lies in the program's private temporary folders (a demo's copy, a fetched
    document): no place to offer for the user's own projects. */
bool isInTemporaryRoot (const juce::File& file)
{
    // An empty root means there is no private folder, and then no file counts as lying in it.
    // Without that test an empty file would equal the empty root and be reported as temporary.
    const auto root = UserTempRoot::get();
    return root != juce::File() && (file == root || file.isAChildOf (root));
}

/** Where the Open and Save dialogs start: the open project's folder, else the folder of the
    project last opened or saved (outside the temporary folders), else the projects folder (made
    when missing). */
juce::File projectDialogFolder (const juce::File& currentFile, const juce::RecentlyOpenedFilesList& recent)
{
    // An untitled project has an empty file and falls through to the recent list. Only the folder
    // has to exist, not the project file itself, so a project deleted from disk still leads back
    // to the place where it was kept.
    if (currentFile != juce::File() && currentFile.getParentDirectory().isDirectory() && ! isInTemporaryRoot (currentFile))
        return currentFile.getParentDirectory();
    for (int i = 0; i < recent.getNumFiles(); ++i)
        if (const auto file = recent.getFile (i); file.getParentDirectory().isDirectory() && ! isInTemporaryRoot (file))
            return file.getParentDirectory();
    const auto projects = getApplicationDocumentsFolder();
    // The folder is created only when it is missing. If that fails, the user's documents folder is
    // offered instead, so the dialog is not pointed at a folder that could not be made.
    return projects.isDirectory() || projects.createDirectory() ? projects : getUserDocumentsFolder();
}

// Adds the project extension after the whole name instead of replacing what follows the last dot,
// so no part of a typed name is lost: "song" becomes "song.ovi", "song.v2" becomes "song.v2.ovi",
// and "song.ovi" stays as it is.
juce::File withProjectExtension (const juce::File& file)
{
    return file.hasFileExtension ("ovi") ? file : file.getSiblingFile (file.getFileName() + ".ovi");
}
} // namespace

//==============================================================================

ProjectSession::ProjectSession (Context c) : context (std::move (c)) {}

//==============================================================================
void ProjectSession::promptToSaveIfDirty (std::function<void()> then)
{
    // Flushed before the history is asked, so that an edit still waiting to be recorded counts as
    // unsaved too.
    context.changes.flushPending();
    if (! context.changes.getHistory().isModified())
    {
        if (then != nullptr)
            then();
        return;
    }

    // The answer can arrive after the window has gone. The window stands in for this session's
    // lifetime: once the pointer is null, neither `this` nor the context may be touched. The other
    // callbacks here follow the same rule.
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    // One handler serves both the installed question and the built-in box. It holds its own copy
    // of `then`, because the caller's copy is gone by the time a late answer comes.
    auto answer = [this, safeThis, then] (UnsavedChoice choice)
    {
        auto* self = safeThis != nullptr ? this : nullptr;
        if (self == nullptr || then == nullptr || choice == UnsavedChoice::cancel)
            return;
        // Discarding drops the recovery data first and then continues at once. Saving hands `then`
        // on as the step after the save, so it runs only once the file has been written; after a
        // failed write the open project stays.
        if (choice == UnsavedChoice::discard)
        {
            context.recovery.discardUnsavedWork();
            then();
        }
        else
            self->saveProject (false, then);
    };

    // An installed question replaces the box entirely and must call the handler itself; until it
    // does, nothing continues.
    if (context.askAboutUnsavedChanges != nullptr)
    {
        context.askAboutUnsavedChanges (answer);
        return;
    }
    // The box is asynchronous: this call returns before a button is pressed. Callers must
    // therefore put everything that depends on the answer into `then`, not after the call.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Discard This Session?")
                                      .withMessage ("The project has unsaved context.changes.")
                                      .withButton ("Save")
                                      .withButton ("Discard")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (&context.window),
                                  [answer] (int result)
                                  {
                                      // The buttons answer 1, 2 and 0 (the last one, also Escape).
                                      answer (result == 1 ? UnsavedChoice::save
                                                          : result == 2 ? UnsavedChoice::discard : UnsavedChoice::cancel);
                                  });
}

//==============================================================================
void ProjectSession::newProject()
{
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    promptToSaveIfDirty ([this, safeThis]
                         {
                             auto* self = safeThis != nullptr ? this : nullptr;
                             if (self == nullptr)
                                 return;
                             // Deleted while the project file still has its old value, because the
                             // recovery copy goes by the project's name. Once the file is cleared
                             // below, the deletion would look for the untitled copy instead.
                             context.recovery.deleteFile();
                             context.resetForNewProject();
                             context.project->setTempo (OrvelProject::defaultTempo);
                             context.ensureMixerNode();
                             context.projectFile = juce::File();
                             // The order of the next steps matters. Clearing drops the undo steps
                             // of the old project, the modified mark records the empty project as
                             // the first state, and marking that saved keeps the next question
                             // from appearing before the user has changed anything.
                             context.changes.getHistory().clear();
                             context.markProjectModified();
                             context.changes.getHistory().markSaved();
                             // Every view shows the empty project: canvas, mixer, modulation
                             // panel, scene strip and Song view.
                             context.rebuildCanvasFromProject();
                             context.restoreCanvasViewport();
                             context.updateMasterKeyControls();
                             context.updateWindowTitle();
                             context.status.setText ("New project created");
                         });
}

void ProjectSession::openProject()
{
    // Two waits follow each other here, the question and then the file dialog, and the window can
    // close during either, so each callback checks it again.
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    promptToSaveIfDirty ([this, safeThis]
                         {
                             if (safeThis == nullptr)
                                 return;
                             dialogs::launchOpenDialog ("Open Orvel Project",
                                                        projectDialogFolder (context.projectFile, context.recentProjects.getList()), "*.ovi",
                                                        [this, safeThis] (const dialogs::PickedFile& picked)
                                                        {
                                                            if (auto* self = safeThis != nullptr ? this : nullptr)
                                                                self->loadProject (picked.file);
                                                        });
                         });
}

void ProjectSession::openProjectFile (const juce::File& file)
{
    // The file is captured by value, since the question may still be open after the caller's
    // reference has ended.
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    promptToSaveIfDirty ([this, safeThis, file]
                         {
                             if (auto* self = safeThis != nullptr ? this : nullptr)
                                 self->loadProject (file);
                         });
}

void ProjectSession::openRecentFile (const juce::File& file)
{
    // Tested before the question is asked, so an entry whose file is gone does not make the user
    // decide about unsaved work for an open that cannot happen.
    if (file.existsAsFile())
    {
        openProjectFile (file);
        return;
    }
    context.recentProjects.remove (file);
    context.status.setText ("File not found: " + file.getFileName());
}

void ProjectSession::loadDemoProject (int index)
{
    // The list is fetched anew on each call instead of being kept. With three demos the indices 0
    // to 2 pass, while -1 and 3 are refused before any question is asked.
    const auto demoCount = [] { return (int) resources::getFactoryItems ((int) FactoryContentKind::demoProjects).size(); };
    if (! juce::isPositiveAndBelow (index, demoCount()))
    {
        context.status.setText ("Demo project not found");
        return;
    }

    const juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    promptToSaveIfDirty ([this, safeThis, index]
    {
        auto* self = safeThis != nullptr ? this : nullptr;
        if (self == nullptr)
            return;
        // The list may have changed while the prompt was up.
        const auto items = resources::getFactoryItems ((int) FactoryContentKind::demoProjects);
        if (! juce::isPositiveAndBelow (index, (int) items.size()))
        {
            context.status.setText ("Demo project not found");
            return;
        }
        const auto& item = items[(size_t) index];
        const auto data = resources::loadFactoryItemData (item);
        // Empty data is how a failed read shows here. Stopping now leaves the open project
        // untouched, as nothing has been emptied yet.
        if (data.getSize() == 0)
        {
            context.status.setText ("Failed to load demo project");
            return;
        }

        // The copy goes into the private per-user folder, never the shared /tmp.
        const auto root = UserTempRoot::get();
        // The demo is written out because the load works on a file. Without a private folder the
        // path stays empty and ends in the same message as a failed write. The item's name is made
        // legal first, as it may hold characters that a file name cannot.
        const auto copy = root == juce::File() ? juce::File() : root.getChildFile (juce::File::createLegalFileName (item.name) + ".ovi");
        if (copy == juce::File() || ! writeFileDurably (copy, data.getData(), data.getSize()))
        {
            context.status.setText ("Could not write the demo project to disk");
            return;
        }

        // Remembered to tell whether the load reported its own failure. It does so for a refused
        // file, but for a missing one it only logs; then the text is unchanged and the general
        // demo message is set below.
        const auto statusBefore = context.status.getText();
        const bool loaded = self->loadProject (copy);
        copy.deleteFile();
        // The copy was only a way in: it is no project of the user's to reopen or save beside.
        if (context.recentProjects.contains (copy))
            context.recentProjects.remove (copy);
        if (! loaded)
        {
            // A failed demo is reported like any failed load, never as opened.
            if (context.status.getText() == statusBefore)
                context.status.setText ("Failed to load demo project");
            return;
        }
        // The load has just made the temporary copy the project's file. Clearing it makes the demo
        // untitled, so the next save asks for a place instead of writing to the deleted copy.
        context.projectFile = juce::File();
        context.updateWindowTitle();
        context.reportUnrestoredNodes ("Demo: " + OrvelMenuModel::spacedDemoName (item.name));
    });
}


// Works in three stages: refuse a bad file while the open project is still whole, keep the old
// state and empty the project, then read the file. Only a failure in the last stage needs the
// rollback. The unsaved-changes question is not asked here; callers do that first.
bool ProjectSession::loadProject (const juce::File& file)
{
    // At start-up a launch file finds an empty project without its Mixer (the file was to replace
    // it). When the open is refused or fails, that project becomes the fresh default one.
    const auto keepDefaultProjectUsable = [this]
    {
        // Both tests together recognise the empty start-up project. A project with a Mixer or any
        // node is left alone, so a refused file does not clear the history of work that is open.
        if (context.mixerNode != nullptr || ! context.project->getNodes().empty())
            return;
        context.ensureMixerNode();
        context.rebuildCanvasFromProject();
        context.restoreCanvasViewport();
        context.changes.getHistory().clear();
        context.markProjectModified();
        context.changes.getHistory().markSaved();
        context.updateWindowTitle();
    };

    if (! file.existsAsFile())
    {
        ORVEL_LOG_ERROR ("Project file not found: %s", file.getFullPathName().toRawUTF8());
        keepDefaultProjectUsable();
        return false;
    }

    // The check reads the whole file before anything of the open project is touched.
    {
        // The checked tree serves only for the yes or no and is not handed on. The load below
        // reads the file again, which is why it can still fail after this check has passed.
        juce::ValueTree checked;
        if (! OrvelProject::readProjectFile (file, checked))
        {
            context.status.setText (describeRefusedProjectFile (file));
            ORVEL_LOG_ERROR ("Refusing to load: %s", file.getFullPathName().toRawUTF8());
            keepDefaultProjectUsable();
            return false;
        }
    }

    // What a failure after emptying brings back.
    context.changes.flushPending();
    // Taken after the flush, so that the last edit is part of it, and before the reset, which
    // would leave nothing to keep.
    const auto previousState = context.project->saveToValueTree();
    const auto previousFile = context.projectFile;

    context.resetForNewProject();
    juce::String error;
    if (! context.project->loadFromFile (file, &error))
    {
        ORVEL_LOG_ERROR ("Failed to load project: %s", file.getFullPathName().toRawUTF8());
        bool restored = false;
        juce::String restoreError;
        // An exception during the rollback counts as a failed restore, so the code goes on to the
        // untitled fallback instead of leaving the window with a half-filled project.
        try
        {
            restored = context.project->loadFromValueTree (previousState, &restoreError);
            if (restored)
                context.project->reconnectNodesAfterLoad();
        }
        catch (const std::exception& e)
        {
            restored = false;
            ORVEL_LOG_ERROR ("Exception restoring the previous project: %s", e.what());
        }
        // Runs for both outcomes, since the reset has already emptied the views. It also looks for
        // the Mixer among the nodes that now exist, which the steps below rely on.
        context.rebuildCanvasFromProject();
        context.restoreCanvasViewport();
        context.updateMasterKeyControls();

        if (restored)
        {
            // The history, the file and the saved state are those of the project shown again.
            context.projectFile = previousFile;
            context.status.setText ("Failed to load project");
        }
        else
        {
            // Nothing of the old project is left: untitled and modified, so no save can write
            // this state over either file.
            context.detachCanvasFromNodes();
            // Cleared before the nodes are removed, so the pointer does not outlive its node. A
            // stale pointer would also make the next step believe that a Mixer is still there and
            // skip making one.
            context.mixerNode = nullptr;
            context.project->removeAllNodes();
            context.ensureMixerNode();
            context.rebuildCanvasFromProject();
            context.projectFile = juce::File();
            // Unlike after a normal load, the new history is not marked saved, so the next attempt
            // to replace this project asks first.
            context.changes.getHistory().clear();
            context.markProjectModified();
            context.status.setText ("Failed to load project; the previous project could not be restored");
        }
        // Has work to do when the state brought back is the empty start-up project: a launch file
        // that passed the check but failed to load would otherwise leave a window without a Mixer.
        // After the fallback above a Mixer exists and this does nothing.
        keepDefaultProjectUsable();
        context.updateWindowTitle();
        return false;
    }

    finishSuccessfulLoad (file);
    return true;
}

void ProjectSession::finishSuccessfulLoad (const juce::File& file)
{
    // Set before the recovery file is deleted, so that the deletion applies to the copy kept under
    // the loaded file's name.
    context.projectFile = file;
    context.recovery.deleteFile();
    context.project->reconnectNodesAfterLoad();
    context.rebuildCanvasFromProject();
    context.restoreCanvasViewport();

    // The rebuild above has searched the project for its Mixer, so a null here means that the file
    // has none. One is made, and every plugin node is connected to it.
    if (context.mixerNode == nullptr)
    {
        context.ensureMixerNode();
        // The plugins are gathered first so that connecting them does not happen while the
        // project's node list is being walked.
        std::vector<PluginNode*> plugins;
        for (const auto& node : context.project->getNodes())
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && node.get() != context.mixerNode)
                plugins.push_back (plugin);
        for (auto* plugin : plugins)
            context.connectNodeToMixer (plugin);
        // A second rebuild, because the first one ran before the new Mixer and its connections
        // existed.
        context.rebuildCanvasFromProject();
    }

    // Changes noted while loading are not edits by the user. The old steps and the pending change
    // are dropped before the loaded state is recorded, so it becomes the only snapshot and undo
    // cannot lead back into the previous project.
    context.changes.getHistory().clear();
    context.changes.dropPendingChange();
    context.markProjectModified();
    context.changes.getHistory().markSaved();
    context.recentProjects.add (file);
    context.updateMasterKeyControls();
    context.updateWindowTitle();

    // Notices are appended to one line: Song.ovi with the notices A and B gives "Loaded: Song.ovi
    // -  A  -  B".
    juce::String loadedText = "Loaded: " + file.getFileName();
    // What the project kept unread is said too: a musician must know that part of it is silent.
    for (const auto& notice : context.project->getLoadNotices())
        loadedText << "  -  " << notice;
    context.reportUnrestoredNodes (loadedText);
    if (auto* handler = context.window.getAccessibilityHandler())
        handler->postAnnouncement ("Project loaded: " + file.getFileNameWithoutExtension(),
                                   juce::AccessibilityHandler::AnnouncementPriority::medium);
    ORVEL_LOG_INFO ("Loaded project: %s", file.getFullPathName().toRawUTF8());

    // The box is handed over as a callback, so the window is checked again when it runs. Details
    // and name are copied, so the box shows the text of this load even if another project has
    // replaced it by then.
    if (const auto details = context.project->getProjectDetails(); details.isNotEmpty())
    {
        juce::Component::SafePointer<juce::Component> safeThis (&context.window);
        OneModalAtATime::run (context.window, [safeThis, details, name = file.getFileNameWithoutExtension()]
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
void ProjectSession::saveProject (bool saveAs, std::function<void()> afterSave)
{
    // Only a titled project saved in place is written at once. An untitled one always goes through
    // the dialog, even when `saveAs` is false, and its `afterSave` then runs later, from the
    // dialog's callback.
    if (! saveAs && context.projectFile != juce::File())
    {
        if (saveProjectTo (context.projectFile) && afterSave != nullptr)
            afterSave();
        return;
    }

    // A titled project proposes its own file. For an untitled one the empty argument skips the
    // current folder, so the proposal is "Untitled.ovi" in a recent project's folder or in the
    // projects folder.
    const auto initial = context.projectFile != juce::File() ? context.projectFile
                                                            : projectDialogFolder ({}, context.recentProjects.getList()).getChildFile ("Untitled.ovi");
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    dialogs::launchSaveDialog ("Save Orvel Project", initial, "*.ovi",
                               [this, safeThis, afterSave] (const dialogs::PickedFile& picked)
                               {
                                   auto* self = safeThis != nullptr ? this : nullptr;
                                   if (self != nullptr && self->saveProjectTo (withProjectExtension (picked.file)) && afterSave != nullptr)
                                       afterSave();
                               },
                               &context.window);
}

bool ProjectSession::saveProjectTo (const juce::File& file)
{
    // Flushed first so that the state marked saved below includes the last edit.
    context.changes.flushPending();
    // A canvas that was never laid out has no meaningful centre or zoom. Skipping it keeps the
    // view already stored in the project from being overwritten.
    if (context.canvas != nullptr && context.canvas->hasBeenLaidOut())
    {
        const auto centre = context.canvas->getViewCentre();
        context.project->setCanvasView (centre.x, centre.y, context.canvas->getZoom());
    }

    // The result is not looked at here: if the folder cannot be made, writing the file fails below
    // and reports the reason.
    file.getParentDirectory().createDirectory();
    juce::String error;
    // Returning here leaves the recovery copy, the project's file and the modified state as they
    // were, so a failed save does not cost the user the other copy of the work.
    if (! context.project->saveToFile (file, &error))
    {
        ORVEL_LOG_ERROR ("Failed to save project: %s (%s)", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        context.status.setText ("Could not save " + file.getFileName() + (error.isNotEmpty() ? ": " + error : juce::String()));
        return false;
    }

    // The copy of the unsaved state (under the old name, and under the new one) is obsolete.
    context.recovery.deleteFile();
    context.projectFile = file;
    context.recovery.deleteFile();
    context.changes.getHistory().markSaved();
    context.recentProjects.add (file);
    context.updateWindowTitle();
    context.status.setText ("Saved: " + file.getFileName());
    ORVEL_LOG_INFO ("Saved project: %s", file.getFullPathName().toRawUTF8());
    return true;
}

bool ProjectSession::restoreRecoveryCopy (const juce::File& recoveryFile)
{
    // Checked before the reset, so an unreadable copy leaves the open project as it is.
    if (! RecoveryCopies::isReadable (recoveryFile))
        return false;

    context.resetForNewProject();
    juce::String error;
    // The project has already been emptied, and no earlier state was kept as in a normal load.
    // What remains is an empty project with a Mixer, and the recovery file is not deleted here.
    if (! context.project->loadFromRecoveryCopy (recoveryFile, &error))
    {
        ORVEL_LOG_ERROR ("Could not restore the recovery copy %s: %s", recoveryFile.getFullPathName().toRawUTF8(), error.toRawUTF8());
        context.status.setText ("Could not restore the unsaved work: " + error);
        context.rebuildCanvasFromProject();
        context.ensureMixerNode();
        context.refreshCanvas (true);
        return false;
    }
    context.project->reconnectNodesAfterLoad();
    context.rebuildCanvasFromProject();
    context.restoreCanvasViewport();

    // Untitled and modified until saved: the history holds the restored state unsaved.
    context.projectFile = juce::File();
    // The restored state is recorded but deliberately not marked saved: it exists only as a
    // recovery copy, so replacing it must raise the question.
    context.changes.getHistory().clear();
    context.markProjectModified();
    context.updateMasterKeyControls();
    context.updateWindowTitle();

    // The copy lives on under the untitled name until the project is saved.
    if (context.recovery.write() && recoveryFile != context.recovery.getFile())
        recoveryFile.deleteFile();
    context.reportUnrestoredNodes ("Restored unsaved work");
    ORVEL_LOG_INFO ("Restored the recovery copy %s", recoveryFile.getFullPathName().toRawUTF8());
    return true;
}
//==============================================================================
void ProjectSession::randomizeProject (juce::Random& random)
{
    // The generator is captured by reference and first used after the answer, so it has to live at
    // least that long.
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    promptToSaveIfDirty ([this, safeThis, &random]
                         {
                             auto* self = safeThis != nullptr ? this : nullptr;
                             if (self == nullptr)
                                 return;
                             context.recovery.deleteFile();
                             context.resetForNewProject();
                             context.ensureMixerNode();

                             // Built after the Mixer exists and before the canvas is rebuilt, so
                             // one rebuild shows all the drawn nodes. Their names come from the
                             // window's own naming step.
                             ProjectRandomizer randomizer (*context.project, random,
                                                           ProjectRandomizer::Libraries::fromFactory());
                             randomizer.build ([this] (const juce::String& base) { return context.makeNodeName (base); });

                             // The replaced project is gone for good: one snapshot, counted as saved.
                             context.rebuildCanvasFromProject();
                             // The drawn project has no view of its own; the last project's view
                             // would leave the start of its chains off screen. Show all of it.
                             if (context.canvas != nullptr && context.canvas->hasBeenLaidOut())
                                 context.canvas->fitAll();
                             context.projectFile = juce::File();
                             context.changes.getHistory().clear();
                             context.markProjectModified();
                             context.changes.getHistory().markSaved();
                             context.updateMasterKeyControls();
                             context.updateWindowTitle();
                             context.status.setText ("Randomized project loaded");
                         });
}
void ProjectSession::showSongStructureDialog()
{
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    // The callback runs after a generation, and the flag only chooses the status text: the change
    // is recorded as an undo step whether or not the Song was converted.
    SongStructureDialog::show (*context.project, &context.window, [this, safeThis] (bool converted)
                               {
                                   auto* self = safeThis != nullptr ? this : nullptr;
                                   if (self == nullptr)
                                       return;
                                   // One snapshot for scenes, states, new chains and the Song;
                                   // it also puts the new boxes and cables on the canvas.
                                   context.markProjectModified();
                                   context.status.setText (converted ? "Song structure generated"
                                                                  : "Song structure generated; the Song was not converted");
                               });
}
} // namespace orvel

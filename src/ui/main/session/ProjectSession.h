#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class ChangeRecorder;
class CompositionNode;
class NodeCanvas;
class OrvelProject;
class PluginNode;
class RecentProjects;
class RecoveryCopies;
class StatusLine;

/** The project as a document: a new one, opening one (the open dialog, a recent entry, a launch
    file, a factory demo), saving it, the question about unsaved changes before any of them,
    restoring a recovery copy, and the projects drawn by the randomizer and the song structure
    dialog. Message thread only. */
class ProjectSession
{
public:
    enum class UnsavedChoice { save, discard, cancel };
    using AskAboutUnsaved = std::function<void (std::function<void (UnsavedChoice)>)>;

    /** What the session reaches of the window: references to its own members (which change as
        projects load and which tests set) and the window's steps it runs. */
    struct Context
    {
        juce::Component& window;                 // dialogs and boxes are shown over it
        OrvelProject* const& project;
        juce::File& projectFile;                 // none while the project is untitled
        CompositionNode*& mixerNode;
        const std::unique_ptr<NodeCanvas>& canvas;
        ChangeRecorder& changes;
        RecentProjects& recentProjects;
        RecoveryCopies& recovery;
        StatusLine& status;
        /** Asks about unsaved changes and answers once; without one a box asks. */
        const AskAboutUnsaved& askAboutUnsavedChanges;

        /** The window's steps around a project that is replaced. */
        std::function<void()> resetForNewProject, rebuildCanvasFromProject, restoreCanvasViewport,
                              ensureMixerNode, detachCanvasFromNodes, markProjectModified,
                              updateMasterKeyControls, updateWindowTitle;
        std::function<void (bool evenIfUnchanged)> refreshCanvas;
        std::function<void (const juce::String& statusText)> reportUnrestoredNodes;
        std::function<bool (PluginNode*)> connectNodeToMixer;
        std::function<juce::String (const juce::String& base)> makeNodeName;
    };

    explicit ProjectSession (Context context);

    /** Runs `then` at once when nothing is unsaved; otherwise asks: "Save" saves first (and
        continues only after a successful save), "Discard" continues, "Cancel" drops it. */
    void promptToSaveIfDirty (std::function<void()> then);
    /** Asks about unsaved changes, then starts an empty project with a Mixer. */
    void newProject();
    /** Asks about unsaved changes, then replaces the project by a random playable one drawn
        from the given generator (which must outlive the prompt). */
    void randomizeProject (juce::Random& random);
    /** Opens the song structure dialog for the project; every generation it makes is one undo
        step, and its new nodes appear on the canvas. */
    void showSongStructureDialog();
    /** Asks about unsaved changes, then the open dialog ("*.ovi"). */
    void openProject();
    /** Asks about unsaved changes, then loads the file (launch file, second launch). */
    void openProjectFile (const juce::File& file);
    /** An entry of the recent list: loaded through the prompt when it exists, else taken out
        of the list with "File not found: " and its name. */
    void openRecentFile (const juce::File& file);
    /** Opens the factory demo project of that index, behind the unsaved-changes prompt, as an
        untitled project: "Demo: <name>", or the load's own failure text; an index outside the
        list gives "Demo project not found". */
    void loadDemoProject (int index);
    /** Checks the file before the open project is touched, then replaces the project by its
        content. A file that fails the check leaves everything as it was; a failure after the
        project was emptied brings the previous project back (file, history and saved state
        included), or, when even that fails, leaves an untitled modified project. True when
        the project now holds the file. */
    bool loadProject (const juce::File& file);
    /** Writes the project to its file, or, with none or when asked, to a picked file (".ovi"
        added). Success marks the history saved, updates title and recent list and deletes the
        recovery file, then runs `afterSave`; a failure shows in the status line. */
    void saveProject (bool saveAs, std::function<void()> afterSave);
    /** Writes the project to that file now; false with the reason in the status line. */
    bool saveProjectTo (const juce::File& file);
    /** Restores a recovery tree as an untitled, modified project. */
    bool restoreRecoveryCopy (const juce::File& recoveryFile);

private:
    /** The load's steps after the file was read into the project. */
    void finishSuccessfulLoad (const juce::File& file);

    Context context;

    JUCE_DECLARE_NON_COPYABLE (ProjectSession)
};

} // namespace orvel

// The Song workspace in the main window: opening and closing it in place of the canvas, and the
// hooks that open it (the Song button, the View menu, F10, the transport bar's Song strip, a
// control asking to show its automation lane).

#include "ui/main/MainComponent.h"

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/song/SongView.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

// Each button checks songView first, so the two act as a pair: clicking the one for the view
// already on screen does nothing, although both end in the same toggle. The menu entry has no such
// check and flips either way.
void MainComponent::setupSongView()
{
    songViewButton.onClick = [this]
    {
        if (songView == nullptr)
            toggleArrangementView();
    };
    canvasViewButton.onClick = [this]
    {
        if (songView != nullptr)
            toggleArrangementView();
    };
    menuModel->later.arrangementView = [this] { toggleArrangementView(); };
    installSongViewHooks();
}

// Sets the hooks that live in objects outside this component: the song controller reached through
// the current project, and the transport bar's strip if it has one. Their owners may call them
// after this component is deleted, hence the SafePointer in place of a plain this.
void MainComponent::installSongViewHooks()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    project->getSongController().onShowAutomationLane = [safeThis] (const juce::Uuid& laneId)
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        // The lane can be selected just in an existing view, so a closed Song view is opened
        // first. toggleArrangementView creates it before returning, which lets the selection
        // follow at once.
        if (self->songView == nullptr)
            self->toggleArrangementView();
        if (self->songView != nullptr)
            self->songView->selectAutomationLane (laneId);
    };
    if (auto* strip = transportPanel->getArrangementStrip())
        strip->onOpenSongView = [safeThis]
        {
            if (auto* self = safeThis.getComponent(); self != nullptr && self->songView == nullptr)
                self->toggleArrangementView();
        };
}

// The songView pointer is itself the record of the mode: null means the canvas is showing,
// non-null the Song view. Callers that want one direction must test it beforehand, as the button
// handlers do.
void MainComponent::toggleArrangementView()
{
    if (songView != nullptr)
    {
        songView.reset();
        if (auto* strip = transportPanel->getArrangementStrip())
            strip->refresh();
    }
    else
    {
        closePerformanceView();   // one workspace in place of the canvas at a time
        songView = std::make_unique<SongView>();
        songView->onClose = [this] { toggleArrangementView(); };
        songView->onModified = [this] (bool undoable)
        {
            // An undoable edit goes through markProjectModified, the call used elsewhere for
            // taking a snapshot; other edits use markProjectChanged. The strip is refreshed after
            // both.
            if (undoable)
                markProjectModified();
            else
                markProjectChanged();
            if (auto* strip = transportPanel->getArrangementStrip())
                strip->refresh();
        };
        songView->onGenerate = [this] { showSongStructureDialog(); };
        // Lets the view ask whether the shortcut manager has a command for a key; a non-empty
        // command name means it has.
        songView->isKeyBoundElsewhere = [this] (const juce::KeyPress& k) { return shortcutManager.getCommandForKeyPress (k).isNotEmpty(); };
        songView->setProject (project);
        addAndMakeVisible (*songView);
    }
    // Layout runs before the focus grab because JUCE gives keyboard focus just to a component that
    // is showing, and the view coming back may have been hidden or without bounds until now.
    resized();
    if (songView != nullptr)
        songView->grabKeyboardFocus();
    else
        canvas->grabKeyboardFocus();
}

// Does nothing while the view is closed, since toggleArrangementView hands over the current
// project when it opens one.
void MainComponent::showProjectInSongView()
{
    if (songView != nullptr)
        songView->setProject (project);
}

// Returns true when the key was used and false to leave it to the caller. Escape is tested before
// the command names, so it closes the view even if a command is bound to it.
bool MainComponent::handleSongViewKey (const juce::KeyPress& key, const juce::String& command)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey) || command == "toggleArrangement")
        toggleArrangementView();
    else if (command == "playStop")
        togglePlayback();
    else if (command == "panic")
        getLiveInput().panic();
    else if (command == "undo")
        undo();
    else if (command == "redo")
        redo();
    else if (command == "saveProject")
        saveProject (false);
    else if (command == "togglePerformance")
        togglePerformanceView();
    else if (command == "toggleModPanel")
    {
        // The panel belongs to the canvas: back there with the panel shown.
        modulationDock.setShown (true);
        // This comes after setShown, so the layout pass inside the toggle already finds the panel
        // switched on.
        toggleArrangementView();
    }
    else
        return false;
    return true;
}

// Switches visibility between the two modes and returns true when the Song view has taken the
// whole area. False means canvas mode, where nothing has been given bounds and the caller still
// has that to do.
bool MainComponent::layoutSongView (juce::Rectangle<int> belowTitleRow)
{
    // Canvas mode shows the canvas with its rows; the Song view takes their place.
    const bool canvasMode = songView == nullptr;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &canvasArea, transportPanel.get(), toolbar.get(),
                                                                          scenePanel.get(), &statusLine.getLabel() })
        if (c != nullptr)
            c->setVisible (canvasMode);
    if (canvasMode)
    {
        // The keyboard strip is kept out of the list above because canvas mode alone is not enough
        // to show it: it must also be active.
        qwertyStrip->setVisible (qwertyStrip->isActive());
        return false;
    }

    // These are hidden one way. Canvas mode has returned by now and, apart from the keyboard
    // strip, does not show them again here.
    for (juce::Component* c : std::initializer_list<juce::Component*> { modulationDock.getPanel(),
                                                                          static_cast<juce::Component*> (getModulationSplitter()),
                                                                          getEditorViewport(), qwertyStrip.get() })
        if (c != nullptr)
            c->setVisible (false);
    if (getMixerPanel() != nullptr)
        getMixerPanel()->setVisible (false);
    if (presetDock != nullptr)
    {
        auto none = juce::Rectangle<int>();
        presetDock->layout (none, false);
    }
    songView->setBounds (belowTitleRow);
    return true;
}

} // namespace orvel

// The Song workspace in the main window: opening and closing it in place of the canvas, and the
// hooks that open it (the Song button, the View menu, F10, the transport bar's Song strip, a
// control asking to show its automation lane).

#include "ui/main/workspace/SongViewHost.h"

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/song/SongView.h"
#include "ui/transport/ArrangementPanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

SongViewHost::SongViewHost (Context contextToUse) : context (std::move (contextToUse))
{
}

SongViewHost::~SongViewHost() = default;

void SongViewHost::setUp (std::function<void()>& menuItem)
{
    context.songButton.onClick = [this]
    {
        if (songView == nullptr)
            toggle();
    };
    context.canvasButton.onClick = [this]
    {
        if (songView != nullptr)
            toggle();
    };
    menuItem = [this] { toggle(); };
    installHooks();
}

void SongViewHost::installHooks()
{
    // The host lives as long as the window; the hooks do nothing once the window is gone.
    juce::Component::SafePointer<juce::Component> safeWindow (&context.window);
    context.project->getSongController().onShowAutomationLane = [this, safeWindow] (const juce::Uuid& laneId)
    {
        if (safeWindow == nullptr)
            return;
        if (songView == nullptr)
            toggle();
        if (songView != nullptr)
            songView->selectAutomationLane (laneId);
    };
    if (auto* strip = arrangementStrip())
        strip->onOpenSongView = [this, safeWindow]
        {
            if (safeWindow != nullptr && songView == nullptr)
                toggle();
        };
}

ArrangementPanel* SongViewHost::arrangementStrip() const
{
    return context.transport != nullptr ? context.transport->getArrangementStrip() : nullptr;
}

void SongViewHost::toggle()
{
    if (songView != nullptr)
    {
        songView.reset();
        if (auto* strip = arrangementStrip())
            strip->refresh();
    }
    else
    {
        context.closePerformanceView();   // one workspace in place of the canvas at a time
        songView = std::make_unique<SongView>();
        songView->onClose = [this] { toggle(); };
        songView->onModified = [this] (bool undoable)
        {
            if (undoable)
                context.markProjectModified();
            else
                context.markProjectChanged();
            if (auto* strip = arrangementStrip())
                strip->refresh();
        };
        songView->onGenerate = [this] { context.generateSongStructure(); };
        songView->isKeyBoundElsewhere = [this] (const juce::KeyPress& k) { return context.shortcuts.getCommandForKeyPress (k).isNotEmpty(); };
        songView->setProject (context.project);
        context.window.addAndMakeVisible (*songView);
    }
    context.layout();
    if (songView != nullptr)
        songView->grabKeyboardFocus();
    else
        context.focusCanvas();
}

void SongViewHost::close()
{
    if (songView != nullptr)
        toggle();
}

void SongViewHost::destroyView()
{
    songView.reset();
}

void SongViewHost::showProject()
{
    if (songView != nullptr)
        songView->setProject (context.project);
}

bool SongViewHost::keyPressed (const juce::KeyPress& key, const juce::String& command)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey) || command == "toggleArrangement")
        toggle();
    else if (command == "playStop")
        context.togglePlayback();
    else if (command == "panic")
        context.panic();
    else if (command == "undo")
        context.undo();
    else if (command == "redo")
        context.redo();
    else if (command == "saveProject")
        context.saveProject();
    else if (command == "togglePerformance")
        context.togglePerformanceView();
    else if (command == "toggleModPanel")
    {
        // The panel belongs to the canvas: back there with the panel shown.
        context.modulation.setShown (true);
        toggle();
    }
    else
        return false;
    return true;
}

bool SongViewHost::layout (juce::Rectangle<int> belowTitleRow)
{
    // Canvas mode shows the canvas with its rows; the Song view takes their place.
    const bool canvasMode = songView == nullptr;
    context.canvasRows.show (canvasMode);
    if (canvasMode)
        return false;

    songView->setBounds (belowTitleRow);
    return true;
}

} // namespace orvel

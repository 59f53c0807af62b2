#pragma once

#include "ui/main/commands/AppDialogs.h"
#include "ui/main/commands/CommandActions.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/commands/MainMenuBar.h"
#include "ui/main/commands/MicrotuningCommands.h"
#include "ui/main/commands/UpdateCheck.h"
#include "ui/main/input/MidiOutputChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvel
{

class KeyboardShortcutManager;
class LiveMidiInput;
class MainComponent;
class MainToolbar;
class MidiCCBindingManager;
class MidiInputManager;
class NodeActions;
class NodeCanvas;
class NodeClipboard;
class OrvelEngine;
class OrvelProject;
class OscService;
class QwertyKeyboardStrip;
class ScenePanel;
class TransportPanel;

/** The window's commands: keys and their dispatch, the menu bar, the application dialogs, crash
    reports, the update check, microtuning and the MIDI output. The commands run the window's
    own operations, which the menu model names too, so the context hands the window itself. */
class CommandOwners
{
public:
    struct Context
    {
        MainComponent& main;
        KeyboardShortcutManager& shortcuts;
        OrvelProject* const& project;
        const juce::File& projectFile;
        const std::unique_ptr<OrvelEngine>& engineHost;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<ScenePanel>& scenePanel;
        const std::unique_ptr<TransportPanel>& transportPanel;
        const std::unique_ptr<QwertyKeyboardStrip>& qwertyStrip;
        const std::unique_ptr<MainToolbar>& toolbar;
        const std::unique_ptr<NodeActions>& nodeActions;
        const std::unique_ptr<MidiInputManager>& midiInputManager;
        const std::unique_ptr<MidiCCBindingManager>& midiLearnManager;
        const std::unique_ptr<OscService>& oscService;
        const std::unique_ptr<NodeClipboard>& nodeClipboard;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        /** The open workspace's answer for a key, or none while the canvas shows. */
        std::function<std::optional<bool> (const juce::KeyPress&, const juce::String& command)> workspaceKey;
    };

private:
    Context context;   // first: the owners below are built from it

public:
    explicit CommandOwners (Context context);

    CommandActions actions;
    CrashReportOffer crashReports;
    UpdateCheck updateCheck;
    AppDialogs appDialogs;
    MainMenuBar menus;
    MicrotuningCommands microtuning;
    MidiOutputChoice midiOutputs;

private:
    CommandActions::Context makeCommandActionsContext();
    MainMenuBar::Context makeMenuBarContext();

    JUCE_DECLARE_NON_COPYABLE (CommandOwners)
};

} // namespace orvel

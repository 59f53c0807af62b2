#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace juce
{
class DialogWindow;
}

namespace orvel
{
namespace engine
{
class Engine;
class UIBehaviour;
} // namespace engine

/** The engine host's "Audio Settings" and "Plugins" dialogs, opened asynchronously; dialogs still
    open when this goes are closed first. Message thread only. */
class EngineDialogsHost
{
public:
    virtual ~EngineDialogsHost() = default;

    /** Opens the dialog and returns at once, with its window while that exists. */
    virtual juce::DialogWindow* showAudioSettings() = 0;
    /** With a format's name, the list starts scanning that format's folders once it is up. */
    virtual juce::DialogWindow* showPluginList (const juce::String& formatToScan = {}) = 0;
};

/** What the engine host takes from the user interface, made there: the program's UI behaviour
    for an engine (its plug-in windows and alerts) and the engine's two dialogs. */
namespace EngineUi
{
std::unique_ptr<engine::UIBehaviour> createUIBehaviour();
std::unique_ptr<EngineDialogsHost> createDialogs (engine::Engine&);
} // namespace EngineUi

} // namespace orvel

#pragma once

#include "ui/modulation/SourcePanelDeps.h"

#include <functional>

namespace orvel
{

class MidiCCBindingManager;
class ModulationMatrixPanel;
class OrvelProject;

/** Connects the modulation panel to the project and its owner: the services its cards need (the
    note-source and plug-in node lists, the level meter of a Plugin node's track, the MIDI learn
    manager), the "Tempo drift" submenu of its "+ Add" menu, and its edit reports. The project and
    the learn manager outlive the panel; menus and call-outs left open act only while the panel
    exists. Message thread only. */
class ModulationPanelWiring
{
public:
    struct Hooks
    {
        /** A structural edit: the owner takes an undo snapshot now. */
        std::function<void()> markProjectModified;
        /** A value edit: the owner takes one snapshot for the edits of a short while. */
        std::function<void()> markProjectChanged;
        MidiCCBindingManager* midiLearnManager = nullptr;
    };

    static void connect (ModulationMatrixPanel& panel, OrvelProject& project, Hooks hooks);

    /** (id text, name) of every Pattern, Rhythm, Generator and Transformer node, in node order. */
    static SourcePanelDeps::NodeList noteSourceNodes (const OrvelProject& project);
    /** (id text, name) of every Plugin node whose engine plug-in is loaded, on its track, now. */
    static SourcePanelDeps::NodeList pluginNodes (const OrvelProject& project);
    /** The level meter of the track of the first node with that id text when it is a Plugin node
        with a track; null otherwise. */
    static engine::LevelMeasurer* findLevelMeasurer (const OrvelProject& project, const juce::String& nodeIdText);
};

} // namespace orvel

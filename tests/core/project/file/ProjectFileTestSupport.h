#pragma once

// Projects with varied content for the project file tests, and log inspection.

#include "core/project/ProjectTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/transformers/TransformerFactory.h"
#include "base/Logger.h"
#include "engine/plugins/PluginManager.h"

namespace orvel::test
{

/** A project whose engine knows the program's own plug-in types (the master track's mastering
    chain among them). */
struct FileProjectEnv
{
    ProjectEngine env;
    bool registered = [this] { registerOwnPluginTypes (env.engine.getPluginManager()); return true; }();

    std::unique_ptr<OrvelProject> makeProject() { return std::make_unique<OrvelProject> (env.engine); }
};

template <typename NodeType>
NodeType* addNamed (OrvelProject& project, std::unique_ptr<NodeType> node, const juce::String& name, float x, float y)
{
    node->name = name;
    node->posX = x;
    node->posY = y;
    return static_cast<NodeType*> (project.addNode (std::move (node)));
}

/** Nodes of several kinds with cables between them, every root setting away from its default,
    and an edit with a master track and one named track. */
inline void fillProject (OrvelProject& project)
{
    auto* pattern = addNamed (project, std::make_unique<Pattern>(), "Pattern 1", 10.0f, 20.0f);
    auto* generator = addNamed (project, std::make_unique<Generator>(), "Generator 1", 30.5f, 40.25f);
    auto* rhythm = addNamed (project, std::make_unique<Rhythm>(), "Rhythm 1", 50.0f, 60.0f);
    auto* transformer = addNamed (project, createTransformerOfType (getKnownTransformerTypes()[0]), "Transformer 1", 70.0f, 80.0f);
    auto* mixer = addNamed (project, std::make_unique<MixerNode>(), "Mixer", 90.0f, 100.0f);
    addNamed (project, std::make_unique<Sequencer>(), "Sequencer 1", 110.0f, 120.0f);

    connect (*pattern, 0, *transformer, 0);
    connect (*generator, 0, *transformer, 1);
    connect (*transformer, 0, *mixer, 0);
    connect (*rhythm, 0, *mixer, 1);

    project.setRandomSeed (0xF00DFACE12345678ull);
    project.setTempo (97.5);
    project.setTempoDriftRange (60.0f, 140.0f);
    project.setMasterKey (true, 9, "Minor");
    project.getConductorSettings().enabled.store (true);
    project.getConductorSettings().harmonicRhythmBars.store (2.0f);
    project.getConductorSettings().progressionTemplate.store (3);
    project.getConductorSettings().energy.store (0.3f);
    project.setLinkMode (1);
    project.setLinkStartStopSync (true);
    project.getMetronome().setEnabled (true);
    project.getMetronome().setGain (0.6f);
    project.setProjectDetails ("Details with \"quotes\" & <angles>\nand a second line");
    project.setCanvasView (-12.5f, 33.0f, 1.5f);

    project.ensureMasterTrack();
    project.getEdit()->insertNewAudioTrack()->setName ("Pattern 1");
}

inline juce::String toXmlText (const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

/** The process's log so far. */
inline juce::String logText()
{
    Logger::instance().flush();
    return Logger::instance().getLogFile().loadFileAsString();
}

/** Writes text to a file in a folder and returns the file. */
inline juce::File writeText (const juce::File& file, const juce::String& text)
{
    file.replaceWithText (text);
    return file;
}

} // namespace orvel::test

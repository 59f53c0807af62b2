#pragma once

// A stepped project with the program's own plug-in types, a recording scene listener and small
// helpers to make nodes whose values a scene holds.

#include "core/project/playback/TransportTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "core/scenes/SceneManager.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvel::test
{

/** Writes every notification as a short text ("active 3", "progress 0.50" ...). */
struct SceneLog : SceneManager::Listener
{
    void activeSceneChanged (int index) override { calls.push_back ("active " + std::to_string (index)); }
    void crossfadeStarted (int index) override { calls.push_back ("started " + std::to_string (index)); }
    void crossfadeCompleted (int index) override { calls.push_back ("completed " + std::to_string (index)); }
    void crossfadeProgress (float progress) override
    {
        calls.push_back ("progress " + juce::String (progress, 2).toStdString());
        progresses.push_back (progress);
    }
    void sceneContentChanged (int index) override { calls.push_back ("content " + std::to_string (index)); }
    void scenePending (int index) override { calls.push_back ("pending " + std::to_string (index)); }

    bool contains (const std::string& call) const { return std::find (calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    std::vector<float> progresses;
};

/** A stepped project (its clock steps only when the test says so) whose scenes are watched. */
struct SceneProjectTest : SteppedProjectTest
{
    SceneProjectTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        scenes().addListener (&log);
    }

    ~SceneProjectTest() override
    {
        if (project != nullptr)
            scenes().removeListener (&log);
    }

    SceneManager& scenes() { return project->getSceneManager(); }
    ModulationMatrix& matrix() { return project->getModulationMatrix(); }

    /** A Plugin node on its own track with an extra parameter "probe" (0..1, default 0.5). */
    PluginNode* addProbe (const juce::String& name)
    {
        auto* node = addInstrument (*project, name);
        node->addParameter ("probe", "Probe", 0.0f, 1.0f, 0.5f);
        project->registerModTargetsForNode (node);
        return node;
    }

    static float probe (const CompositionNode& node) { return node.findParameter ("probe")->getValue(); }

    /** Steps the clock by that many milliseconds of playing time. */
    void play (double milliseconds) { project->getClock().advanceByMilliseconds (milliseconds); }

    SceneLog log;
};

} // namespace orvel::test

/*
 * Builds a complete project in a constructor: an engine without devices, a chain of 200 nodes, one
 * audio track per node, a master track and a saved copy on disk. The plug-in types are registered
 * before the project is created, and the file is written last, when everything is in place.
 * Benchmarks reach the project and the file through public members, which are valid while the
 * object lives; its destructor deletes the folder that holds the file.
 */
#pragma once

// The benchmarks' large project: 200 nodes of the common kinds in a chain, each with its track.

#include "BenchEngineSupport.h"

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/NodeConnection.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/UIBehaviour.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginManager.h"

#include <memory>

namespace orvel::bench
{

constexpr int benchProjectNodes = 200;

/** A project of 200 nodes of the common kinds, each fed by the one before it, each with the
    track it plays through, and a master track; saved once to a file. */
struct BenchProject
{
    BenchProject()
        : engine (std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>())
    {
        orvel::registerOwnPluginTypes (engine.getPluginManager());
        project = std::make_unique<orvel::OrvelProject> (engine);

        const auto transformerTypes = orvel::getKnownTransformerTypes();
        orvel::CompositionNode* previous = nullptr;

        for (int i = 0; i < benchProjectNodes; ++i)
        {
            std::unique_ptr<orvel::CompositionNode> node;
            switch (i % 4)
            {
                case 0:  node = std::make_unique<orvel::Pattern>(); break;
                case 1:  node = std::make_unique<orvel::Generator>(); break;
                case 2:  node = std::make_unique<orvel::Rhythm>(); break;
                default: node = orvel::createTransformerOfType (transformerTypes[i % transformerTypes.size()]); break;
            }
            // The last node, i = 199, would have been a transformer (199 % 4 is 3). It is replaced
            // by a mixer, so the chain ends in one.
            if (i == benchProjectNodes - 1)
                node = std::make_unique<orvel::MixerNode>();

            node->name = "Node " + juce::String (i);
            // Lays the nodes out in 20 columns and 10 rows. Node 45 is in column 5, row 2, at
            // (600, 180).
            node->posX = (float) (i % 20) * 120.0f;
            node->posY = (float) (i / 20) * 90.0f;
            auto* added = project->addNode (std::move (node));

            if (previous != nullptr)
            {
                // Both ends must hold the same connection, so it is added to the output of one and
                // the input of the other.
                const orvel::NodeConnection c { previous->getId(), added->getId(), 0, 0 };
                previous->addOutputConnection (c);
                added->addInputConnection (c);
            }
            previous = added;

            project->getEdit()->insertNewAudioTrack()->setName (added->name);
        }

        project->ensureMasterTrack();
        file = folder.getChildFile ("bench.ovi");
        project->saveToFile (file);
    }

    ~BenchProject() { folder.deleteRecursively(); }

    // Declared before the project, which is built on it, so that the project is destroyed first.
    orvel::engine::Engine engine;
    std::unique_ptr<orvel::OrvelProject> project;
    // Initialised before the constructor body runs, which saves into it. createTempFile only picks
    // an unused name, so the directory has to be created separately.
    juce::File folder = [] { auto f = juce::File::createTempFile ("orvel_bench_project"); f.createDirectory(); return f; }();
    juce::File file;
};

} // namespace orvel::bench

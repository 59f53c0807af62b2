#include "support/ProjectFileRoundTrip.h"

#include "core/project/file/ProjectFileTestSupport.h"
#include "core/control/MTSManager.h"

namespace orvel::test
{

namespace
{
juce::MemoryBlock savedBytes (OrvelProject& project, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (project.saveToFile (file))
        file.loadFileAsData (bytes);
    return bytes;
}

int countUnboundPluginNodes (const OrvelProject& project)
{
    int unbound = 0;
    for (const auto& node : project.getNodes())
        if (auto* pluginNode = dynamic_cast<const PluginNode*> (node.get()))
            if (pluginNode->pluginIdentifier.isNotEmpty() && pluginNode->getPlugin() == nullptr)
                ++unbound;
    return unbound;
}
} // namespace

ProjectFileRoundTrip::ProjectFileRoundTrip()
{
    registerOwnPluginTypes (env.engine.getPluginManager());
    first = std::make_unique<OrvelProject> (env.engine);
    second = std::make_unique<OrvelProject> (env.engine);
}

ProjectFileRoundTrip::~ProjectFileRoundTrip()
{
    // Files can switch the process-wide tuning mode; later users find it as a new process would.
    MTSManager::getInstance().setMode (MTSManager::Mode::off);
}

RoundTripOutcome ProjectFileRoundTrip::run (const void* data, size_t size)
{
    RoundTripOutcome outcome;

    const auto input = folder / "input.ovi";
    input.replaceWithData (data, size);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    outcome.loaded = first->loadFromFile (input, &outcome.error);
    if (outcome.loaded)
        first->reconnectNodesAfterLoad();
    outcome.loadSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! outcome.loaded)
        return outcome;

    const auto firstFile = folder / "first.ovi";
    outcome.firstSave = savedBytes (*first, firstFile).toString();

    outcome.reloaded = second->loadFromFile (firstFile, &outcome.error);
    if (outcome.reloaded)
    {
        second->reconnectNodesAfterLoad();
        outcome.secondSave = savedBytes (*second, folder / "second.ovi").toString();
        outcome.unboundPluginNodes = countUnboundPluginNodes (*second);
    }
    return outcome;
}

std::vector<juce::MemoryBlock> ProjectFileRoundTrip::makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;

    {
        OrvelProject project (env.engine);
        fillProject (project);

        auto* pattern = dynamic_cast<Pattern*> (project.getNodes()[0].get());
        for (int i = 0; i < 6; ++i)
        {
            PatternNote note;
            note.start = i * 0.5;
            note.duration = 0.25 + i * 0.125;
            note.pitch = 60 + i * 2;
            note.velocity = 0.5f + 0.05f * (float) i;
            note.pitchBend = i % 2 == 0 ? 0.0f : -0.25f;
            pattern->addNote (note);
        }
        pattern->addStateFromNotes ({ PatternNote {} }, 8.0);
        addNamed (project, createTransformerOfType ("Style Learner"), "Style 1", 130.0f, 20.0f);
        seeds.push_back (savedBytes (project, folder / "seed-nodes.ovi"));
    }

    {
        OrvelProject project (env.engine);
        project.ensureMasterTrack();
        // Built-in instrument and effect made by the program's own loaders, wired through the
        // project so the Mixer gives them their channel plug-ins.
        auto* synth = project.loadInternalPluginAsNode ("tidwel");
        auto* delay = project.loadInternalEffectAsNode ("delay");
        auto* pattern = addNamed (project, std::make_unique<Pattern>(), "Pattern 1", 0.0f, 0.0f);
        auto* mixer = addNamed (project, std::make_unique<MixerNode>(), "Mixer", 200.0f, 0.0f);
        if (synth != nullptr && delay != nullptr)
        {
            project.addConnection (pattern, 0, synth, 0);
            project.addConnection (synth, 0, delay, 0);
            project.addConnection (delay, 0, mixer, 0);
        }
        seeds.push_back (savedBytes (project, folder / "seed-tracks.ovi"));
    }

    return seeds;
}

} // namespace orvel::test

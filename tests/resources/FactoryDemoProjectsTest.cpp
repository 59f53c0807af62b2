// The factory demo projects the build writes: each opens through the main window's demo loader as an
// untitled project whose instruments all load, plays sound from its first beats when rendered
// offline without clipping, and the generator writes the same files on every run.

#include "TestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "core/host/HostTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "base/FactoryResources.h"
#include "engine/EngineTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::factoryDemoProjectsTest
{
namespace
{

// Goes up two levels from the test program: run as out/tests/runner, it finds out/OrvelResources.
// Both tests depend on that layout.
juce::File builtContentFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("OrvelResources");
}

// Takes the louder of channels 0 and 1, so one silent side does not fail a demo; the buffer needs
// both channels. Seconds 0 to 1 at 48000 are frames 0 to 48000. The end is clamped to the buffer
// but the start is not, so it must lie inside.
float rmsBetween (const juce::AudioBuffer<float>& b, double rate, double from, double to)
{
    const int start = (int) (from * rate), end = juce::jmin (b.getNumSamples(), (int) (to * rate));
    return juce::jmax (b.getRMSLevel (0, start, end - start), b.getRMSLevel (1, start, end - start));
}

struct FactoryDemos : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Takes its path from runtime, so it must be declared after it: members are built in this
    // order and destroyed in reverse.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };

    void SetUp() override { resources::setFactoryContentFolder (builtContentFolder()); }
    // The folder setting outlives the fixture, so it is cleared to keep it from reaching later
    // tests.
    void TearDown() override { resources::setFactoryContentFolder ({}); }

    static std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        // Neither asks nor calls back, so no recovery prompt waits for an answer.
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        return main;
    }
};

} // namespace

TEST_F (FactoryDemos, EveryDemoOpensUntitledFromTheMenuAndPlaysFromItsFirstBeats)
{
    const auto items = resources::getFactoryItems ((int) FactoryContentKind::demoProjects);
    ASSERT_GE (items.size(), 3u);

    std::set<juce::String> kinds;
    // The position in the list doubles as the index given to loadDemoProject, so both must keep
    // the demos in the same order. A new window for each demo keeps the previous project out of
    // the checks.
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE (items[i].fileName.toStdString());
        const auto shown = OrvelMenuModel::spacedDemoName (items[i].name);
        EXPECT_TRUE (shown.containsChar (' ')) << "a camel-case name reads as words in the menu";

        auto main = makeMain();
        main->loadDemoProject ((int) i);
        EXPECT_EQ (main->getStatusText(), "Demo: " + shown);
        // An empty File means the project is untitled and not tied to the demo's file on disk.
        EXPECT_EQ (main->getCurrentProjectFile(), juce::File());

        auto& project = main->getProject();
        int mixers = 0, instruments = 0;
        for (const auto& node : project.getNodes())
        {
            if (auto* mixer = dynamic_cast<MixerNode*> (node.get()))
            {
                ++mixers;
                EXPECT_GE (mixer->getInputs().size(), 2u);
            }
            else if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
            {
                // The node can exist without its plugin, so this pointer is what shows that it
                // loaded.
                EXPECT_NE (plugin->getPlugin(), nullptr) << plugin->name;
                kinds.insert (plugin->effect ? "effect" : "instrument");
                instruments += plugin->effect ? 0 : 1;
            }
            else if (dynamic_cast<Pattern*> (node.get()) != nullptr)
                kinds.insert ("Pattern");
            else if (dynamic_cast<Rhythm*> (node.get()) != nullptr)
                kinds.insert ("Rhythm");
            else if (dynamic_cast<Generator*> (node.get()) != nullptr)
                kinds.insert ("Generator");
            else if (dynamic_cast<Transformer*> (node.get()) != nullptr)
                kinds.insert ("Transformer");
        }
        EXPECT_EQ (mixers, 1);
        EXPECT_GE (instruments, 2);

        constexpr double rate = 48000.0;
        double nowMs = 0.0;
        // The clock is hooked up before the rendering, and both calls share nowMs, which starts at
        // 0 again for each demo.
        driveClockFrom (project, nowMs);
        const auto out = renderPlaying (project, nowMs, 5.0, rate, 128);
        // The first second has the lower bar, -40 dBFS against about -34 for all five, so a demo
        // may begin softly but not in silence.
        EXPECT_GT (rmsBetween (out, rate, 0.0, 1.0), 0.01f) << "sound in the first second";
        EXPECT_GT (rmsBetween (out, rate, 0.0, 5.0), 0.02f);
        EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 1.0f) << "no clipping";
    }
    // Gathered over the whole list: no single demo needs each kind, but together they have to show
    // all six.
    EXPECT_EQ (kinds, (std::set<juce::String> { "Generator", "Pattern", "Rhythm", "Transformer", "effect", "instrument" }));
}

TEST_F (FactoryDemos, TheGeneratorWritesTheSameProjectsOnEveryRun)
{
    TempFolder again;
    const auto program = builtContentFolder().getSiblingFile ("orvel_factory_demo_projects");
    const auto result = runProcess ({ program.getFullPathName().toStdString(), again.get().getFullPathName().toStdString() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto built = builtContentFolder().getChildFile ("demo_projects").findChildFiles (juce::File::findFiles, false, "*.ovi");
    ASSERT_GE (built.size(), 3);
    // The fresh folder is listed with * and not *.ovi, so a stray file of another type breaks the
    // count too.
    EXPECT_EQ (again.get().findChildFiles (juce::File::findFiles, false, "*").size(), built.size());
    for (const auto& file : built)
        EXPECT_TRUE (again.get().getChildFile (file.getFileName()).loadFileAsString() == file.loadFileAsString()) << file.getFileName();
}

} // namespace orvel::test::factoryDemoProjectsTest

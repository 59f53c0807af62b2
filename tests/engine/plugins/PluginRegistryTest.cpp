/*
 * Checks the registry that turns a type name into a plug-in object. The allTypes table drives the
 * first two tests: its order is the expected registration order, and its classes are what creation
 * and reloading must give. The others cover refused names and trees, the separation of two engines
 * in one process, and a hosted plug-in that has a description but no instance. TestEngine also
 * registers a type of its own, which stands last in the table.
 */
#include "engine/EngineTestSupport.h"

#include "engine/model/AudioTrack.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/RackInstance.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace pluginRegistryTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Pairs a registered name with the exact class it must create. std::type_index is used because a
// std::type_info cannot be copied into a table.
struct TypeCase
{
    const char* typeName;
    std::type_index expectedClass;
};

// Row order is part of the test. A new engine type needs a row at its place in the registration
// order, before "orvel_test_utility", which the host adds after the engine's types.
const TypeCase allTypes[] = {
    { "volume", typeid (VolumeAndPanPlugin) },
    { "level", typeid (LevelMeterPlugin) },
    { "auxsend", typeid (AuxSendPlugin) },
    { "auxreturn", typeid (AuxReturnPlugin) },
    { "rack", typeid (RackInstance) },
    { "vst", typeid (ExternalPlugin) },
    { "4osc", typeid (FourOscPlugin) },
    { "sampler", typeid (SamplerPlugin) },
    { "reverb", typeid (ReverbPlugin) },
    { "delay", typeid (DelayPlugin) },
    { "compressor", typeid (CompressorPlugin) },
    { "chorus", typeid (ChorusPlugin) },
    { "phaser", typeid (PhaserPlugin) },
    { "lowpass", typeid (LowPassPlugin) },
    { "4bandEq", typeid (EqualiserPlugin) },
    { "orvel_test_utility", typeid (TestUtilityPlugin) },
};
} // namespace

TEST (PluginRegistry, EngineTypesAreRegisteredFirstInOrderThenTheHostsOwn)
{
    TestEngine t;
    juce::StringArray expected;
    for (const auto& c : allTypes)
        expected.add (c.typeName);

    // The arrays are equal only with the same names in the same order, so a missing, extra or
    // moved type fails.
    EXPECT_EQ (t.engine.getPluginManager().getBuiltInTypeNames(), expected);
}

TEST (PluginRegistry, EveryTypeCreatesByNameAndRestoresFromASavedEditAsTheSameClass)
{
    TestEngine t;
    // Declared outside the block so that the saved text outlives the first edit, which is closed
    // before the reload.
    juce::String savedXml;
    {
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        for (const auto& c : allTypes)
        {
            SCOPED_TRACE (c.typeName);
            auto p = edit->getPluginCache().createNewPlugin (c.typeName);
            ASSERT_NE (p, nullptr);
            // typeid of the dereferenced pointer gives the object's real class, so a derived class
            // would fail here where a dynamic_cast would accept it.
            EXPECT_EQ (std::type_index (typeid (*p)), c.expectedClass);
            EXPECT_EQ (p->getPluginType(), c.typeName);
            EXPECT_EQ (p->state["type"].toString(), c.typeName);
            // Index -1 appends, which keeps the plug-ins in table order behind the track's default
            // ones; the reload check counts on that.
            ASSERT_TRUE (track->getPluginList().insertPlugin (p, -1));
        }
        savedXml = toXml (*edit);
    }

    auto reloaded = t.editFrom (savedXml);
    auto& list = reloaded->getAudioTracks()[0]->getPluginList();
    // Two defaults plus the 16 rows make 18. The size is asserted first because the loop indexes
    // up to i + 2.
    ASSERT_EQ (list.size(), 2 + (int) std::size (allTypes)); // after the default volume and meter
    for (int i = 0; i < (int) std::size (allTypes); ++i)
    {
        SCOPED_TRACE (allTypes[i].typeName);
        // Row 0, "volume", is found at index 2; the volume plug-in at index 0 is the track's
        // default.
        EXPECT_EQ (std::type_index (typeid (*list[i + 2])), allTypes[i].expectedClass);
    }
    // Saving the reloaded edit must give the same text, so a property lost, added or reordered on
    // the way fails even when the classes match.
    EXPECT_EQ (toXml (*reloaded), savedXml);
}

TEST (PluginRegistry, UnknownTypeAndDuplicateRegistrationAreRefused)
{
    TestEngine t;
    auto edit = t.newEdit();
    EXPECT_EQ (edit->getPluginCache().createNewPlugin ("no_such_type"), nullptr);
    // The right kind of tree but without a type. The next line is the reverse: a known type on a
    // tree that is not a PLUGIN. Both must give null.
    EXPECT_EQ (edit->getPluginCache().createNewPlugin (juce::ValueTree ("PLUGIN")), nullptr);
    EXPECT_EQ (edit->getPluginCache().createNewPlugin (juce::ValueTree ("TRACK", { { "type", "volume" } })), nullptr);

    // A second type under an engine name never replaces the engine's class.
    struct Impostor : PluginManager::BuiltInTypeBase
    {
        // Claims a name the engine has already registered, which is the only reason for it to be
        // refused.
        Impostor() : BuiltInTypeBase ("reverb") {}
        Plugin::Ptr create (const PluginCreationInfo& info) override { return new TestUtilityPlugin (info); }
    };
    EXPECT_FALSE (t.engine.getPluginManager().addBuiltInType (std::make_unique<Impostor>()));
    // Had the second type won, this would create a TestUtilityPlugin and the cast would give null.
    // The temporary reference lives until the end of the statement, long enough for the
    // comparison.
    EXPECT_NE (dynamic_cast<ReverbPlugin*> (edit->getPluginCache().createNewPlugin ("reverb").get()), nullptr);
}

TEST (PluginRegistry, TwoEnginesInOneProcessKeepTheirOwnRegistriesAndDevices)
{
    TestEngine first;
    // Declared before the second engine so that the folder is still there while that engine is
    // destroyed.
    orvel::test::TempFolder otherFolder;
    // Built by hand rather than as another TestEngine, so it lacks the test's own plug-in type,
    // which the checks below use to tell the registries apart.
    Engine second (std::make_unique<FolderPropertyStorage> (otherFolder.get()), nullptr,
                   std::make_unique<TestEngineBehaviour>());

    auto editA = first.newEdit();
    auto editB = Edit::createEdit ({ second });

    EXPECT_NE (editA->getPluginCache().createNewPlugin ("orvel_test_utility"), nullptr);
    EXPECT_EQ (editB->getPluginCache().createNewPlugin ("orvel_test_utility"), nullptr);
    // Shows that the null above comes from the missing registration and not from an engine that
    // cannot create plug-ins.
    EXPECT_NE (editB->getPluginCache().createNewPlugin ("4osc"), nullptr);

    EXPECT_NE (&first.engine.getDeviceManager(), &second.getDeviceManager());
    EXPECT_EQ (first.engine.getNumActiveEdits(), 1);
    EXPECT_EQ (second.getNumActiveEdits(), 1);
    // Closing the edit must lower the count of the engine it belongs to, here from 1 to 0.
    editB.reset();
    EXPECT_EQ (second.getNumActiveEdits(), 0);
}

TEST (PluginRegistry, HostedTypeKeepsItsDescriptionAndReportsThatItIsNotLoaded)
{
    TestEngine t;
    auto edit = t.newEdit();

    // Never added to this engine's known list, so no instance can be made from it.
    juce::PluginDescription d;
    d.name = "Some Synth";
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "urn:example:synth";
    d.uniqueId = 1234;
    d.isInstrument = true;

    auto p = edit->getPluginCache().createNewPlugin ("vst", d);
    auto* hosted = dynamic_cast<ExternalPlugin*> (p.get());
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getName(), "Some Synth");
    EXPECT_EQ (hosted->getIdentifierString(), d.createIdentifierString());
    // With no instance to ask, the answer has to come from isInstrument in the description.
    EXPECT_TRUE (hosted->isSynth());
    EXPECT_EQ (hosted->getAudioPluginInstance(), nullptr);
    // Only the presence of a message is checked, not its wording.
    EXPECT_TRUE (hosted->getLoadError().isNotEmpty());
}

} // namespace pluginRegistryTest

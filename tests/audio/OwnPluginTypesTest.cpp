#include "audio/OwnPluginTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/UtilityPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace ownPluginTypesTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
struct OwnType
{
    const char* typeName;
    const char* description;
    const char* name;
    std::type_index expectedClass;
};

const OwnType builtOwnTypes[] = {
    { "orvel_quarro", "Quarro Drum Synth", "Quarro", typeid (QuarroPlugin) },
    { "orvel_utility", "Utility Plugin", "Utility", typeid (UtilityPlugin) },
    { "orvel_mono_duplicator", "Mono Duplicator Plugin", "Mono Duplicator", typeid (MonoDuplicatorPlugin) },
    { "orvel_lorvas", "Lorvas Formant Voice Synth", "Lorvas", typeid (LorvasPlugin) },
    { "orvel_scribble", "Scribble Plugin", "Scribble", typeid (ScribblePlugin) },
    { "orvel_recording_capture", "Recording Capture Plugin", "Recording Capture", typeid (RecordingCapturePlugin) },
    { "orvel_slicer", "Slicer Plugin", "Slicer", typeid (SlicerPlugin) },
    { "orvel_granular", "Granular Plugin", "Granular", typeid (GranularPlugin) },
    { "orvel_mastering_chain", "Mastering Chain Plugin", "Mastering Chain", typeid (MasteringChainPlugin) },
    { "orvel_midi_tap", "Orvel MIDI Tap", "MIDI Tap", typeid (MidiTapPlugin) },
    { "orvel_mixer_channel", "Mixer Channel Plugin", "Mixer Channel", typeid (MixerChannelPlugin) },
    { "orvel_tidwel", "Tidwel Wavetable Synth", "Tidwel", typeid (TidwelPlugin) },
};
} // namespace

TEST (OwnPluginTypes, RegisteredOnceAfterTheEngineTypesInTheHostsOrder)
{
    engine::test::TestEngine t;
    auto& pm = t.engine.getPluginManager();
    const auto before = pm.getBuiltInTypeNames();

    EXPECT_EQ (registerOwnPluginTypes (pm), 12);
    auto expected = before;
    expected.addArray (juce::StringArray { "orvel_slicer", "orvel_granular", "orvel_tidwel", "orvel_lorvas", "orvel_quarro", "orvel_mono_duplicator", "orvel_utility", "orvel_midi_tap", "orvel_mixer_channel",
                                           "orvel_mastering_chain", "orvel_recording_capture", "orvel_scribble" });
    EXPECT_EQ (pm.getBuiltInTypeNames(), expected);

    // A second call adds nothing and keeps the first registrations.
    EXPECT_EQ (registerOwnPluginTypes (pm), 0);
    EXPECT_EQ (pm.getBuiltInTypeNames(), expected);
}

TEST (OwnPluginTypes, CreatedByTypeNameAndRestoredFromASavedEditAsTheSameClasses)
{
    OwnPluginTestEngine t;
    juce::String savedXml;
    {
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        for (const auto& c : builtOwnTypes)
        {
            SCOPED_TRACE (c.typeName);
            auto p = edit->getPluginCache().createNewPlugin (c.typeName);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (std::type_index (typeid (*p)), c.expectedClass);
            EXPECT_EQ (p->getPluginType(), c.typeName);
            EXPECT_EQ (p->getSelectableDescription(), c.description);
            EXPECT_EQ (p->getName(), c.name);
            EXPECT_EQ (p->state["type"].toString(), c.typeName);
            ASSERT_TRUE (track->getPluginList().insertPlugin (p, 0));
        }
        // Settings held outside the state are not saved: a restored tap starts inactive.
        dynamic_cast<MidiTapPlugin&> (*track->getPluginList()[2]).setActive (true);
        dynamic_cast<MixerChannelPlugin&> (*track->getPluginList()[1]).setSlotActive (3, true);
        savedXml = engine::test::toXml (*edit);
    }

    auto reloaded = t.editFrom (savedXml);
    auto& list = reloaded->getAudioTracks()[0]->getPluginList();
    EXPECT_NE (dynamic_cast<TidwelPlugin*> (list[0]), nullptr);
    auto* mixer = dynamic_cast<MixerChannelPlugin*> (list[1]);
    auto* tap = dynamic_cast<MidiTapPlugin*> (list[2]);
    ASSERT_NE (mixer, nullptr);
    ASSERT_NE (tap, nullptr);
    EXPECT_FALSE (tap->isActive());
    EXPECT_FALSE (mixer->hasActiveSlots());
    EXPECT_NE (dynamic_cast<MasteringChainPlugin*> (list[3]), nullptr);
    EXPECT_NE (dynamic_cast<GranularPlugin*> (list[4]), nullptr);
    EXPECT_NE (dynamic_cast<SlicerPlugin*> (list[5]), nullptr);
    EXPECT_NE (dynamic_cast<RecordingCapturePlugin*> (list[6]), nullptr);
    EXPECT_NE (dynamic_cast<ScribblePlugin*> (list[7]), nullptr);
    EXPECT_NE (dynamic_cast<LorvasPlugin*> (list[8]), nullptr);
    auto* duplicator = dynamic_cast<MonoDuplicatorPlugin*> (list[9]);
    ASSERT_NE (duplicator, nullptr);
    EXPECT_TRUE (duplicator->isDuplicating());
    EXPECT_NE (dynamic_cast<UtilityPlugin*> (list[10]), nullptr);
    EXPECT_NE (dynamic_cast<QuarroPlugin*> (list[11]), nullptr);
    EXPECT_EQ (engine::test::toXml (*reloaded), savedXml);
}

} // namespace ownPluginTypesTest

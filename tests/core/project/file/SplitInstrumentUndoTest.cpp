// Undo and redo over whole-project snapshots of an instrument whose extra output pair plays on a
// split track (its plug-in wrapped in a rack): the node comes back bound to its plug-in, with its
// setting, and both its pairs sound again; the step that takes it away again leaves no rack and no
// split track behind. A hosted plug-in split the same way comes back with its controls.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/file/ProjectUndoHistory.h"
#include "core/project/file/UndoSnapshotRestore.h"

#include "audio/MixerChannelPlugin.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/RackInstance.h"

#include <algorithm>
#include <set>

namespace orvel::test::splitInstrumentUndoTest
{
namespace
{

/** "orvel_test_levelled_multiout": four output channels, channel c playing level * (c + 1) / 10;
    the level is a parameter kept in the plug-in's state. */
class LevelledMultiOutPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_levelled_multiout";
    static constexpr float defaultLevel = 1.0f;

    explicit LevelledMultiOutPlugin (const engine::PluginCreationInfo& info) : Plugin (info)
    {
        level = addBoundParameter ("level", "Level", { 0.0f, 1.0f }, defaultLevel, "level");
    }

    juce::String getName() const override { return "Levelled Multi Out"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    int getNumOutputChannels() override { return 4; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        const float gain = level->getCurrentValue();
        for (int c = 0; c < juce::jmin (4, rc.destBuffer->getNumChannels()); ++c)
            juce::FloatVectorOperations::add (rc.destBuffer->getWritePointer (c, rc.bufferStartSample),
                                              gain * (float) (c + 1) / 10.0f, rc.bufferNumSamples);
    }

    engine::AutomatableParameter::Ptr level;
};

constexpr float setLevel = 0.5f;

struct SplitInstrumentUndo : ConnectionTest
{
    SplitInstrumentUndo()
        : ConnectionTest ([] (engine::PluginManager& manager) { manager.createBuiltInType<LevelledMultiOutPlugin>(); })
    {
    }

    ProjectUndoHistory history;
    MixerNode* mixer = nullptr;

    void SetUp() override
    {
        project->ensureMasterTrack();
        mixer = addMixer();
        record();
    }

    void record() { history.pushFresh (project->saveUndoSnapshot()); }

    ::testing::AssertionResult restore (const juce::ValueTree& state) { return restoreUndoSnapshot (*project, state); }

    ::testing::AssertionResult undo() { return restore (history.undo()); }
    ::testing::AssertionResult redo() { return restore (history.redo()); }

    /** What the window does after a cable into the Mixer: the track of each cabled port gets
        its Mixer channel plug-in with the slot of its Mixer input switched on. */
    void switchOnMixerSlots (PluginNode& node)
    {
        for (const auto& c : mixer->getInputs())
        {
            if (c.sourceId != node.getId())
                continue;
            auto* track = project->getTrackForOutputPort (&node, c.sourcePort);
            ASSERT_NE (track, nullptr);
            project->ensureMixerChannelPlugin (track);
            auto* channel = project->getMixerChannelPlugin (track);
            ASSERT_NE (channel, nullptr);
            channel->setSlotActive (c.targetPort, true);
        }
    }

    /** The instrument with its level moved, its main pair and its extra pair cabled to the Mixer. */
    PluginNode* addSplitInstrument()
    {
        auto* kit = addPluginNode ("Kit", LevelledMultiOutPlugin::xmlTypeName);
        kit->internalType = "test"; // a built-in type: the node finds its plug-in again by type name
        auto* plugin = dynamic_cast<LevelledMultiOutPlugin*> (kit->getPlugin());
        EXPECT_NE (plugin, nullptr);
        if (plugin != nullptr)
            plugin->level->setParameter (setLevel, juce::sendNotificationSync);
        using R = OrvelProject::ConnectionResult;
        EXPECT_EQ (project->addConnection (kit, 0, mixer, 0), R::connected);
        EXPECT_EQ (project->addConnection (kit, 1, mixer, 1), R::connected);
        switchOnMixerSlots (*kit);
        return kit;
    }

    PluginNode* pluginNode (const juce::Uuid& id) const { return dynamic_cast<PluginNode*> (project->findNode (id)); }

    std::vector<engine::AudioTrack*> splitTracks()
    {
        std::vector<engine::AudioTrack*> found;
        for (auto* track : edit().getAudioTracks())
            if (OrvelProject::isSplitTrack (track))
                found.push_back (track);
        return found;
    }

    /** The node's plug-in lives in a rack of the edit that its own track plays, and its extra
        pair has its split track. */
    ::testing::AssertionResult whole (const juce::Uuid& id)
    {
        auto* node = pluginNode (id);
        if (node == nullptr)
            return ::testing::AssertionFailure() << "the node is not in the project";
        auto* plugin = node->getPlugin();
        if (plugin == nullptr || node->getTrack() == nullptr)
            return ::testing::AssertionFailure() << "the node has no plug-in or no track";
        if (! edit().containsTrack (node->getTrack()))
            return ::testing::AssertionFailure() << "the node's track is not in the edit";
        auto* rack = edit().getRackList().findRackContaining (*plugin);
        if (rack == nullptr)
            return ::testing::AssertionFailure() << "the plug-in is in no rack of the edit";
        if (edit().getRackList().size() != 1)
            return ::testing::AssertionFailure() << edit().getRackList().size() << " racks in the edit";
        bool played = false;
        for (auto* p : node->getTrack()->getPluginList())
            if (auto* instance = dynamic_cast<engine::RackInstance*> (p); instance != nullptr && instance->getType() == rack)
                played = true;
        if (! played)
            return ::testing::AssertionFailure() << "the node's track plays no instance of the plug-in's rack";
        auto* split = project->findSplitTrack (node, 1);
        if (split == nullptr)
            return ::testing::AssertionFailure() << "the extra pair has no split track";
        if (splitTracks().size() != 1)
            return ::testing::AssertionFailure() << splitTracks().size() << " split tracks in the edit";
        return ::testing::AssertionSuccess();
    }

    /** The instrument of addSplitInstrument bound and whole, with the level it was given. */
    ::testing::AssertionResult wholeWithItsLevel (const juce::Uuid& id)
    {
        if (auto result = whole (id); ! result)
            return result;
        auto* plugin = dynamic_cast<LevelledMultiOutPlugin*> (pluginNode (id)->getPlugin());
        if (plugin == nullptr)
            return ::testing::AssertionFailure() << "the node holds a plug-in of another kind";
        if (plugin->level->getCurrentValue() != setLevel)
            return ::testing::AssertionFailure() << "level " << plugin->level->getCurrentValue() << ", " << setLevel << " was set";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult gone (const juce::Uuid& id)
    {
        if (project->findNode (id) != nullptr)
            return ::testing::AssertionFailure() << "the node is still in the project";
        if (edit().getRackList().size() != 0)
            return ::testing::AssertionFailure() << edit().getRackList().size() << " racks left in the edit";
        if (! splitTracks().empty())
            return ::testing::AssertionFailure() << "split track '" << splitTracks().front()->getName() << "' left";
        return ::testing::AssertionSuccess();
    }

    static float levelDb (const juce::AudioBuffer<float>& audio)
    {
        float rms = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            rms = juce::jmax (rms, audio.getRMSLevel (ch, 0, audio.getNumSamples()));
        return juce::Decibels::gainToDecibels (rms, -120.0f);
    }

    /** A render with the split track of the node's extra pair muted or not. The split track
        reads the rack that the node's own track feeds, so the node's track always plays. */
    juce::AudioBuffer<float> render (PluginNode& node, bool splitMuted)
    {
        auto* split = project->findSplitTrack (&node, 1);
        if (split != nullptr)
            split->setMute (splitMuted);
        auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.2));
        if (split != nullptr)
            split->setMute (false);
        return out;
    }

    /** {main pair, extra pair} levels in dB: the main pair alone with the split track muted,
        the extra pair as what its split track adds to that. */
    std::pair<float, float> pairLevels (const juce::Uuid& id)
    {
        auto* node = pluginNode (id);
        if (node == nullptr || project->findSplitTrack (node, 1) == nullptr)
            return { -120.0f, -120.0f };
        const auto mainOnly = render (*node, true);
        auto added = render (*node, false);
        for (int ch = 0; ch < added.getNumChannels(); ++ch)
            added.addFrom (ch, 0, mainOnly, ch, 0, added.getNumSamples(), -1.0f);
        return { levelDb (mainOnly), levelDb (added) };
    }

    /** The instrument is back with its plug-in, level, split track and sound. */
    void expectBackWhole (const juce::Uuid& id, std::pair<float, float> before)
    {
        EXPECT_TRUE (wholeWithItsLevel (id));
        EXPECT_TRUE (soundsAsBefore (id, before));
    }

    ::testing::AssertionResult soundsAsBefore (const juce::Uuid& id, std::pair<float, float> before)
    {
        const auto now = pairLevels (id);
        if (now.first < -60.0f || now.second < -60.0f)
            return ::testing::AssertionFailure() << "main pair " << now.first << " dB, extra pair " << now.second << " dB";
        if (std::abs (now.first - before.first) > 0.5f || std::abs (now.second - before.second) > 0.5f)
            return ::testing::AssertionFailure() << "main pair " << now.first << " dB (" << before.first
                                                 << " before), extra pair " << now.second << " dB (" << before.second << " before)";
        return ::testing::AssertionSuccess();
    }

    float silentLevel() { return levelDb (engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.2))); }
};

TEST_F (SplitInstrumentUndo, UndoingTheRemovalBringsTheInstrumentBackWhole)
{
    auto* kit = addSplitInstrument();
    ASSERT_NE (project->findSplitTrack (kit, 1), nullptr);
    const auto id = kit->getId();
    ASSERT_TRUE (wholeWithItsLevel (id));
    record();
    const auto before = pairLevels (id);
    ASSERT_GT (before.first, -60.0f);
    ASSERT_GT (before.second, -60.0f);
    ASSERT_GT (before.second, before.first) << "the extra pair plays louder channels than the main pair";

    project->removeNode (kit);
    record();
    ASSERT_TRUE (gone (id));

    ASSERT_TRUE (undo());
    expectBackWhole (id, before);

    ASSERT_TRUE (redo());
    EXPECT_TRUE (gone (id));
    EXPECT_LT (silentLevel(), -100.0f) << "nothing of the instrument plays after Redo";

    ASSERT_TRUE (undo());
    expectBackWhole (id, before);
}

TEST_F (SplitInstrumentUndo, RedoingTheAdditionBringsTheInstrumentBackWhole)
{
    auto* kit = addSplitInstrument();
    const auto id = kit->getId();
    ASSERT_TRUE (wholeWithItsLevel (id));
    record();
    const auto before = pairLevels (id);
    ASSERT_GT (before.second, -60.0f);

    ASSERT_TRUE (undo());
    EXPECT_TRUE (gone (id));
    EXPECT_LT (silentLevel(), -100.0f) << "nothing of the instrument plays after Undo";

    ASSERT_TRUE (redo());
    expectBackWhole (id, before);

    ASSERT_TRUE (undo());
    EXPECT_TRUE (gone (id));
    ASSERT_TRUE (redo());
    expectBackWhole (id, before);
}

TEST_F (SplitInstrumentUndo, AHostedPlugInSplitOverTracksComesBackWithItsSettings)
{
    const auto crossover = findInstalledLv2 (env.engine, crossoverUri);
    if (! crossover)
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    auto instanceOf = [this] (const juce::Uuid& id) -> juce::AudioPluginInstance*
    {
        auto* node = pluginNode (id);
        auto* hosted = node != nullptr ? dynamic_cast<engine::ExternalPlugin*> (node->getPlugin()) : nullptr;
        if (hosted == nullptr || ! engine::test::waitFor ([hosted] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
            return nullptr;
        project->rebuildPlaybackGraph();
        return hosted->getAudioPluginInstance();
    };
    auto controlNamed = [] (juce::AudioPluginInstance& instance, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (128) == name)
                return parameter;
        return nullptr;
    };

    // A constant level into the crossover; its main pair and its first band pair into the Mixer.
    auto* signal = addPluginNode ("Signal", engine::test::TestSignalPlugin::xmlTypeName);
    signal->internalType = "test";
    dynamic_cast<engine::test::TestSignalPlugin&> (*signal->getPlugin()).level = 0.2f;
    auto* split = project->loadEffectAsNode (crossover->name, "LV2");
    ASSERT_NE (split, nullptr);
    const auto id = split->getId();
    auto* instance = instanceOf (id);
    ASSERT_NE (instance, nullptr);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (signal, 0, split, 0), R::connected);
    ASSERT_EQ (project->addConnection (split, 0, mixer, 0), R::connected);
    ASSERT_EQ (project->addConnection (split, 1, mixer, 1), R::connected);
    switchOnMixerSlots (*split);

    // A control of a band that is not listened to: the settings come back, the sound is as before.
    auto* delay = controlNamed (*instance, "Band delay 7");
    ASSERT_NE (delay, nullptr);
    const float moved = 0.4f;
    ASSERT_NE (delay->getValue(), moved);
    delay->setValueNotifyingHost (moved);
    ASSERT_TRUE (whole (id));
    record();
    const auto before = pairLevels (id);
    ASSERT_GT (before.first, -60.0f);
    ASSERT_GT (before.second, -60.0f);

    // Back whole, with the moved control's value and the sound as before.
    const auto backWithTheMovedControl = [&]() -> ::testing::AssertionResult
    {
        if (auto result = whole (id); ! result)
            return result;
        auto* back = instanceOf (id);
        if (back == nullptr)
            return ::testing::AssertionFailure() << "no plug-in instance";
        if (const float value = controlNamed (*back, "Band delay 7")->getValue(); std::abs (value - moved) > 1.0e-3f)
            return ::testing::AssertionFailure() << "Band delay 7 is " << value << ", not " << moved;
        return soundsAsBefore (id, before);
    };

    project->removeNode (split);
    record();
    ASSERT_TRUE (gone (id));

    ASSERT_TRUE (undo());
    EXPECT_TRUE (backWithTheMovedControl());

    // Removed again: a track that still hosts a third-party plug-in is kept, with the rack it
    // feeds, but no split track stays.
    ASSERT_TRUE (redo());
    EXPECT_EQ (project->findNode (id), nullptr);
    EXPECT_TRUE (splitTracks().empty());

    ASSERT_TRUE (undo());
    EXPECT_TRUE (backWithTheMovedControl());
}

TEST_F (SplitInstrumentUndo, ASavedProjectCarriesNoSnapshotCopies)
{
    addSplitInstrument();
    const auto snapshot = project->saveUndoSnapshot();
    const auto saved = project->saveToFileTree();

    // What the snapshot holds beyond a saved project's children are its in-memory copies.
    std::set<juce::String> savedTypes;
    for (const auto& child : saved)
        savedTypes.insert (child.getType().toString());
    std::vector<juce::ValueTree> copies;
    for (const auto& child : snapshot)
        if (savedTypes.count (child.getType().toString()) == 0)
            copies.push_back (child);
    ASSERT_FALSE (copies.empty()) << "the snapshot keeps copies of what lives outside the nodes";

    auto holdsRack = [] (const juce::ValueTree& tree)
    {
        for (const auto& child : tree)
            if (child.hasType (engine::IDs::RACK))
                return true;
        return false;
    };
    EXPECT_TRUE (std::any_of (copies.begin(), copies.end(), holdsRack)) << "the rack of the instrument is among them";

    // The saved project is the snapshot without those copies.
    auto stripped = snapshot.createCopy();
    for (const auto& copy : copies)
        stripped.removeChild (stripped.getChildWithName (copy.getType()), nullptr);
    const auto edit = saved.getChildWithName (engine::IDs::EDIT);
    ASSERT_TRUE (edit.isValid());
    auto savedWithoutEdit = saved.createCopy();
    savedWithoutEdit.removeChild (savedWithoutEdit.getChildWithName (engine::IDs::EDIT), nullptr);
    EXPECT_TRUE (savedWithoutEdit.isEquivalentTo (stripped));
}

} // namespace
} // namespace orvel::test::splitInstrumentUndoTest

/*
 * Exercises a PluginNode whose plug-in has lyric states, modulation offsets and a patch tree,
 * using a fake plug-in that records what reaches it. Calls go through the node, and the tests then
 * read the fake's public fields to see the effect. VoiceNode does the wiring in a fixed order:
 * register the type, create the plug-in, put it on a track, hand it to the node. The last test
 * uses a real synth instead and moves a node between tracks while a second thread delivers notes
 * to it under the shared graph lock.
 */
#include "composition/nodes/PluginNodeTestSupport.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace pluginNodeInstrumentTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
/** Stands in for the formant voice: lyric states, modulation offsets and a patch tree. Registered
    under the voice's engine type name only in this test's engine. */
class FakeVoicePlugin : public engine::Plugin, public LyricStateOwner, public ModulationOffsetTarget, public PatchTreeOwner
{
public:
    static constexpr const char* xmlTypeName = BuiltInTypes::lorvas;

    explicit FakeVoicePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Voice"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }

    int getLyricStateCount() const override { return count; }
    int getActiveLyricStateIndex() const override { return active; }
    void applyParamsFromState (int i) override { if (i >= 0 && i < count) active = i; }
    // Returns the new count, not an index, and the unchanged count once the limit is reached. The
    // node turns this into an index: going from 1 to 2 states makes its addState return 1.
    int addLyricState() override { if (count < maxLyricStates) ++count; return count; }
    int duplicateLyricState() override { return addLyricState(); }
    // The last remaining state cannot be removed. Which state goes is not modelled: the count
    // drops and the active index stays as it was.
    void removeLyricState (int i) override { if (i >= 0 && i < count && count > 1) --count; }

    bool setModulationOffset (const juce::String& settingId, float offset) noexcept override
    {
        offsets[settingId] = offset;
        // Counts repeated values too, so a test can tell an offset that was sent again from one
        // that was left alone; the map alone looks the same in both cases.
        ++offsetWrites;
        return true;
    }

    juce::ValueTree createPatchTree() const override { return juce::ValueTree ("LorvasPatch").setProperty ("texts", patchText, nullptr); }
    void applyPatchTree (const juce::ValueTree& t) override { patchText = t["texts"].toString(); }

    int count = 1, active = 0;
    std::map<juce::String, float> offsets;
    int offsetWrites = 0;
    juce::String patchText;
};

struct VoiceNode
{
    VoiceNode()
    {
        // The type has to be registered before createPlugin can build it by name. The node's
        // internalType must match the plug-in for its lyric states to be used.
        e.engine.getPluginManager().createBuiltInType<FakeVoicePlugin>();
        auto p = e.createPlugin (FakeVoicePlugin::xmlTypeName);
        voice = dynamic_cast<FakeVoicePlugin*> (p.get());
        node.internalType = "lorvas";
        node.setTrack (e.trackWith (p));
        node.setPlugin (p);
    }

    // Declared before the node so that it is destroyed after it: the node's track and plug-in
    // belong to this engine's edit.
    NodeEngine e;
    PluginNode node;
    FakeVoicePlugin* voice = nullptr;
};
} // namespace

TEST (PluginNodeInstrument, LyricStatesAreTheNodesStates)
{
    VoiceNode v;
    EXPECT_TRUE (v.node.acceptsSequencer());
    EXPECT_EQ (v.node.getNumStates(), 1);
    EXPECT_EQ (v.node.addState(), 1);
    EXPECT_EQ (v.node.duplicateState (0), 2);
    v.node.setActiveState (1);
    EXPECT_EQ (v.node.getActiveState(), 1);
    v.node.removeState (2);
    EXPECT_EQ (v.node.getNumStates(), 2);

    // Jumps straight to the limit. The fake then returns 16 unchanged, and the node must report -1
    // rather than take that for a new state at index 15.
    v.voice->count = 16;
    EXPECT_EQ (v.node.addState(), -1);
    EXPECT_EQ (v.node.duplicateState (0), -1);
    EXPECT_EQ (v.node.getNumStates(), 16);

    // Without the matching plug-in the node has one state.
    PluginNode bare;
    bare.internalType = "lorvas";
    EXPECT_EQ (bare.getNumStates(), 1);
    EXPECT_TRUE (bare.acceptsSequencer());
}

TEST (PluginNodeInstrument, TicksHandEverySettingItsModulationOffset)
{
    VoiceNode v;
    const juce::StringArray ids { "formantShift", "breathiness", "vibrato", "vibratoRate", "phonemeSpeed", "vowelBlend" };
    const auto offsetsAre = [&] (std::map<juce::String, float> expected)
    {
        // The size is checked first because operator[] below inserts a 0 for a missing key, which
        // would hide a setting that was not sent. A failed ASSERT leaves just this lambda, not the
        // test.
        ASSERT_EQ (v.voice->offsets.size(), (size_t) ids.size());
        for (const auto& id : ids)
            EXPECT_FLOAT_EQ (v.voice->offsets[id], expected.count (id) > 0 ? expected[id] : 0.0f) << id;
    };

    // The node's own value is no offset: an unmodulated setting gets 0.
    v.node.setParameterValue ("vibrato", 0.8f);
    v.node.tick (0.01);
    offsetsAre ({});

    v.node.setParameterModulation ("vibrato", 0.5f);
    v.node.setParameterModulation ("formantShift", -0.25f);
    v.node.tick (0.01);
    offsetsAre ({ { "vibrato", 0.5f }, { "formantShift", -0.25f } });

    // Only changes are sent again.
    const int writes = v.voice->offsetWrites;
    v.node.tick (0.01);
    EXPECT_EQ (v.voice->offsetWrites, writes);

    // The route goes: the setting's offset returns to 0 instead of keeping its last value.
    v.node.clearModulation();
    v.node.tick (0.01);
    offsetsAre ({});

    // A new plug-in gets every offset, even unchanged ones.
    auto fresh = v.e.createPlugin (FakeVoicePlugin::xmlTypeName);
    auto* freshVoice = dynamic_cast<FakeVoicePlugin*> (fresh.get());
    // The last tick sent zeros and nothing has changed since, so a node comparing with its old
    // values alone would send nothing here. All six ids must still arrive.
    v.node.setPlugin (fresh);
    v.node.tick (0.01);
    EXPECT_EQ (freshVoice->offsets.size(), (size_t) ids.size());
}

TEST (PluginNodeInstrument, PatchTreeIsSavedAndAppliedToANewPlugin)
{
    VoiceNode v;
    v.voice->patchText = "la la";
    const auto tree = juce::ValueTree::fromXml (v.node.saveState().toXmlString());
    ASSERT_TRUE (tree.getChildWithName ("LorvasPatch").isValid());

    VoiceNode restored;
    // The tree is restored first and then pushed into the plug-in by a separate call. The text can
    // come from nowhere else, since this second fake starts with none.
    restored.node.restoreState (tree);
    applyInstrumentStateToPlugin (restored.node);
    EXPECT_EQ (restored.voice->patchText, "la la");
}

TEST (PluginNodeInstrument, ClockThreadDeliveryAndTrackChangesShareTheGraphLock)
{
    NodeEngine e;
    juce::CriticalSection graphLock;
    PluginNode node;
    node.nodeMutex = &graphLock;
    auto* first = e.trackWith (e.createPlugin ("4osc"));
    auto* second = e.trackWith (nullptr);
    node.setTrack (first);

    std::atomic<bool> running { true };
    std::thread clock ([&]
    {
        NoteEvent ev;
        ev.isNoteOn = true;
        // Alternates note-on and note-off, and takes the lock around delivery and tick together,
        // so a track change falls between two rounds and not inside one.
        for (int i = 0; running.load(); ++i)
        {
            const juce::ScopedLock lock (graphLock);
            ev.isNoteOn = (i % 2) == 0;
            node.receiveNoteEvent (ev);
            node.tick (0.001);
        }
    });

    // Makes at least 200 track changes, then goes on until 50 notes have registered, so a clock
    // thread that starts late still overlaps with the changes.
    for (int i = 0; i < 200 || node.getActivityCount() < 50; ++i)
    {
        node.setTrack (i % 3 == 0 ? nullptr : (i % 2 == 0 ? first : second));
        // Drains the track the node was not just given: at i = 4 the node is on first and second
        // is emptied, at i = 5 the reverse. This makes room again in queues of fixed capacity.
        takeInjected (i % 2 == 0 ? *second : *first);
    }
    running = false;
    clock.join();
    node.setTrack (nullptr);
    EXPECT_GT (node.getActivityCount(), 0);
}

} // namespace pluginNodeInstrumentTest

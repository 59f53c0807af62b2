// The song parameter bridge registers every control of a live project: node parameters, the gain
// and pan of Plugin nodes on their volume stage, engine plug-in parameters with their kinds and
// aliases, node states, mixer channels (through groups too), sends, bus returns, mastering rows
// and the song tempo; and its accessors go quiet once a node or the project is gone.

#include "core/project/ConnectionTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/sources/Pattern.h"
#include "core/project/song/ProjectSongBridgeAccess.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongParameterBridgeImpl.h"
#include "song/model/SongTempoLane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::songParameterBridgeTest
{

using namespace orvel::song;

namespace
{
/** "orvel_test_stepped": engine parameters of every shape a plug-in may report. */
class SteppedPlugin : public engine::Plugin
{
public:
    // The test nodes are created by passing this string to addPluginNode, and getPluginType
    // returns the same one, so the registered type and the name a node asks for cannot drift
    // apart.
    static constexpr const char* xmlTypeName = "orvel_test_stepped";
    explicit SteppedPlugin (const engine::PluginCreationInfo& info) : Plugin (info)
    {
        add ("level", "Level", { 0.0f, 2.0f }, 0.5f, "x");
        // Two states over 0 to 1 with a label each. The bridge is expected to turn this into a
        // Toggle, while the five states of "mode" below become a Choice with the values 0, 1, 2, 3
        // and 4.
        add ("onoff", "On", { 0.0f, 1.0f }, 0.0f)->setDiscrete (2, { "Off", "On" });
        add ("mode", "Mode", { 0.0f, 4.0f }, 0.0f)->setDiscrete (5, { "A", "B", "C", "D", "E" });
        // A million steps and no labels. The bridge is expected to stop at 65536 discrete values
        // and to leave the label list empty, so a plug-in reporting absurd step counts cannot blow
        // up a descriptor.
        add ("huge", "Huge", { 0.0f, 1.0f }, 0.0f)->setDiscrete (1000000);
        // An empty id would give the address "plugin:" with nothing after it, and the bridge has
        // to leave such a parameter out.
        add ("", "Nameless", { 0.0f, 1.0f }, 0.0f);
        // The fields are assigned one by one because the JUCE range constructors that take limits
        // assert that end is greater than start, which NaN cannot satisfy.
        juce::NormalisableRange<float> broken;
        broken.start = broken.end = std::numeric_limits<float>::quiet_NaN();
        add ("wild", "Wild", broken, std::numeric_limits<float>::quiet_NaN());
    }
    juce::String getName() const override { return "Stepped"; }
    juce::String getPluginType() override { return xmlTypeName; }

private:
    // Creates the parameter, hands it to the plug-in and returns it so that the constructor can
    // chain setDiscrete. The returned pointer is not owning: it outlives the local Ptr because the
    // plug-in's parameter list holds a reference of its own.
    engine::AutomatableParameter* add (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> r,
                                       float def, const juce::String& unit = {})
    {
        engine::AutomatableParameter::Ptr p (new engine::AutomatableParameter (*this, id, name, r, def, unit));
        addAutomatableParameter (p);
        return p.get();
    }
};

// Fixture holding a project, an empty registry, a bridge between the two and one Mixer. Tests
// build their nodes first and then call the bridge's register functions by hand, since
// registration takes in what exists at the time of the call.
struct BridgeTest : ConnectionTest
{
    // The plug-in manager must know the type before a test asks addPluginNode for it by name.
    BridgeTest() { env.engine.getPluginManager().createBuiltInType<SteppedPlugin>(); }

    SongParameterBridge::Impl& bridge() { return b.getImpl(); }

    // Looks up the shared binding, whose getters and setter the tests call. The result is null
    // when nothing is registered under the address, and an alias yields the very binding of the
    // full id, so pointers can be compared to prove aliasing.
    std::shared_ptr<ParameterBinding> find (const CompositionNode& owner, const juce::String& id) const
    {
        return registry.findBinding ({ owner.getId(), id, juce::Uuid::null() });
    }
    // The descriptor counterpart of find. The pointer belongs to the registry and is null for an
    // unknown address, so tests check it before reading fields that matter.
    const ParameterDescriptor* describe (const CompositionNode& owner, const juce::String& id) const
    {
        return registry.findDescriptor ({ owner.getId(), id, juce::Uuid::null() });
    }

    /** A source with a channel plug-in and both sends, cabled into a Mixer port. */
    PluginNode* channelSource (const juce::String& name, int port)
    {
        auto* node = addPluginNode (name, engine::test::TestSignalPlugin::xmlTypeName);
        project->ensureMixerChannelPlugin (node);
        project->insertBusSendPlugins (node);
        connect (*node, 0, *mixer, port);
        mixer->getChannelId (port); // the channel's entry, as wiring makes it
        return node;
    }

    // Builds the parameter id of a mixer channel, such as "channel:", then the channel's node id,
    // then ":volumeDb". The key rests on the channel's own id and not on its port number, so the
    // channel must have been given that id before the key is built.
    static juce::String channelKey (MixerNode& m, int port, const juce::String& suffix)
    {
        return "channel:" + m.getChannelNodeId (port).toString() + ":" + suffix;
    }

    // Declared ahead of the bridge, which is constructed with it. Members are destroyed in reverse
    // order, so the registry also outlasts the bridge.
    SongParameterRegistry registry;
    SongParameterBridge b { std::make_shared<ProjectSongBridgeAccess> (*project), registry };
    MixerNode* mixer = addMixer();
};
} // namespace

TEST_F (BridgeTest, ConstructionRegistersNothing)
{
    // The bridge already exists when this node is added, so the empty registry shows that neither
    // constructing the bridge nor adding a node afterwards registers anything by itself.
    addPluginNode ("Lead", engine::test::TestSignalPlugin::xmlTypeName);
    EXPECT_TRUE (registry.getBindings().empty());
    EXPECT_FALSE (b.onPreparationFinished);
}

TEST_F (BridgeTest, PluginNodeGainAndPanSitOnTheVolumeStageOnlyWhenTheNodeHasATrack)
{
    auto* onTrack = addPluginNode ("Lead", engine::test::TestSignalPlugin::xmlTypeName);
    ASSERT_NE (onTrack->getTrack()->getPluginList().getVolumePlugin(), nullptr);
    // A node constructed directly and added without a plug-in. It stands for the case without a
    // volume stage, where gain and pan stay Composition parameters of the node instead of Live
    // engine ones.
    auto* bare = static_cast<PluginNode*> (project->addNode (std::make_unique<PluginNode>()));
    bridge().registerNodes();

    const auto* gain = describe (*onTrack, "gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->scope, ParameterScope::Live);
    EXPECT_EQ (gain->unit, "dB");
    EXPECT_EQ (describe (*onTrack, "pan")->scope, ParameterScope::Live);

    // The fader law: 0 dB is the position exp (-0.3), and that position reads back as 0 dB.
    auto& native = bridge().nativeParameters;
    // Native records are matched by binding pointer, as the record carries the toNative conversion
    // and the binding carries the address. A missing record would mean the gain is not driven by
    // the engine at all.
    const auto record = std::find_if (native.begin(), native.end(), [&] (auto& n) { return n.binding == find (*onTrack, "gain"); });
    ASSERT_NE (record, native.end());
    EXPECT_NEAR (record->toNative (0.0f), std::exp (-0.3f), 1.0e-4f);
    // The same position as a plain number: exp (-0.3) is about 0.7408, which lies within 0.001 of
    // 0.741.
    EXPECT_NEAR (record->toNative (0.0f), 0.741f, 1.0e-3f);
    auto* volume = onTrack->getTrack()->getPluginList().getVolumePlugin();
    volume->setVolumeDb (0.0f);
    EXPECT_NEAR (find (*onTrack, "gain")->liveGetter(), 0.0f, 1.0e-3f);
    // A second point away from 0 dB, so a getter that simply returned zero would fail. The
    // tolerance leaves room for the trip from decibels to a fader position and back.
    volume->setVolumeDb (-12.0f);
    EXPECT_NEAR (find (*onTrack, "gain")->captureGetter(), -12.0f, 1.0e-2f);

    EXPECT_EQ (describe (*bare, "gain")->scope, ParameterScope::Composition);
    EXPECT_EQ (describe (*bare, "pan")->scope, ParameterScope::Composition);
    bare->findParameter ("pan")->setValue (-0.25f);
    // Without a volume stage the getter has to read the node's own parameter, so the -0.25 set on
    // the node comes back unchanged.
    EXPECT_FLOAT_EQ (find (*bare, "pan")->liveGetter(), -0.25f);
    EXPECT_FALSE (find (*bare, "pan")->runtimeSetter);
}

TEST_F (BridgeTest, EngineParametersGetTheirKindsAndBuiltInsAnAlias)
{
    auto* builtIn = addPluginNode ("Built", SteppedPlugin::xmlTypeName, true);
    // Both nodes host the same plug-in class, and a non-empty internalType is the one difference
    // set up between them. It has to be set before registerNodes, which decides there whether the
    // short alias "level" is added.
    builtIn->internalType = "stepped";
    auto* hosted = addPluginNode ("Hosted", SteppedPlugin::xmlTypeName, true);
    bridge().registerNodes();

    // A built-in: "plugin:" + id, and the node-level id resolves to it.
    const auto* level = describe (*builtIn, "plugin:level");
    ASSERT_NE (level, nullptr);
    EXPECT_EQ (level->scope, ParameterScope::Live);
    EXPECT_EQ (level->unit, "x");
    EXPECT_EQ (level->label, "Level");
    EXPECT_FLOAT_EQ (level->defaultValue, 0.5f);
    // Compares the shared pointers, not the values: the alias must resolve to the same binding,
    // since two bindings for one control could be driven against each other.
    EXPECT_EQ (find (*builtIn, "level"), find (*builtIn, "plugin:level"));
    EXPECT_EQ (level->getText (0.5f), "0.50 x");

    // A hosted plug-in: the same entries, no alias.
    EXPECT_NE (describe (*hosted, "plugin:level"), nullptr);
    EXPECT_EQ (find (*hosted, "level"), nullptr);

    struct Case
    {
        const char* id;
        ParameterKind kind;
        int labels;
        size_t values;
    };
    // Expected kind, label count and value count per id. "huge" asks for 1000000 steps and must
    // come out with 65536 values and no labels.
    for (const auto& c : { Case { "plugin:onoff", ParameterKind::Toggle, 2, 2 }, Case { "plugin:mode", ParameterKind::Choice, 5, 5 },
                           Case { "plugin:huge", ParameterKind::Choice, 0, 65536 } })
    {
        SCOPED_TRACE (c.id);
        const auto* d = describe (*hosted, c.id);
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->kind, c.kind);
        EXPECT_EQ (d->choiceLabels.size(), c.labels);
        EXPECT_EQ (d->discreteValues.size(), c.values);
    }
    // Five states over 0 to 4 lie one apart, so the last value is 4 and the value 3 picks the
    // fourth label, "D".
    EXPECT_EQ (describe (*hosted, "plugin:mode")->discreteValues.back(), 4.0f);
    EXPECT_EQ (describe (*hosted, "plugin:mode")->getText (3.0f), "D");
    EXPECT_EQ (describe (*hosted, "plugin:"), nullptr) << "a parameter without id is left out";

    // A parameter reporting a NaN range gets a usable one.
    const auto* wild = describe (*hosted, "plugin:wild");
    ASSERT_NE (wild, nullptr);
    EXPECT_TRUE (std::isfinite (wild->fromNormalised (0.5f)));

    // Engine-driven entries have no runtime setter: playback writes their curves.
    EXPECT_FALSE (find (*hosted, "plugin:level")->runtimeSetter);
}

TEST_F (BridgeTest, ARealBuiltInEffectIsAliasedAndAHostedMdaPluginIsNot)
{
    auto* delay = project->loadInternalEffectAsNode ("delay");
    ASSERT_NE (delay, nullptr);
    ASSERT_GT (delay->getPlugin()->getNumAutomatableParameters(), 0);
    // The id is read from the plug-in itself, so the test holds whatever the effect calls its
    // first parameter.
    const auto m = delay->getPlugin()->getAutomatableParameter (0)->getParameterID();

    const auto mda = findInstalledLv2 (env.engine, mdaDelayUri);
    // Stays null when the LV2 plug-in is not installed. The built-in half of the test still runs
    // then, and the skip comes after its checks.
    PluginNode* hosted = mda ? project->loadEffectAsNode (mda->name, "lv2") : nullptr;
    if (auto* external = hosted != nullptr ? dynamic_cast<engine::ExternalPlugin*> (hosted->getPlugin()) : nullptr)
    {
        // An external plug-in may finish loading after its node exists. Its parameters come with
        // the instance, so registering before this wait ends could find none of them.
        ASSERT_TRUE (engine::test::waitFor ([&] { return external->getAudioPluginInstance() != nullptr; }, 10000))
            << external->getLoadError();
    }
    bridge().registerNodes();

    ASSERT_NE (describe (*delay, "plugin:" + m), nullptr) << m;
    EXPECT_EQ (find (*delay, m), find (*delay, "plugin:" + m));

    if (hosted == nullptr)
        GTEST_SKIP() << "mda Delay is not installed (Debian package mda-lv2)";
    ASSERT_GT (hosted->getPlugin()->getNumAutomatableParameters(), 0);
    const auto h = hosted->getPlugin()->getAutomatableParameter (0)->getParameterID();
    EXPECT_NE (describe (*hosted, "plugin:" + h), nullptr) << h;
    // Guards the next check: if the node had a control with this id, find would return that
    // control's binding and the result would say nothing about aliases.
    ASSERT_EQ (hosted->findParameter (h), nullptr) << h << " is also a node control, so an alias could not be told apart";
    EXPECT_EQ (find (*hosted, h), nullptr) << "no alias for a hosted plug-in's own ids";
}

TEST_F (BridgeTest, ModulationParametersAreRegisteredWithoutAccessors)
{
    auto& matrix = project->getModulationMatrix();
    matrix.addLFOSource ("LFO");
    // The loop below starts at this index and so relies on new bindings being appended behind the
    // existing ones. The assertion that the count grew keeps the loop from passing without a
    // single binding to look at.
    const auto before = registry.getBindings().size();
    bridge().registerModulation();
    ASSERT_GT (registry.getBindings().size(), before);
    for (size_t i = before; i < registry.getBindings().size(); ++i)
    {
        const auto& binding = *registry.getBindings()[i];
        EXPECT_FALSE (binding.liveGetter);
        EXPECT_FALSE (binding.captureGetter);
        EXPECT_FALSE (binding.runtimeSetter);
    }
}

TEST_F (BridgeTest, NodeParametersCarryTheirCurrentValueAndStatesAreSpecial)
{
    auto* pattern = add<Pattern> ("Pat");
    pattern->addState();
    pattern->addState();
    // A new Pattern has one state, and two more make three, which gives the state parameter the
    // range 0 to 2. The Pattern named "One" keeps its single state and gets no such entry, as
    // there is nothing to choose.
    ASSERT_EQ (pattern->getNumStates(), 3);
    auto* single = add<Pattern> ("One");
    ASSERT_FALSE (pattern->getParameters().empty());
    // getParameters gives read-only access, so the cast is needed to change the value in place.
    auto& first = const_cast<NodeParameter&> (pattern->getParameters().front());
    // Four fifths of the way up the range: limits of 0 and 10 would give 8. It is set before
    // registration because the descriptor takes the value current at that moment as its default.
    const float setTo = first.minimum + 0.8f * (first.maximum - first.minimum);
    first.setValue (setTo);
    bridge().registerNodes();

    const auto* state = describe (*pattern, "state");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->scope, ParameterScope::Special);
    EXPECT_EQ (state->kind, ParameterKind::Choice);
    EXPECT_FLOAT_EQ (state->range.start, 0.0f);
    EXPECT_FLOAT_EQ (state->range.end, 2.0f);
    EXPECT_FALSE (state->automatable);
    EXPECT_FALSE (state->recordable);
    EXPECT_EQ (describe (*single, "state"), nullptr);

    const auto* p = describe (*pattern, first.id);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->scope, ParameterScope::Composition);
    EXPECT_FLOAT_EQ (p->defaultValue, setTo);
    EXPECT_EQ (p->group, pattern->name);
}

TEST_F (BridgeTest, MixerChannelsRegisterVolumePanMuteAndSendsThatWriteTheirSlots)
{
    auto* lead = channelSource ("Lead", 2);
    bridge().registerMixer (*mixer);

    const ParameterAddress volumeAddress { mixer->getId(), channelKey (*mixer, 2, "volumeDb"), juce::Uuid::null() };
    const auto* volume = registry.findDescriptor (volumeAddress);
    ASSERT_NE (volume, nullptr) << volumeAddress.parameterId;
    EXPECT_EQ (volume->label, "Volume");
    // Ports count from zero and the shown channel numbers from one, so port 2 without a name of
    // its own appears as "Channel 3".
    EXPECT_EQ (volume->group, "Mixer / Channel 3");
    EXPECT_EQ (volume->unit, "dB");
    EXPECT_TRUE (volume->shared);

    auto vol = registry.findBinding (volumeAddress);
    auto* slots = project->getMixerChannelPlugin (lead);
    ASSERT_NE (slots, nullptr);
    // -100 dB is the bottom of the fader and must give a gain of exactly 0, not the 0.00001 the
    // decibel formula yields. The getter still has to report -100 for that silent slot rather than
    // minus infinity.
    vol->runtimeSetter (-100.0f);
    EXPECT_EQ (slots->getSlotGain (2), 0.0f);
    EXPECT_FLOAT_EQ (vol->captureGetter(), -100.0f);
    vol->runtimeSetter (-6.0f);
    // 10 to the power of -6 / 20 is about 0.501.
    EXPECT_NEAR (slots->getSlotGain (2), 0.501f, 1.0e-3f);

    auto mute = registry.findBinding ({ mixer->getId(), channelKey (*mixer, 2, "muted"), juce::Uuid::null() });
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->descriptor.kind, ParameterKind::Toggle);
    // A toggle driven by a continuous value switches at 0.5: 0.49 leaves the slot audible and 0.5
    // itself already mutes it.
    mute->runtimeSetter (0.49f);
    EXPECT_FALSE (slots->isSlotMuted (2));
    mute->runtimeSetter (0.5f);
    EXPECT_TRUE (slots->isSlotMuted (2));
    EXPECT_EQ (mute->captureGetter(), 1.0f);

    mixer->setChannelPan (2, 0.25f);
    auto pan = registry.findBinding ({ mixer->getId(), channelKey (*mixer, 2, "pan"), juce::Uuid::null() });
    ASSERT_NE (pan, nullptr);
    EXPECT_FLOAT_EQ (pan->liveGetter(), 0.25f);

    // The send is an engine parameter: 0.5 becomes the fader position of -6.02 dB.
    auto send = registry.findBinding ({ mixer->getId(), channelKey (*mixer, 2, "bfx1Send"), juce::Uuid::null() });
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->descriptor.label, "Bus 1 send");
    EXPECT_TRUE (send->descriptor.shared);
    const auto& native = bridge().nativeParameters;
    const auto record = std::find_if (native.begin(), native.end(), [&] (auto& n) { return n.binding == send; });
    ASSERT_NE (record, native.end());
    // A linear gain of 0.5 is 20 * log10 (0.5), about -6.0206 dB. The engine parameter holds a
    // fader position, so writing 0.5 to it directly would set a different level.
    EXPECT_NEAR (record->toNative (0.5f), engine::decibelsToVolumeFaderPosition (-6.0206f), 1.0e-4f);
    EXPECT_NE (registry.findBinding ({ mixer->getId(), channelKey (*mixer, 2, "bfx2Send"), juce::Uuid::null() }), nullptr);

    // One source feeds this channel, so one track is listed for its address. The map is keyed by
    // the address in its text form.
    EXPECT_EQ (bridge().automationTracks.at (volumeAddress.toKey()).size(), 1u);
}

TEST_F (BridgeTest, ChannelsWiredWithoutStoredStateAreRegisteredUnderAddressesOfTheirOwn)
{
    for (const int port : { 2, 3 })
    {
        auto* node = addPluginNode ("Source " + juce::String (port), engine::test::TestSignalPlugin::xmlTypeName);
        project->ensureMixerChannelPlugin (node);
        connect (*node, 0, *mixer, port);
        // Confirms the precondition: the cable alone has not created a channel entry, unlike in
        // channelSource, which asks for the channel id after connecting.
        ASSERT_FALSE (mixer->hasChannel (port));
    }
    bridge().registerMixer (*mixer);

    EXPECT_FALSE (mixer->getChannelNodeId (2).isNull());
    // The ids are part of the parameter addresses. If both channels shared one, they would also
    // share a key, and one binding could not stand for both.
    EXPECT_NE (mixer->getChannelNodeId (2), mixer->getChannelNodeId (3));
    for (const int port : { 2, 3 })
        EXPECT_NE (registry.findBinding ({ mixer->getId(), channelKey (*mixer, port, "volumeDb"), juce::Uuid::null() }), nullptr)
            << "channel " << port;
}

TEST_F (BridgeTest, AChannelFedThroughAGroupByTwoNodesWritesBoth)
{
    auto* a = addPluginNode ("A", engine::test::TestSignalPlugin::xmlTypeName);
    auto* c = addPluginNode ("C", engine::test::TestSignalPlugin::xmlTypeName);
    project->ensureMixerChannelPlugin (a);
    project->ensureMixerChannelPlugin (c);
    auto* groupOut = project->addNode (std::make_unique<GroupOutputNode>());
    connect (*a, 0, *groupOut, 0);
    // Both sources share one input of the group output, so a single cable reaches the Mixer and
    // the bridge has to follow the group back to find two nodes behind port 5.
    connect (*c, 0, *groupOut, 0);
    connect (*groupOut, 0, *mixer, 5);
    mixer->getChannelId (5);
    // A named channel uses its name in the group text in place of "Channel 6".
    mixer->setChannelName (5, "Drums");
    bridge().registerMixer (*mixer);

    const ParameterAddress address { mixer->getId(), channelKey (*mixer, 5, "volumeDb"), juce::Uuid::null() };
    auto volume = registry.findBinding (address);
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume->descriptor.group, "Mixer / Drums");
    // -20 dB is a gain of 0.1. One write through the single binding must reach slot 5 on both
    // source nodes, or the group would be only partly faded.
    volume->runtimeSetter (-20.0f);
    EXPECT_NEAR (project->getMixerChannelPlugin (a)->getSlotGain (5), 0.1f, 1.0e-4f);
    EXPECT_NEAR (project->getMixerChannelPlugin (c)->getSlotGain (5), 0.1f, 1.0e-4f);
    // Both source tracks are listed, because either one carries a channel plug-in that this
    // address drives.
    EXPECT_EQ (bridge().automationTracks.at (address.toKey()).size(), 2u);
}

TEST_F (BridgeTest, BusReturnsMasteringRowsAndTheTempoAreRegistered)
{
    channelSource ("Lead", 0);
    project->ensureBusReturnTracks();
    // The return tracks and the master track are created before registerMixer, which can then find
    // the rows and the chain that belong to them.
    project->ensureMasterTrack();
    project->setTempo (128.0);
    bridge().registerMixer (*mixer);
    bridge().registerTempo();

    EXPECT_NE (describe (*mixer, "return:0:volumeDb"), nullptr);
    EXPECT_NE (describe (*mixer, "return:1:volumeDb"), nullptr);
    EXPECT_EQ (describe (*mixer, "return:0:volumeDb")->group, "Mixer / Bus 1");
    EXPECT_NE (describe (*mixer, channelKey (*mixer, 0, "bfx1Send")), nullptr);

    const auto* ceiling = describe (*mixer, "mastering:maximizer.ceilingDb");
    ASSERT_NE (ceiling, nullptr);
    EXPECT_EQ (ceiling->group, "Mastering");
    EXPECT_EQ (ceiling->address.ownerId, mixer->getId());
    EXPECT_EQ (bridge().automationTracks.at (ceiling->address.toKey()).front().get(), project->getMasterTrack());
    EXPECT_EQ (bridge().masteringChain.get(), project->getMasteringChainPlugin());

    // Every "Hz" row with a positive minimum has its geometric mean at the middle of its range.
    int hzRows = 0;
    for (const auto& spec : mastering::sharedParameterSpecs())
        if (spec.unit == "Hz" && spec.minimum == 20.0f && spec.maximum == 20000.0f)
        {
            ++hzRows;
            const auto* d = describe (*mixer, "mastering:" + juce::String (spec.id));
            ASSERT_NE (d, nullptr);
            // The geometric mean of 20 and 20000 is the square root of 400000, about 632.5. A
            // linear mapping would give 10010 here and squeeze the low frequencies into a sliver
            // of the control.
            EXPECT_NEAR (d->fromNormalised (0.5f), 632.5f, 0.1f);
        }
    // Without this count the loop would also pass if no row matched the filter. The stepped rows
    // below are counted for the same reason.
    EXPECT_GT (hzRows, 0);

    // Stepped rows: a switch for 0..1, whole-number choices otherwise.
    int steppedRows = 0;
    for (const auto& spec : mastering::sharedParameterSpecs())
        if (spec.discrete)
        {
            ++steppedRows;
            const auto* d = describe (*mixer, "mastering:" + juce::String (spec.id));
            ASSERT_NE (d, nullptr);
            // A stepped row that reaches no higher than 1 has two positions and becomes a Toggle,
            // and a higher maximum makes it a Choice.
            EXPECT_EQ (d->kind, spec.maximum <= 1.0f ? ParameterKind::Toggle : ParameterKind::Choice) << spec.id;
        }
    EXPECT_GT (steppedRows, 0);

    // A second Mixer registers its own set, driving the same chain.
    auto* other = addMixer();
    // The owner id is part of the address, so the same mastering id under another Mixer makes a
    // separate binding. The first one must stay active, and both getters read the one chain and
    // agree.
    bridge().registerMixer (*other);
    auto mine = find (*mixer, "mastering:maximizer.ceilingDb");
    auto theirs = find (*other, "mastering:maximizer.ceilingDb");
    ASSERT_NE (theirs, nullptr);
    EXPECT_NE (mine, theirs);
    EXPECT_TRUE (mine->active.load());
    EXPECT_FLOAT_EQ (theirs->liveGetter(), mine->liveGetter());

    const auto* tempo = registry.findDescriptor (songTempoAddress());
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->getText (128.0f), "128.0 BPM");
    EXPECT_EQ (tempo->scope, ParameterScope::Special);
    EXPECT_FALSE (tempo->recordable);
    EXPECT_FLOAT_EQ (registry.findBinding (songTempoAddress())->liveGetter(), 128.0f);
}

TEST_F (BridgeTest, PlansGoToOneSongAutomationPlugInPerTrackAndUninstallWritesTheBaseValuesBack)
{
    auto* lead = channelSource ("Lead", 0);
    bridge().registerMixer (*mixer);
    auto volume = registry.findBinding ({ mixer->getId(), channelKey (*mixer, 0, "volumeDb"), juce::Uuid::null() });
    ASSERT_NE (volume, nullptr);
    engine::AudioTrack::Ptr track = lead->getTrack(); // kept alive past the project below
    // Builds a plan with a single entry for the channel volume and no curve data, so the base
    // value is what uninstall has to write back.
    auto planAt = [&] (float base)
    {
        auto plan = std::make_shared<ParameterRuntimePlan>();
        plan->entries.push_back ({ volume, base, {}, {}, nullptr, nullptr });
        return plan;
    };

    auto* first = bridge().installPlan (*track, planAt (-3.0f), true);
    auto* second = bridge().installPlan (*track, planAt (-20.0f), false);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second) << "the track's plug-in is reused";
    // The song automation plug-in sits at the front of the list, ahead of the track's other
    // plug-ins.
    EXPECT_EQ (track->getPluginList()[0], first);
    EXPECT_FALSE (first->enabled.load());
    EXPECT_EQ (bridge().automationPlugins.size(), 1u);
    // The second install reuses the plug-in but does not replace the first plan in the bridge's
    // list: both stay recorded until uninstall.
    EXPECT_EQ (bridge().installedPlans.size(), 2u);

    // Installing left the plug-in disabled, so it is switched on by hand to show that uninstall
    // switches it off again.
    first->enabled = true;
    bridge().uninstall();
    EXPECT_FALSE (first->enabled.load());
    EXPECT_TRUE (bridge().installedPlans.empty());
    // Both plans wrote their base value back, the later one last.
    EXPECT_NEAR (project->getMixerChannelPlugin (lead)->getSlotGain (0), 0.1f, 1.0e-4f);
    bridge().collectRetiredPlans();
    EXPECT_EQ (first->getNumRetiredPlans(), 0);

    project.reset();
    // The track is still held by the local pointer, so the null result comes from the missing
    // project and not from a missing track.
    EXPECT_EQ (bridge().installPlan (*track, planAt (0.0f), true), nullptr) << "nothing is installed once the project is gone";
}

TEST_F (BridgeTest, ADeletedNodeOrAGoneProjectLeavesGettersAtZeroAndNaNAndSettersInert)
{
    auto* lead = channelSource ("Lead", 1);
    auto* pattern = add<Pattern> ("Pat");
    bridge().registerNodes();
    bridge().registerMixer (*mixer);
    auto gain = find (*lead, "gain");
    auto param = find (*pattern, pattern->getParameters().front().id);
    auto volume = registry.findBinding ({ mixer->getId(), channelKey (*mixer, 1, "volumeDb"), juce::Uuid::null() });
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (param, nullptr);
    ASSERT_NE (volume, nullptr);
    // A counted reference keeps the channel plug-in alive after its node and the project are gone,
    // so its slot can still be inspected at the end.
    juce::ReferenceCountedObjectPtr<MixerChannelPlugin> slots (project->getMixerChannelPlugin (lead));
    // Gain and parameter are moved away from zero first. Otherwise a getter returning 0 after the
    // deletion could not be told from one still reading the old value.
    lead->getTrack()->getPluginList().getVolumePlugin()->setVolumeDb (-12.0f);
    const_cast<NodeParameter&> (pattern->getParameters().front()).setValue (pattern->getParameters().front().maximum);
    ASSERT_NEAR (gain->liveGetter(), -12.0f, 0.01f);
    ASSERT_NE (param->liveGetter(), 0.0f);

    project->removeNode (lead);
    project->removeNode (pattern);
    EXPECT_EQ (gain->liveGetter(), 0.0f);
    // The two getters fail differently: the live one gives a plain 0, while the capture one gives
    // NaN, which no real setting can be mistaken for.
    EXPECT_TRUE (std::isnan (gain->captureGetter()));
    EXPECT_EQ (param->liveGetter(), 0.0f);

    // A known gain before the late write: had the setter still worked, -30 dB would have changed
    // the slot from 1 to about 0.032.
    slots->setSlotGain (1, 1.0f);
    project.reset();
    EXPECT_EQ (volume->liveGetter(), 0.0f);
    EXPECT_TRUE (std::isnan (volume->captureGetter()));
    volume->runtimeSetter (-30.0f);
    EXPECT_EQ (slots->getSlotGain (1), 1.0f) << "a setter does nothing once the project is gone";
    bridge().registerNodes(); // and registering again finds nothing to do
}

} // namespace orvel::test::songParameterBridgeTest

/*
 * Turns the open project's controls into registry entries and puts the plug-ins that play
 * automation plans on the tracks. The register methods build a descriptor for each control and
 * attach accessors: engine parameters go through addNative, which also records them in
 * nativeParameters, while mixer slots and mastering rows get a runtime setter and an entry in
 * automationTracks. Accessors test the project's lifetime token before they touch anything.
 * installPlan hands plans to the plug-ins and remembers both, so that uninstall can switch the
 * plug-ins off and write the base values back.
 */
#include "song/automation/SongParameterBridgeImpl.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/ParameterSpec.h"
#include "song/automation/DetachedModulationAutomation.h"
#include "song/automation/SongBridgeProject.h"
#include "song/model/SongTempoLane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace orvel::song
{

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// Upper bound on the values copied into one descriptor: a parameter that reports 70000 states
// lists only its first 65536.
constexpr int maxDiscreteValues = 65536;

// -100 dB and anything below count as silence: 0 dB gives 1, -20 dB gives 0.1 and -100 dB gives
// exactly 0. A NaN fails the comparison and gives 0 too.
float decibelsToGain (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

float gainToDecibels (float gain) noexcept
{
    // The inverse, with the same floor: 0.1 gives -20 dB, while a gain of zero or less gives -100
    // dB and never reaches the logarithm, which would yield minus infinity or NaN.
    return gain > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

float decibelsToFader (float dB) noexcept { return engine::decibelsToVolumeFaderPosition (dB); }
float faderToDecibels (float position) noexcept { return engine::volumeFaderPositionToDB (position); }

juce::String groupOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

/** False for a plug-in taken out of its track or on a track deleted from the edit (its node was
    deleted): its controls then count as gone. */
bool isInEdit (const engine::Plugin& plugin) noexcept
{
    // Both tests are needed, because a plug-in can still have an owner track after that track has
    // left the edit.
    const auto* track = plugin.getOwnerTrack();
    return track != nullptr && track->isPartOfEdit();
}

/** Makes a node's engine-driven control read as gone (0 and NaN) once the node is deleted, even
    while the track or plug-in it used lives on. */
void guardByNode (const std::shared_ptr<ParameterBinding>& binding, std::shared_ptr<SongBridgeProject> access,
                  std::weak_ptr<void> token, juce::Uuid nodeId)
{
    if (binding == nullptr)
        return;
    // Holds the node's id rather than a pointer and looks the node up on each read, so a deletion
    // shows at once. The token is tested first, so a closed project is not asked.
    auto exists = [access, token, nodeId] { return ! token.expired() && access->findNode (nodeId) != nullptr; };
    // Wraps the getter that is already there, so this has to run after addNative has installed it.
    // The capture copies the old getter before the assignment replaces it.
    binding->liveGetter = [exists, get = binding->liveGetter] { return exists() && get ? get() : 0.0f; };
    binding->captureGetter = [exists, get = binding->captureGetter] { return exists() && get ? get() : notANumber; };
}

/** The last volume-and-pan stage of a track's plug-in list. */
engine::VolumeAndPanPlugin* volumePluginOf (engine::AudioTrack* track)
{
    return track != nullptr ? track->getPluginList().getVolumePlugin() : nullptr;
}
} // namespace

ParameterDescriptor makeBridgeDescriptor (const ParameterAddress& address, const juce::String& label,
                                          const juce::String& group, ParameterScope scope, float minimum,
                                          float maximum, float defaultValue)
{
    // Describes a continuous, linear control; callers add the unit, the kind and the flags
    // afterwards. The default value is stored as given and is not clamped to the range.
    ParameterDescriptor d;
    d.address = address;
    d.label = label;
    d.group = group;
    // One bound that is not finite discards both, and the range becomes 0..1.
    if (! std::isfinite (minimum) || ! std::isfinite (maximum))
        minimum = 0.0f, maximum = 1.0f;
    // Bounds given in reverse are exchanged, so 1..0 becomes 0..1.
    if (maximum < minimum)
        std::swap (minimum, maximum);
    // Set field by field: a range of equal bounds is legal for the descriptor's conversions.
    d.range = juce::NormalisableRange<float>();
    d.range.start = minimum;
    d.range.end = maximum;
    d.range.interval = 0.0f;
    d.range.skew = 1.0f;
    d.range.symmetricSkew = false;
    d.defaultValue = defaultValue;
    d.scope = scope;
    return d;
}

// The token comes from the member project, because p has been moved from by then; this needs
// project to be declared before aliveToken. A null project leaves an empty token, which reads as
// expired, so accessors treat the project as gone.
SongParameterBridge::Impl::Impl (std::shared_ptr<SongBridgeProject> p, SongParameterRegistry& r)
    : project (std::move (p)), registry (r), aliveToken (project != nullptr ? project->getAliveToken() : std::weak_ptr<void>())
{
    render = [] (const juce::ValueTree& snapshot, const std::vector<ParameterAddress>& targets,
                 const std::vector<SongAutomationLane>& lanes, std::uint64_t seed, const std::shared_ptr<std::atomic<bool>>& cancel,
                 const SongTempoPointMap& tempoMap, double endBeat, DeterministicControlStreams& result)
    { return renderDeterministicControlStreams (snapshot, targets, lanes, seed, cancel, tempoMap, endBeat, result); };
}

SongParameterBridge::Impl::~Impl() { shutdown(); }

//==============================================================================
std::shared_ptr<ParameterBinding> SongParameterBridge::Impl::addNative (ParameterDescriptor descriptor,
                                                                        engine::Plugin::Ptr plugin,
                                                                        engine::AutomatableParameter::Ptr parameter,
                                                                        Converter songToNative, Converter nativeToSong)
{
    if (plugin == nullptr || parameter == nullptr)
        return {};

    // One address can stand for several engine parameters, for example the same bus send on two
    // tracks that feed one mixer channel. The first call registers the binding; later calls reuse
    // it, replace its getters with their own and add another record. Reads therefore come from the
    // parameter added last, while nativeParameters lists them all.
    auto binding = registry.findBinding (descriptor.address);
    if (binding == nullptr)
        binding = registry.add (std::move (descriptor));
    if (binding == nullptr)
        return {};

    // An empty converter means that the song and the engine use the same units, as for pan.
    auto toSong = [nativeToSong] (float v) { return nativeToSong ? nativeToSong (v) : v; };
    auto token = aliveToken;

    // A plug-in taken out of its track (its node deleted) counts as gone, as does the project.
    binding->liveGetter = [token, plugin, parameter, toSong]
    {
        if (token.expired() || ! isInEdit (*plugin))
            return 0.0f;
        return toSong (parameter->getCurrentExplicitValue());
    };
    binding->captureGetter = [token, plugin, parameter, toSong]
    {
        // Beyond the live getter's tests, the plug-in must still list this very parameter under
        // its ID. One that it has dropped or replaced gives NaN instead of a stale reading.
        if (token.expired() || ! isInEdit (*plugin)
            || plugin->getAutomatableParameterByID (parameter->getParameterID()) != parameter)
            return notANumber;
        return toSong (parameter->getCurrentValue());
    };
    // Runs the new getter once, so that the cached value starts in song units; a plan takes its
    // base value from this cache.
    binding->cachedValue.store (binding->liveGetter());

    NativeParameter record;
    record.binding = binding;
    record.plugin = plugin;
    record.parameter = parameter;
    // The opposite direction of the getters' conversion, for example decibels to a fader position;
    // it may be empty.
    record.toNative = std::move (songToNative);
    nativeParameters.push_back (std::move (record));
    return binding;
}

//==============================================================================
void SongParameterBridge::Impl::registerNodes()
{
    if (! projectAlive())
        return;

    // Nodes on one track share its volume stage: its gain and pan are the first such node's
    // controls, and a later node's are aliases of them, so that one engine parameter has one
    // binding (two would write one curve).
    std::map<engine::VolumeAndPanPlugin*, juce::Uuid> stageOwners;

    for (auto* node : project->getNodes())
    {
        if (node == nullptr)
            continue;

        const auto nodeId = node->getId();
        const auto group = groupOf (*node);
        auto* pluginNode = dynamic_cast<PluginNode*> (node);
        engine::Plugin::Ptr enginePlugin = pluginNode != nullptr ? pluginNode->getPlugin() : nullptr;
        auto* volume = pluginNode != nullptr ? volumePluginOf (pluginNode->getTrack()) : nullptr;
        auto addressOf = [&nodeId] (const juce::String& parameterId) { return ParameterAddress { nodeId, parameterId, juce::Uuid::null() }; };

        // A. Node parameters.
        for (const auto& p : node->getParameters())
        {
            auto d = makeBridgeDescriptor (addressOf (p.id), p.displayName, group, ParameterScope::Composition,
                                           p.minimum, p.maximum, p.getValue());

            // Without a volume stage, gain and pan fall through and are handled like any other
            // node parameter.
            if (pluginNode != nullptr && (p.id == "gain" || p.id == "pan") && volume != nullptr)
            {
                // emplace leaves an existing entry alone and returns it. With nodes A and B on one
                // track, A stores its id, passes the test for gain and again for pan, and gets
                // both controls; B finds A's id and gets aliases of them.
                if (const auto owner = stageOwners.emplace (volume, nodeId).first; owner->second != nodeId)
                {
                    registry.addAlias (addressOf (p.id), { owner->second, p.id, juce::Uuid::null() });
                    continue;
                }
                d.scope = ParameterScope::Live;
                if (p.id == "gain")
                {
                    d.unit = "dB";
                    // The song side works in decibels and the engine parameter in fader positions,
                    // hence the converters. The guard is needed because the stage belongs to the
                    // track and can outlive the node.
                    guardByNode (addNative (std::move (d), volume, volume->volParam, decibelsToFader, faderToDecibels),
                                 project, aliveToken, nodeId);
                }
                else
                {
                    guardByNode (addNative (std::move (d), volume, volume->panParam, {}, {}), project, aliveToken, nodeId);
                }
                continue;
            }

            if (enginePlugin != nullptr && p.id.isNotEmpty())
                if (auto engineParameter = enginePlugin->getAutomatableParameterByID (p.id))
                {
                    // A node parameter that shares its ID with an engine parameter becomes a
                    // second name for the "plugin:" address, so both lead to one binding. The
                    // alias is added here before its target, which follows in the engine plug-in
                    // section.
                    registry.addAlias (addressOf (p.id), addressOf ("plugin:" + engineParameter->getParameterID()));
                    continue;
                }

            if (auto binding = registry.add (std::move (d)))
            {
                auto token = aliveToken;
                auto access = project;
                // What remains has no engine parameter behind it, so only a live getter is
                // attached. It looks up the node and the parameter on each read and gives 0 when
                // either is missing.
                binding->liveGetter = [token, access, nodeId, parameterId = p.id]
                {
                    if (token.expired())
                        return 0.0f;
                    auto* n = access->findNode (nodeId);
                    const auto* parameter = n != nullptr ? n->findParameter (parameterId) : nullptr;
                    return parameter != nullptr ? parameter->getValue() : 0.0f;
                };
            }
        }

        // B. Engine plug-in parameters.
        if (pluginNode != nullptr && enginePlugin != nullptr)
        {
            const bool builtIn = pluginNode->internalType.isNotEmpty();
            for (int i = 0; i < enginePlugin->getNumAutomatableParameters(); ++i)
            {
                engine::AutomatableParameter::Ptr parameter = enginePlugin->getAutomatableParameter (i);
                if (parameter == nullptr || parameter->getParameterID().isEmpty())
                    continue;

                const auto& id = parameter->getParameterID();
                // Parameters of a built-in plug-in can also be named without the prefix, so "mix"
                // would lead to "plugin:mix". The bare names "gain" and "pan" are left out because
                // they are used above for the track's volume stage.
                if (builtIn && id != "gain" && id != "pan")
                    registry.addAlias (addressOf (id), addressOf ("plugin:" + id));

                const auto& valueRange = parameter->getValueRange();
                auto d = makeBridgeDescriptor (addressOf ("plugin:" + id), parameter->getParameterName(), group,
                                               ParameterScope::Live, valueRange.start, valueRange.end,
                                               parameter->getCurrentExplicitValue());
                // The parameter's own range is taken whole only when its bounds are finite and in
                // order; otherwise the repaired linear range from makeBridgeDescriptor stays.
                if (std::isfinite (valueRange.start) && std::isfinite (valueRange.end) && valueRange.end >= valueRange.start)
                    d.range = valueRange; // with its interval, skew and converters
                d.unit = parameter->getLabel();

                if (parameter->isDiscrete())
                {
                    const int states = parameter->getNumberOfStates();
                    // Exactly two states make a toggle; any other count makes a choice.
                    d.kind = states == 2 ? ParameterKind::Toggle : ParameterKind::Choice;
                    d.choiceLabels = parameter->getStateLabels();
                    const int kept = std::min (states, maxDiscreteValues);
                    d.discreteValues.reserve ((size_t) kept);
                    for (int state = 0; state < kept; ++state)
                        d.discreteValues.push_back (parameter->getValueForState (state));
                }

                auto token = aliveToken;
                auto access = project;
                // Finds the parameter again through the node and the ID on each call, so the text
                // comes from the plug-in the node has at that moment. If any step fails, the plain
                // number is shown with two decimals, 0.5 as "0.50".
                d.textFunction = [token, access, nodeId, id] (float value)
                {
                    if (! token.expired())
                        if (auto* n = dynamic_cast<PluginNode*> (access->findNode (nodeId)))
                            if (auto* p = n->getPlugin())
                                if (auto found = p->getAutomatableParameterByID (id))
                                    return found->valueToString (value);
                    return juce::String (value, 2);
                };

                guardByNode (addNative (std::move (d), enginePlugin, parameter, {}, {}), project, aliveToken, nodeId);
            }
        }

        // C. Node state.
        if (const int states = node->getNumStates(); states >= 2)
        {
            // The value is the index of the active state, so four states give a range of 0..3. A
            // node with fewer than two states has nothing to choose and gets no control.
            auto d = makeBridgeDescriptor (addressOf ("state"), "State", group, ParameterScope::Special, 0.0f,
                                           (float) (states - 1), (float) node->getActiveState());
            d.kind = ParameterKind::Choice;
            // The state is listed but can be neither automated nor recorded, and no accessor is
            // attached to its binding.
            d.automatable = false;
            d.recordable = false;
            registry.add (std::move (d));
        }
    }
}

//==============================================================================
void SongParameterBridge::Impl::registerMixer (MixerNode& mixer)
{
    if (! projectAlive())
        return;

    const auto mixerId = mixer.getId();
    auto addressOf = [&mixerId] (const juce::String& parameterId) { return ParameterAddress { mixerId, parameterId, juce::Uuid::null() }; };
    auto token = aliveToken;
    auto access = project;

    for (const auto& connection : mixer.getInputs())
    {
        const int port = connection.targetPort;
        // Only ports from 0 to maxChannels - 1 have a channel slot; other connections are passed
        // over.
        if (port < 0 || port >= MixerNode::maxChannels)
            continue;

        // A connected channel whose state was never written has no entry yet; its id is made
        // here, so that every channel is known under an address of its own.
        const auto channelNodeId = mixer.getChannelId (port);
        const auto channel = mixer.getChannelState (port);
        // Addresses carry the channel's id and not its port, while the accessors below keep the
        // port number found during this registration.
        const auto prefix = "channel:" + channelNodeId.toString() + ":";

        // One connection can stand for several sources when it comes out of a group, so a single
        // channel may own slots in several plug-ins.
        const auto sources = project->resolveConnectionSources (connection);
        std::vector<juce::ReferenceCountedObjectPtr<MixerChannelPlugin>> channelPlugins;
        std::vector<engine::AudioTrack::Ptr> tracks;
        for (const auto& [node, output] : sources)
        {
            auto* track = project->getTrackForOutputPort (node, output);
            if (track == nullptr)
                continue;
            if (auto* plugin = project->getMixerChannelPlugin (track))
            {
                channelPlugins.emplace_back (plugin);
                // Two sources can share a track, which is then listed once, while the plug-in list
                // keeps an entry for each source.
                if (std::find (tracks.begin(), tracks.end(), track) == tracks.end())
                    tracks.emplace_back (track);
            }
        }
        // With no channel plug-in behind it the channel gets no controls at all, its sends
        // included.
        if (channelPlugins.empty())
            continue;

        const auto label = channel.name.isNotEmpty() ? channel.name : "Channel " + juce::String (port + 1);
        const auto group = "Mixer / " + label;

        enum class Field { volume, pan, muted };
        auto addChannelControl = [&] (const juce::String& suffix, const juce::String& controlLabel, float minimum,
                                      float maximum, float defaultValue, Field field)
        {
            auto d = makeBridgeDescriptor (addressOf (prefix + suffix), controlLabel, group, ParameterScope::Live,
                                           minimum, maximum, defaultValue);
            d.shared = true;
            if (field == Field::muted)
                d.kind = ParameterKind::Toggle;
            if (field == Field::volume)
                d.unit = "dB";

            auto binding = registry.add (std::move (d));
            if (binding == nullptr)
                return;

            // Audio thread: stores into the slots only; the plug-ins are held by reference count
            // and released with the binding on the message thread.
            binding->runtimeSetter = [token, channelPlugins, port, field] (float value)
            {
                if (token.expired())
                    return;
                // The same value goes to the plug-in of every source, so a group that feeds the
                // channel from three tracks moves as one fader. Volume arrives in decibels and is
                // stored as gain, -20 as 0.1; mute switches on from 0.5 upwards.
                for (const auto& plugin : channelPlugins)
                {
                    if (field == Field::volume)
                        plugin->setSlotGain (port, decibelsToGain (value));
                    else if (field == Field::pan)
                        plugin->setSlotPan (port, value);
                    else
                        plugin->setSlotMuted (port, value >= 0.5f);
                }
            };
            // Reading the first plug-in is enough, since the setter writes the same value to all
            // of them. The front element exists because channels without plug-ins were skipped
            // above. A slot gain of 0 reads as -100 dB.
            binding->captureGetter = [token, first = channelPlugins.front(), port, field]
            {
                if (token.expired())
                    return notANumber;
                if (field == Field::volume)
                    return gainToDecibels (first->getSlotGain (port));
                if (field == Field::pan)
                    return first->getSlotPan (port);
                return first->isSlotMuted (port) ? 1.0f : 0.0f;
            };
            // Reads the mixer node's own channel state and not the slots that the runtime setter
            // writes, so the two getters can differ while automation plays.
            binding->liveGetter = [token, access, mixerId, port, field]
            {
                if (token.expired())
                    return 0.0f;
                auto* m = dynamic_cast<MixerNode*> (access->findNode (mixerId));
                if (m == nullptr)
                    return 0.0f;
                const auto state = m->getChannelState (port);
                if (field == Field::volume)
                    return state.volumeDb;
                if (field == Field::pan)
                    return state.pan;
                return state.muted ? 1.0f : 0.0f;
            };
            // Remembers, under the address key, the tracks whose channel plug-ins this control
            // writes to.
            automationTracks[binding->descriptor.address.toKey()] = tracks;
        };

        addChannelControl ("volumeDb", "Volume", MixerNode::minVolumeDb, MixerNode::maxVolumeDb, channel.volumeDb, Field::volume);
        addChannelControl ("pan", "Pan", -1.0f, 1.0f, channel.pan, Field::pan);
        addChannelControl ("muted", "Mute", 0.0f, 1.0f, channel.muted ? 1.0f : 0.0f, Field::muted);

        // Sends: engine parameters, driven through their automation curves.
        for (const auto& [node, output] : sources)
        {
            auto* track = project->getTrackForOutputPort (node, output);
            if (track == nullptr)
                continue;
            for (auto* plugin : track->getPluginList().getPlugins())
            {
                auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin);
                // Only buses 0 and 1 have a channel control; they are numbered from one in the
                // address, so bus 0 becomes "bfx1Send".
                if (send == nullptr || (send->getBusNumber() != 0 && send->getBusNumber() != 1))
                    continue;
                const int bus = send->getBusNumber();
                auto d = makeBridgeDescriptor (addressOf (prefix + "bfx" + juce::String (bus + 1) + "Send"),
                                               "Bus " + juce::String (bus + 1) + " send", group, ParameterScope::Live,
                                               0.0f, 1.0f, bus == 0 ? channel.bfx1Send : channel.bfx2Send);
                d.shared = true;
                // The song value is a linear gain and the engine parameter a fader position, so
                // both directions pass through decibels: a gain of 1 becomes 0 dB and then the
                // matching position, and a gain of 0 enters as -100 dB.
                addNative (std::move (d), send, send->sendLevel,
                           [] (float g) { return decibelsToFader (gainToDecibels (g)); },
                           [] (float position) { return decibelsToGain (faderToDecibels (position)); });
            }
        }
    }

    // Bus returns.
    for (int k = 0; k < 2; ++k)
    {
        auto* volume = volumePluginOf (project->getBusReturnTrack (k));
        if (volume == nullptr)
            continue;
        // The address counts buses from zero and the group label from one: "return:0:volumeDb"
        // appears under "Bus 1".
        auto d = makeBridgeDescriptor (addressOf ("return:" + juce::String (k) + ":volumeDb"), "Volume",
                                       "Mixer / Bus " + juce::String (k + 1), ParameterScope::Live,
                                       MixerNode::minVolumeDb, MixerNode::maxVolumeDb, mixer.getBusReturn (k).volumeDb);
        d.shared = true;
        d.unit = "dB";
        addNative (std::move (d), volume, volume->volParam, decibelsToFader, faderToDecibels);
    }

    // Mastering.
    auto* chain = project->getMasteringChainPlugin();
    if (chain == nullptr)
        return;
    // Kept so that uninstall can clear the automated values of this chain.
    masteringChain = chain;
    const auto settings = chain->getState();
    const auto& specs = mastering::sharedParameterSpecs();
    engine::AudioTrack::Ptr master = project->getMasterTrack();

    for (int row = 0; row < (int) specs.size(); ++row)
    {
        const auto& spec = specs[(size_t) row];
        // A row without a getter cannot report a value and gets no control. Its index is still
        // used up, so row always matches the position in the shared table that the accessors pass
        // on.
        if (! spec.getter)
            continue;
        auto d = makeBridgeDescriptor (addressOf ("mastering:" + juce::String (spec.id)), juce::String (spec.label),
                                       "Mastering", ParameterScope::Live, spec.minimum, spec.maximum, spec.getter (settings));
        d.shared = true;
        d.unit = juce::String (spec.unit);
        // A discrete row that reaches no higher than 1 is an on/off switch; a larger maximum makes
        // it a choice.
        if (spec.discrete)
            d.kind = spec.maximum <= 1.0f ? ParameterKind::Toggle : ParameterKind::Choice;
        if (d.unit == "Hz" && spec.minimum > 0.0f && spec.maximum > spec.minimum)
        {
            // Puts the geometric mean of the bounds at the middle of the range, so that equal
            // steps feel closer to equal musical intervals. For 20..20000 Hz the centre is about
            // 632 Hz, which lies at 0.0307 of the linear span; log(0.5) / log(0.0307) gives a skew
            // of about 0.199, and 0.0307 raised to that power is 0.5. A lower bound of 0 would put
            // the centre on the bound itself, hence the test above.
            const double lo = spec.minimum, hi = spec.maximum, centre = std::sqrt (lo * hi);
            d.range.skew = (float) (std::log (0.5) / std::log ((centre - lo) / (hi - lo)));
            d.range.symmetricSkew = false;
        }

        auto binding = registry.add (std::move (d));
        if (binding == nullptr)
            continue;

        // The accessors share ownership of the chain, so it stays alive as long as the binding
        // keeps them.
        juce::ReferenceCountedObjectPtr<MasteringChainPlugin> held (chain);
        binding->runtimeSetter = [token, held, row] (float value)
        {
            if (! token.expired())
                held->setAutomatedValue (row, value);
        };
        // Evaluates the row's getter on the chain's current state, whereas the capture getter asks
        // the chain for the row's parameter value.
        binding->liveGetter = [token, held, row]
        {
            if (token.expired())
                return 0.0f;
            const auto& rows = mastering::sharedParameterSpecs();
            return rows[(size_t) row].getter (held->getState());
        };
        binding->captureGetter = [token, held, row]
        {
            return token.expired() ? notANumber : held->getParameterValue (row);
        };
        automationTracks[binding->descriptor.address.toKey()] = { master };
    }
}

//==============================================================================
void SongParameterBridge::Impl::registerModulation()
{
    if (! projectAlive())
        return;
    // Modulation controls are registered from their descriptors alone; no getter or setter is
    // attached here.
    const DetachedModulationAutomation modulation (project->getModulationMatrix());
    for (const auto& d : modulation.getDescriptors())
        registry.add (d);
}

void SongParameterBridge::Impl::registerTempo()
{
    if (! projectAlive())
        return;
    // The tempo gets a live getter but no runtime setter, and it cannot be recorded. The project's
    // present tempo serves as the default.
    auto d = makeBridgeDescriptor (songTempoAddress(), "Tempo", "Song", ParameterScope::Special, 20.0f, 300.0f,
                                   (float) project->getTempo());
    d.unit = "BPM";
    d.recordable = false;
    d.textFunction = [] (float value) { return juce::String (value, 1) + " BPM"; };
    if (auto binding = registry.add (std::move (d)))
    {
        auto token = aliveToken;
        auto access = project;
        binding->liveGetter = [token, access] { return token.expired() ? 0.0f : (float) access->getTempo(); };
    }
}

//==============================================================================
SongAutomationPlugin* SongParameterBridge::Impl::installPlan (engine::AudioTrack& track,
                                                              std::shared_ptr<const ParameterRuntimePlan> plan,
                                                              bool enabled, juce::String* failure)
{
    // Every failure leaves through here with a null result; the caller may pass no string when it
    // does not need the reason.
    const auto fail = [failure] (const char* text) -> SongAutomationPlugin*
    {
        if (failure != nullptr)
            *failure = text;
        return nullptr;
    };
    if (! projectAlive())
        return fail ("Could not prepare song parameter playback");

    // An existing plug-in on the track is reused, so installing again replaces its plan instead of
    // inserting a second player.
    juce::ReferenceCountedObjectPtr<SongAutomationPlugin> plugin (track.getPluginList().findFirstPluginOfType<SongAutomationPlugin>());
    if (plugin == nullptr)
    {
        // The type name may have been taken by another registration; what it makes cannot play a plan.
        const auto created = track.getEdit().getPluginCache().createNewPlugin (SongAutomationPlugin::xmlTypeName);
        if (created == nullptr)
            return fail ("Could not prepare song parameter playback");
        plugin = dynamic_cast<SongAutomationPlugin*> (created.get());
        if (plugin == nullptr)
            return fail ("Invalid song parameter playback boundary");
        // Position 0 places it ahead of the track's other plug-ins.
        if (! track.getPluginList().insertPlugin (plugin.get(), 0))
            return fail ("Could not prepare song parameter playback");
    }

    // The plan goes in before the switch is set, so a block that sees the plug-in newly enabled
    // finds this plan and not the previous one.
    plugin->setPlan (plan);
    plugin->enabled.store (enabled);
    // Kept for uninstall, which writes the plan's base values back; a null plan has none.
    if (plan != nullptr)
        installedPlans.push_back (std::move (plan));
    // A plug-in that receives several plans is still listed once.
    if (std::find (automationPlugins.begin(), automationPlugins.end(), plugin) == automationPlugins.end())
        automationPlugins.push_back (plugin);
    return plugin.get();
}

void SongParameterBridge::Impl::uninstall()
{
    // All plug-ins are switched off before any base value is written; otherwise a block that
    // starts in between would put automation values over the restored ones.
    for (const auto& plugin : automationPlugins)
        plugin->enabled.store (false);
    for (const auto& plan : installedPlans)
        plan->applyBaseValues();
    installedPlans.clear();
    // Follows the base values because the mastering setters store through setAutomatedValue;
    // clearing first would leave those writes standing as automated values.
    if (masteringChain != nullptr)
        masteringChain->clearAutomatedValues();
}

void SongParameterBridge::Impl::collectRetiredPlans()
{
    // uninstall keeps the plug-in list, so plans replaced earlier can still be released after
    // automation has ended.
    for (const auto& plugin : automationPlugins)
        plugin->collectRetired();
}

} // namespace orvel::song

/*
 * Turns an edit into a fixed list of track steps and renders blocks by walking that list once.
 * compile() collects the links between tracks, has them sorted, and stores each link as an index
 * into the steps or racks, so render() has nothing to look up in the edit's track list. Within a
 * block a step takes its sources and live MIDI, runs its plug-ins and adds its buffer to a later
 * step, the master or an output pair. Plug-in uses are taken at the end of compile() and given
 * back by the destructor.
 */
#include "engine/playback/RenderPlan.h"

#include "base/Logger.h"
#include "engine/DecibelGain.h"
#include "engine/devices/WaveOutputDevice.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/playback/RenderOrder.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/RackInstance.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier midiOutputCapacityID ("midiOutputCapacity");

/** More master-path latency than this is taken as a plug-in's fault, not delay to compensate. */
constexpr double maxMasterLatencySeconds = 60.0;

int pairForOutputName (const juce::String& name)
{
    // Pair 0's id without its last character serves as the common prefix, so the id format is not
    // repeated here.
    const auto prefix = WaveOutputDevice::idForPair (0).dropLastCharacters (1);
    if (! name.startsWith (prefix))
        return -1;
    const auto digits = name.substring (prefix.length());
    // At most four digits keeps the number at 9999 or below, so the channel index 2 * pair + 1
    // computed from it cannot overflow. An empty rest or one with other characters gives -1.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 4)
        return -1;
    return digits.getIntValue();
}

/** What the edit's plug-ins wire between tracks (indices into the edit's track list). */
struct Wiring
{
    struct Bus
    {
        std::vector<int> sendTracks, returnTracks;
    };
    struct Sidechain
    {
        int track = 0, pluginIndex = 0, sourceTrack = 0;
    };
    struct RackUse
    {
        struct Instance
        {
            int track = 0, pluginIndex = 0;
            int pins[4] = { -1, -1, -1, -1 };
        };
        RackType::Ptr type;
        std::vector<Instance> instances; // in edit order
        int feeder = 0;                  // the first instance with an input pin, else the first
    };

    // One slot per bus number, so a plug-in's bus number is used directly as the index.
    std::vector<Bus> buses = std::vector<Bus> (AuxBusBuffers::numBuses);
    std::vector<Sidechain> sidechains;
    std::vector<RackUse> racks;
};

Wiring collectWiring (Edit& edit, const juce::Array<AudioTrack*>& tracks)
{
    Wiring w;
    // A track with two sends to the same bus is listed once, since the order depends on tracks and
    // not on single plug-ins.
    auto addOnce = [] (std::vector<int>& list, int value) {
        if (std::find (list.begin(), list.end(), value) == list.end())
            list.push_back (value);
    };

    for (int i = 0; i < tracks.size(); ++i)
    {
        const auto& plugins = tracks[i]->getPluginList();
        for (int k = 0; k < plugins.size(); ++k)
        {
            auto* p = plugins[k];
            if (auto* send = dynamic_cast<AuxSendPlugin*> (p))
                addOnce (w.buses[(size_t) send->getBusNumber()].sendTracks, i);
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p))
                addOnce (w.buses[(size_t) ret->getBusNumber()].returnTracks, i);
            else if (auto* instance = dynamic_cast<RackInstance*> (p))
            {
                // An instance whose rack is gone plays its dry signal only.
                auto* type = instance->getType();
                if (type == nullptr)
                    continue;
                auto use = std::find_if (w.racks.begin(), w.racks.end(), [type] (const auto& r) { return r.type.get() == type; });
                if (use == w.racks.end())
                {
                    w.racks.push_back ({});
                    use = std::prev (w.racks.end());
                    use->type = type;
                    // Means that no instance with an input pin has been seen yet; 0 would already
                    // name the first instance.
                    use->feeder = -1;
                }
                Wiring::RackUse::Instance entry { i, k, { instance->getLeftInputPin(), instance->getRightInputPin(),
                                                          instance->getLeftOutputPin(), instance->getRightOutputPin() } };
                // The size before the push is the index this instance is about to get. If the
                // first instance has no input pins and the second has, the feeder is 1.
                if (use->feeder < 0 && instance->hasInputPins())
                    use->feeder = (int) use->instances.size();
                use->instances.push_back (entry);
            }

            // A sidechain source that is missing or the keyed track itself gives silence.
            if (p->canSidechain())
                if (auto* source = edit.findTrackForID (p->getSidechainSourceID()))
                    if (const int s = tracks.indexOf (source); s >= 0 && s != i)
                        w.sidechains.push_back ({ i, k, s });
        }
    }
    // Racks where no instance has input pins still need one to run them, so -1 becomes the first
    // instance.
    for (auto& rack : w.racks)
        rack.feeder = juce::jmax (0, rack.feeder);
    return w;
}
} // namespace

RenderPlan::RenderPlan (Edit& e, const Settings& s) : edit (e), settings (s) {}

std::unique_ptr<RenderPlan> RenderPlan::compile (Edit& edit, const Settings& requested)
{
    auto settings = requested;
    // A rate of 0, a negative one or NaN fails the comparison and falls back to 44100.
    settings.sampleRate = settings.sampleRate > 0.0 ? settings.sampleRate : 44100.0;
    settings.maxBlockSize = juce::jmax (1, settings.maxBlockSize);
    settings.numOutputChannels = juce::jmax (0, settings.numOutputChannels);

    std::unique_ptr<RenderPlan> plan (new RenderPlan (edit, settings));
    const auto tracks = edit.getAudioTracks();
    const int numTracks = tracks.size();

    // Dependencies: outputs into tracks, then aux buses, sidechains and racks (at a loop the
    // chosen track loses its earliest added edge, so a track output goes first).
    RenderOrder graph (numTracks);
    // Holds the index of the track that track i plays into, -1 when it does not play into another
    // track, and -2 once that connection has been dropped to break a loop.
    std::vector<int> destination ((size_t) numTracks, -1);
    for (int i = 0; i < numTracks; ++i)
        if (auto* d = tracks[i]->getOutput().getDestinationTrack())
            if (const int j = tracks.indexOf (d); j >= 0 && j != i)
            {
                destination[(size_t) i] = j;
                graph.addEdge (i, j, RenderOrder::EdgeKind::output);
            }

    // Each sender of a bus must run before each track returning it: sends on tracks 0 and 1 with a
    // return on 4 give the edges 0 to 4 and 1 to 4. A track that sends to a bus it also returns
    // gives an edge to itself, which addEdge() ignores.
    const auto wiring = collectWiring (edit, tracks);
    for (const auto& bus : wiring.buses)
        for (const int from : bus.sendTracks)
            for (const int to : bus.returnTracks)
                graph.addEdge (from, to, RenderOrder::EdgeKind::auxBus);
    for (const auto& key : wiring.sidechains)
        graph.addEdge (key.sourceTrack, key.track, RenderOrder::EdgeKind::sidechain);
    for (const auto& rack : wiring.racks)
        for (const auto& instance : rack.instances)
            graph.addEdge (rack.instances[(size_t) rack.feeder].track, instance.track, RenderOrder::EdgeKind::rack);

    graph.solve();
    for (int i = 0; i < numTracks; ++i)
        if (const int d = destination[(size_t) i]; d >= 0 && graph.isDropped (i, d, RenderOrder::EdgeKind::output))
            destination[(size_t) i] = -2;
    // Counts dropped edges of all four kinds, not just track outputs.
    plan->numDroppedConnections = graph.getNumDroppedEdges();
    if (plan->numDroppedConnections > 0)
        ORVEL_LOG_WARN ("Render plan: %d connection(s) closing a loop were dropped and carry silence",
                        plan->numDroppedConnections);
    const auto& order = graph.getOrder();

    // Translates positions in the edit's track list into positions in the render order. The order
    // 1, 2, 0 gives the steps 2, 0, 1 for tracks 0, 1, 2. Links stored in the steps use the second
    // kind of index, the wiring above the first.
    std::vector<int> stepOfTrack ((size_t) numTracks, -1);
    for (size_t k = 0; k < order.size(); ++k)
        stepOfTrack[(size_t) order[k]] = (int) k;

    PluginInitialisationInfo initInfo { settings.startTime, settings.sampleRate, settings.maxBlockSize, settings.isRendering };
    plan->steps.resize (order.size());

    for (size_t k = 0; k < order.size(); ++k)
    {
        const int i = order[k];
        auto* track = tracks[i];
        auto& step = plan->steps[k];
        step.track = track;
        // Allocated at the largest block size here, because render() only sets a smaller size
        // within this memory.
        step.buffer.setSize (2, settings.maxBlockSize);
        step.buffer.clear();

        int midiCapacity = MidiMessageArray::defaultCapacity;
        for (auto* p : track->getPluginList())
        {
            step.plugins.push_back (p);
            // The largest request among the track's plug-ins decides, and the default of 1024 is
            // the floor. A request for 1000 gives 1504, one for 100 leaves 1024.
            if (p->state.hasProperty (midiOutputCapacityID))
                midiCapacity = juce::jmax (midiCapacity, MidiMessageArray::capacityForOutputRequest ((int) p->state[midiOutputCapacityID]));
        }
        step.midi.reserve (midiCapacity);
        // One entry per plug-in in the same order. The plug-in indices collected in the wiring
        // count through the same list, so they address both arrays.
        step.routing.resize (step.plugins.size());
        step.sources.prepare (edit, *track, settings.sampleRate, settings.isRendering);

        const auto& output = track->getOutput();
        if (const int d = destination[(size_t) i]; d >= 0)
        {
            step.destination = Step::Destination::track;
            step.destinationIndex = stepOfTrack[(size_t) d];
        }
        else if (d == -2)
        {
            // A connection dropped at a loop is silenced explicitly; it must not fall through to
            // the device outputs below.
            step.destination = Step::Destination::none;
        }
        else if (output.outputsToDefaultDevice())
        {
            step.destination = Step::Destination::master;
        }
        else if (const int pair = pairForOutputName (output.getOutputName());
                 pair >= 0 && 2 * pair + 1 < settings.numOutputChannels)
        {
            // Chosen only when both channels exist: pair 1 uses channels 2 and 3 and so needs at
            // least 4 output channels.
            step.destination = Step::Destination::pair;
            step.destinationIndex = pair;
        }
    }

    // Sidechains, aux buses and racks.
    for (const auto& key : wiring.sidechains)
        if (! graph.isDropped (key.sourceTrack, key.track, RenderOrder::EdgeKind::sidechain))
            plan->steps[(size_t) stepOfTrack[(size_t) key.track]].routing[(size_t) key.pluginIndex].sidechainStep =
                stepOfTrack[(size_t) key.sourceTrack];

    // A bit mask with bit b set for each bus that some track returns: returns on buses 0 and 3
    // give 1 + 8 = 9. A bus with sends but no return stays out.
    juce::uint32 usedBuses = 0;
    for (int b = 0; b < (int) wiring.buses.size(); ++b)
        if (! wiring.buses[(size_t) b].returnTracks.empty())
            usedBuses |= 1u << b;
    plan->auxBuses.prepare (usedBuses, settings.maxBlockSize);

    for (const auto& rack : wiring.racks)
    {
        // Taken before the push, so it is the index of the processor added next.
        const int index = (int) plan->racks.size();
        plan->racks.push_back (std::make_unique<RackProcessor> (*rack.type, settings.maxBlockSize));
        for (size_t n = 0; n < rack.instances.size(); ++n)
        {
            const auto& instance = rack.instances[n];
            auto& routing = plan->steps[(size_t) stepOfTrack[(size_t) instance.track]].routing[(size_t) instance.pluginIndex];
            routing.rack = index;
            // One instance per rack gets this flag. The edges added above put its track before
            // those of the other instances, unless such an edge was dropped at a loop.
            routing.feedsRack = (int) n == rack.feeder;
            std::copy (std::begin (instance.pins), std::end (instance.pins), std::begin (routing.rackPins));
        }
    }

    plan->master.setSize (2, settings.maxBlockSize);
    plan->master.clear();
    plan->masterGain.reset (settings.sampleRate, 0.01);
    // Sets the current value as well as the target, so a new plan starts at the master volume
    // without fading in from another gain.
    plan->masterGain.setCurrentAndTargetValue (gainFromDb (edit.getMasterVolumeDb()));
    plan->playInStop = edit.isPlayInStopEnabled();

    // Plug-ins are initialised last, once the plan is complete.
    for (auto& step : plan->steps)
        for (auto& p : step.plugins)
            p->addPlanUse (initInfo);
    // The racks' inner plug-ins are not in the steps' lists, so each rack takes their uses itself
    // and gives them back in its own destructor.
    for (auto& rack : plan->racks)
        rack->addPlanUses (initInfo);

    // Latencies are read only now: a plug-in knows its latency once it is initialised for this
    // plan's rate and settings.
    std::vector<double> chainLatency (plan->steps.size(), 0.0);
    juce::StringArray unusableLatencies;
    for (size_t k = 0; k < plan->steps.size(); ++k)
    {
        for (auto& p : plan->steps[k].plugins)
        {
            const double latency = p->getLatencySeconds();
            // The plug-ins of a track run one after the other, so their latencies add up. NaN,
            // infinite and negative values count as 0 and are reported once per name.
            if (std::isfinite (latency) && latency >= 0.0)
                chainLatency[k] += latency;
            else
                unusableLatencies.addIfNotAlreadyThere (p->getName());
        }
    }
    if (! unusableLatencies.isEmpty())
        ORVEL_LOG_WARN ("Render plan: the latency reported by %s is not a usable number; 0 is used",
                        unusableLatencies.joinIntoString (", ").toRawUTF8());

    // Latency of the master path: the longest chain of plug-in latencies into the master mix.
    double masterLatency = 0.0;
    // Follows each track's outputs to the end of the chain. If track A has 100 samples of latency
    // and plays into B, which has 50 and goes to the master, A totals 150 and B 50, and the result
    // is 150.
    for (size_t k = 0; k < plan->steps.size(); ++k)
    {
        double total = 0.0;
        size_t s = k;
        // The limit on hops ends the walk even if the destinations were to form a circle.
        for (size_t hops = 0; hops <= plan->steps.size(); ++hops)
        {
            total += chainLatency[s];
            if (plan->steps[s].destination != Step::Destination::track)
                break;
            s = (size_t) plan->steps[s].destinationIndex;
        }
        // s is now the last step of the chain. Chains ending in an output pair or nowhere do not
        // delay the master mix and are left out.
        if (plan->steps[s].destination == Step::Destination::master)
            masterLatency = juce::jmax (masterLatency, total);
    }
    // The cap is applied before the conversion, which also keeps the result within an int: 60 s at
    // 48000 Hz is 2880000 samples.
    plan->masterLatencySamples = (int) std::llround (juce::jmin (masterLatency, maxMasterLatencySeconds) * settings.sampleRate);
    return plan;
}

RenderPlan::~RenderPlan()
{
    // Matches the one use per plug-in taken at the end of compile().
    for (auto& step : steps)
        for (auto& p : step.plugins)
            p->releasePlanUse();
}

bool RenderPlan::containsTrack (const AudioTrack* t) const noexcept
{
    for (auto& s : steps)
        if (s.track.get() == t)
            return true;
    return false;
}

juce::Array<AudioTrack*> RenderPlan::getTrackOrder() const
{
    juce::Array<AudioTrack*> list;
    for (auto& s : steps)
        list.add (s.track.get());
    return list;
}

// A track counts as muted when it or a track further down its output chain is muted. With A
// playing into B, muting B also mutes A, while muting A leaves B audible.
bool RenderPlan::isEffectivelyMuted (const Step& step) const noexcept
{
    const Step* s = &step;
    for (size_t hops = 0; hops <= steps.size(); ++hops)
    {
        if (s->track->isMutedLive())
            return true;
        if (s->destination != Step::Destination::track)
            return false;
        s = &steps[(size_t) s->destinationIndex];
    }
    return false;
}

// Adds to what is there, because several tracks and the master can share a pair. startSample
// shifts the position in the outputs only; the source is read from its first sample. Channels that
// are absent or null are skipped.
void RenderPlan::addToOutputs (const juce::AudioBuffer<float>& source, int pair, float* const* outputs, int numOutputs,
                               int startSample, int numSamples) const noexcept
{
    if (source.hasBeenCleared())
        return;
    for (int c = 0; c < 2; ++c)
    {
        const int channel = 2 * pair + c;
        if (channel < numOutputs && outputs[channel] != nullptr)
            juce::FloatVectorOperations::add (outputs[channel] + startSample, source.getReadPointer (c), numSamples);
    }
}

void RenderPlan::render (const BlockInfo& block, float* const* outputs, int numOutputs, int startSample,
                         int numSamples) noexcept
{
    // A longer request is cut to the size the buffers were allocated for, so the calls below need
    // no new memory.
    numSamples = juce::jlimit (0, settings.maxBlockSize, numSamples);
    if (numSamples == 0)
        return;

    // All buffers are emptied before the first step runs. Steps add their audio to the buffers of
    // later ones, so clearing inside the main loop would wipe what earlier tracks had delivered.
    for (auto& step : steps)
    {
        step.buffer.setSize (2, numSamples, false, false, true);
        step.buffer.clear();
        step.midi.clear();
    }
    master.setSize (2, numSamples, false, false, true);
    master.clear();
    auxBuses.beginBlock (numSamples);
    for (auto& rack : racks)
        rack->beginBlock (numSamples);

    for (auto& step : steps)
    {
        // Has to follow the clearing above, which resets this flag.
        step.midi.setAllNotesOff (block.allNotesOff);
        // The queue is emptied in both cases, so messages that arrive while live MIDI is inaudible
        // do not pile up and sound later.
        if (block.liveMidiAudible)
            step.track->getLiveMidiQueue().drainInto (step.midi);
        else
            step.track->getLiveMidiQueue().discardAll();
        // The buffer may already hold the audio of tracks playing into this one, and the plug-ins
        // below process all of it together.
        step.sources.addTo (step.buffer, numSamples, block.editStart, block.editEnd, block.isPlaying, startSample);

        PluginRenderContext rc;
        rc.destBuffer = &step.buffer;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = numSamples;
        rc.bufferForMidiMessages = &step.midi;
        rc.editTimeStart = block.editStart;
        rc.editTimeEnd = block.editEnd;
        rc.isPlaying = block.isPlaying;
        rc.isRendering = settings.isRendering;
        rc.auxBuses = &auxBuses;
        // Muting does not skip the plug-ins: they still run, are told of it through the context,
        // and the result is silenced afterwards.
        const bool muted = isEffectivelyMuted (step);
        rc.isTrackMuted = muted;

        const bool automationRead = edit.isAutomationReadEnabled();
        for (size_t k = 0; k < step.plugins.size(); ++k)
        {
            auto& p = step.plugins[k];
            const auto& routing = step.routing[k];
            // Comes before the enabled check, so automation is also updated for plug-ins that are
            // switched off.
            p->updateAutomation (block.editStart, automationRead);
            if (! p->isEnabled())
                continue;
            p->prepareForNextBlock (block.editStart);
            // The source track comes earlier in the order, so its buffer holds this block's
            // finished signal, after its plug-ins and its mute.
            rc.sidechainBuffer = routing.sidechainStep >= 0 ? &steps[(size_t) routing.sidechainStep].buffer : nullptr;
            if (routing.rack >= 0)
                static_cast<RackInstance&> (*p).process (rc, racks[(size_t) routing.rack].get(), routing.feedsRack,
                                                         routing.rackPins);
            else
                p->applyToBuffer (rc);
        }

        // Done before the buffer is passed on, so later tracks keyed by this one also get silence.
        if (muted)
            step.buffer.clear();
        if (step.buffer.hasBeenCleared())
            continue;

        switch (step.destination)
        {
            case Step::Destination::track:
            {
                // The destination is a later step, so its own plug-ins have not yet run and will
                // process this audio in the same block.
                auto& dest = steps[(size_t) step.destinationIndex].buffer;
                for (int c = 0; c < 2; ++c)
                    dest.addFrom (c, 0, step.buffer, c, 0, numSamples);
                break;
            }
            case Step::Destination::master:
                for (int c = 0; c < 2; ++c)
                    master.addFrom (c, 0, step.buffer, c, 0, numSamples);
                break;
            case Step::Destination::pair:
                addToOutputs (step.buffer, step.destinationIndex, outputs, numOutputs, startSample, numSamples);
                break;
            case Step::Destination::none:
                break;
        }
    }

    // Set anew in each block; a changed volume is reached by a short ramp and not by a jump.
    masterGain.setTargetValue (gainFromDb (edit.getMasterVolumeDb()));
    if (master.hasBeenCleared())
    {
        // Moves the ramp on through silent blocks, so the next audible one starts at the gain due
        // by then.
        masterGain.skip (numSamples);
        return;
    }
    masterGain.applyGain (master, numSamples);
    addToOutputs (master, settings.masterPair, outputs, numOutputs, startSample, numSamples);
}

} // namespace orvel::engine

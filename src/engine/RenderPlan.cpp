/*
 * Turns an edit's audio tracks into an ordered list of steps and renders blocks from it. compile()
 * orders the tracks so that a track comes before the one it feeds, resolves where each output
 * goes, sizes the buffers and registers the plan with every plug-in; the destructor takes that
 * registration back. render() walks the steps in the same order, so a track's buffer already holds
 * its inputs when its own plug-ins run, and applies the master gain last. Steps refer to one
 * another by index, so the list must keep its order once compiled.
 */
#include "engine/RenderPlan.h"

#include "core/Logger.h"
#include "engine/Edit.h"
#include "engine/EngineIDs.h"
#include "engine/WaveOutputDevice.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier midiOutputCapacityID ("midiOutputCapacity");

// -100 dB and anything below gives exactly 0, so a fader at the bottom is true silence; 0 dB gives
// 1.
float dbToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB, -100.0f);
}

// Returns the pair number at the end of an output name, or -1 if the name has another form. The
// prefix is the id of pair 0 without its last character, so this relies on that id ending in its
// one-digit number. The limit of four digits keeps 2 * pair + 1 well inside an int: at most 19999.
int pairForOutputName (const juce::String& name)
{
    const auto prefix = WaveOutputDevice::idForPair (0).dropLastCharacters (1);
    if (! name.startsWith (prefix))
        return -1;
    const auto digits = name.substring (prefix.length());
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 4)
        return -1;
    return digits.getIntValue();
}
} // namespace

RenderPlan::RenderPlan (Edit& e, const Settings& s) : edit (e), settings (s) {}

std::unique_ptr<RenderPlan> RenderPlan::compile (Edit& edit, const Settings& requested)
{
    auto settings = requested;
    // A rate of zero, below zero or NaN fails the comparison and becomes 44100; the latency sum
    // and the gain ramp below need a usable rate.
    settings.sampleRate = settings.sampleRate > 0.0 ? settings.sampleRate : 44100.0;
    settings.maxBlockSize = juce::jmax (1, settings.maxBlockSize);
    settings.numOutputChannels = juce::jmax (0, settings.numOutputChannels);

    std::unique_ptr<RenderPlan> plan (new RenderPlan (edit, settings));
    const auto tracks = edit.getAudioTracks();
    const int numTracks = tracks.size();

    // Destination track of each track, then an order with sources before destinations.
    std::vector<int> destination ((size_t) numTracks, -1), pendingInputs ((size_t) numTracks, 0);
    // Only an output into another track of this list becomes an edge. -1 means no edge, and -2,
    // set further down, an edge that was cut.
    for (int i = 0; i < numTracks; ++i)
        if (auto* d = tracks[i]->getOutput().getDestinationTrack())
            if (const int j = tracks.indexOf (d); j >= 0 && j != i)
                destination[(size_t) i] = j;
    for (int i = 0; i < numTracks; ++i)
        if (destination[(size_t) i] >= 0)
            ++pendingInputs[(size_t) destination[(size_t) i]];

    std::vector<int> order;
    std::vector<bool> placed ((size_t) numTracks, false);
    int droppedEdges = 0;
    // A track is placed once nothing it waits for is left. If 0 and 1 both feed 2, one pass places
    // 0 and 1, which brings the count of 2 to zero, and then 2 itself. If 2 feeds 1 and 1 feeds 0,
    // each pass places just one track.
    while ((int) order.size() < numTracks)
    {
        bool progress = false;
        for (int i = 0; i < numTracks; ++i)
        {
            if (placed[(size_t) i] || pendingInputs[(size_t) i] > 0)
                continue;
            placed[(size_t) i] = true;
            order.push_back (i);
            if (const int d = destination[(size_t) i]; d >= 0)
                --pendingInputs[(size_t) d];
            progress = true;
        }
        if (progress)
            continue;

        // Only loops are left (a saved file can hold one): the first track of the edit still
        // waiting loses its output, which then carries silence.
        for (int i = 0; i < numTracks; ++i)
        {
            if (placed[(size_t) i])
                continue;
            // Each track has one output, so the tracks still waiting are all members of loops and
            // each has one waiting feeder. That feeder's edge into track i is cut: with 0 and 1
            // feeding each other, i is 0, track 1 gets -2, and the next pass places 0 and then 1.
            // This guarantees progress, so the outer loop ends.
            for (int k = 0; k < numTracks; ++k)
                if (! placed[(size_t) k] && destination[(size_t) k] == i)
                {
                    destination[(size_t) k] = -2;
                    --pendingInputs[(size_t) i];
                    ++droppedEdges;
                    break;
                }
            break;
        }
    }
    if (droppedEdges > 0)
        ORVEL_LOG_WARN ("Render plan: %d track output(s) closing a loop were dropped and carry silence", droppedEdges);

    // Destinations are track indices so far, but render() needs step indices. For the order 2, 0,
    // 1 this gives track 2 step 0, track 0 step 1 and track 1 step 2.
    std::vector<int> stepOfTrack ((size_t) numTracks, -1);
    for (size_t k = 0; k < order.size(); ++k)
        stepOfTrack[(size_t) order[k]] = (int) k;

    PluginInitialisationInfo initInfo { settings.startTime, settings.sampleRate, settings.maxBlockSize, settings.isRendering };
    std::vector<double> chainLatency (order.size(), 0.0);
    plan->steps.resize (order.size());

    for (size_t k = 0; k < order.size(); ++k)
    {
        const int i = order[k];
        auto* track = tracks[i];
        auto& step = plan->steps[k];
        step.track = track;
        // Allocated at the largest block size here, so that render() only ever shrinks the buffer
        // within this memory.
        step.buffer.setSize (2, settings.maxBlockSize);
        step.buffer.clear();

        int midiCapacity = MidiMessageArray::defaultCapacity;
        for (auto* p : track->getPluginList())
        {
            step.plugins.push_back (p);
            // The plug-ins run in series, so their latencies add up; a negative one counts as
            // zero.
            chainLatency[k] += juce::jmax (0.0, p->getLatencySeconds());
            // The plug-ins of a track share one MIDI buffer, so the largest capacity requested
            // wins, and the default is the minimum.
            if (p->state.hasProperty (midiOutputCapacityID))
                midiCapacity = juce::jmax (midiCapacity, MidiMessageArray::capacityForOutputRequest ((int) p->state[midiOutputCapacityID]));
        }
        step.midi.reserve (midiCapacity);

        const auto& output = track->getOutput();
        if (const int d = destination[(size_t) i]; d >= 0)
        {
            step.destination = Step::Destination::track;
            step.destinationIndex = stepOfTrack[(size_t) d];
        }
        else if (d == -2)
        {
            step.destination = Step::Destination::none;
        }
        else if (output.outputsToDefaultDevice())
        {
            step.destination = Step::Destination::master;
        }
        else if (const int pair = pairForOutputName (output.getOutputName());
                 pair >= 0 && 2 * pair + 1 < settings.numOutputChannels)
        {
            step.destination = Step::Destination::pair;
            step.destinationIndex = pair;
        }
    }

    // Latency of the master path: the longest chain of plug-in latencies into the master mix.
    double masterLatency = 0.0;
    // Follows each step down to where its signal leaves the tracks, adding latencies on the way. A
    // track of 10 ms feeding one of 5 ms into the master gives 15 ms, or 720 samples at 48000 Hz.
    // Paths that do not end in the master are ignored, and the hop limit bounds the walk.
    for (size_t k = 0; k < plan->steps.size(); ++k)
    {
        double total = 0.0;
        size_t s = k;
        for (size_t hops = 0; hops <= plan->steps.size(); ++hops)
        {
            total += chainLatency[s];
            if (plan->steps[s].destination != Step::Destination::track)
                break;
            s = (size_t) plan->steps[s].destinationIndex;
        }
        if (plan->steps[s].destination == Step::Destination::master)
            masterLatency = juce::jmax (masterLatency, total);
    }
    plan->masterLatencySamples = (int) std::llround (masterLatency * settings.sampleRate);

    plan->master.setSize (2, settings.maxBlockSize);
    plan->master.clear();
    // Volume changes glide over 10 ms, which is 480 samples at 48000 Hz. The current value is set
    // along with the target, so a new plan starts at the edit's volume without a fade.
    plan->masterGain.reset (settings.sampleRate, 0.01);
    plan->masterGain.setCurrentAndTargetValue (dbToGain (edit.getMasterVolumeDb()));
    plan->playInStop = edit.isPlayInStopEnabled();

    // Plug-ins are initialised last, once the plan is complete.
    for (auto& step : plan->steps)
        for (auto& p : step.plugins)
            p->addPlanUse (initInfo);

    return plan;
}

// Matches the addPlanUse() calls at the end of compile(), one for each plug-in of each step.
RenderPlan::~RenderPlan()
{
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

// A track counts as muted if it or any track further down its path is muted, so muting a
// destination also silences what feeds it.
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

// Adds to what the outputs already hold, so several steps and the master can share a pair. Each
// channel is checked by itself: pair 1 on a 3-channel output writes channel 2 and leaves out
// channel 3.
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
    // A call renders at most maxBlockSize samples, the size the buffers were allocated for; a
    // longer block has to be split by the caller.
    numSamples = juce::jlimit (0, settings.maxBlockSize, numSamples);
    if (numSamples == 0)
        return;

    // All buffers are cleared before the first step runs. Clearing each one in the loop below
    // would wipe the audio that earlier steps had already added to it.
    for (auto& step : steps)
    {
        step.buffer.setSize (2, numSamples, false, false, true);
        step.buffer.clear();
        step.midi.clear();
    }
    master.setSize (2, numSamples, false, false, true);
    master.clear();

    for (auto& step : steps)
    {
        step.midi.setAllNotesOff (block.allNotesOff);
        // The queue is emptied in both cases, so notes that arrive while live MIDI is inaudible do
        // not sound later.
        if (block.liveMidiAudible)
            step.track->getLiveMidiQueue().drainInto (step.midi);
        else
            step.track->getLiveMidiQueue().discardAll();

        PluginRenderContext rc;
        rc.destBuffer = &step.buffer;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = numSamples;
        rc.bufferForMidiMessages = &step.midi;
        rc.editTimeStart = block.editStart;
        rc.editTimeEnd = block.editEnd;
        rc.isPlaying = block.isPlaying;
        rc.isRendering = settings.isRendering;

        const bool automationRead = edit.isAutomationReadEnabled();
        for (auto& p : step.plugins)
        {
            // Automation is updated before isEnabled() is asked, so a disabled plug-in still
            // receives it.
            p->updateAutomation (block.editStart, automationRead);
            if (! p->isEnabled())
                continue;
            p->prepareForNextBlock (block.editStart);
            p->applyToBuffer (rc);
        }

        // Muting comes after the plug-ins, so they keep running while the track is silent.
        // Clearing also sets the buffer's cleared flag, which the next check uses to skip the
        // mixing.
        if (isEffectivelyMuted (step))
            step.buffer.clear();
        if (step.buffer.hasBeenCleared())
            continue;

        switch (step.destination)
        {
            case Step::Destination::track:
            {
                // compile() puts the destination later in the list, so its plug-ins have not run
                // yet and will process this sum.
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

    masterGain.setTargetValue (dbToGain (edit.getMasterVolumeDb()));
    if (master.hasBeenCleared())
    {
        // Moves the ramp on through silence, so that the gain does not lag behind when sound
        // returns.
        masterGain.skip (numSamples);
        return;
    }
    masterGain.applyGain (master, numSamples);
    addToOutputs (master, settings.masterPair, outputs, numOutputs, startSample, numSamples);
}

} // namespace orvel::engine

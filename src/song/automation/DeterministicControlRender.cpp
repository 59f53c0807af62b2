/*
 * Replays a restored modulation matrix offline and records, for each target, the summed output of
 * the routes that reach it. Both public overloads build a timeline and call render, which works
 * out which routes can act and which sources they need, refuses what it cannot replay, and picks
 * one sample rate for the whole matrix. Each sample then follows a fixed order: lanes into the
 * matrix, automated routes re-read, matrix advanced, routes summed. The caller's result is touched
 * only after the last sample, so a failure leaves it alone.
 */
#include "song/automation/DeterministicControlRender.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "base/Logger.h"
#include "song/automation/DetachedModulationAutomation.h"
#include "song/automation/SongTimeline.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel::song
{

namespace
{
// An empty text means success to the caller, so none of these may become empty.
const juce::String cancelledText ("Automation preparation cancelled");
const juce::String tempoText ("Capture tempo-modulated performance with Record to Song");
const juce::String legacyText ("Legacy modulation automation must be captured or replaced with a Song automation lane");
const juce::String budgetText ("This song's modulation exceeds the control-stream budget; capture the affected parts first");

constexpr double baseRate = 120.0;          // samples per second without LFOs
// An LFO reaches maxRate at 2048 / 256 = 8 cycles per second; a faster one gets fewer samples per
// cycle.
constexpr double samplesPerLfoCycle = 256.0;
constexpr double maxRate = 2048.0;
constexpr int cancelPollInterval = 256;

/** A route of a stream as the sampling reads it; routes that lanes automate are re-read from the
    matrix before each sample, the others keep the values they had. */
struct SampledRoute
{
    juce::Uuid routeId;
    // Points into the matrix being rendered, so it must not be read once that matrix is gone.
    const ModSource* source = nullptr;
    float depth = 1.0f;
    float rateMultiplier = 1.0f;
    bool bipolar = true;
    CurveType curve = CurveType::Linear;
    bool bypassed = false;
    // Set when an exposed lane addresses this route's id; otherwise readFrom runs once, before
    // sampling.
    bool automated = false;

    void readFrom (const ModulationMatrix::Route& r)
    {
        depth = r.depth;
        rateMultiplier = r.rateMultiplier;
        bipolar = r.bipolar;
        curve = r.curveType;
        bypassed = r.bypassed;
    }
};

// One target's work in progress: routes are the copies matched to it, sampled the settings the
// loop reads, stream the output later moved into the result.
struct StreamRecord
{
    ParameterAddress address;
    std::vector<ModulationMatrix::Route> routes;
    std::vector<SampledRoute> sampled;
    std::shared_ptr<DeterministicControlStream> stream;
};

/** Appends a sample, first dropping the last one when it lies on the line from the one before it
    to the new one, so straight stretches keep only their ends. A sample at or before the last
    beat replaces the last value instead, keeping beats strictly increasing. */
void appendThinned (std::vector<DeterministicControlStream::Sample>& samples, double beat, float value)
{
    if (! samples.empty() && beat <= samples.back().beat)
    {
        samples.back().value = value;
        return;
    }
    if (samples.size() >= 2)
    {
        const auto& p = samples[samples.size() - 2];
        const auto& l = samples.back();
        const double span = std::max (beat - p.beat, 1.0e-12);
        // With samples (0, 0) and (1, 0.5), a new (2, 1.0) puts 0.5 on the line, so the middle one
        // is dropped; a new (2, 0.8) puts 0.4 there and it stays.
        const double onLine = p.value + ((double) value - p.value) * (l.beat - p.beat) / span;
        if (std::abs (onLine - (double) l.value) < 1.0e-6)
            samples.pop_back();
    }
    samples.push_back ({ beat, value });
}

juce::String render (const juce::ValueTree& snapshot, const std::vector<ParameterAddress>& targets,
                     const std::vector<SongAutomationLane>& songLanes, std::uint64_t seed, const std::shared_ptr<std::atomic<bool>>& cancel,
                     const SongTimeline& timeline, double requestedEndBeat, DeterministicControlStreams& result,
                     const ControlStreamRenderProgress& progress)
{
    const auto isCancelled = [&cancel] { return cancel != nullptr && cancel->load(); };
    if (isCancelled())
        return cancelledText;

    // A non-finite end renders as beat 0; clamp alone would let NaN through.
    const double endBeat = std::isfinite (requestedEndBeat) ? std::clamp (requestedEndBeat, 0.0, 1.0e9) : 0.0;

    ModulationMatrix matrix;
    matrix.fromValueTree (snapshot);
    // A copy taken before any lane plays, so the checks below judge a route by its snapshot
    // settings, not by what lanes write later.
    const auto routes = matrix.getRoutes();

    // A bypassed route can still act where an enabled bypass lane holds it below 0.5 somewhere in
    // an enabled envelope.
    std::set<juce::Uuid> unbypassable;
    for (const auto& lane : songLanes)
    {
        if (! lane.enabled || lane.address.parameterId != "bypassed")
            continue;
        for (const auto& envelope : lane.envelopes)
            if (envelope.enabled)
                for (const auto& point : envelope.points)
                    if (point.value < 0.5f)
                        unbypassable.insert (lane.address.ownerId);
    }
    const auto canAct = [&unbypassable] (const ModulationMatrix::Route& r) { return ! r.bypassed || unbypassable.count (r.id) > 0; };

    // Sample beats come from the timeline, which the matrix cannot influence, so a route that
    // would bend the tempo is refused even if no target needs it.
    for (const auto& route : routes)
        if (route.targetId == "global:tempo" && canAct (route))
            return tempoText;

    // Seed, reset and sync at beat 0 give the sources the same starting state on each render,
    // which repeatable output depends on.
    matrix.seedSources (seed);
    matrix.resetSources();
    matrix.syncToTransport (0.0, timeline.bpmAtBeat (0.0));

    DetachedModulationAutomation detached (matrix);
    std::set<juce::String> exposedKeys;
    for (const auto& d : detached.getDescriptors())
        exposedKeys.insert (d.address.ownerId.toString() + ":" + d.address.parameterId);
    // Lanes for parameters the matrix does not expose are dropped, so the loop skips lane work
    // when none remain. automatedOwners collects source ids too, but only route ids are looked up
    // in it.
    std::vector<SongAutomationLane> lanes;
    std::set<juce::Uuid> automatedOwners;
    for (const auto& lane : songLanes)
        if (exposedKeys.count (lane.address.ownerId.toString() + ":" + lane.address.parameterId) > 0)
        {
            lanes.push_back (lane);
            automatedOwners.insert (lane.address.ownerId);
        }
    const std::vector<SongAutomationLane> noLanes;
    // With no lanes each exposed parameter takes its base, so the LFO rates and route settings
    // read below start from there.
    detached.applyLanes (noLanes, noLanes, juce::Uuid::null(), 0.0, 0.0);

    // Streams: each target with at least one route that can act.
    std::vector<StreamRecord> records;
    std::set<juce::String> needed;
    std::set<juce::String> seenKeys;
    for (const auto& target : targets)
    {
        if (! target.isValid() || ! seenKeys.insert (target.toKey()).second)
            continue;
        const auto text = target.ownerId.toString() + ":" + target.parameterId;
        // A plug-in parameter matches with or without its prefix: for owner X, plugin:5 accepts
        // routes to both X:plugin:5 and X:5.
        const auto pluginText = target.parameterId.startsWith ("plugin:")
                                    ? target.ownerId.toString() + ":" + target.parameterId.substring (7)
                                    : juce::String();
        StreamRecord record;
        record.address = target;
        for (const auto& route : routes)
            if ((route.targetId == text || (pluginText.isNotEmpty() && route.targetId == pluginText)) && canAct (route))
            {
                record.routes.push_back (route);
                needed.insert (route.sourceId.toString());
            }
        if (! record.routes.empty())
        {
            record.stream = std::make_shared<DeterministicControlStream>();
            records.push_back (std::move (record));
        }
    }

    // Sources that modulate a needed source's own settings are needed too.
    for (bool added = true; added;)
    {
        added = false;
        for (const auto& route : routes)
        {
            if (! route.targetId.startsWith ("mod:") || ! canAct (route))
                continue;
            const auto modulated = route.targetId.substring (4).upToFirstOccurrenceOf (":", false, false);
            if (needed.count (modulated) > 0 && needed.insert (route.sourceId.toString()).second)
                added = true;
        }
    }

    double rate = baseRate;
    for (int i = 0; i < matrix.getNumSources(); ++i)
    {
        const auto* source = matrix.getSource (i);
        // A source that feeds no stream, directly or through others, can neither refuse the render
        // nor raise the rate.
        if (source == nullptr || needed.count (source->id.toString()) == 0)
            continue;
        switch (source->getKind())
        {
            case ModSource::envelopeKind:
            case ModSource::envelopeFollowerKind:
            case ModSource::audioSidechainKind:
            case ModSource::midiKind:
            case ModSource::oscKind:
                return "Capture is required for " + source->name + " modulation to replay in a repeatable song";
            case ModSource::automationKind:
                return legacyText;
            case ModSource::lfoKind:
            {
                const auto& lfo = static_cast<const LFOSource&> (*source);
                // A synced LFO is judged at the fastest tempo up to the end: 120 BPM with a
                // division of 0.25 beats gives 120 / 60 / 0.25 = 8 cycles per second, hence 2048
                // samples per second. The highest demand wins because the matrix advances as a
                // whole.
                const double cyclesPerSecond = lfo.getSyncMode() == 1
                                                   ? timeline.maxBpmUpTo (endBeat) / 60.0 / LFOSource::noteDivisionBeats (lfo.getNoteDivision())
                                                   : (double) lfo.getFrequency();
                if (std::isfinite (cyclesPerSecond) && cyclesPerSecond > 0.0)
                    rate = std::max (rate, std::min (maxRate, samplesPerLfoCycle * cyclesPerSecond));
                break;
            }
            default:
                break;
        }
    }

    // Ten seconds at 120 per second give 1200 + 1 samples, so both ends are covered. The count
    // stays a double until checked, because casting a non-finite or huge value to an integer is
    // undefined. The budget counts samples before thinning, and the last test bounds the count
    // even without records, where the product is 0.
    const double sampleCountValue = std::ceil (timeline.secondsAtBeat (endBeat) * rate) + 1.0;
    if (! std::isfinite (sampleCountValue) || (double) records.size() * sampleCountValue > (double) controlStreamSampleBudget
        || sampleCountValue > (double) controlStreamSampleBudget + 1.0)
        return budgetText;
    const auto sampleCount = (std::int64_t) sampleCountValue;

    for (auto& record : records)
    {
        record.stream->samples.reserve ((size_t) sampleCount);
        for (const auto& route : record.routes)
        {
            const auto* source = matrix.findSource (route.sourceId);
            const auto own = matrix.findRoute (route.id);
            // A route whose source cannot be found adds nothing, but its target still gets a
            // stream.
            if (source == nullptr || ! own.has_value())
                continue;
            SampledRoute s;
            s.routeId = route.id;
            s.source = source;
            s.automated = automatedOwners.count (route.id) > 0;
            s.readFrom (*own);
            record.sampled.push_back (s);
        }
    }

    if (! records.empty() && sampleCount >= 1)
    {
        const double step = 1.0 / rate;
        for (std::int64_t i = 0; i < sampleCount; ++i)
        {
            if (i % cancelPollInterval == 0)
            {
                if (progress)
                    progress (i, sampleCount);
                if (isCancelled())
                    return cancelledText;
            }

            // Computed from the index instead of adding steps, so rounding does not build up. A
            // sample past the end is clamped to endBeat and replaces one already there.
            const double beat = std::min (timeline.beatAtSeconds ((double) i / rate), endBeat);
            const double tempo = timeline.bpmAtBeat (beat);

            if (! lanes.empty())
            {
                // Must come before process, so the sources advance with this beat's settings. The
                // automated routes are then re-read because the sampled copies do not follow the
                // matrix.
                detached.applyLanes (noLanes, lanes, juce::Uuid::null(), beat, beat);
                for (auto& record : records)
                    for (auto& s : record.sampled)
                        if (s.automated)
                            if (const auto own = matrix.findRoute (s.routeId))
                                s.readFrom (*own);
            }

            // The first call advances by nothing, so sample 0 holds the starting state and sample
            // i lies i steps after it.
            matrix.process (i == 0 ? 0.0 : step, beat, tempo);

            for (auto& record : records)
            {
                float sum = 0.0f;
                for (const auto& s : record.sampled)
                {
                    if (s.bypassed)
                        continue;
                    const float raw = s.source->getValueAtRate (s.rateMultiplier);
                    // A unipolar route maps -1..1 to 0..1 ahead of the curve: raw -0.5 becomes
                    // 0.25. Depth scales the shaped value, and the sum is not clamped here.
                    const float shaped = ModulationMatrix::applyCurve (s.curve, s.bipolar ? raw : (raw + 1.0f) * 0.5f);
                    sum += s.depth * shaped;
                }
                appendThinned (record.stream->samples, beat, std::isfinite (sum) ? sum : 0.0f);
            }
        }
    }

    result.clear();
    for (auto& record : records)
    {
        record.stream->samples.shrink_to_fit();
        result[record.address.toKey()] = std::move (record.stream);
    }
    ORVEL_LOG_INFO ("Rendered %d modulation streams of up to %lld samples at %.0f per second", (int) result.size(),
                    (long long) sampleCount, rate);
    return {};
}
} // namespace

juce::String renderDeterministicControlStreams (const juce::ValueTree& matrixSnapshot, const std::vector<ParameterAddress>& targets,
                                                const std::vector<SongAutomationLane>& modulationLanes, std::uint64_t seed,
                                                const std::shared_ptr<std::atomic<bool>>& cancel, const SongTempoPointMap& tempoMap,
                                                double endBeat, DeterministicControlStreams& result,
                                                const ControlStreamRenderProgress& progress)
{
    // The temporary timeline lives until render returns, so render must not keep a reference to
    // it.
    return render (matrixSnapshot, targets, modulationLanes, seed, cancel, SongTimeline (tempoMap), endBeat, result, progress);
}

juce::String renderDeterministicControlStreams (const juce::ValueTree& matrixSnapshot, const std::vector<ParameterAddress>& targets,
                                                const std::vector<SongAutomationLane>& modulationLanes, std::uint64_t seed,
                                                const std::shared_ptr<std::atomic<bool>>& cancel, double tempo, double endBeat,
                                                DeterministicControlStreams& result, const ControlStreamRenderProgress& progress)
{
    return render (matrixSnapshot, targets, modulationLanes, seed, cancel, SongTimeline (tempo), endBeat, result, progress);
}

} // namespace orvel::song

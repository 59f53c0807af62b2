#include "song/automation/SongParameterBridgeImpl.h"

#include "core/services/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongBridgeProject.h"
#include "song/model/SongDocument.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel::song
{

namespace
{
const juce::Identifier backupType ("OrvelSongAutomationBackup"), parameterType ("Parameter"),
    parameterIdProp ("parameterId"), explicitValueProp ("explicitValue"), attachedProp ("attached"),
    originalAutomationRead ("orvelSongOriginalAutomationRead"), bypassProp ("bypass"), curveParamIdProp ("paramID");

constexpr int maxDepth = 12;
constexpr double shortestSegment = 1.0e-7;
constexpr double tolerance = 1.0e-4;
constexpr size_t maxCurvePoints = 200000;

struct CurvePoint
{
    double beat;
    float value;
    float curve = 0.0f; // the engine's bend of the segment that starts here
};

/** Where the engine's curve from 0 to 1 with bend c is at a fraction f of its segment. */
double engineCurveAt (double c, double f) noexcept
{
    if (c > 0.0)
        return std::pow (f, 1.0 + 3.0 * c);
    if (c < 0.0)
        return 1.0 - std::pow (1.0 - f, 1.0 - 3.0 * c);
    return f;
}

/** The engine's bend whose curve passes the middle of its segment at the fraction m (0..1) of the
    way from start to end value; nothing when no bend of -1..1 reaches it. */
std::optional<double> engineBendThrough (double m) noexcept
{
    constexpr double lowest = 1.0 / 16.0 - 1.0e-6; // 0.5 to the power 4, the steepest bend
    if (! (m >= lowest && m <= 1.0 - lowest) || std::abs (m - 0.5) < 1.0e-9)
        return std::nullopt;
    const double c = m < 0.5 ? (std::log (m) / std::log (0.5) - 1.0) / 3.0 : -(std::log (1.0 - m) / std::log (0.5) - 1.0) / 3.0;
    return std::clamp (c, -1.0, 1.0);
}

/** The value of the last envelope of a list that covers a beat. Envelopes that do not overlap
    (repetitions of a looping clip, say) are looked up by binary search, so that lists of many
    thousands stay cheap; overlapping ones are asked from the last to the first. */
class EnvelopeLookup
{
public:
    explicit EnvelopeLookup (const std::vector<AutomationEnvelope>& list) : envelopes (list)
    {
        for (const auto& e : envelopes)
            byStart.push_back (&e);
        std::stable_sort (byStart.begin(), byStart.end(),
                          [] (const AutomationEnvelope* a, const AutomationEnvelope* b) { return a->startBeat < b->startBeat; });
        for (size_t i = 1; i < byStart.size() && disjoint; ++i)
            disjoint = byStart[i - 1]->startBeat + byStart[i - 1]->lengthBeats <= byStart[i]->startBeat;
    }

    /** Sampling moves forward through a curve, so the segment found last is tried first. */
    std::optional<float> valueAt (double beat)
    {
        if (disjoint)
        {
            const auto next = std::upper_bound (byStart.begin(), byStart.end(), beat,
                                                [] (double b, const AutomationEnvelope* e) { return b < e->startBeat; });
            if (next == byStart.begin())
                return std::nullopt;
            const auto& e = **(next - 1);
            if (! e.enabled || e.points.empty() || ! std::isfinite (beat) || ! (beat < e.startBeat + e.lengthBeats))
                return std::nullopt;
            return e.valueAt (beat - e.startBeat, segment);
        }
        for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
            if (auto v = e->valueAtBeat (beat))
                return v;
        return std::nullopt;
    }

private:
    const std::vector<AutomationEnvelope>& envelopes;
    std::vector<const AutomationEnvelope*> byStart;
    bool disjoint = true;
    size_t segment = 0;
};

/** The native value the song gives a parameter at a beat, and the adaptive sampling of it. */
class CurveSampler
{
public:
    CurveSampler (const SongParameterBridge::Impl::NativeParameter& r, const ParameterRuntimePlan::Entry& e)
        : record (r), entry (e), descriptor (e.binding->descriptor), clipLookup (e.clipEnvelopes), songLookup (e.songEnvelopes),
          range (std::max ((double) r.parameter->getValueRange().end - r.parameter->getValueRange().start, 1.0e-9)),
          baseNormalised (descriptor.toNormalised (descriptor.fromNormalised (descriptor.toNormalised (e.baseValue))))
    {
    }

    /** What ParameterDescriptor::resolveValue gives for the base, the clip and song envelopes and
        the stream (the song wins over the clip), with the base's conversion done once. */
    float valueAt (double beat)
    {
        float n = baseNormalised;
        if (const auto clip = clipLookup.valueAt (beat); clip && std::isfinite (*clip))
            n = std::clamp (*clip, 0.0f, 1.0f);
        if (const auto song = songLookup.valueAt (beat); song && std::isfinite (*song))
            n = std::clamp (*song, 0.0f, 1.0f);
        float offset = entry.stream != nullptr ? entry.stream->valueAtBeat (beat, streamSample) : 0.0f;
        if (! std::isfinite (offset))
            offset = 0.0f;
        const float plain = descriptor.fromNormalised (std::clamp (n + offset, 0.0f, 1.0f));
        const float v = record.toNative ? record.toNative (plain) : plain;
        return std::isfinite (v) ? v : record.parameter->getDefaultValue();
    }

    std::vector<CurvePoint> sample (std::vector<double> beats)
    {
        std::sort (beats.begin(), beats.end());
        std::vector<double> kept;
        for (auto b : beats)
            if (std::isfinite (b) && (kept.empty() || b - kept.back() > 1.0e-11))
                kept.push_back (b);

        points.clear();
        points.reserve (kept.size() * 2);
        if (kept.empty())
            return points;
        points.push_back ({ kept.front(), valueAt (kept.front()) });
        for (size_t i = 1; i < kept.size(); ++i)
        {
            const auto previous = points.back();
            const double span = kept[i] - previous.beat;
            const float mid = valueAt (previous.beat + span * 0.5);
            subdivide (previous.beat, previous.value, kept[i], valueAt (kept[i]), mid, 0);
        }
        thin();
        return points;
    }

private:
    /** Keeps the segment b0..b1 straight when its middle and quarters lie within the tolerance of
        the line; else bent as the engine bends segments, when a bend through the middle keeps the
        eighths within it too; else halves it. The middle's value is passed down, so a level
        evaluates only its two quarters (and the eighths when it tries a bend). */
    void subdivide (double b0, float v0, double b1, float v1, float mid, int depth)
    {
        const double span = b1 - b0;
        if (depth < maxDepth && span > shortestSegment && points.size() < maxCurvePoints)
        {
            const float quarter = valueAt (b0 + span * 0.25);
            const float threeQuarters = valueAt (b0 + span * 0.75);
            double error = 0.0;
            for (const auto& [fraction, v] : { std::pair { 0.25, quarter }, std::pair { 0.5, mid }, std::pair { 0.75, threeQuarters } })
                error = std::max (error, std::abs ((double) v - (v0 + (v1 - v0) * fraction)));
            if (error / range > tolerance)
            {
                if (const auto bend = bendFor (b0, v0, b1, v1, mid, quarter, threeQuarters))
                {
                    points.back().curve = (float) *bend;
                    points.push_back ({ b1, v1 });
                    return;
                }
                subdivide (b0, v0, b0 + span * 0.5, mid, quarter, depth + 1);
                subdivide (b0 + span * 0.5, mid, b1, v1, threeQuarters, depth + 1);
                return;
            }
        }
        points.push_back ({ b1, v1 });
    }

    /** The engine bend through the segment's middle when it also meets the quarters and the
        eighths within the tolerance. */
    std::optional<double> bendFor (double b0, float v0, double b1, float v1, float mid, float quarter, float threeQuarters)
    {
        const double rise = (double) v1 - v0;
        if (std::abs (rise) < 1.0e-12)
            return std::nullopt;
        const auto bend = engineBendThrough (((double) mid - v0) / rise);
        if (! bend)
            return std::nullopt;
        const auto fits = [&] (double fraction, float v)
        { return std::abs ((double) v - (v0 + rise * engineCurveAt (*bend, fraction))) / range <= tolerance; };
        if (! fits (0.25, quarter) || ! fits (0.75, threeQuarters))
            return std::nullopt;
        for (double fraction : { 0.125, 0.375, 0.625, 0.875 })
            if (! fits (fraction, valueAt (b0 + (b1 - b0) * fraction)))
                return std::nullopt;
        return bend;
    }

    /** Drops the points that lie on the line between the last kept point and the next one, within
        a hundredth of the tolerance (each dropped point since the last kept one is checked again),
        so straight and constant stretches keep only their ends. */
    void thin()
    {
        if (points.size() < 3)
            return;
        const double allowed = tolerance * 0.01 * range;
        constexpr size_t longestRun = 64;
        std::vector<CurvePoint> out;
        out.reserve (points.size());
        out.push_back (points.front());
        size_t firstDropped = 1;
        for (size_t i = 1; i + 1 < points.size(); ++i)
        {
            const auto kept = out.back();
            const auto& next = points[i + 1];
            const double slope = ((double) next.value - kept.value) / (next.beat - kept.beat);
            // Only straight segments merge: a bent one (from the kept point or from this one) stays.
            bool onLine = i + 1 - firstDropped <= longestRun && kept.curve == 0.0f && points[i].curve == 0.0f;
            for (size_t j = firstDropped; onLine && j <= i; ++j)
                onLine = std::abs (kept.value + slope * (points[j].beat - kept.beat) - points[j].value) <= allowed;
            if (! onLine)
            {
                out.push_back (points[i]);
                firstDropped = i + 1;
            }
        }
        out.push_back (points.back());
        points = std::move (out);
    }

    const SongParameterBridge::Impl::NativeParameter& record;
    const ParameterRuntimePlan::Entry& entry;
    const ParameterDescriptor& descriptor;
    EnvelopeLookup clipLookup, songLookup;
    const double range;
    const float baseNormalised;
    size_t streamSample = 0;
    std::vector<CurvePoint> points;
};

/** Copies a saved curve tree into the live one, keeping the live tree's parameter id, and puts it in or
    out of the plug-in state as it was when saved. A tree of another type is not copied. */
void restoreCurveTree (engine::Plugin& plugin, engine::AutomationCurve& curve, const juce::ValueTree& saved, bool attached)
{
    // Copied while out of the plug-in state, so the curve publishes once rather than per point.
    auto state = curve.state;
    if (auto parent = state.getParent(); parent.isValid())
        parent.removeChild (state, nullptr);
    if (saved.hasType (engine::AutomationCurve::treeType))
    {
        const auto id = state[curveParamIdProp];
        state.copyPropertiesAndChildrenFrom (saved, nullptr);
        state.setProperty (curveParamIdProp, id, nullptr);
    }
    if (attached)
        plugin.state.appendChild (state, nullptr);
}
} // namespace

void setCurveBypass (engine::AutomationCurve& curve, bool bypassed)
{
    if (! curve.state.hasProperty (bypassProp) || curve.isBypassed() != bypassed)
        curve.state.setProperty (bypassProp, bypassed, nullptr);
}

void SongParameterBridge::Impl::writeNativeCurve (NativeParameter& record, const ParameterRuntimePlan::Entry& entry,
                                                  const SongDocument& document)
{
    auto* curve = record.parameter != nullptr ? record.parameter->getCurve() : nullptr;
    auto* edit = project->getEdit();
    if (curve == nullptr || edit == nullptr || entry.binding == nullptr)
        return;

    const double endBeat = document.getContentEndBeat();
    size_t pointCount = 0;
    for (const auto* list : { &entry.clipEnvelopes, &entry.songEnvelopes })
        for (const auto& e : *list)
            pointCount += e.points.size() + 1;
    juce::MemoryOutputStream signatureStream (64 + pointCount * 40); // about what writeEnvelopeList writes
    signatureStream.writeDouble (endBeat);
    signatureStream.writeDouble (document.tempo);
    signatureStream.writeFloat (entry.baseValue);
    signatureStream.writeBool (entry.stream != nullptr);
    if (entry.stream != nullptr)
        signatureStream.writeInt64 (generation);
    writeEnvelopeList (signatureStream, entry.clipEnvelopes);
    writeEnvelopeList (signatureStream, entry.songEnvelopes);
    const auto signature = signatureStream.getMemoryBlock();
    if (record.backedUp && signature == record.lastSignature)
        return;

    if (! record.backedUp)
    {
        record.savedCurveState = curve->state.createCopy();
        record.attached = curve->state.getParent().isValid();
        record.explicitValue = record.parameter->getCurrentExplicitValue();
        record.backedUp = true;
        auto backup = record.plugin->state.getOrCreateChildWithName (backupType, nullptr);
        juce::ValueTree entryTree (parameterType);
        entryTree.setProperty (parameterIdProp, record.parameter->getParameterID(), nullptr);
        entryTree.setProperty (explicitValueProp, record.explicitValue, nullptr);
        entryTree.setProperty (attachedProp, record.attached, nullptr);
        entryTree.appendChild (record.savedCurveState.createCopy(), nullptr);
        backup.appendChild (entryTree, nullptr);
    }

    std::vector<double> beats { 0.0, std::max (1.0, endBeat) };
    const auto addEnvelopes = [&beats] (const std::vector<AutomationEnvelope>& envelopes)
    {
        for (const auto& e : envelopes)
        {
            if (! e.enabled)
                continue;
            const double end = e.startBeat + e.lengthBeats;
            beats.push_back (e.startBeat);
            beats.push_back (end);
            if (e.startBeat > 1.0e-8)
                beats.push_back (e.startBeat - 1.0e-8);
            if (e.lengthBeats > 1.0e-8)
                beats.push_back (end - 1.0e-8);
            for (const auto& p : e.points)
            {
                beats.push_back (e.startBeat + p.beat);
                if (p.beat > 1.0e-8)
                    beats.push_back (e.startBeat + p.beat - 1.0e-8);
            }
        }
    };
    addEnvelopes (entry.clipEnvelopes);
    addEnvelopes (entry.songEnvelopes);
    if (entry.stream != nullptr)
        for (const auto& s : entry.stream->samples)
            beats.push_back (s.beat);

    CurveSampler sampler (record, entry);
    const auto points = sampler.sample (std::move (beats));

    // One batch: the curve publishes once and the plug-in state's listeners hear of no single point.
    const bool inBeats = curve->getTimeBase() == engine::AutomationCurve::TimeBase::beats;
    const auto& tempo = edit->getTempoSequence();
    std::vector<engine::AutomationCurve::Point> curvePoints;
    curvePoints.reserve (points.size());
    for (const auto& p : points)
        curvePoints.push_back ({ inBeats ? p.beat : tempo.toTime (p.beat), p.value, p.curve });
    setCurveBypass (*curve, entry.override != nullptr && entry.override->active.load());
    if (! curve->state.getParent().isValid())
        record.plugin->state.appendChild (curve->state, nullptr);
    curve->replacePoints (curvePoints);
    record.lastSignature = signature;
}

void SongParameterBridge::Impl::restoreNativeParameter (NativeParameter& record)
{
    if (ownsParameter (record))
    {
        if (auto* curve = record.parameter->getCurve())
            restoreCurveTree (*record.plugin, *curve, record.savedCurveState, record.attached);
        record.parameter->setParameter (record.explicitValue, juce::dontSendNotification);
    }
    record.backedUp = false;
    record.lastSignature.reset();
    if (record.plugin == nullptr || record.parameter == nullptr)
        return;
    auto backup = record.plugin->state.getChildWithName (backupType);
    if (! backup.isValid())
        return;
    for (int i = backup.getNumChildren(); --i >= 0;)
        if (backup.getChild (i)[parameterIdProp].toString() == record.parameter->getParameterID())
        {
            backup.removeChild (i, nullptr);
            break;
        }
    if (backup.getNumChildren() == 0)
        record.plugin->state.removeChild (backup, nullptr);
}

void SongParameterBridge::Impl::recoverStaleBackups()
{
    auto* edit = project->getEdit();
    if (edit == nullptr)
        return;
    auto editState = edit->getStateUnflushed();
    if (editState.hasProperty (originalAutomationRead))
    {
        edit->setAutomationReadEnabled ((bool) editState[originalAutomationRead]);
        editState.removeProperty (originalAutomationRead, nullptr);
    }

    for (auto* track : edit->getAudioTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
        {
            auto backup = plugin->state.getChildWithName (backupType);
            if (! backup.isValid())
                continue;
            for (const auto& saved : backup)
            {
                const auto parameter = plugin->getAutomatableParameterByID (saved[parameterIdProp].toString());
                if (parameter == nullptr)
                {
                    ORVEL_LOG_WARN ("Song automation: a backup names the unknown parameter \"%s\"",
                                    saved[parameterIdProp].toString().toRawUTF8());
                    continue;
                }
                if (auto* curve = parameter->getCurve(); curve != nullptr && saved.getNumChildren() > 0)
                    restoreCurveTree (*plugin, *curve, saved.getChild (0), (bool) saved.getProperty (attachedProp, false));
                const float value = saved.getProperty (explicitValueProp, parameter->getCurrentExplicitValue());
                parameter->setParameter (value, juce::dontSendNotification);
            }
            plugin->state.removeChild (backup, nullptr);
        }
}

} // namespace orvel::song

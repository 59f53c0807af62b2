#include "song/automation/SongParameterBridgeImpl.h"

#include "core/services/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongBridgeProject.h"
#include "song/model/SongDocument.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

namespace
{
const juce::Identifier backupType ("OrvelSongAutomationBackup"), parameterType ("Parameter"),
    parameterIdProp ("parameterId"), explicitValueProp ("explicitValue"), attachedProp ("attached"),
    originalAutomationRead ("orvelSongOriginalAutomationRead"), bypassProp ("bypass"), curveParamIdProp ("paramID"),
    pointType ("POINT"), timeProp ("t"), valueProp ("v"), curveProp ("c");

constexpr int maxDepth = 12;
constexpr double shortestSegment = 1.0e-7;
constexpr double tolerance = 1.0e-4;
constexpr size_t maxCurvePoints = 200000;

struct CurvePoint
{
    double beat;
    float value;
};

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

    std::optional<float> valueAt (double beat) const
    {
        if (disjoint)
        {
            const auto next = std::upper_bound (byStart.begin(), byStart.end(), beat,
                                                [] (double b, const AutomationEnvelope* e) { return b < e->startBeat; });
            return next == byStart.begin() ? std::nullopt : (*(next - 1))->valueAtBeat (beat);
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
};

/** The native value the song gives a parameter at a beat, and the adaptive sampling of it. */
class CurveSampler
{
public:
    CurveSampler (const SongParameterBridge::Impl::NativeParameter& r, const ParameterRuntimePlan::Entry& e)
        : record (r), entry (e), clipLookup (e.clipEnvelopes), songLookup (e.songEnvelopes),
          range (std::max ((double) r.parameter->getValueRange().end - r.parameter->getValueRange().start, 1.0e-9))
    {
    }

    float valueAt (double beat) const
    {
        const auto& descriptor = entry.binding->descriptor;
        const auto resolved = descriptor.resolveValue (entry.baseValue, clipLookup.valueAt (beat), songLookup.valueAt (beat), std::nullopt,
                                                       entry.stream != nullptr ? entry.stream->valueAtBeat (beat) : 0.0f);
        const float v = record.toNative ? record.toNative (resolved.outputValue) : resolved.outputValue;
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
            subdivide (previous.beat, previous.value, kept[i], valueAt (kept[i]), 0);
        }
        compact();
        return points;
    }

private:
    void subdivide (double b0, float v0, double b1, float v1, int depth)
    {
        const double span = b1 - b0;
        if (depth < maxDepth && span > shortestSegment && points.size() < maxCurvePoints)
        {
            const float mid = valueAt (b0 + span * 0.5);
            double error = 0.0;
            for (const auto& [fraction, v] : { std::pair { 0.25, valueAt (b0 + span * 0.25) }, std::pair { 0.5, mid },
                                              std::pair { 0.75, valueAt (b0 + span * 0.75) } })
                error = std::max (error, std::abs ((double) v - (v0 + (v1 - v0) * fraction)));
            if (error / range > tolerance)
            {
                subdivide (b0, v0, b0 + span * 0.5, mid, depth + 1);
                subdivide (b0 + span * 0.5, mid, b1, v1, depth + 1);
                return;
            }
        }
        points.push_back ({ b1, v1 });
    }

    /** Constant stretches keep only their first and last points. */
    void compact()
    {
        std::vector<CurvePoint> out;
        out.reserve (points.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            const bool middleOfRun = i > 0 && i + 1 < points.size() && points[i - 1].value == points[i].value
                                     && points[i + 1].value == points[i].value;
            if (! middleOfRun)
                out.push_back (points[i]);
        }
        points = std::move (out);
    }

    const SongParameterBridge::Impl::NativeParameter& record;
    const ParameterRuntimePlan::Entry& entry;
    const EnvelopeLookup clipLookup, songLookup;
    const double range;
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
    juce::MemoryOutputStream signatureStream (256);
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

    // The points are written into the curve's tree while it is out of the plug-in state, so the
    // curve publishes once, when it goes back, instead of once per point.
    auto state = curve->state;
    const bool inBeats = curve->getTimeBase() == engine::AutomationCurve::TimeBase::beats;
    const auto& tempo = edit->getTempoSequence();
    if (auto parent = state.getParent(); parent.isValid())
        parent.removeChild (state, nullptr);
    curve->clear();
    for (const auto& p : points)
    {
        state.appendChild (juce::ValueTree (pointType, { { timeProp, inBeats ? p.beat : tempo.toTime (p.beat) },
                                                         { valueProp, p.value },
                                                         { curveProp, 0.0f } }),
                           nullptr);
    }
    setCurveBypass (*curve, entry.override != nullptr && entry.override->active.load());
    record.plugin->state.appendChild (state, nullptr);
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

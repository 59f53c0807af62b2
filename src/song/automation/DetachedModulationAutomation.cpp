/*
 * Plays song automation lanes into a modulation matrix. Construction takes a snapshot of the
 * source parameters that have a setter and of three parameters per route, each with a descriptor,
 * a base value and a setter. Lanes are then sorted into per-parameter lists by owner and parameter
 * id, either for one call or kept for repeated use. Applying them starts from the base value, lets
 * the first list override it and the second list override both, and sends only changed values to
 * the matrix. Both ways of applying share the record of what was last sent.
 */
#include "song/automation/DetachedModulationAutomation.h"

#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace orvel::song
{

namespace
{
using Setter = std::function<void (float)>;

/** A setter that finds the source by id at call time, so a source removed since is skipped. */
template <typename SourceType, typename Store>
Setter storeInto (ModulationMatrix& matrix, const juce::Uuid& sourceId, Store store)
{
    // The matrix is captured by reference and must outlive the setter, while the id and the store
    // function are copied. The cast also skips a source of another type.
    return [&matrix, sourceId, store] (float v)
    {
        if (auto* source = dynamic_cast<SourceType*> (matrix.findSource (sourceId)))
            store (*source, v);
    };
}

/** The setter for a source parameter of a kind, or empty when the kind does not offer it. */
Setter sourceSetter (ModulationMatrix& matrix, const ModSource& source, const juce::String& id)
{
    const auto sid = source.id;
    switch (source.getKind())
    {
        case ModSource::lfoKind:
            if (id == "frequency")
                return storeInto<LFOSource> (matrix, sid, [] (LFOSource& s, float v) { s.setFrequency (v); });
            break;
        case ModSource::envelopeKind:
            if (id == "attack")
                return storeInto<EnvelopeSource> (matrix, sid, [] (EnvelopeSource& s, float v) { s.setAttack (v); });
            if (id == "decay")
                return storeInto<EnvelopeSource> (matrix, sid, [] (EnvelopeSource& s, float v) { s.setDecay (v); });
            if (id == "sustain")
                return storeInto<EnvelopeSource> (matrix, sid, [] (EnvelopeSource& s, float v) { s.setSustain (v); });
            if (id == "release")
                return storeInto<EnvelopeSource> (matrix, sid, [] (EnvelopeSource& s, float v) { s.setRelease (v); });
            break;
        case ModSource::stepSequencerKind:
            if (id == "rate")
                return storeInto<StepSequencerSource> (matrix, sid, [] (StepSequencerSource& s, float v) { s.setRate (v); });
            break;
        case ModSource::randomKind:
            if (id == "rate")
                return storeInto<RandomSource> (matrix, sid, [] (RandomSource& s, float v) { s.setRate (v); });
            if (id == "smoothness")
                return storeInto<RandomSource> (matrix, sid, [] (RandomSource& s, float v) { s.setSmoothness (v); });
            break;
        case ModSource::envelopeFollowerKind:
            if (id == "attack")
                return storeInto<EnvelopeFollowerSource> (matrix, sid, [] (EnvelopeFollowerSource& s, float v) { s.setAttack (v); });
            if (id == "release")
                return storeInto<EnvelopeFollowerSource> (matrix, sid, [] (EnvelopeFollowerSource& s, float v) { s.setRelease (v); });
            if (id == "sensitivity")
                return storeInto<EnvelopeFollowerSource> (matrix, sid, [] (EnvelopeFollowerSource& s, float v) { s.setSensitivity (v); });
            break;
        case ModSource::audioSidechainKind:
            if (id == "threshold")
                return storeInto<AudioSidechainSource> (matrix, sid, [] (AudioSidechainSource& s, float v) { s.setThreshold (v); });
            if (id == "attack")
                return storeInto<AudioSidechainSource> (matrix, sid, [] (AudioSidechainSource& s, float v) { s.setAttack (v); });
            if (id == "decay")
                return storeInto<AudioSidechainSource> (matrix, sid, [] (AudioSidechainSource& s, float v) { s.setDecay (v); });
            if (id == "sustain")
                return storeInto<AudioSidechainSource> (matrix, sid, [] (AudioSidechainSource& s, float v) { s.setSustain (v); });
            if (id == "release")
                return storeInto<AudioSidechainSource> (matrix, sid, [] (AudioSidechainSource& s, float v) { s.setRelease (v); });
            break;
        case ModSource::macroKnobKind:
            if (id == "value")
                return storeInto<MacroKnobSource> (matrix, sid, [] (MacroKnobSource& s, float v) { s.setKnobValue (juce::jlimit (0.0f, 1.0f, v)); });
            break;
        case ModSource::midiKind:
            if (id == "smoothing")
                return storeInto<MidiSource> (matrix, sid, [] (MidiSource& s, float v) { s.setSmoothing (v); });
            break;
        case ModSource::oscKind:
            if (id == "smoothing")
                return storeInto<OscSource> (matrix, sid, [] (OscSource& s, float v) { s.setSmoothing (juce::jlimit (0.0f, 1.0f, v)); });
            break;
        case ModSource::miniNotationKind:
            if (id == "rate")
                return storeInto<MiniNotationSource> (matrix, sid, [] (MiniNotationSource& s, float v) { s.setRate (v); });
            break;
        default:
            break;
    }
    // The constructor tests for this empty setter and leaves the parameter out, so apply can call
    // each stored setter without checking it.
    return {};
}

/** A plain value that conversions can rely on: a non-finite setting falls back to the reported default. */
float finiteOr (float value, float fallback)
{
    // If both the value and the fallback are non-finite, the result is 0.
    return std::isfinite (value) ? value : (std::isfinite (fallback) ? fallback : 0.0f);
}
} // namespace

// One parameter that lanes can drive. baseValue is the setting found at construction and stays
// fixed, while lastAppliedValue follows what apply sends. Both start equal, so a parameter resting
// at its base needs no setter call.
struct ExposedParameter
{
    ParameterDescriptor descriptor;
    float baseValue = 0.0f;
    float lastAppliedValue = 0.0f;
    Setter setter;
};

// exposed, descriptors and the lane lists of an index run in parallel: position i means the same
// parameter in each, and indexOf maps an address to that position. Entries are only appended,
// during construction, so the positions stay valid.
struct DetachedModulationAutomation::Impl
{
    explicit Impl (ModulationMatrix& m) : matrix (m) {}

    void expose (ParameterDescriptor d, Setter setter)
    {
        const float base = d.defaultValue;
        // The index is the size before the push below, so it names the entry about to be added.
        // For a repeated owner and id, emplace keeps the first position.
        indexOf.emplace (std::make_pair (d.address.ownerId, d.address.parameterId), exposed.size());
        // The copy for the public list is taken before d is moved from in the next statement.
        descriptors.push_back (d);
        exposed.push_back ({ std::move (d), base, base, std::move (setter) });
    }

    /** The lanes of two lists that name each exposed parameter (owner and parameter id) and have
        a null or the given occurrence, the last of each list first. */
    struct LaneIndex
    {
        // These point into the caller's lane lists. The lists must stay alive and must not be
        // resized or reordered for as long as the index is played.
        std::vector<std::vector<const SongAutomationLane*>> first, second;
        bool built = false;
    };

    /** One pass over each list; the per-parameter lists keep their capacity from call to call. */
    void buildIndex (LaneIndex& index, const std::vector<SongAutomationLane>& firstLanes,
                     const std::vector<SongAutomationLane>& secondLanes, const juce::Uuid& occurrence) const
    {
        for (auto* target : { &index.first, &index.second })
        {
            // Each side gets one list per exposed parameter, even if it stays empty, so apply can
            // use the same position without a range check.
            target->resize (exposed.size());
            for (auto& lanes : *target)
                lanes.clear();
        }

        auto add = [this, &occurrence] (const std::vector<SongAutomationLane>& lanes, std::vector<std::vector<const SongAutomationLane*>>& into)
        {
            // Walking backwards puts the later lane first. If lanes 0 and 2 name the same
            // parameter, the list holds 2 and then 0, and valueOf asks lane 2 first.
            for (auto it = lanes.rbegin(); it != lanes.rend(); ++it)
            {
                const auto& a = it->address;
                // A lane without an occurrence applies everywhere; one tied to an occurrence
                // counts only when it is the one being played.
                if (! a.occurrenceId.isNull() && a.occurrenceId != occurrence)
                    continue;
                // The lane's parameter id must match the exposed one exactly, including the
                // "source:" prefix of source parameters. Lanes for parameters that are not exposed
                // are left out here.
                if (const auto found = indexOf.find (std::make_pair (a.ownerId, a.parameterId)); found != indexOf.end())
                    into[found->second].push_back (&*it);
            }
        };
        add (firstLanes, index.first);
        add (secondLanes, index.second);
        index.built = true;
    }

    /** The value of the first lane (the list's last) that gives one at the beat. */
    static std::optional<float> valueOf (const std::vector<const SongAutomationLane*>& lanes, double beat) noexcept
    {
        // A lane that gives nothing at this beat does not block the ones behind it.
        for (const auto* lane : lanes)
            if (const auto value = lane->valueAtBeat (beat))
                return value;
        return std::nullopt;
    }

    // Layers the values in normalised form. With a base at 0.3, a first lane at 0.6 and no second
    // value, the result is 0.6; a second value of 1.4 is limited to 1 and wins. The two beats are
    // separate because each list is read at its own position.
    void apply (const LaneIndex& index, double firstBeat, double secondBeat)
    {
        for (size_t i = 0; i < exposed.size(); ++i)
        {
            auto& p = exposed[i];
            const auto& d = p.descriptor;
            // Starting from the base each time, not from the last value, brings the parameter back
            // to its original setting once no lane covers the beat.
            float n = d.toNormalised (p.baseValue);
            // A non-finite lane value is ignored, leaving the layer below in force.
            if (const auto first = valueOf (index.first[i], firstBeat); first && std::isfinite (*first))
                n = juce::jlimit (0.0f, 1.0f, *first);
            if (const auto second = valueOf (index.second[i], secondBeat); second && std::isfinite (*second))
                n = juce::jlimit (0.0f, 1.0f, *second);

            const float plain = d.fromNormalised (n);
            // The comparison is with the last value sent from here, not with the matrix's present
            // setting. A NaN result also fails it and is never sent.
            if (std::abs (plain - p.lastAppliedValue) > 1.0e-7f)
            {
                p.setter (plain);
                p.lastAppliedValue = plain;
            }
        }
        // Runs once after all the setters, and also when none of them was called.
        matrix.syncSourceParamTargets();
    }

    // Any id other than "depth" and "rateMultiplier" is treated as the bypass switch; the
    // constructor passes only the three known ids.
    void addRouteParameter (const ModulationMatrix::Route& route, const juce::String& id)
    {
        ParameterDescriptor d;
        d.address = { route.id, id, juce::Uuid::null() };
        d.group = "Modulation route";
        // The setter outlives the route reference, so it keeps a copy of the id and lets the
        // matrix look the route up on each call.
        const auto routeId = route.id;
        auto& m = matrix;
        Setter setter;
        if (id == "depth")
        {
            d.label = "Depth";
            d.range = { ModulationMatrix::minDepth, ModulationMatrix::maxDepth };
            d.defaultValue = finiteOr (route.depth, 1.0f);
            setter = [&m, routeId] (float v) { m.setRouteDepth (routeId, v); };
        }
        else if (id == "rateMultiplier")
        {
            d.label = "Rate multiplier";
            d.range = { ModulationMatrix::minRateMultiplier, ModulationMatrix::maxRateMultiplier };
            d.defaultValue = finiteOr (route.rateMultiplier, 1.0f);
            setter = [&m, routeId] (float v) { m.setRouteRateMultiplier (routeId, v); };
        }
        else
        {
            d.label = "Bypass";
            d.kind = ParameterKind::Toggle;
            d.defaultValue = route.bypassed ? 1.0f : 0.0f;
            // The toggle switches at the middle: 0.49 leaves the route active, 0.5 bypasses it.
            setter = [&m, routeId] (float v) { m.setRouteBypassed (routeId, v >= 0.5f); };
        }
        expose (std::move (d), std::move (setter));
    }

    ModulationMatrix& matrix;
    std::vector<ExposedParameter> exposed;
    std::vector<ParameterDescriptor> descriptors;
    std::map<std::pair<juce::Uuid, juce::String>, size_t> indexOf;
    LaneIndex passing;   // rebuilt by every applyLanes
    LaneIndex indexed;   // built by indexLanes, played by applyIndexedLanes
};

// Sources and routes added to the matrix afterwards are not exposed; they need a new object. The
// matrix is kept by reference and must outlive this one.
DetachedModulationAutomation::DetachedModulationAutomation (ModulationMatrix& matrix)
    : impl (std::make_unique<Impl> (matrix))
{
    for (int i = 0; i < matrix.getNumSources(); ++i)
    {
        auto* source = matrix.getSource (i);
        if (source == nullptr)
            continue;
        for (const auto& param : source->getModulatableSourceParams())
        {
            auto setter = sourceSetter (matrix, *source, param.paramId);
            if (! setter)
                continue;
            ParameterDescriptor d;
            // The prefix is part of the public address only: sourceSetter takes the bare id, while
            // a lane must name, for example, "source:frequency".
            d.address = { source->id, "source:" + param.paramId, juce::Uuid::null() };
            d.label = param.displayName;
            d.group = "Modulation / " + source->name;
            d.range = { param.minimum, param.maximum };
            // The descriptor's default is the present setting when the source can report it,
            // because expose takes the base value from here.
            d.defaultValue = finiteOr (param.getCurrentValue ? param.getCurrentValue() : param.defaultValue, param.defaultValue);
            impl->expose (std::move (d), std::move (setter));
        }
    }

    for (const auto& route : matrix.getRoutes())
        for (const char* id : { "depth", "rateMultiplier", "bypassed" })
            impl->addRouteParameter (route, id);
}

DetachedModulationAutomation::~DetachedModulationAutomation() = default;

// The list does not change after construction, so the reference stays valid for the life of this
// object.
const std::vector<ParameterDescriptor>& DetachedModulationAutomation::getDescriptors() const noexcept
{
    return impl->descriptors;
}

// Uses an index of its own, so the one kept by indexLanes is untouched. The lanes need to live
// only for this call.
void DetachedModulationAutomation::applyLanes (const std::vector<SongAutomationLane>& firstLanes,
                                               const std::vector<SongAutomationLane>& secondLanes, const juce::Uuid& occurrence,
                                               double firstBeat, double secondBeat)
{
    impl->buildIndex (impl->passing, firstLanes, secondLanes, occurrence);
    impl->apply (impl->passing, firstBeat, secondBeat);
}

// Call this again after the lane lists or the occurrence change, since the index keeps pointers to
// the lanes. Edits inside a lane that leave its address and place alone are picked up without a
// new call.
void DetachedModulationAutomation::indexLanes (const std::vector<SongAutomationLane>& firstLanes,
                                               const std::vector<SongAutomationLane>& secondLanes, const juce::Uuid& occurrence)
{
    impl->buildIndex (impl->indexed, firstLanes, secondLanes, occurrence);
}

void DetachedModulationAutomation::applyIndexedLanes (double firstBeat, double secondBeat)
{
    // Before the first indexLanes the per-parameter lists do not exist, and apply would read past
    // their end.
    if (impl->indexed.built)
        impl->apply (impl->indexed, firstBeat, secondBeat);
}

} // namespace orvel::song

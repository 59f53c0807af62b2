// Every control of every transformer kind, driven to both ends by synthesized input.

#include "composition/theory/ScaleLibrary.h"
#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "ui/editors/TransformerEditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <type_traits>

namespace orvel::test::transformerEditorControlsTest
{

// Takes the class out of a pointer-to-member type: for &Strum::spread, Class is Strum. The general
// template has no body, so any other type fails to compile.
template <typename T>
struct MemberOf;
template <typename C, typename M>
struct MemberOf<M C::*>
{
    using Class = C;
};

/** Reads and writes one field of a transformer kind through a member pointer. */
struct FieldRef
{
    // Values pass as double, so one table can hold whole numbers, fractions and enum fields and
    // compare them the same way.
    std::function<double (Transformer&)> read;
    std::function<void (Transformer&, double)> write;
};

// Builds the two accessors for one member. The member pointer is a template argument, so the
// lambdas capture nothing. The cast down to Class is unchecked: a FieldRef may only be given a
// transformer of the kind it was made for.
template <auto member>
FieldRef field()
{
    using Class = typename MemberOf<decltype (member)>::Class;
    return { [] (Transformer& t) { return static_cast<double> (static_cast<Class&> (t).*member); },
             [] (Transformer& t, double v)
             {
                 auto& f = static_cast<Class&> (t).*member;
                 // decltype (f) is a reference type, so the reference is removed to get the
                 // field's own type. Converting to a whole-number field cuts the fraction off.
                 f = static_cast<std::remove_reference_t<decltype (f)>> (v);
             } };
}

// One expected knob. The table fills it by position, so a new member has to go in at the same
// place in the rows, or at the end with a default as alsoChanged has.
struct KnobCase
{
    juce::String caption;
    double minimum, maximum, step, defaultValue;
    juce::String parameterId;   // empty: none
    FieldRef fieldRef;
    juce::String key;           // the saved key of the field
    // Tells snap in the opening test to cut to a whole number, and has that test store the
    // parameter with a fraction on top.
    bool integer;
    double atMaximum, atMinimum;   // the field after a drag to each end
    // A filled set also switches off the comparison of the other parameters after a drag, since
    // the linked fields may have parameters of their own.
    std::set<juce::String> alsoChanged {};   // linked keys a drag may move too
};

// One expected choice list. The field is taken to rise by one per item, so first + 1 is the value
// of the second item.
struct ChoiceCase
{
    juce::String caption;
    FieldRef fieldRef;
    juce::String key;
    double first, last;   // the field with the first and with the last item chosen
};

// One transformer kind with its rows. A single transformer serves all knob rows of a kind in turn,
// so their order matters: each drag starts from what the earlier rows left behind.
struct KindCase
{
    juce::String kind;
    std::function<std::unique_ptr<Transformer>()> make;
    std::vector<KnobCase> knobs;
    std::vector<ChoiceCase> choices;
};

// Gives a function that creates a new T on each call, so no test sees values another one has
// written.
template <typename T>
std::function<std::unique_ptr<Transformer>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// The expected controls per kind, in the order the drags are made. A knob with an empty parameter
// id is checked through its field alone. The scale list of the quantizer has no row because its
// field is a name, not a number, and has a test of its own.
std::vector<KindCase> kindTable()
{
    return {
        { "probability gate", maker<ProbabilityGate>(),
          { { "Probability", 0, 1, 0.01, 0.5, "probability", field<&ProbabilityGate::probability>(), "probability", false, 1, 0 } }, {} },
        { "transpose", maker<TransposeTransformer>(),
          { { "Semitones", -48, 48, 1, 0, "semitones", field<&TransposeTransformer::semitones>(), "semitones", true, 48, -48 } }, {} },
        { "velocity scaler", maker<VelocityScaler>(),
          { { "Scale", 0, 2, 0.01, 1, "scale", field<&VelocityScaler::scale>(), "scale", false, 2, 0 },
            { "Offset", -1, 1, 0.01, 0, "offset", field<&VelocityScaler::offset>(), "offset", false, 1, -1 },
            { "Curve", 0.1, 4, 0.01, 1, "curve", field<&VelocityScaler::curve>(), "curve", false, 4, 0.1 } }, {} },
        { "set channel", maker<SetMidiChannel>(), {},
          { { "Channel", field<&SetMidiChannel::channel>(), "channel", 1, 16 } } },
        { "round robin", maker<MidiRoundRobin>(),
          { { "First Ch", 1, 16, 1, 1, "", field<&MidiRoundRobin::firstChannel>(), "firstChannel", true, 16, 1, { "lastChannel" } },
            // First Ch ended at 1, so Last Ch reaches down to 1.
            { "Last Ch", 1, 16, 1, 4, "", field<&MidiRoundRobin::lastChannel>(), "lastChannel", true, 16, 1 } },
          { { "Mode", field<&MidiRoundRobin::mode>(), "mode", 0, 2 } } },
        { "note delay", maker<NoteDelay>(),
          { { "Delay", 0.015625, 8, 0.015625, 0.25, "delay", field<&NoteDelay::delay>(), "delay", false, 8, 0.015625 },
            { "Repeats", 1, 16, 1, 3, "", field<&NoteDelay::repeats>(), "repeats", true, 16, 1 },
            { "Feedback", 0, 1, 0.01, 0.6, "feedback", field<&NoteDelay::feedback>(), "feedback", false, 1, 0 },
            { "Pitch", -24, 24, 1, 0, "", field<&NoteDelay::pitchOffset>(), "pitchOffset", true, 24, -24 } }, {} },
        { "gate length", maker<GateLength>(),
          { { "Amount", 0.05, 4, 0.01, 1, "amount", field<&GateLength::amount>(), "amount", false, 4, 0.05 } }, {} },
        { "strum", maker<Strum>(),
          { { "Spread", 0, 1, 0.005, 0.03, "spread", field<&Strum::spread>(), "spread", false, 1, 0 } },
          { { "Direction", field<&Strum::direction>(), "direction", 0, 2 } } },
        { "note filter", maker<NoteFilter>(),
          { { "Min Pitch", 0, 127, 1, 0, "", field<&NoteFilter::minPitch>(), "minPitch", true, 127, 0 },
            { "Max Pitch", 0, 127, 1, 127, "", field<&NoteFilter::maxPitch>(), "maxPitch", true, 127, 0 },
            { "Min Vel", 0, 1, 0.01, 0, "", field<&NoteFilter::minVelocity>(), "minVelocity", false, 1, 0 },
            { "Max Vel", 0, 1, 0.01, 1, "", field<&NoteFilter::maxVelocity>(), "maxVelocity", false, 1, 0 } }, {} },
        { "chord generator", maker<ChordGenerator>(),
          { { "Inversion", 0, 3, 1, 0, "", field<&ChordGenerator::inversion>(), "inversion", true, 3, 0 } },
          { { "Chord", field<&ChordGenerator::chordType>(), "chordType", 0, 10 } } },
        { "arpeggiator", maker<Arpeggiator>(),
          { { "Rate", 0.0625, 2, 0.0625, 0.25, "rate", field<&Arpeggiator::rate>(), "rate", false, 2, 0.0625 },
            { "Octaves", 1, 4, 1, 1, "", field<&Arpeggiator::octaveRange>(), "octaveRange", true, 4, 1 },
            { "Gate", 0.1, 1, 0.05, 0.8, "", field<&Arpeggiator::gateLength>(), "gateLength", false, 1, 0.1 } },
          { { "Pattern", field<&Arpeggiator::pattern>(), "pattern", 0, 5 } } },
        { "euclidean rhythm", maker<EuclideanRhythm>(),
          // Hits reach as far as the 8 steps and rotation one less; then Steps, which takes
          // them along when it ends at 1.
          { { "Hits", 0, 8, 1, 3, "", field<&EuclideanRhythm::hits>(), "hits", true, 8, 0 },
            { "Rotation", 0, 7, 1, 0, "", field<&EuclideanRhythm::rotation>(), "rotation", true, 7, 0 },
            { "Steps", 1, 32, 1, 8, "", field<&EuclideanRhythm::steps>(), "steps", true, 32, 1, { "hits", "rotation" } },
            { "Step Len", 0.0625, 2, 0.0625, 0.5, "", field<&EuclideanRhythm::stepLength>(), "stepLength", false, 2, 0.0625 } }, {} },
        { "humanize", maker<Humanize>(),
          { { "Timing", 0, 1, 0.01, 0.1, "timing", field<&Humanize::timingAmount>(), "timingAmount", false, 1, 0 },
            { "Velocity", 0, 1, 0.01, 0.1, "velocity", field<&Humanize::velocityAmount>(), "velocityAmount", false, 1, 0 } }, {} },
        { "scale quantizer", maker<ScaleQuantizer>(), {},
          { { "Root", field<&ScaleQuantizer::rootNote>(), "rootNote", 0, 11 } } },
        { "random transpose", maker<RandomTranspose>(),
          { { "Min Semi", -24, 24, 1, -12, "minSemi", field<&RandomTranspose::minSemitones>(), "minSemitones", true, 24, -24, { "maxSemitones" } },
            { "Max Semi", -24, 24, 1, 12, "maxSemi", field<&RandomTranspose::maxSemitones>(), "maxSemitones", true, 24, -24, { "minSemitones" } } }, {} },
        { "markov chain", maker<MarkovChain>(),
          { { "Order", 1, 3, 1, 1, "", field<&MarkovChain::order>(), "order", true, 3, 1 },
            { "Temp", 0, 1, 0.01, 0.5, "temperature", field<&MarkovChain::temperature>(), "temperature", false, 1, 0 } },
          { { "Mode", field<&MarkovChain::mode>(), "mode", 0, 2 } } },
        { "style learner", maker<StyleLearner>(),
          { { "Order", 1, 3, 1, 2, "", field<&StyleLearner::order>(), "order", true, 3, 1 },
            { "Temp", 0, 1, 0.01, 0.5, "temperature", field<&StyleLearner::temperature>(), "temperature", false, 1, 0 },
            { "Similarity", 0, 1, 0.01, 0.7, "similarity", field<&StyleLearner::similarity>(), "similarity", false, 1, 0 } },
          { { "Mode", field<&StyleLearner::mode>(), "mode", 0, 3 } } },
    };
}

/** The saved keys whose values differ between two saved trees (top-level properties). */
std::set<juce::String> changedKeys (const juce::ValueTree& before, const juce::ValueTree& after)
{
    // Goes over the property names of both trees, and the set drops the doubles. A key present in
    // just one tree counts as changed. Child trees are not compared.
    std::set<juce::String> keys;
    for (const auto* tree : { &before, &after })
        for (int i = 0; i < tree->getNumProperties(); ++i)
        {
            const auto name = tree->getPropertyName (i);
            if (! before.hasProperty (name) || ! after.hasProperty (name) || before[name] != after[name])
                keys.insert (name.toString());
        }
    return keys;
}

// The current parameter values by id, taken before and after a drag so that the two maps can be
// compared.
std::map<juce::String, float> parameterValues (const Transformer& t)
{
    std::map<juce::String, float> values;
    for (const auto& p : t.getParameters())
        values[p.id] = p.getValue();
    return values;
}

TEST (TransformerEditorControls, EveryKnobShowsItsTableAndWritesExactlyItsFieldAndParameterAtBothEnds)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindTable())
    {
        SCOPED_TRACE (kind.kind);
        auto transformer = kind.make();
        ShownTransformerEditor shown (transformer.get());
        // A knob in the editor without a table row fails here instead of going untested. The
        // panel's list may hold null entries, so those are left out of the count.
        ASSERT_EQ ((int) kind.knobs.size(), (int) std::count_if (shown.panel.knobs.begin(), shown.panel.knobs.end(),
                                                                   [] (ParamKnob* k) { return k != nullptr; }));
        for (const auto& c : kind.knobs)
        {
            SCOPED_TRACE (c.caption);
            auto* knob = shown.knob (c.caption);
            ASSERT_NE (knob, nullptr);
            EXPECT_DOUBLE_EQ (knob->slider.getMinimum(), c.minimum);
            EXPECT_DOUBLE_EQ (knob->slider.getMaximum(), c.maximum);
            EXPECT_DOUBLE_EQ (knob->slider.getInterval(), c.step);
            EXPECT_DOUBLE_EQ (knob->slider.getDoubleClickReturnValue(), c.defaultValue);
            EXPECT_EQ (knob->slider.getTitle(), c.caption);
            EXPECT_EQ (knob->slider.getProperties()["orvelParameterId"].toString(), c.parameterId);

            // Maximum first, then minimum, so each knob rests at its lowest value when the next
            // row starts. Euclidean Hits and Rotation are thus at 0 before Steps is dragged.
            for (const bool toMaximum : { true, false })
            {
                SCOPED_TRACE (toMaximum ? "to maximum" : "to minimum");
                const auto savedBefore = transformer->saveState();
                auto paramsBefore = parameterValues (*transformer);
                // A knob that already stands at the end it is dragged to has no edit to report, so
                // a report is demanded only when the value has to move. It must be read before the
                // drag.
                const bool knobMoves = knob->slider.getValue() != (toMaximum ? c.maximum : c.minimum);
                shown.reports.clear();

                shown.dragKnobToEnd (*knob, toMaximum);

                // The field is checked against its own expected end and the knob against the end
                // of its range, as the row states the two separately.
                const double expected = toMaximum ? c.atMaximum : c.atMinimum;
                EXPECT_NEAR (c.fieldRef.read (*transformer), expected, 1e-5);
                EXPECT_DOUBLE_EQ (knob->slider.getValue(), toMaximum ? c.maximum : c.minimum);
                if (knobMoves)
                {
                    ASSERT_FALSE (shown.reports.empty()) << "a drag reports its edits";
                }
                for (const bool commit : shown.reports)
                    EXPECT_FALSE (commit) << "knob drags never ask for an undo snapshot at once";

                // The saved tree may differ in the row's key and its linked keys and nowhere else.
                // Dragging Steps, for example, may change "steps", "hits" and "rotation". None of
                // them is required to change here.
                auto allowed = c.alsoChanged;
                allowed.insert (c.key);
                for (const auto& key : changedKeys (savedBefore, transformer->saveState()))
                    EXPECT_TRUE (allowed.count (key) > 0) << key << " changed too";

                auto paramsAfter = parameterValues (*transformer);
                if (c.parameterId.isNotEmpty())
                {
                    EXPECT_NEAR (paramsAfter[c.parameterId], expected, 1e-5);
                    // The knob's own parameter has been checked, so it is taken out of both maps.
                    // What remains has to be the same before and after the drag.
                    paramsAfter.erase (c.parameterId);
                    paramsBefore.erase (c.parameterId);
                }
                // Skipped for linked knobs: dragging Min Semi up to 24 has to push Max Semi along,
                // and that one has a parameter too.
                if (c.alsoChanged.empty())
                {
                    for (const auto& [id, value] : paramsAfter)
                    {
                        EXPECT_EQ (value, paramsBefore[id]) << "parameter " << id;
                    }
                }
            }
        }
    }
}

TEST (TransformerEditorControls, EuclideanKnobsShowTheHitsAndRotationThePatternPlays)
{
    ASSERT_TRUE (displayAvailable());
    EuclideanRhythm rhythm;
    ShownTransformerEditor shown (&rhythm);
    auto* steps = shown.knob ("Steps");
    auto* hits = shown.knob ("Hits");
    auto* rotation = shown.knob ("Rotation");
    ASSERT_TRUE (steps != nullptr && hits != nullptr && rotation != nullptr);
    // Counts the steps that really play, so the test sees whether the pattern was rebuilt and not
    // just whether the hits field was changed.
    const auto hitCount = [&rhythm] { return (int) std::count (rhythm.getPattern().begin(), rhythm.getPattern().end(), true); };

    // Hits dragged as far as they go stop at the step count, and the knob says so.
    shown.dragKnobToEnd (*hits, true);
    EXPECT_EQ (rhythm.hits, 8);
    EXPECT_EQ (hits->slider.getValue(), 8.0);
    EXPECT_EQ (hitCount(), 8);
    shown.dragKnobToEnd (*rotation, true);
    // With 8 steps the rotations 0 to 7 are distinct, so the knob ends one below the step count.
    EXPECT_EQ (rhythm.rotation, 7);
    EXPECT_EQ (rotation->slider.getValue(), 7.0);

    // Fewer steps take hits and rotation along; every knob shows what the pattern uses.
    struct Case
    {
        double steps;
        int hits, rotation;
        bool rotationEnabled;
    };
    // From 8 hits and rotation 7, going to 5 steps limits the hits to 5 and wraps the rotation to
    // 7 mod 5 = 2. Going up to 12 keeps 5 and 2, so the earlier values do not come back. With 1
    // step there is 1 hit, and rotation 0 is the sole position left, so its knob is disabled.
    const Case cases[] = { { 5.0, 5, 2, true }, { 12.0, 5, 2, true }, { 1.0, 1, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps);
        // The synchronous notification runs the editor's callback before setValue returns, so the
        // checks can follow at once.
        steps->slider.setValue (c.steps, juce::sendNotificationSync);
        EXPECT_EQ (rhythm.steps, (int) c.steps);
        EXPECT_EQ (rhythm.hits, c.hits);
        EXPECT_EQ (rhythm.rotation, c.rotation);
        EXPECT_EQ (hitCount(), c.hits);
        EXPECT_EQ (hits->slider.getValue(), (double) c.hits);
        // The range of the Hits knob follows the step count, for instance 0 to 12 after the second
        // case.
        EXPECT_EQ (hits->slider.getMaximum(), c.steps);
        EXPECT_EQ (rotation->slider.getValue(), (double) c.rotation);
        EXPECT_EQ (rotation->isEnabled(), c.rotationEnabled);
        EXPECT_TRUE (rhythm.getSummaryText().startsWith (juce::String (c.hits) + "/" + juce::String ((int) c.steps)));
    }
}

TEST (TransformerEditorControls, EveryChoiceWritesItsFieldAtBothEndsAndCommits)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindTable())
    {
        SCOPED_TRACE (kind.kind);
        auto transformer = kind.make();
        ShownTransformerEditor shown (transformer.get());
        for (const auto& c : kind.choices)
        {
            SCOPED_TRACE (c.caption);
            auto* box = shown.choice (c.caption);
            ASSERT_NE (box, nullptr);
            for (const bool toLast : { true, false })
            {
                const auto savedBefore = transformer->saveState();
                // As with the knobs, a list already at the wanted item gives no report, so one is
                // demanded only if the selection has to move.
                const bool selectionMoves = box->getSelectedItemIndex() != (toLast ? box->getNumItems() - 1 : 0);
                shown.reports.clear();
                shown.stepChoiceToEnd (*box, toLast);
                EXPECT_EQ (c.fieldRef.read (*transformer), toLast ? c.last : c.first);
                if (selectionMoves)
                {
                    ASSERT_FALSE (shown.reports.empty());
                }
                // The opposite of a knob drag: a choice is one finished edit, so its reports carry
                // true.
                for (const bool commit : shown.reports)
                    EXPECT_TRUE (commit) << "a choice asks for an undo snapshot at once";
                // No choice has linked keys, so its own key is the only one that may differ.
                for (const auto& key : changedKeys (savedBefore, transformer->saveState()))
                    EXPECT_EQ (key, c.key);
            }
        }
    }
}

TEST (TransformerEditorControls, ScaleChoiceWritesTheChosenNameAndTheChannelItsParameter)
{
    ASSERT_TRUE (displayAvailable());
    // Categories and their scales come in list order, so the last item of the box is the last
    // scale of the last category and the first item the first scale of the first one.
    const auto categories = getScalesByCategory();
    ScaleQuantizer quantizer;
    {
        // The braces close this editor before the one for the channel opens. The quantizer is
        // declared outside them because the editor keeps working on it until it is destroyed.
        ShownTransformerEditor shown (&quantizer);
        auto* box = shown.choice ("Scale");
        ASSERT_NE (box, nullptr);
        EXPECT_EQ ((int) box->getProperties()["preferredWidth"], 155);
        EXPECT_EQ (box->getText(), "Major");
        shown.stepChoiceToEnd (*box, true);
        EXPECT_EQ (quantizer.scaleName, categories.back().second.strings.getLast());
        shown.stepChoiceToEnd (*box, false);
        EXPECT_EQ (quantizer.scaleName, categories.front().second[0]);
        ASSERT_FALSE (shown.reports.empty());
        EXPECT_TRUE (shown.reports.back());
    }

    SetMidiChannel channel;
    ShownTransformerEditor shown (&channel);
    auto* box = shown.choice ("Channel");
    ASSERT_NE (box, nullptr);
    shown.stepChoiceToEnd (*box, true);
    EXPECT_EQ (channel.channel, 16) << "the item id is the channel, not id - 1";
    // The choice has to reach both the field and the parameter of the same name, which is stored
    // as a float.
    EXPECT_EQ (channel.findParameter ("channel")->getValue(), 16.0f);
    shown.stepChoiceToEnd (*box, false);
    EXPECT_EQ (channel.channel, 1);
    EXPECT_EQ (channel.findParameter ("channel")->getValue(), 1.0f);
}

TEST (TransformerEditorControls, KnobsOpenAtTheParameterWhenTheNodeHasOneElseAtTheField)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindTable())
    {
        SCOPED_TRACE (kind.kind);
        auto transformer = kind.make();
        // The field a quarter of the way up the range, the parameter three quarters: they differ.
        const auto snap = [] (const KnobCase& c, double fraction)
        {
            // Semitones, from -48 to 48, gives -24 at a quarter and 24 at three quarters. Repeats,
            // from 1 to 16, gives 4.75 and is cut to 4.
            const auto v = c.minimum + fraction * (c.maximum - c.minimum);
            // Other knobs are rounded to a step counted from the minimum, as the slider does.
            // Amount at a quarter is 1.0375, which is 98.75 steps of 0.01 above 0.05, so it
            // becomes 99 steps and 1.04.
            return c.integer ? std::trunc (v) : c.minimum + std::round ((v - c.minimum) / c.step) * c.step;
        };
        for (const auto& c : kind.knobs)
        {
            c.fieldRef.write (*transformer, snap (c, 0.25));
            // Whole-number parameters get 0.4 on top, so they lie between two knob steps:
            // Semitones stored as 24.4 has to show 24.
            if (c.parameterId.isNotEmpty())
                transformer->setParameterValue (c.parameterId, (float) snap (c, 0.75) + (c.integer ? 0.4f : 0.0f));
        }
        // Opened after both values are stored, because the test is about what the knobs show when
        // the editor is built.
        ShownTransformerEditor shown (transformer.get());
        for (const auto& c : kind.knobs)
        {
            SCOPED_TRACE (c.caption);
            auto* knob = shown.knob (c.caption);
            ASSERT_NE (knob, nullptr);
            // The table naming a parameter is not enough, the transformer must also have it.
            // Otherwise the quarter value from the field is expected.
            const bool hasParameter = c.parameterId.isNotEmpty() && transformer->findParameter (c.parameterId) != nullptr;
            EXPECT_NEAR (knob->slider.getValue(), snap (c, hasParameter ? 0.75 : 0.25), 1e-4)
                << (hasParameter ? "the stored parameter, truncated for whole numbers" : "the field");
        }
        EXPECT_TRUE (shown.reports.empty());
    }
}

TEST (TransformerEditorControls, ChoicesOpenAtTheStoredSelection)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindTable())
    {
        SCOPED_TRACE (kind.kind);
        auto transformer = kind.make();
        for (const auto& c : kind.choices)
            c.fieldRef.write (*transformer, c.first + 1);
        if (auto* channel = dynamic_cast<SetMidiChannel*> (transformer.get()))
            channel->setParameterValue ("channel", 5.0f);   // the parameter wins over the field (2)
        ShownTransformerEditor shown (transformer.get());
        for (const auto& c : kind.choices)
        {
            SCOPED_TRACE (c.caption);
            auto* box = shown.choice (c.caption);
            ASSERT_NE (box, nullptr);
            // The second item has id 2 where the field counts from 0: first is 0, the field holds
            // 1 and the id is 2. For the channel the id is the channel number itself, and the
            // parameter's 5 is shown instead of the field's 2.
            EXPECT_EQ (box->getSelectedId(), c.key == "channel" ? 5 : (int) c.first + 2);
        }
    }
}

TEST (TransformerEditorControls, OpeningAndTickingAnyKindReportsNoEdit)
{
    ASSERT_TRUE (displayAvailable());
    auto kinds = kindTable();
    // Latch has no knobs or choices to drive, so it is missing from the table and joins just for
    // this test.
    kinds.push_back ({ "latch", maker<Latch>(), {}, {} });
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.kind);
        auto transformer = kind.make();
        ShownTransformerEditor shown (transformer.get());
        shown.panel.setNode (transformer.get());   // a rebuild with the callback in place
        for (int i = 0; i < 31; ++i)
            shown.panel.panelTimerTick();
        pumpUiMessages (30);
        EXPECT_TRUE (shown.reports.empty());
    }
}

TEST (TransformerEditorControls, EnabledToggleAndClearModelCommitAtOnce)
{
    ASSERT_TRUE (displayAvailable());
    MarkovChain chain;
    ShownTransformerEditor shown (&chain);
    EXPECT_EQ (shown.panel.enabledToggle.getTitle(), "Enable Transformer");
    ASSERT_TRUE (clickComponent (shown.panel.enabledToggle));
    EXPECT_FALSE (chain.enabled);
    ASSERT_TRUE (clickComponent (shown.panel.enabledToggle));
    EXPECT_TRUE (chain.enabled);
    // The button is held by pointer, so it is checked before it is used.
    ASSERT_NE (shown.panel.clearButton, nullptr);
    ASSERT_TRUE (clickComponent (*shown.panel.clearButton));
    // The list is not emptied between the clicks: off, on and clear give one entry each, and all
    // three ask for an undo snapshot.
    EXPECT_EQ (shown.reports, (std::vector<bool> { true, true, true }));
}

} // namespace orvel::test::transformerEditorControlsTest

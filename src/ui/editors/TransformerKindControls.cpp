// The controls of each transformer kind: captions, ranges, the fields they write and the node
// parameters they follow.

#include "ui/editors/TransformerEditorPanel.h"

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
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"

#include <cmath>

namespace orvel
{

namespace
{

/** A knob handler's write: the field clamped to lo..hi (truncated first for integer fields by
    the caller), then the node parameter, when there is one, set to the field's new value. */
template <typename Field>
std::function<void (double)> transformerFieldWriter (Transformer& t, Field& field, double lo, double hi, const char* parameterId)
{
    // The closure keeps references to the transformer and its field and the raw parameterId
    // pointer. The transformer therefore has to outlive the knob that owns this function, and the
    // id has to be a string literal or live just as long.
    return [&t, &field, lo, hi, parameterId] (double v)
    {
        // Clamping happens before the cast, so a value outside the range can't overflow a narrower
        // field type. Whole-number bounds stay reachable after the cast: 50.0 with limits -48 and
        // 48 stores 48.
        field = static_cast<Field> (juce::jlimit (lo, hi, v));
        // The parameter is set from the field, not from v, so both hold the clamped number. Rows
        // without a node parameter pass an empty id and stop at the field.
        if (parameterId != nullptr && *parameterId != 0)
            t.setParameterValue (parameterId, static_cast<float> (field));
    };
}

/** The stored value of a node parameter, truncated, or the field when the node lacks it. */
int storedIntSetting (const Transformer& t, const char* parameterId, int field)
{
    // The cast drops the fraction towards zero, so a stored 3.9 reads as 3 and -3.9 as -3.
    if (const auto* p = t.findParameter (parameterId))
        return (int) p->getValue();
    return field;
}

} // namespace

//==============================================================================
void TransformerEditorPanel::setupProbabilityGate (ProbabilityGate& t)
{
    // The id appears twice with different jobs: in the row it selects the stored value the knob
    // shows at first, and in the writer it names the parameter that edits update. Both have to
    // name the same parameter, or the knob would show one value and change another. The same holds
    // for the rows of the other kinds.
    addKnobRow ({ "Probability", "Chance that each incoming note passes through", "probability", 0.0, 1.0, 0.01, 0.5, false },
                t.probability, transformerFieldWriter (t, t.probability, 0.0, 1.0, "probability"));
}

// The range spans four octaves each way. The row is marked integer, so a drag is truncated to a
// whole semitone before the writer clamps it.
void TransformerEditorPanel::setupTranspose (TransposeTransformer& t)
{
    addKnobRow ({ "Semitones", "Transposition amount in semitones", "semitones", -48.0, 48.0, 1.0, 0.0, true },
                t.semitones, transformerFieldWriter (t, t.semitones, -48.0, 48.0, "semitones"));
}

// The three knobs write independent fields, so no handler has to correct another knob. Curve has a
// floor of 0.1 in both the slider range and the writer, which keeps the field above zero whichever
// way the edit arrives.
void TransformerEditorPanel::setupVelocityScaler (VelocityScaler& t)
{
    addKnobRow ({ "Scale", "Multiplier applied to note velocities", "scale", 0.0, 2.0, 0.01, 1.0, false },
                t.scale, transformerFieldWriter (t, t.scale, 0.0, 2.0, "scale"));
    addKnobRow ({ "Offset", "Offset added to note velocities after scaling", "offset", -1.0, 1.0, 0.01, 0.0, false },
                t.offset, transformerFieldWriter (t, t.offset, -1.0, 1.0, "offset"));
    addKnobRow ({ "Curve", "Response curve: below 1 lifts quiet notes, above 1 pushes them down", "curve", 0.1, 4.0, 0.01, 1.0, false },
                t.curve, transformerFieldWriter (t, t.curve, 0.1, 4.0, "curve"));
}

void TransformerEditorPanel::setupSetChannel (SetMidiChannel& t)
{
    // The names are added in channel order because addChoiceRow numbers items from 1; that makes
    // the item id equal to the channel, with no offset in the handler.
    juce::StringArray items;
    for (int i = 1; i <= 16; ++i)
        items.add (juce::String (i));
    // Clamping makes sure that an item is selected even for a stored channel outside the list: 0
    // shows channel 1 and 20 shows channel 16. This changes the display, while the stored value
    // stays until the user picks an item.
    const int initial = juce::jlimit (1, 16, storedIntSetting (t, "channel", t.channel));
    addChoiceRow ("Channel", items, 130, initial, [&t] (int id)
    {
        // The item id is the channel itself.
        t.channel = juce::jlimit (1, 16, id);
        t.setParameterValue ("channel", (float) t.channel);
    });
}

// First and Last have to stay in order, so the knobs are created first with empty writers and
// receive their handlers afterwards. The handler of First needs the pointer to the Last knob,
// which does not exist while First is being added.
void TransformerEditorPanel::setupRoundRobin (MidiRoundRobin& t)
{
    // The field counts from 0 and item ids from 1, so Ping-Pong has id 3 and stores 2. A stored -1
    // would give id 0, which selects nothing.
    addChoiceRow ("Mode", { "Cycle", "Random", "Ping-Pong" }, 130, t.mode + 1, [&t] (int id) { t.mode = id - 1; });

    auto* firstKnob = addKnobRow ({ "First Ch", "Lowest channel in the rotation", "", 1.0, 16.0, 1.0, 1.0, true },
                                  t.firstChannel, {});
    auto* lastKnob = addKnobRow ({ "Last Ch", "Highest channel in the rotation", "", 1.0, 16.0, 1.0, 4.0, true },
                                 t.lastChannel, {});
    // Moving First above Last pushes Last up with it. With a rotation of 1 to 4, dragging First to
    // 6 stores 6 in both fields.
    installKnobWriter (*firstKnob, true, [&t, lastKnob] (double v)
    {
        t.firstChannel = juce::jlimit (1, 16, (int) v);
        if (t.lastChannel < t.firstChannel)
        {
            t.lastChannel = t.firstChannel;
            // The other knob follows without notification, because its own handler would otherwise
            // run in the middle of this edit and report a second one.
            lastKnob->slider.setValue (t.lastChannel, juce::dontSendNotification);
        }
    });
    // Last gives way to First instead of pushing it down: with First at 5, a drag to 2 stores 5.
    // The rule firstChannel <= lastChannel thus holds after an edit of either knob.
    installKnobWriter (*lastKnob, true, [&t] (double v) { t.lastChannel = juce::jmax (t.firstChannel, juce::jlimit (1, 16, (int) v)); });
}

void TransformerEditorPanel::setupNoteDelay (NoteDelay& t)
{
    // The smallest delay is also the step, 1/64 beat, so multiples of the step land on exact
    // binary fractions and the delay can't be set to zero from here.
    addKnobRow ({ "Delay", "Time between echoes, in beats", "delay", 0.015625, 8.0, 0.015625, 0.25, false },
                t.delay, transformerFieldWriter (t, t.delay, 0.015625, 8.0, "delay"));
    // The id is empty in the row and in the writer, so this knob reads and writes the field alone.
    // Pitch below works the same way, while Delay and Feedback also update a node parameter.
    addKnobRow ({ "Repeats", "How many echoes follow the original note", "", 1.0, 16.0, 1.0, 3.0, true },
                t.repeats, transformerFieldWriter (t, t.repeats, 1.0, 16.0, ""));
    addKnobRow ({ "Feedback", "Velocity retained by each successive echo", "feedback", 0.0, 1.0, 0.01, 0.6, false },
                t.feedback, transformerFieldWriter (t, t.feedback, 0.0, 1.0, "feedback"));
    addKnobRow ({ "Pitch", "Semitones added to each successive echo", "", -24.0, 24.0, 1.0, 0.0, true },
                t.pitchOffset, transformerFieldWriter (t, t.pitchOffset, -24.0, 24.0, ""));
}

void TransformerEditorPanel::setupGateLength (GateLength& t)
{
    addKnobRow ({ "Amount", "Multiplies each note's length; 1.0 leaves it unchanged", "amount", 0.05, 4.0, 0.01, 1.0, false },
                t.amount, transformerFieldWriter (t, t.amount, 0.05, 4.0, "amount"));
}

void TransformerEditorPanel::setupStrum (Strum& t)
{
    // Ids are one above the stored direction: Up is id 1 and stores 0, Random is id 3 and stores
    // 2. Reordering the names would change what stored directions mean.
    addChoiceRow ("Direction", { "Up", "Down", "Random" }, 130, t.direction + 1, [&t] (int id) { t.direction = id - 1; });
    addKnobRow ({ "Spread", "Delay between successive chord notes, in beats", "spread", 0.0, 1.0, 0.005, 0.03, false },
                t.spread, transformerFieldWriter (t, t.spread, 0.0, 1.0, "spread"));
}

void TransformerEditorPanel::setupNoteFilter (NoteFilter& t)
{
    auto* minPitch = addKnobRow ({ "Min Pitch", "Lowest pitch allowed through", "", 0.0, 127.0, 1.0, 0.0, true },
                                 t.minPitch, transformerFieldWriter (t, t.minPitch, 0.0, 127.0, ""));
    auto* maxPitch = addKnobRow ({ "Max Pitch", "Highest pitch allowed through", "", 0.0, 127.0, 1.0, 127.0, true },
                                 t.maxPitch, transformerFieldWriter (t, t.maxPitch, 0.0, 127.0, ""));
    // This replaces the displayed text alone. The slider and its writer go on working with the
    // pitch number, so ranges and clamping are unaffected.
    for (auto* knob : { minPitch, maxPitch })
        knob->slider.textFromValueFunction = [] (double v) { return pitchName (v); };

    // Velocities are limited on a 0 to 1 scale here, unlike the pitch limits above, which use 0 to
    // 127.
    addKnobRow ({ "Min Vel", "Lowest velocity allowed through", "", 0.0, 1.0, 0.01, 0.0, false },
                t.minVelocity, transformerFieldWriter (t, t.minVelocity, 0.0, 1.0, ""));
    addKnobRow ({ "Max Vel", "Highest velocity allowed through", "", 0.0, 1.0, 0.01, 1.0, false },
                t.maxVelocity, transformerFieldWriter (t, t.maxVelocity, 0.0, 1.0, ""));
}

void TransformerEditorPanel::setupChordGenerator (ChordGenerator& t)
{
    // The names come from ChordGenerator itself, so an item's place in that list, counted from 0,
    // is the chordType stored. The list order has to agree with the numbers the generator uses.
    addChoiceRow ("Chord", ChordGenerator::getChordTypeNames(), 105, t.chordType + 1, [&t] (int id) { t.chordType = id - 1; });
    addKnobRow ({ "Inversion", "Chord inversion (rotates the lowest notes up an octave)", "", 0.0, 3.0, 1.0, 0.0, true },
                t.inversion, transformerFieldWriter (t, t.inversion, 0.0, 3.0, ""));
}

void TransformerEditorPanel::setupArpeggiator (Arpeggiator& t)
{
    addChoiceRow ("Pattern", { "Up", "Down", "Up/Down", "Down/Up", "Random", "Order" }, 90, t.pattern + 1,
                  [&t] (int id) { t.pattern = id - 1; });
    // The handler enforces the lower bound of 1/16 beat itself and leaves the upper bound of 2
    // beats to the slider's range. The parameter is then set from the field, so it gets the
    // limited value.
    addKnobRow ({ "Rate", "Arpeggio step length in beats", "rate", 0.0625, 2.0, 0.0625, 0.25, false }, t.rate,
                [&t] (double v)
                {
                    t.rate = juce::jmax (0.0625, v);
                    t.setParameterValue ("rate", (float) t.rate);
                });
    addKnobRow ({ "Octaves", "Number of octaves the arpeggio spans", "", 1.0, 4.0, 1.0, 1.0, true },
                t.octaveRange, transformerFieldWriter (t, t.octaveRange, 1.0, 4.0, ""));
    addKnobRow ({ "Gate", "Note length as a fraction of each step", "", 0.1, 1.0, 0.05, 0.8, false },
                t.gateLength, transformerFieldWriter (t, t.gateLength, 0.1, 1.0, ""));
}

void TransformerEditorPanel::setupEuclideanRhythm (EuclideanRhythm& t)
{
    // The strip holds a plain pointer to t and polls it from a timer, so it must be gone before
    // the transformer is destroyed.
    euclideanStrip = std::make_unique<EuclideanStrip> (&t);
    addAndMakeVisible (*euclideanStrip);

    // Hits and rotation live inside the step count: fewer steps take them along, so the fields
    // always hold what the pattern plays.
    auto* stepsKnob = addKnobRow ({ "Steps", "Total number of steps in the pattern", "", 1.0, 32.0, 1.0, 8.0, true }, t.steps,
                                  [&t] (double v)
                                  {
                                      // The step count is written first because the two lines
                                      // after it depend on the new value. Going from 8 steps to 4
                                      // with 5 hits and rotation 6 leaves 4 hits and rotation 6 %
                                      // 4 = 2.
                                      t.steps = juce::jlimit (1, EuclideanRhythm::maxSteps, (int) v);
                                      t.hits = juce::jlimit (0, t.steps, t.hits);
                                      // Rotation wraps instead of being cut off, and a negative
                                      // one becomes 0 first because % keeps the sign. The divisor
                                      // is at least 1 thanks to the clamp on steps.
                                      t.rotation = juce::jmax (0, t.rotation) % t.steps;
                                      // Rebuilding comes last, once all three fields agree, and
                                      // inside the write function so that it runs under the same
                                      // graph lock as the field changes.
                                      t.rebuildPattern();
                                  });
    auto* hitsKnob = addKnobRow ({ "Hits", "Number of hits distributed evenly across the steps", "", 0.0, 32.0, 1.0, 3.0, true }, t.hits,
                                 [&t] (double v)
                                 {
                                     // Written without jlimit: a restored step count below 1 must not make the bounds cross.
                                     t.hits = juce::jmax (0, juce::jmin ((int) v, t.steps));
                                     t.rebuildPattern();
                                 });
    auto* rotationKnob = addKnobRow ({ "Rotation", "Rotates the pattern's starting point", "", 0.0, 31.0, 1.0, 0.0, true }, t.rotation,
                                     [&t] (double v)
                                     {
                                         // The test keeps the modulo away from a zero or negative
                                         // step count, which a restored rhythm may have. With 8
                                         // steps a value of 10 would wrap to 2.
                                         t.rotation = t.steps >= 1 ? (int) v % t.steps : 0;
                                         t.rebuildPattern();
                                     });
    // Step length has no bearing on which steps are hits, so this handler neither rebuilds the
    // pattern nor joins the group of knobs refreshed together below.
    addKnobRow ({ "Step Len", "Length of each step in beats", "", 0.0625, 2.0, 0.0625, 0.5, false }, t.stepLength,
                [&t] (double v) { t.stepLength = juce::jmax (0.0625, v); });

    // The Hits and Rotation knobs reach only as far as the step count and show the fields after
    // every edit (ranges and values change without notification).
    const auto showUsedValues = [&t, hitsKnob, rotationKnob]
    {
        // A restored step count below 1 plays nothing: the knobs keep a range they can draw and show 0.
        const int stepCount = juce::jmax (1, t.steps);
        // Two counts are kept: stepCount shapes the ranges and playedSteps limits the values. With
        // 8 steps Hits spans 0 to 8 and Rotation 0 to 7; with 0 steps both span 0 to 1, show 0,
        // and Rotation is disabled.
        const int playedSteps = juce::jmax (0, t.steps);
        // The range is set before the value because a slider constrains values to its current
        // range; in the other order a value valid for the new range could be cut to the old one.
        hitsKnob->slider.setRange (0.0, (double) stepCount, 1.0);
        hitsKnob->slider.setValue ((double) juce::jlimit (0, playedSteps, t.hits), juce::dontSendNotification);
        // A one-step pattern has no rotation either.
        rotationKnob->slider.setRange (0.0, (double) juce::jmax (1, stepCount - 1), 1.0);
        rotationKnob->slider.setValue ((double) (playedSteps > 0 ? juce::jmax (0, t.rotation % playedSteps) : 0), juce::dontSendNotification);
        rotationKnob->setEnabled (stepCount > 1);
        // The values above were set silently, so no change handler runs and the labels have to be
        // refreshed explicitly.
        hitsKnob->updateValueLabel();
        rotationKnob->updateValueLabel();
    };
    // Each handler installed by addKnobRow is copied into a wrapper that calls it first and then
    // refreshes the knobs. The order matters: showUsedValues reads the fields that write() has
    // just corrected, so a Hits knob left beyond a reduced step count moves back.
    for (auto* knob : { stepsKnob, hitsKnob, rotationKnob })
        knob->slider.onValueChange = [write = knob->slider.onValueChange, showUsedValues]
        {
            write();
            showUsedValues();
        };
    // The knobs were created with the full ranges of 32 and 31, so one call here fits them to the
    // rhythm as loaded, before any edit.
    showUsedValues();
}

void TransformerEditorPanel::setupHumanize (Humanize& t)
{
    addKnobRow ({ "Timing", "Amount of random timing variation", "timing", 0.0, 1.0, 0.01, 0.1, false },
                t.timingAmount, transformerFieldWriter (t, t.timingAmount, 0.0, 1.0, "timing"));
    addKnobRow ({ "Velocity", "Amount of random velocity variation", "velocity", 0.0, 1.0, 0.01, 0.1, false },
                t.velocityAmount, transformerFieldWriter (t, t.velocityAmount, 0.0, 1.0, "velocity"));
}

// The scale box is filled by hand instead of through addChoiceRow because it needs section
// headings and because the transformer stores the scale's name, not an index.
void TransformerEditorPanel::setupScaleQuantizer (ScaleQuantizer& t)
{
    auto* scaleBox = addChoice ("Scale");
    scaleBox->getProperties().set ("preferredWidth", 155);
    // Ids run on across categories, and headings take none. An initialId of 0 means that no match
    // has been found yet.
    int nextId = 1, initialId = 0;
    for (const auto& [category, names] : getScalesByCategory())
    {
        if (names.isEmpty())
            continue;
        scaleBox->addSectionHeading (category);
        for (const auto& scale : names)
        {
            // The first match wins, so a scale name listed in two categories is shown selected in
            // the earlier one.
            if (initialId == 0 && scale == t.scaleName)
                initialId = nextId;
            scaleBox->addItem (scale, nextId++);
        }
    }
    // An unknown stored name selects nothing and stays stored until the user picks a scale.
    scaleBox->setSelectedId (initialId, juce::dontSendNotification);
    scaleBox->onChange = [this, scaleBox, &t]
    {
        // Id 0 means that nothing is selected; returning here keeps the stored name from being
        // overwritten with an empty text.
        if (transformer == nullptr || scaleBox->getSelectedId() == 0)
            return;
        // The text is read before the lock is taken, so the locked part is a single assignment.
        // The name is stored because ids depend on the order of the scale lists.
        const auto chosen = scaleBox->getText();
        writeLocked ([&t, &chosen] { t.scaleName = chosen; });
        reportEdit (true);
    };

    // 56 px: the box's arrow takes a row's height of its width, and "C#" needs the rest.
    addChoiceRow ("Root", ScaleQuantizer::getRootNoteNames(), 56, t.rootNote + 1,
                  [&t] (int id) { t.rootNote = (id - 1) % 12; });
}

void TransformerEditorPanel::setupRandomTranspose (RandomTranspose& t)
{
    // Both knobs exist before the handlers that move each other are installed.
    auto* minKnob = addKnobRow ({ "Min Semi", "Lowest random transposition in semitones", "minSemi", -24.0, 24.0, 1.0, -12.0, true },
                                t.minSemitones, {});
    auto* maxKnob = addKnobRow ({ "Max Semi", "Highest random transposition in semitones", "maxSemi", -24.0, 24.0, 1.0, 12.0, true },
                                t.maxSemitones, {});

    // Raising Min above Max takes Max along: with Max at 3, dragging Min to 5 leaves both at 5.
    // Field, node parameter and knob are all updated for the pushed side, so the three keep
    // showing the same limit.
    installKnobWriter (*minKnob, true, [&t, maxKnob] (double v)
    {
        t.minSemitones = juce::jlimit (-24, 24, (int) v);
        t.setParameterValue ("minSemi", (float) t.minSemitones);
        // The comparison uses the node parameter when there is one, since that is the value the
        // other knob follows, and falls back to the field otherwise.
        if (storedIntSetting (t, "maxSemi", t.maxSemitones) < t.minSemitones)
        {
            t.maxSemitones = t.minSemitones;
            t.setParameterValue ("maxSemi", (float) t.maxSemitones);
            maxKnob->slider.setValue (t.maxSemitones, juce::dontSendNotification);
        }
    });
    // The mirror case: with Min at 0, dragging Max to -4 pulls Min down to -4. Moving the other
    // slider silently keeps the two handlers from calling each other.
    installKnobWriter (*maxKnob, true, [&t, minKnob] (double v)
    {
        t.maxSemitones = juce::jlimit (-24, 24, (int) v);
        t.setParameterValue ("maxSemi", (float) t.maxSemitones);
        if (storedIntSetting (t, "minSemi", t.minSemitones) > t.maxSemitones)
        {
            t.minSemitones = t.maxSemitones;
            t.setParameterValue ("minSemi", (float) t.minSemitones);
            minKnob->slider.setValue (t.minSemitones, juce::dontSendNotification);
        }
    });
}

void TransformerEditorPanel::setupMarkovChain (MarkovChain& t)
{
    addKnobRow ({ "Order", "Context length used to learn and generate notes", "", 1.0, 3.0, 1.0, 1.0, true },
                t.order, transformerFieldWriter (t, t.order, 1.0, 3.0, ""));
    // Both is the third item here and stores 2. The style learner's list has a Transform entry
    // before Both, so its mode numbers differ from these.
    addChoiceRow ("Mode", { "Learn", "Generate", "Both" }, 90, t.mode + 1, [&t] (int id) { t.mode = id - 1; });
    addKnobRow ({ "Temp", "Randomness of the generated output", "temperature", 0.0, 1.0, 0.01, 0.5, false },
                t.temperature, transformerFieldWriter (t, t.temperature, 0.0, 1.0, "temperature"));
    // Without the Load button this kind gets just the clearing and status part of the model
    // controls.
    addModelControls (false);
}

void TransformerEditorPanel::setupStyleLearner (StyleLearner& t)
{
    addKnobRow ({ "Order", "Context length used to learn and generate notes", "", 1.0, 3.0, 1.0, 2.0, true },
                t.order, transformerFieldWriter (t, t.order, 1.0, 3.0, ""));
    // Transform stores 2 and Both stores 3, so a mode number can't be carried over from a Markov
    // chain unchanged.
    addChoiceRow ("Mode", { "Learn", "Generate", "Transform", "Both" }, 90, t.mode + 1, [&t] (int id) { t.mode = id - 1; });
    addKnobRow ({ "Temp", "Randomness of the generated output", "temperature", 0.0, 1.0, 0.01, 0.5, false },
                t.temperature, transformerFieldWriter (t, t.temperature, 0.0, 1.0, "temperature"));
    addKnobRow ({ "Similarity", "How closely the output follows the learned material", "similarity", 0.0, 1.0, 0.01, 0.7, false },
                t.similarity, transformerFieldWriter (t, t.similarity, 0.0, 1.0, "similarity"));
    // True adds the Load button, which lets this kind learn from another node's notes.
    addModelControls (true);
}

} // namespace orvel

/*
 * Notes and time arrive by separate paths. transform() keeps the held pitches and expands them
 * into `sequence`; tick() adds up beats and plays one entry of it per step. The two meet only in
 * `sequence` and `stepIndex`, so rebuildSequence() must leave the index inside any sequence that
 * is not empty. With no pitch held the sequence is empty and tick() plays nothing.
 */
#include "composition/transformers/rhythm/Arpeggiator.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace ArpeggiatorKeys
{
const juce::Identifier pattern ("pattern");
const juce::Identifier rate ("rate");
const juce::Identifier octaveRange ("octaveRange");
const juce::Identifier gateLength ("gateLength");
} // namespace ArpeggiatorKeys

constexpr const char* rateId = "rate";
constexpr float minimumRate = 0.0625f;
constexpr float maximumRate = 2.0f;
constexpr float playedVelocity = 0.8f;
} // namespace

Arpeggiator::Arpeggiator()
    : Transformer ("Arpeggiator")
{
    addParameter (rateId, "Rate", minimumRate, maximumRate, (float) rate);
}

//==============================================================================
bool Arpeggiator::transform (NoteEvent& event)
{
    if (event.isNoteOn)
    {
        // A pitch already held is ignored even on another channel, which keeps the list free of
        // duplicates and leaves the sequence as it was.
        if (std::find (heldPitches.begin(), heldPitches.end(), event.pitch) != heldPitches.end())
            return false;
        heldPitches.push_back (event.pitch);
    }
    else
    {
        std::erase (heldPitches, event.pitch);   // whatever the channel
    }

    rebuildSequence();
    return false;
}

void Arpeggiator::rebuildSequence()
{
    sequence.clear();
    if (heldPitches.empty())
        return;

    // The sorting is done on a copy, so `heldPitches` keeps the order of arrival that the
    // remaining patterns use.
    auto ordered = heldPitches;
    if (pattern == up || pattern == upDown)
        std::sort (ordered.begin(), ordered.end());
    else if (pattern == down || pattern == downUp)
        std::sort (ordered.begin(), ordered.end(), std::greater<>());

    // Whole passes are stacked, one per octave: 60 and 64 over two octaves give 60, 64, 72, 76.
    // For the downward order the octaves still rise, giving 64, 60, 76, 72.
    for (int octave = 0; octave < octaveRange; ++octave)
        for (const int pitch : ordered)
            sequence.push_back (pitch + 12 * octave);

    // The way back leaves out both turning points.
    if ((pattern == upDown || pattern == downUp) && sequence.size() >= 3)
        for (size_t i = sequence.size() - 2; i >= 1; --i)
        {
            // The index starts from the size before anything is appended and counts down to 1, so
            // it never meets the new entries. With 60, 64, 67 only 64 is added, and the cycle is
            // 60, 64, 67, 64.
            const int pitch = sequence[i];
            sequence.push_back (pitch);
        }

    // An index that still fits is kept, so adding or releasing a note does not restart the
    // pattern.
    if (stepIndex >= sequence.size())
        stepIndex = 0;
}

//==============================================================================
double Arpeggiator::getStepLength() const
{
    return (double) effectiveSetting (*this, rateId, (float) rate);
}

void Arpeggiator::tick (double deltaBeats)
{
    // This comes before the early returns, so the base class gets the elapsed beats even when the
    // node is disabled or no note is held.
    Transformer::tick (deltaBeats);

    if (sequence.empty() || ! enabled || ! std::isfinite (deltaBeats))
        return;

    const double step = getStepLength();
    if (! (step > 0.0))
        return;   // only reachable without the parameter; a zero step could never be used up

    // One call can cover several steps, and the remainder is carried over. With a step of 0.25 and
    // 0.6 beats added to an empty accumulator, two steps play and 0.1 stays.
    beatAccumulator += deltaBeats;
    while (beatAccumulator >= step)
    {
        beatAccumulator -= step;

        int pitch = 0;
        if (pattern == randomPick)
        {
            // The random pick leaves `stepIndex` alone; the other patterns advance it.
            pitch = sequence[(size_t) drawInt (rng, 0, (int) sequence.size() - 1)];
        }
        else
        {
            pitch = sequence[stepIndex];
            stepIndex = (stepIndex + 1) % sequence.size();
        }

        // High octaves can pass the MIDI range: 120 one octave up is 132. The time and the index
        // have already moved on, so the rhythm keeps its place.
        if (pitch < 0 || pitch > 127)
            continue;   // the step passes in silence

        NoteEvent on;
        on.time = 0.0;
        // A gate of 0.8 on a step of 0.25 sounds for 0.2 beats, which is also the delay of the
        // note-off below.
        on.duration = (double) gateLength * step;
        on.pitch = pitch;
        on.velocity = playedVelocity;
        on.channel = 1;
        on.isNoteOn = true;
        emit (on);

        auto off = on;
        off.isNoteOn = false;
        emitDelayed (off, on.duration);
    }
}

void Arpeggiator::reset()
{
    Transformer::reset();
    heldPitches.clear();
    sequence.clear();
    stepIndex = 0;
    beatAccumulator = 0.0;
}

//==============================================================================
juce::String Arpeggiator::getSummaryText() const
{
    static const char* const shortNames[] = { "Up", "Down", "Up/Dn", "Dn/Up", "Rnd", "Order" };
    // The names follow the order of NoteOrder. The clamp keeps a restored pattern value from
    // reading outside the array.
    const auto shortName = shortNames[std::clamp (pattern, 0, 5)];

    auto text = juce::String (shortName) + " " + formatTrimmed (storedSetting (*this, rateId, (float) rate), 3);
    if (octaveRange >= 2)
        text << " " << juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) << octaveRange;
    return text;
}

juce::ValueTree Arpeggiator::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (ArpeggiatorKeys::pattern, pattern, nullptr);
    tree.setProperty (ArpeggiatorKeys::rate, (double) storedSetting (*this, rateId, (float) rate), nullptr);
    tree.setProperty (ArpeggiatorKeys::octaveRange, octaveRange, nullptr);
    tree.setProperty (ArpeggiatorKeys::gateLength, (double) gateLength, nullptr);
    return tree;
}

void Arpeggiator::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);
    pattern = readTreeInt (tree, ArpeggiatorKeys::pattern, up);

    // tick() loops once per step, so the floor limits how many passes a restored rate can cause.
    rate = std::max (readTreeDouble (tree, ArpeggiatorKeys::rate, 0.25), (double) minimumRate);
    setParameterValue (rateId, (float) rate);

    // The sequence holds pitches x octaves entries and is rebuilt on the clock thread: a range
    // beyond the editor's is cut to it. 0 or less still gives the empty sequence.
    octaveRange = std::min (readTreeInt (tree, ArpeggiatorKeys::octaveRange, 1), maxOctaveRange);
    gateLength = readTreeFloat (tree, ArpeggiatorKeys::gateLength, 0.8f);
}

} // namespace orvel

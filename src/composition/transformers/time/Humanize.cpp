#include "composition/transformers/time/Humanize.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace HumanizeKeys
{
const juce::Identifier timingAmount ("timingAmount");
const juce::Identifier velocityAmount ("velocityAmount");
} // namespace HumanizeKeys

constexpr const char* timingId = "timing";
constexpr const char* velocityId = "velocity";
constexpr double maximumDelayBeats = 0.1;
constexpr float maximumVelocitySwing = 0.2f;
} // namespace

Humanize::Humanize()
    : Transformer ("Humanize")
{
    addParameter (timingId, "Timing", 0.0f, 1.0f, timingAmount);
    addParameter (velocityId, "Velocity", 0.0f, 1.0f, velocityAmount);
}

bool Humanize::transform (NoteEvent& event)
{
    if (! event.isNoteOn)
        return true;

    const float amount = effectiveSetting (*this, velocityId, velocityAmount);
    const float w = 2.0f * drawUniformBelowOne (rng) - 1.0f;   // [-1, 1)
    event.velocity = std::clamp (event.velocity + amount * w * maximumVelocitySwing, 0.01f, 1.0f);
    return true;
}

void Humanize::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
        countNoteOn();

    const int key = NoteEvent::heldNoteKey (event.pitch, event.channel);

    if (! event.isNoteOn)
    {
        // Even when bypassed meanwhile, a note-off whose note-on is still queued leaves as late
        // as it does, or it would overtake the note-on and leave the note hanging. Repeats of one
        // key end oldest first: each note-off arrives after the note-on it takes the delay of.
        double delay = 0.0;
        if (auto found = pendingDelays.find (key); found != pendingDelays.end())
        {
            auto& delays = found->second;
            delay = delays.front();
            delays.erase (delays.begin());
            if (delays.empty())
                pendingDelays.erase (found);
        }

        emitDelayed (event, delay);   // at once when there is no delay
        return;
    }

    if (! enabled)
    {
        emit (event);
        return;
    }

    const double timing = (double) effectiveSetting (*this, timingId, timingAmount);

    auto copy = event;
    transform (copy);   // the velocity draw comes first

    // u in [0, 1): a double draw that rounded up to 1 is taken just below it.
    const double u = std::min (drawUniformDouble (rng), 0x1.fffffffffffffp-1);
    const double delay = timing * u * maximumDelayBeats;

    auto& delays = pendingDelays[key];
    if (delays.size() >= maxPendingPerKey)
        delays.erase (delays.begin());   // the oldest note is taken as ended already
    delays.push_back (delay);
    emitDelayed (copy, delay);
}

void Humanize::reset()
{
    Transformer::reset();
    pendingDelays.clear();
}

//==============================================================================
juce::String Humanize::getSummaryText() const
{
    return "T " + juce::String (storedSetting (*this, timingId, timingAmount), 2)
         + "  V " + juce::String (storedSetting (*this, velocityId, velocityAmount), 2);
}

juce::ValueTree Humanize::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (HumanizeKeys::timingAmount, (double) storedSetting (*this, timingId, timingAmount), nullptr);
    tree.setProperty (HumanizeKeys::velocityAmount, (double) storedSetting (*this, velocityId, velocityAmount), nullptr);
    return tree;
}

void Humanize::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    timingAmount = std::clamp (readTreeFloat (tree, HumanizeKeys::timingAmount, 0.1f), 0.0f, 1.0f);
    setParameterValue (timingId, timingAmount);
    velocityAmount = std::clamp (readTreeFloat (tree, HumanizeKeys::velocityAmount, 0.1f), 0.0f, 1.0f);
    setParameterValue (velocityId, velocityAmount);
}

} // namespace orvel

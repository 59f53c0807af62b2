/*
 * Sends a note on at once and queues quieter, optionally transposed copies behind it. For a
 * note-on, transform() has sendEchoes() queue the copies and stores the returned list in
 * startedEchoes; the matching note-off pops that list in receiveNoteEvent() and ends the same
 * copies. A bypassed note-on stores an empty list, so that every note-on handled here has one
 * entry for its note-off to take. Sending reads effective parameter values, while the summary and
 * saved state read plain ones. Setters and state methods work under nodeMutex.
 */
#include "composition/transformers/time/NoteDelay.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier delayKey ("delay");
const juce::Identifier repeatsKey ("repeats");
const juce::Identifier feedbackKey ("feedback");
const juce::Identifier pitchOffsetKey ("pitchOffset");
const juce::String delayId ("delay");
const juce::String feedbackId ("feedback");

// At velocity 0.8 and feedback 0.6 the ninth echo is about 0.0081 and the tenth about 0.0048, so
// nine are sent even if repeats allows 16.
constexpr float silentVelocity = 0.005f;

} // namespace

NoteDelay::NoteDelay() : Transformer (typeName)
{
    // Only delay and feedback are parameters; repeats and pitchOffset live in their fields alone.
    addParameter (delayId, "Delay", (float) minDelay, (float) maxDelay, 0.25f);
    addParameter (feedbackId, "Feedback", 0.0f, 1.0f, 0.6f);
}

void NoteDelay::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
    {
        // Enabled, transform() remembers the echoes it starts; bypassed, the note starts none.
        if (! enabled)
            startedEchoes.push (event, {});
        Transformer::receiveNoteEvent (event);
        return;
    }

    // An empty list still counts as found: the note started no echoes, so only its own note-off
    // goes out. Falling through instead would queue echo note-offs that match no echo.
    if (const auto echoes = startedEchoes.pop (event))
    {
        emit (event);

        auto echoOff = event;
        for (const auto& echo : *echoes)
        {
            // The beats count from the note-off, as they did from the note-on, so each echo is
            // held as long as the source. A note held for 1 beat with an echo at 0.25 gives an
            // echo from 0.25 to 1.25.
            echoOff.pitch = echo.pitch;
            emitDelayed (echoOff, echo.beats);
        }
        return;
    }

    Transformer::receiveNoteEvent (event);
}

bool NoteDelay::transform (NoteEvent& event)
{
    auto echoes = sendEchoes (event);
    // A note-off must not be stored: a later note-off of the same key would pop that entry in
    // place of its own.
    if (event.isNoteOn)
        startedEchoes.push (event, std::move (echoes));
    return true;
}

std::vector<NoteDelay::Echo> NoteDelay::sendEchoes (const NoteEvent& event)
{
    std::vector<Echo> sent;
    // The field is public: bounded here too, so a value set around the setter cannot stall the clock.
    const int count = std::min (repeats, maxRepeats);
    if (count <= 0)
        return sent;

    const auto* delayParameter = findParameter (delayId);
    const auto* feedbackParameter = findParameter (feedbackId);
    const double gap = delayParameter != nullptr ? (double) delayParameter->getEffectiveValue() : delay;
    const float factor = feedbackParameter != nullptr ? feedbackParameter->getEffectiveValue() : feedback;

    int pitch = event.pitch;
    float velocity = event.velocity;
    auto echo = event;

    for (int k = 1; k <= count; ++k)
    {
        // Scaled before sending, so the first echo is already quieter: 1.0 at feedback 0.6 gives
        // 0.6, 0.36, 0.216. The cut-off is for note-ons only, since a low release velocity must
        // not shorten a chain of note-offs.
        velocity *= factor;
        if (event.isNoteOn && velocity < silentVelocity)
            break;

        pitch += pitchOffset;
        // Stopping is enough because the offset is constant and later pitches lie further out.
        // From pitch 120 with offset 5, 125 is sent and 130 ends the chain.
        if (pitch < 0 || pitch > 127)
            break;

        echo.pitch = pitch;
        if (event.isNoteOn)
            echo.velocity = velocity;

        // Measured from the source event, not from the previous echo: a gap of 0.25 gives 0.25,
        // 0.5, 0.75.
        const double beats = k * gap;
        emitDelayed (echo, beats);
        sent.push_back ({ pitch, beats });
    }

    return sent;
}

void NoteDelay::reset()
{
    Transformer::reset();
    startedEchoes.clear();
}

double NoteDelay::getDelaySetting() const
{
    const auto* parameter = findParameter (delayId);
    return parameter != nullptr ? (double) parameter->getValue() : delay;
}

float NoteDelay::getFeedbackSetting() const
{
    const auto* parameter = findParameter (feedbackId);
    return parameter != nullptr ? parameter->getValue() : feedback;
}

juce::String NoteDelay::getSummaryText() const
{
    return juce::String (repeats) + juce::String::fromUTF8 (" \xc3\x97 ") + formatTrimmed (getDelaySetting(), 3);
}

void NoteDelay::setDelay (double newDelay)
{
    // NaN would pass through jlimit, as its comparisons are all false. Infinities are ignored too,
    // not clamped, and the old delay stays.
    if (! std::isfinite (newDelay))
        return;

    const GraphLock lock (nodeMutex);
    delay = juce::jlimit (minDelay, maxDelay, newDelay);
    setParameterValue (delayId, (float) delay);
}

void NoteDelay::setFeedback (float newFeedback)
{
    if (! std::isfinite (newFeedback))
        return;

    const GraphLock lock (nodeMutex);
    feedback = juce::jlimit (0.0f, 1.0f, newFeedback);
    setParameterValue (feedbackId, feedback);
}

void NoteDelay::setRepeats (int newRepeats)
{
    const GraphLock lock (nodeMutex);
    repeats = juce::jlimit (1, maxRepeats, newRepeats);
}

void NoteDelay::setPitchOffset (int newPitchOffset)
{
    const GraphLock lock (nodeMutex);
    pitchOffset = juce::jlimit (-maxPitchOffset, maxPitchOffset, newPitchOffset);
}

juce::ValueTree NoteDelay::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (delayKey, getDelaySetting(), nullptr);
    tree.setProperty (repeatsKey, repeats, nullptr);
    tree.setProperty (feedbackKey, (double) getFeedbackSetting(), nullptr);
    tree.setProperty (pitchOffsetKey, pitchOffset, nullptr);
    return tree;
}

void NoteDelay::restoreState (const juce::ValueTree& tree)
{
    // Each setter below locks nodeMutex again, so this relies on the mutex letting one thread lock
    // it repeatedly. The fallback values match the field defaults in the header.
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setDelay (readClampedDouble (tree, delayKey, 0.25, minDelay, maxDelay));
    setRepeats (readClampedInt (tree, repeatsKey, 3, 1, maxRepeats));
    setFeedback (readClampedFloat (tree, feedbackKey, 0.6f, 0.0f, 1.0f));
    setPitchOffset (readClampedInt (tree, pitchOffsetKey, 0, -maxPitchOffset, maxPitchOffset));
}

} // namespace orvel

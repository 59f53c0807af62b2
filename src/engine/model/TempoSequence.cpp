#include "engine/model/TempoSequence.h"

#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
bool isValidDenominator (int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
}
} // namespace

TempoSequence::TempoSequence (Edit& e, const juce::ValueTree& v) : state (v), edit (e)
{
    tempoPoint = state.getChildWithName (IDs::TEMPO);
    if (! tempoPoint.isValid())
    {
        tempoPoint = juce::ValueTree (IDs::TEMPO, { { IDs::startBeat, 0.0 }, { IDs::bpm, defaultBpm }, { IDs::curve, 1.0 } });
        state.appendChild (tempoPoint, nullptr);
    }

    timeSig = state.getChildWithName (IDs::TIMESIG);
    if (! timeSig.isValid())
    {
        timeSig = juce::ValueTree (IDs::TIMESIG, { { IDs::numerator, 4 }, { IDs::denominator, 4 } });
        state.appendChild (timeSig, nullptr);
    }

    readFromState();
    state.addListener (this);
}

TempoSequence::~TempoSequence()
{
    state.removeListener (this);
}

bool TempoSequence::setStartBpm (double bpm)
{
    if (! std::isfinite (bpm))
        return false;
    tempoPoint.setProperty (IDs::bpm, juce::jlimit (minBpm, maxBpm, bpm), &edit.getUndoManager());
    return true;
}

float TempoSequence::getStartCurve() const
{
    return tempoPoint.hasProperty (IDs::curve) ? (float) tempoPoint[IDs::curve] : 1.0f;
}

bool TempoSequence::setTimeSignature (int numerator, int denominator)
{
    if (numerator < 1 || numerator > 32 || ! isValidDenominator (denominator))
        return false;
    timeSig.setProperty (IDs::numerator, numerator, &edit.getUndoManager());
    timeSig.setProperty (IDs::denominator, denominator, &edit.getUndoManager());
    return true;
}

void TempoSequence::readFromState()
{
    // Values from a damaged file are read as the nearest usable ones; the tree is left as it is.
    const double bpm = tempoPoint[IDs::bpm];
    bpmLive = std::isfinite (bpm) && bpm > 0.0 ? juce::jlimit (minBpm, maxBpm, bpm) : defaultBpm;

    const int num = timeSig[IDs::numerator];
    const int den = timeSig[IDs::denominator];
    numeratorLive = num >= 1 && num <= 32 ? num : 4;
    denominatorLive = isValidDenominator (den) ? den : 4;
}

void TempoSequence::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    readFromState();
    edit.markChanged();
}

} // namespace orvel::engine

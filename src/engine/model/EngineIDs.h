/*
 * Defines the shared identifiers with which code reads and writes the edit's trees, so that a
 * misspelt name fails to compile instead of silently missing a property.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Names of the edit's saved-state trees and properties. Immutable constants only. */
namespace orvel::engine::IDs
{
// The name is turned into the text as well, so renaming a constant changes the saved key and
// existing edits would no longer match it. Being inline, each constant is one object across the
// program.
#define ORVEL_ENGINE_ID(name) inline const juce::Identifier name { #name };

// Tree types
ORVEL_ENGINE_ID (EDIT)
ORVEL_ENGINE_ID (TRACK)
ORVEL_ENGINE_ID (PLUGIN)
ORVEL_ENGINE_ID (TEMPOSEQUENCE)
ORVEL_ENGINE_ID (TEMPO)
ORVEL_ENGINE_ID (TIMESIG)
ORVEL_ENGINE_ID (TRANSPORT)
ORVEL_ENGINE_ID (SOUND)
ORVEL_ENGINE_ID (RACKS)
ORVEL_ENGINE_ID (RACK)

// Shared properties
ORVEL_ENGINE_ID (id)
ORVEL_ENGINE_ID (type)
ORVEL_ENGINE_ID (name)
ORVEL_ENGINE_ID (enabled)
ORVEL_ENGINE_ID (mute)
ORVEL_ENGINE_ID (output)
ORVEL_ENGINE_ID (sidechainSourceID)
ORVEL_ENGINE_ID (projectID)
ORVEL_ENGINE_ID (masterVolumeDb)
ORVEL_ENGINE_ID (endToEnd)
ORVEL_ENGINE_ID (automationRead)

// Tempo and transport
ORVEL_ENGINE_ID (startBeat)
ORVEL_ENGINE_ID (bpm)
ORVEL_ENGINE_ID (curve)
ORVEL_ENGINE_ID (numerator)
ORVEL_ENGINE_ID (denominator)
ORVEL_ENGINE_ID (position)
ORVEL_ENGINE_ID (looping)
ORVEL_ENGINE_ID (loopStart)
ORVEL_ENGINE_ID (loopEnd)
ORVEL_ENGINE_ID (busNumber)

#undef ORVEL_ENGINE_ID
} // namespace orvel::engine::IDs

/*
 * Links a track to a rack in the edit's rack list and mixes the rack's output with the track's own
 * audio. The settings live in the state tree, and the two levels are mirrored in atomics so that
 * process reads no tree. A level setter writes the tree, the property listener refreshes the
 * atomic, and process ramps towards it across blocks. Changes of pins or rack type mark the edit
 * structurally dirty instead, and process receives its pins as an argument.
 */
#include "engine/plugins/RackInstance.h"

#include "engine/model/Edit.h"
#include "engine/playback/RackProcessor.h"
#include "engine/model/RackTypeList.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier rackTypeID ("rackType");
const juce::Identifier dryLevelID ("dryLevel"), wetLevelID ("wetLevel");
const juce::Identifier pinIDs[4] = { "leftInputPin", "rightInputPin", "leftOutputPin", "rightOutputPin" };
constexpr int defaultPins[4] = { 1, 2, 1, 2 };
} // namespace

RackInstance::RackInstance (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (rackTypeID);
    for (const auto& id : pinIDs)
        registerSetting (id);
    registerSetting (dryLevelID);
    registerSetting (wetLevelID);
    dryLive = readLevel (dryLevelID, 0.0f);
    wetLive = readLevel (wetLevelID, 1.0f);
}

// A stored value that is not finite gives the default; a finite one is clamped, so 1.7 reads as
// 1.0.
float RackInstance::readLevel (const juce::Identifier& id, float defaultValue) const
{
    const float level = state.getProperty (id, defaultValue);
    return std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : defaultValue;
}

juce::ReferenceCountedObjectPtr<RackInstance> RackInstance::create (RackType& type)
{
    auto& edit = type.getEdit();
    // Comparing addresses also turns away a type whose id is in the list but belongs to another
    // object.
    if (edit.getRackList().findRackTypeForID (type.getRackID()) != &type)
        return {};
    juce::ReferenceCountedObjectPtr<RackInstance> instance (
        dynamic_cast<RackInstance*> (edit.getPluginCache().createNewPlugin (xmlTypeName).get()));
    if (instance != nullptr)
        instance->writeSetting (rackTypeID, type.getRackID().toVar());
    return instance;
}

juce::String RackInstance::getName() const
{
    if (auto* type = getType())
        return type->getName();
    return "Rack";
}

double RackInstance::getLatencySeconds()
{
    double total = 0.0;
    if (auto* type = getType())
        for (auto* p : type->getPlugins())
            total += juce::jmax (0.0, p->getLatencySeconds());
    return total;
}

EditItemID RackInstance::getRackTypeID() const
{
    return EditItemID::fromVar (state[rackTypeID]);
}

RackType* RackInstance::getType() const
{
    return getEdit().getRackList().findRackTypeForID (getRackTypeID());
}

// A missing property means the default pin, so "no pin" has to be stored as -1 and not by removing
// the property.
int RackInstance::getPin (int index) const
{
    const auto& id = pinIDs[index];
    if (! state.hasProperty (id))
        return defaultPins[index];
    const int pin = state[id];
    return pin >= 1 ? pin : noPin;
}

// The index "first" is the left pin's place in pinIDs, 0 for inputs and 2 for outputs; the right
// pin follows it.
void RackInstance::setPins (int first, int a, int b)
{
    const Edit::ScopedStructureChange change (getEdit());
    writeSetting (pinIDs[first], a >= 1 ? a : noPin);
    writeSetting (pinIDs[first + 1], b >= 1 ? b : noPin);
}

void RackInstance::setInputPins (int left, int right) { setPins (0, left, right); }
void RackInstance::setOutputPins (int left, int right) { setPins (2, left, right); }

void RackInstance::setDryLevel (float level)
{
    if (std::isfinite (level))
        writeSetting (dryLevelID, juce::jlimit (0.0f, 1.0f, level)); // the property listener updates the live value
}

void RackInstance::setWetLevel (float level)
{
    if (std::isfinite (level))
        writeSetting (wetLevelID, juce::jlimit (0.0f, 1.0f, level));
}

void RackInstance::initialise (const PluginInitialisationInfo& info)
{
    dryGain.reset (info.sampleRate, 0.01);
    wetGain.reset (info.sampleRate, 0.01);
    // Jumping straight to the stored levels keeps the first block from ramping up from an old
    // value.
    dryGain.setCurrentAndTargetValue (getDryLevel());
    wetGain.setCurrentAndTargetValue (getWetLevel());
}

void RackInstance::process (const PluginRenderContext& rc, RackProcessor* rack, bool feedsRack, const int pins[4]) noexcept
{
    auto* dest = rc.destBuffer;
    const int n = rc.bufferNumSamples, start = rc.bufferStartSample;
    dryGain.setTargetValue (getDryLevel());
    wetGain.setTargetValue (getWetLevel());
    // The gains advance before the early return, so a ramp keeps its timing through blocks without
    // a buffer. At 48 kHz a ramp from 0 to 1 lasts 480 samples; a block of 240 goes from 0 to 0.5.
    const float dryStart = dryGain.getCurrentValue(), dryEnd = dryGain.skip (n);
    const float wetStart = wetGain.getCurrentValue(), wetEnd = wetGain.skip (n);
    if (dest == nullptr || n <= 0)
        return;

    // The rack has to take its input before the dry gain changes the buffer in place; at dry level
    // 0 it would otherwise be fed silence.
    if (rack != nullptr && feedsRack)
        rack->process (*dest, pins[0], pins[1], rc);

    const int numChannels = juce::jmin (2, dest->getNumChannels());
    if (dryStart == 0.0f && dryEnd == 0.0f)
        dest->clear (start, n);
    else
        for (int c = 0; c < numChannels; ++c)
            dest->applyGainRamp (c, start, n, dryStart, dryEnd);

    if (rack == nullptr)
        return;
    // Elements 2 and 3 of pins are the left and right outputs; a null pointer from the rack adds
    // nothing to that channel.
    for (int c = 0; c < numChannels; ++c)
        if (const auto* pin = rack->getOutputPin (pins[2 + c], start))
            dest->addFromWithRamp (c, start, pin, n, wetStart, wetEnd);
}

void RackInstance::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree != state)
        return;
    if (property == dryLevelID)
        dryLive = readLevel (dryLevelID, 0.0f);
    else if (property == wetLevelID)
        wetLive = readLevel (wetLevelID, 1.0f);
    else if (property == rackTypeID || std::find (std::begin (pinIDs), std::end (pinIDs), property) != std::end (pinIDs))
        getEdit().markStructurallyDirty();
}

} // namespace orvel::engine

/*
 * Keeps the sampler's sounds as SOUND children of the plug-in's state and holds no second copy of
 * them. Every access looks the sound up again by index through getSound(), and changes to the
 * sound list pass the plug-in's undo manager to the tree. An index counts SOUND children only and
 * shifts down when an earlier sound is removed. With an index that does not exist, getters return
 * defaults and setters do nothing.
 */
#include "engine/SamplerPlugin.h"

#include "engine/EngineIDs.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier sourceID ("source"), startTimeID ("startTime"), lengthID ("length"), keyNoteID ("keyNote"),
    minNoteID ("minNote"), maxNoteID ("maxNote"), gainDbID ("gainDb"), panID ("pan"), openEndedID ("openEnded");

// Needed before clamping, because NaN fails every comparison and would pass through jlimit
// unchanged.
float finiteOr (float v, float def)
{
    return std::isfinite (v) ? v : def;
}
} // namespace

SamplerPlugin::SamplerPlugin (const PluginCreationInfo& info) : Plugin (info) {}

juce::ValueTree SamplerPlugin::getSound (int index) const
{
    int n = 0;
    // The type is tested first, so n advances on SOUND children only: with another child followed
    // by sounds A and B, index 1 finds B. A negative or too large index falls through to the
    // invalid tree.
    for (const auto& child : state)
        if (child.hasType (IDs::SOUND) && n++ == index)
            return child;
    return {};
}

int SamplerPlugin::getNumSounds() const
{
    int n = 0;
    for (const auto& child : state)
        if (child.hasType (IDs::SOUND))
            ++n;
    return n;
}

juce::String SamplerPlugin::addSound (const juce::String& sourcePath, const juce::String& name, double startTime,
                                      double length, float gainDb)
{
    if (sourcePath.isEmpty())
        return "No audio file given";
    if (! std::isfinite (startTime) || startTime < 0.0 || ! std::isfinite (length) || length < 0.0)
        return "The excerpt of '" + name + "' is not valid";

    // The properties are set without undo because the sound is not in the state yet; appending it
    // is the one undoable step, and undoing it removes the whole sound.
    juce::ValueTree sound (IDs::SOUND);
    sound.setProperty (IDs::name, name, nullptr);
    sound.setProperty (sourceID, sourcePath, nullptr);
    sound.setProperty (startTimeID, startTime, nullptr);
    sound.setProperty (lengthID, length, nullptr);
    sound.setProperty (keyNoteID, 72, nullptr);
    sound.setProperty (minNoteID, 0, nullptr);
    sound.setProperty (maxNoteID, 127, nullptr);
    sound.setProperty (gainDbID, juce::jlimit (-48.0f, 48.0f, finiteOr (gainDb, 0.0f)), nullptr);
    sound.setProperty (panID, 0.0f, nullptr);
    sound.setProperty (openEndedID, false, nullptr);
    state.appendChild (sound, getUndoManager());
    return {};
}

void SamplerPlugin::removeSound (int index)
{
    if (auto sound = getSound (index); sound.isValid())
        state.removeChild (sound, getUndoManager());
}

juce::String SamplerPlugin::getSoundName (int index) const { return getSound (index)[IDs::name].toString(); }

void SamplerPlugin::setSoundName (int index, const juce::String& name)
{
    if (auto sound = getSound (index); sound.isValid())
        sound.setProperty (IDs::name, name, getUndoManager());
}

juce::String SamplerPlugin::getSoundSource (int index) const { return getSound (index)[sourceID].toString(); }

void SamplerPlugin::setSoundSource (int index, const juce::String& sourcePath)
{
    if (auto sound = getSound (index); sound.isValid() && sourcePath.isNotEmpty())
        sound.setProperty (sourceID, sourcePath, getUndoManager());
}

// The fallbacks equal what addSound() writes, so a sound lacking these properties reads as key 72
// over notes 0 to 127.
int SamplerPlugin::getKeyNote (int index) const { return getSound (index).getProperty (keyNoteID, 72); }
int SamplerPlugin::getMinKey (int index) const { return getSound (index).getProperty (minNoteID, 0); }
int SamplerPlugin::getMaxKey (int index) const { return getSound (index).getProperty (maxNoteID, 127); }

void SamplerPlugin::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    auto sound = getSound (index);
    if (! sound.isValid())
        return;
    // Clamped first and then put in order: a minimum of 200 and a maximum of 60 become 127 and 60,
    // stored as 60 to 127. The key note is clamped by itself and may lie outside that range.
    minNote = juce::jlimit (0, 127, minNote);
    maxNote = juce::jlimit (0, 127, maxNote);
    sound.setProperty (keyNoteID, juce::jlimit (0, 127, keyNote), getUndoManager());
    sound.setProperty (minNoteID, juce::jmin (minNote, maxNote), getUndoManager());
    sound.setProperty (maxNoteID, juce::jmax (minNote, maxNote), getUndoManager());
}

float SamplerPlugin::getSoundGainDb (int index) const { return getSound (index).getProperty (gainDbID, 0.0f); }
float SamplerPlugin::getSoundPan (int index) const { return getSound (index).getProperty (panID, 0.0f); }

void SamplerPlugin::setSoundGains (int index, float gainDb, float pan)
{
    if (auto sound = getSound (index); sound.isValid())
    {
        // A value that is not finite becomes 0 and the rest is clamped, so 60 dB is stored as 48.
        sound.setProperty (gainDbID, juce::jlimit (-48.0f, 48.0f, finiteOr (gainDb, 0.0f)), getUndoManager());
        sound.setProperty (panID, juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f)), getUndoManager());
    }
}

bool SamplerPlugin::isSoundOpenEnded (int index) const { return getSound (index).getProperty (openEndedID, false); }

void SamplerPlugin::setSoundOpenEnded (int index, bool openEnded)
{
    if (auto sound = getSound (index); sound.isValid())
        sound.setProperty (openEndedID, openEnded, getUndoManager());
}

void SamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);

    // Sounds present after the base restore are removed, so the source's list replaces them
    // instead of adding to them. The loop runs backwards because each removal shifts the children
    // behind it.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (IDs::SOUND))
            state.removeChild (i, getUndoManager());

    // A tree node can have only one parent, so copies are appended and the source keeps its own
    // children.
    for (const auto& child : source)
        if (child.hasType (IDs::SOUND))
            state.appendChild (child.createCopy(), getUndoManager());
}

} // namespace orvel::engine

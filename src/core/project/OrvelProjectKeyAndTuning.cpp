// The project's master key (pushed to Generators and scale quantizers), the user's MIDI output
// choice, and the microtuning settings, which live in the process-wide manager.

#include "core/project/OrvelProject.h"

#include "base/Logger.h"
#include "composition/sources/Generator.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "core/control/MTSManager.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace orvel
{

// Turning the key on goes through the two-argument form, which stores it and pushes it to the
// nodes. Turning it off still stores root and scale but touches no node, so generators and
// quantizers keep what was last pushed.
void OrvelProject::setMasterKey (bool enabled, int root, const juce::String& scale)
{
    if (enabled)
    {
        setMasterKey (root, scale);
        return;
    }
    storeMasterKey (false, root, scale);
    clearMasterKey();
}

// The key is stored first because the wrapped root is read back from masterKey. With root 14 the
// pitch class is 2: generators get note 62, quantizers get 2.
void OrvelProject::setMasterKey (int root, const juce::String& scaleName)
{
    storeMasterKey (true, root, scaleName);
    const int pitchClass = masterKey.root; // wrapped into 0..11

    // Held over the whole loop, so code that takes the same lock never meets a half-updated set of
    // nodes.
    const juce::ScopedLock lock (getGraphLock());
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->applyMasterKey (scaleName, pitchClass + 60);
        else if (auto* quantizer = dynamic_cast<ScaleQuantizer*> (node.get()))
        {
            quantizer->scaleName = scaleName;
            quantizer->rootNote = pitchClass;
        }
    }
}

// Only the flag changes; the stored root and scale stay.
void OrvelProject::clearMasterKey()
{
    masterKey.enabled = false;
}

// Null is accepted and leaves no device chosen; only a real device is logged.
void OrvelProject::setMidiOutput (juce::MidiOutput* device)
{
    selectedMidiOutput = device;
    if (device != nullptr)
        ORVEL_LOG_INFO ("MIDI output set: %s", device->getName().toRawUTF8());
}

//==============================================================================
void OrvelProject::setMtsMode (int mode)
{
    // Any number other than 1 or 2 means off.
    const auto wanted = mode == 1 ? MTSManager::Mode::client : mode == 2 ? MTSManager::Mode::master : MTSManager::Mode::off;
    MTSManager::getInstance().setMode (wanted);
}

int OrvelProject::getMtsMode() const
{
    // Returns the enumerator's own value, so it matches the numbers setMtsMode takes only while
    // off, client and master are numbered 0, 1 and 2.
    return (int) MTSManager::getInstance().getMode();
}

bool OrvelProject::isMtsActive() const
{
    return MTSManager::getInstance().isActive();
}

juce::String OrvelProject::getMtsScaleName() const
{
    return MTSManager::getInstance().getScaleName();
}

bool OrvelProject::loadMtsSclFile (const juce::File& file)
{
    return MTSManager::getInstance().loadSclFile (file);
}

bool OrvelProject::loadMtsKbmFile (const juce::File& file)
{
    return MTSManager::getInstance().loadKbmFile (file);
}

void OrvelProject::resetMtsTuning()
{
    MTSManager::getInstance().resetTo12Tet();
}

} // namespace orvel

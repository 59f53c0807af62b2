/*
 * Supplies what a benchmark hands to an Engine to keep it off the machine's own setup: a behaviour
 * that declines audio device types and device start-up, and a property store whose preferences
 * folder is created with it and deleted with it.
 */
#pragma once

// An engine for benchmarks: no audio devices, settings in a temporary folder.

#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"

#include <juce_core/juce_core.h>

namespace orvel::bench
{

class NoDevices : public engine::EngineBehaviour
{
public:
    bool addSystemAudioIODeviceTypes() override { return false; }
    bool autoInitialiseDeviceManager() override { return false; }
};

class TempStorage : public engine::PropertyStorage
{
public:
    TempStorage() : PropertyStorage ("Orvel")
    {
        folder = juce::File::createTempFile ("orvel_bench");
        folder.createDirectory();
    }
    ~TempStorage() override { folder.deleteRecursively(); }
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

} // namespace orvel::bench

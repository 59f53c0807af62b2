#include "core/control/MTSManager.h"

#include "core/services/Logger.h"
#include "core/project/ProjectFilePaths.h"
#include "core/control/ScalaTuning.h"

#include <cmath>

namespace orvel
{

namespace
{
bool isNote (int note) noexcept { return note >= 0 && note < 128; }
}

MTSManager& MTSManager::getInstance()
{
    static MTSManager instance;
    return instance;
}

double MTSManager::retuningInSemitones (int note) const noexcept
{
    if (getMode() != Mode::master || ! isNote (note))
        return 0.0;
    return retuning[(size_t) note].load (std::memory_order_relaxed);
}

bool MTSManager::shouldFilterNote (int note) const noexcept
{
    if (getMode() != Mode::master || ! isNote (note))
        return false;
    return filtered[(size_t) note].load (std::memory_order_relaxed);
}

void MTSManager::setMasterRetuning (int note, double semitones) noexcept
{
    if (isNote (note))
        retuning[(size_t) note].store (std::isfinite (semitones) ? semitones : 0.0, std::memory_order_relaxed);
}

void MTSManager::setMasterNoteFiltered (int note, bool isFiltered) noexcept
{
    if (isNote (note))
        filtered[(size_t) note].store (isFiltered, std::memory_order_relaxed);
}

void MTSManager::clearMasterTuning() noexcept
{
    for (int n = 0; n < 128; ++n)
    {
        retuning[(size_t) n].store (0.0, std::memory_order_relaxed);
        filtered[(size_t) n].store (false, std::memory_order_relaxed);
    }
}

//==============================================================================
juce::String MTSManager::modeToString (Mode m)
{
    switch (m)
    {
        case Mode::client: return "client";
        case Mode::master: return "master";
        case Mode::off:    break;
    }
    return "off";
}

MTSManager::Mode MTSManager::modeFromString (const juce::String& text)
{
    if (text == "client")
        return Mode::client;
    if (text == "master")
        return Mode::master;
    return Mode::off;
}

bool MTSManager::readTuningFile (const juce::File& file, const char* kind, juce::String& text) const
{
    const auto path = file.getFullPathName();

    // Only a regular file of a sensible size is read, so a stored path cannot make the program
    // read a device, a pipe or a huge file.
    if (! isRegularFile (file))
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: %s file not found: %s", kind, path.toRawUTF8());
        return false;
    }

    if (file.getSize() > maxTuningFileBytes)
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse %s file: larger than %lld bytes: %s", kind,
                         (long long) maxTuningFileBytes, path.toRawUTF8());
        return false;
    }

    text = file.loadFileAsString();
    return true;
}

void MTSManager::applyTuning (const NoteTuning& tuning) noexcept
{
    for (int n = 0; n < 128; ++n)
    {
        setMasterRetuning (n, tuning.retuningSemitones[(size_t) n]);
        setMasterNoteFiltered (n, tuning.unmapped[(size_t) n]);
    }
}

bool MTSManager::loadSclFile (const juce::File& file)
{
    if (getMode() != Mode::master)
        return false;

    juce::String text, error;
    if (! readTuningFile (file, "SCL", text))
        return false;

    const auto scale = ScalaTuning::parseScale (text, error);
    if (! scale)
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse SCL file: %s", error.toRawUTF8());
        return false;
    }

    KeyboardMapping mapping;
    juce::String mappingText;
    if (kbmPath.isNotEmpty() && isRegularFile (juce::File (kbmPath)) && readTuningFile (juce::File (kbmPath), "KBM", mappingText))
    {
        const auto loaded = ScalaTuning::parseMapping (mappingText, error);
        if (! loaded)
        {
            ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse SCL file: %s", error.toRawUTF8());
            return false;
        }
        mapping = *loaded;
    }

    applyTuning (ScalaTuning::computeTuning (*scale, mapping));
    sclPath = file.getFullPathName();
    scaleName = scale->description;
    ORVEL_LOG_INFO ("MTS-ESP Master: Loaded SCL: %s (%s)", file.getFileName().toRawUTF8(), scaleName.toRawUTF8());
    return true;
}

bool MTSManager::loadKbmFile (const juce::File& file)
{
    if (getMode() != Mode::master)
        return false;

    juce::String text, error;
    if (! readTuningFile (file, "KBM", text))
        return false;

    const auto mapping = ScalaTuning::parseMapping (text, error);
    if (! mapping)
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse KBM file: %s", error.toRawUTF8());
        return false;
    }

    auto scale = ScalaTuning::equalTemperament();
    juce::String scaleText;
    if (sclPath.isNotEmpty() && isRegularFile (juce::File (sclPath)) && readTuningFile (juce::File (sclPath), "SCL", scaleText))
    {
        const auto loaded = ScalaTuning::parseScale (scaleText, error);
        if (! loaded)
        {
            ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse KBM file: %s", error.toRawUTF8());
            return false;
        }
        scale = *loaded;
    }

    applyTuning (ScalaTuning::computeTuning (scale, *mapping));
    kbmPath = file.getFullPathName();
    ORVEL_LOG_INFO ("MTS-ESP Master: Loaded KBM: %s", file.getFileName().toRawUTF8());
    return true;
}

void MTSManager::resetTo12Tet()
{
    if (getMode() != Mode::master)
        return;

    clearMasterTuning();
    sclPath.clear();
    kbmPath.clear();
    scaleName.clear();
    ORVEL_LOG_INFO ("MTS-ESP Master: Reset to 12-TET");
}

juce::String MTSManager::getSclPath() const { return getMode() == Mode::master ? sclPath : juce::String(); }
juce::String MTSManager::getKbmPath() const { return getMode() == Mode::master ? kbmPath : juce::String(); }

juce::String MTSManager::getScaleName() const
{
    return getMode() == Mode::master && scaleName.isNotEmpty() ? scaleName : juce::String ("12-TET");
}

} // namespace orvel

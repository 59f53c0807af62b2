/*
 * Holds the microtuning mode and the master's own tuning, and answers per-note queries from the
 * library in client mode or from the own table in master mode. Changes to the tuning go through
 * installTuning(), which swaps in a new table and then has publishTuning() send it to the library,
 * if registered as master. setMode() drives registration on both sides. Loading a scale or mapping
 * file reads the remembered file of the other kind again, computes one table from the pair and
 * changes the stored state last.
 */
#include "core/control/MTSManager.h"

#include "base/Logger.h"
#include "core/project/file/ProjectFilePaths.h"
#include "core/control/ScalaTuning.h"

#include <cmath>

namespace orvel
{

namespace
{
// Guards the array accesses: a negative note cast to size_t would become a huge index.
bool isMtsNote (int note) noexcept { return note >= 0 && note < 128; }
// The equal-tempered pitch of note 0 when note 69 is 440 Hz, that is 440 * 2^(-69/12).
constexpr double mtsNoteZeroHz = 8.17579891564371;
}

// The table starts as a default NoteTuning, so currentTuning() is never null and its users
// dereference it unchecked.
MTSManager::MTSManager()
    : masterTuning (std::make_shared<const NoteTuning>())
{
    // The logger is created first so that it is still there when the manager logs at exit.
    Logger::instance();
}

MTSManager::~MTSManager()
{
    // A master still registered at exit leaves the library, so other programs stop following it.
    deregisterMaster();
    // Leaving client mode does not end the client registration; it is given back only here and in
    // setLibrary().
    if (clientRegistered)
        library().deregisterClient();
}

MTSManager& MTSManager::getInstance()
{
    static MTSManager instance;
    return instance;
}

// Defining the interface's accessor here lets callers reach the manager while knowing only
// MicrotuningHost.
MicrotuningHost& MicrotuningHost::getProcessTuning()
{
    return MTSManager::getInstance();
}

MTSLibrary& MTSManager::library() const noexcept
{
    // The acquire pairs with the release in setLibrary(). The process-wide library is not opened
    // through here while another one is installed.
    if (auto* chosen = libraryOverride.load (std::memory_order_acquire))
        return *chosen;
    return MTSLibrary::getInstance();
}

void MTSManager::setLibrary (MTSLibrary& newLibrary)
{
    jassert (getMode() == Mode::off);
    if (getMode() != Mode::off)
        return;

    // This must come before the store below, as library() would then already name the new library.
    // Clearing the flag makes the next switch to client mode register with that one.
    if (clientRegistered)
        library().deregisterClient();
    clientRegistered = false;
    libraryOverride.store (&newLibrary, std::memory_order_release);
}

bool MTSManager::isLibraryLoaded() const { return library().isLoaded(); }

void MTSManager::setMode (Mode m)
{
    // Recorded before the early return and before a possible refusal, so it can differ from the
    // actual mode.
    requestedMode = m;
    const auto old = getMode();
    // After a refused master registration the mode is off, so asking for master again gets past
    // this test and tries once more.
    if (m == old)
        return;

    // From here on queries on other threads answer by the new mode, before registration has
    // finished. In master mode they can, since the own table exists from construction.
    mode.store (m, std::memory_order_release);

    if (old == Mode::master)
        deregisterMaster();
    else if (old == Mode::client)
        clientEnabled = false;

    switch (m)
    {
        case Mode::master:
            if (! registerMaster())
            {
                ORVEL_LOG_ERROR ("MTS-ESP: Failed to register as master, reverting to Off");
                // The previous mode is not restored: going from client to master while an external
                // master is present ends in off.
                mode.store (Mode::off, std::memory_order_release);
                return;
            }
            ORVEL_LOG_INFO ("MTS-ESP: Mode set to Master");
            break;

        case Mode::client:
            // The registration is kept when the mode leaves client, so switching back and forth
            // registers only once.
            if (! clientRegistered)
            {
                library().registerClient();
                clientRegistered = true;
            }
            clientEnabled = true;
            ORVEL_LOG_INFO ("MTS-ESP: Mode set to Client");
            break;

        case Mode::off:
            ORVEL_LOG_INFO ("MTS-ESP: Mode set to Off");
            break;
    }
}

bool MTSManager::registerMaster()
{
    if (masterRegistered)
        return true;

    auto& lib = library();
    // Without a library this check passes and the calls below do nothing, yet masterRegistered
    // becomes true and the own tuning still works inside the program.
    if (! lib.canRegisterMaster())
    {
        ORVEL_LOG_ERROR ("MTS-ESP: Cannot register as master  -  another master is already active");
        return false;
    }

    lib.registerMaster();
    // Must be set before publishTuning(), which returns at once when not registered. That call
    // sends out a tuning edited before master mode was entered.
    masterRegistered = true;
    publishTuning();
    ORVEL_LOG_INFO ("MTS-ESP: Registered as master");
    return true;
}

void MTSManager::deregisterMaster()
{
    // Makes repeated calls harmless, as the destructor calls this in whatever mode it finds. The
    // table, paths and scale name stay, so entering master again publishes the same tuning.
    if (! masterRegistered)
        return;

    library().deregisterMaster();
    masterRegistered = false;
    ORVEL_LOG_INFO ("MTS-ESP: Deregistered as master");
}

void MTSManager::publishTuning() const
{
    if (! masterRegistered)
        return;

    // Holding the pointer for the whole method takes the frequencies and the filtered notes from
    // the same table.
    const auto tuning = currentTuning();
    std::array<double, 128> frequencies {};
    // The retuning is added to the note number in semitones: note 69 with 0 gives 440 Hz, and with
    // 0.5 about 452.9 Hz.
    for (int n = 0; n < 128; ++n)
        frequencies[(size_t) n] = mtsNoteZeroHz * std::exp2 ((n + tuning->retuningSemitones[(size_t) n]) / 12.0);

    auto& lib = library();
    lib.setNoteTunings (frequencies.data());
    lib.setScaleName ((scaleName.isNotEmpty() ? scaleName : juce::String ("12-TET")).toRawUTF8());
    // Only unmapped notes are sent below, so without this clearing a note filtered by the previous
    // tuning would stay filtered.
    lib.clearNoteFilter();
    for (int n = 0; n < 128; ++n)
        if (tuning->unmapped[(size_t) n])
            lib.filterNote (true, n, -1);
}

void MTSManager::installTuning (const NoteTuning& tuning)
{
    // The store comes first because publishTuning() reads the table back through currentTuning().
    // Callers that change scaleName must do so before calling, since it is published in the same
    // pass.
    masterTuning.store (std::make_shared<const NoteTuning> (tuning), std::memory_order_release);
    publishTuning();
}

bool MTSManager::isActive() const noexcept
{
    switch (getMode())
    {
        case Mode::client: return library().hasMaster();
        case Mode::master: return masterRegistered;
        case Mode::off:    break;
    }
    return false;
}

double MTSManager::retuningInSemitones (int note) const noexcept
{
    switch (getMode())
    {
        case Mode::client: return library().retuningInSemitones (note);
        // A note outside 0..127 is left unretuned here, whereas the library path in client mode
        // wraps it into the range.
        case Mode::master: return isMtsNote (note) ? currentTuning()->retuningSemitones[(size_t) note] : 0.0;
        case Mode::off:    break;
    }
    return 0.0;
}

bool MTSManager::shouldFilterNote (int note) const noexcept
{
    switch (getMode())
    {
        case Mode::client: return library().shouldFilterNote (note, -1);
        case Mode::master: return isMtsNote (note) && currentTuning()->unmapped[(size_t) note];
        case Mode::off:    break;
    }
    return false;
}

int MTSManager::getNumClients() const noexcept
{
    return getMode() == Mode::master && masterRegistered ? library().getNumClients() : 0;
}

void MTSManager::setMasterRetuning (int note, double semitones)
{
    if (! isMtsNote (note))
        return;
    // Edits a copy and swaps it in, so readers never see a half-made change. Two such edits
    // running at once could lose one, which is why they belong to a single thread.
    auto tuning = *currentTuning();
    // A NaN or infinite value would otherwise end up in the published frequency.
    tuning.retuningSemitones[(size_t) note] = std::isfinite (semitones) ? semitones : 0.0;
    installTuning (tuning);
}

void MTSManager::setMasterNoteFiltered (int note, bool isFiltered)
{
    if (! isMtsNote (note))
        return;
    auto tuning = *currentTuning();
    tuning.unmapped[(size_t) note] = isFiltered;
    installTuning (tuning);
}

void MTSManager::clearMasterTuning()
{
    // Replaces only the table; the file paths and the scale name remain, and resetTo12Tet() is
    // what clears those too.
    installTuning (NoteTuning {});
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

    // Checked before loading, so an oversized file is never brought into memory. A file of exactly
    // maxTuningFileBytes is still accepted.
    if (file.getSize() > maxTuningFileBytes)
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse %s file: larger than %lld bytes: %s", kind,
                         (long long) maxTuningFileBytes, path.toRawUTF8());
        return false;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse %s file: cannot be read: %s", kind, path.toRawUTF8());
        return false;
    }
    text = ScalaTuning::textFromBytes (bytes.getData(), bytes.getSize());
    return true;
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
    // The mapping is read from disk again, so changes made to it since are picked up. Testing for
    // the file first avoids an error line when it has merely gone. If it is gone or cannot be
    // read, the default mapping is used; if it is read but does not parse, the whole load fails.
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

    // Nothing is stored until both files have parsed, so a failure above leaves the old tuning
    // whole. The name is set before installTuning(), which publishes it.
    sclPath = file.getFullPathName();
    scaleName = scale->description;
    installTuning (ScalaTuning::computeTuning (*scale, mapping));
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
    juce::String scaleText, newScaleName;
    // When the scale file is gone or unreadable, equal temperament stays and newScaleName remains
    // empty, which publishTuning() sends as "12-TET".
    if (sclPath.isNotEmpty() && isRegularFile (juce::File (sclPath)) && readTuningFile (juce::File (sclPath), "SCL", scaleText))
    {
        const auto loaded = ScalaTuning::parseScale (scaleText, error);
        if (! loaded)
        {
            ORVEL_LOG_ERROR ("MTS-ESP Master: Failed to parse KBM file: %s", error.toRawUTF8());
            return false;
        }
        scale = *loaded;
        newScaleName = loaded->description;
    }

    // As in loadSclFile(), state changes only after all parsing, with the name set ahead of the
    // publishing call.
    scaleName = newScaleName;
    kbmPath = file.getFullPathName();
    installTuning (ScalaTuning::computeTuning (scale, *mapping));
    ORVEL_LOG_INFO ("MTS-ESP Master: Loaded KBM: %s", file.getFileName().toRawUTF8());
    return true;
}

void MTSManager::resetTo12Tet()
{
    if (getMode() != Mode::master)
        return;

    sclPath.clear();
    kbmPath.clear();
    // The name is cleared before clearMasterTuning(), which publishes; otherwise listeners would
    // get equal temperament under the old scale's name.
    scaleName.clear();
    clearMasterTuning();
    ORVEL_LOG_INFO ("MTS-ESP Master: Reset to 12-TET");
}

// The paths stay stored outside master mode and are only hidden, so they show again on return to
// it.
juce::String MTSManager::getSclPath() const { return getMode() == Mode::master ? sclPath : juce::String(); }
juce::String MTSManager::getKbmPath() const { return getMode() == Mode::master ? kbmPath : juce::String(); }

juce::String MTSManager::getScaleName() const
{
    juce::String name;
    if (getMode() == Mode::master)
        name = scaleName;
    else if (getMode() == Mode::client)
        name = library().getClientScaleName();
    // Also covers a loaded scale whose description is empty.
    return name.isNotEmpty() ? name : juce::String ("12-TET");
}

} // namespace orvel

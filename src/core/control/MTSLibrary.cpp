/*
 * Loads the MTS-ESP shared library at run time and forwards calls to its functions through
 * pointers. Construction runs in two stages: open() goes through the candidates, each checked by
 * isAcceptableLibraryFile(), until one yields a handle, and lookUpFunctions() then fills fn and
 * tuningTable from it. Neither changes afterwards, so the wrappers need only test a pointer before
 * they call through it. The per-note client queries and the scale name ask hasMaster() first, and
 * the retuning is worked out from the shared table.
 */
#include "core/control/MTSLibrary.h"

#include "base/Logger.h"

#include <cmath>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel
{

MTSLibrary::MTSLibrary (const juce::StringArray& candidatePaths)
{
    // The first file that opens ends the search, even if some functions turn out to be missing
    // from it; later candidates are then not tried.
    for (const auto& candidate : candidatePaths)
        if (open (candidate))
            break;

    if (handle != nullptr)
        lookUpFunctions();
}

MTSLibrary::~MTSLibrary()
{
    if (handle != nullptr)
        ::dlclose (handle);
}

MTSLibrary& MTSLibrary::getInstance()
{
    // Deliberately never destroyed: the microtuning manager deregisters through it at exit.
    static auto* const instance = new MTSLibrary (defaultCandidates());
    return *instance;
}

juce::StringArray MTSLibrary::defaultCandidates()
{
    juce::StringArray candidates;

    // An empty variable counts as unset, so it adds no candidate.
    if (const char* fromEnvironment = std::getenv ("ORVEL_MTS_PATH"); fromEnvironment != nullptr && *fromEnvironment != 0)
    {
        const juce::String value { juce::CharPointer_UTF8 { fromEnvironment } };
        // A folder such as "/opt/mts" becomes "/opt/mts/libMTS.so". Any other value goes in
        // unchanged, so a relative one is refused later, with a warning, by
        // isAcceptableLibraryFile().
        candidates.add (juce::File::isAbsolutePath (value) && juce::File (value).isDirectory()
                            ? juce::File (value).getChildFile ("libMTS.so").getFullPathName()
                            : value);
    }

    candidates.add ("/usr/local/lib/libMTS.so");

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    if (executable.getFullPathName().isNotEmpty())
    {
        const auto folder = executable.getParentDirectory();
        candidates.add (folder.getChildFile ("libMTS.so").getFullPathName());
        // For an executable in /opt/app/bin this gives /opt/app/lib/libMTS.so.
        candidates.add (folder.getSiblingFile ("lib").getChildFile ("libMTS.so").getFullPathName());
    }

    return candidates;
}

bool MTSLibrary::isAcceptableLibraryFile (const juce::String& candidate, juce::String& reason)
{
    if (! juce::File::isAbsolutePath (candidate))
    {
        reason = "not an absolute path";
        return false;
    }

    // stat follows symbolic links, so the type, owner and mode checked below are those of the
    // link's target.
    struct stat info {};
    if (::stat (candidate.toRawUTF8(), &info) != 0)
    {
        // open() compares against this exact text to stay silent about absent candidates; if it
        // changes here, it must change there too.
        reason = "not found";
        return false;
    }

    if (! S_ISREG (info.st_mode))
    {
        reason = "not a regular file";
        return false;
    }

    if (info.st_uid != 0 && info.st_uid != ::geteuid())
    {
        reason = "owned by another user";
        return false;
    }

    // Mode 0644 passes, while 0664 or 0646 is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        reason = "writable by group or others";
        return false;
    }

    return true;
}

bool MTSLibrary::open (const juce::String& candidate)
{
    juce::String reason;
    if (! isAcceptableLibraryFile (candidate, reason))
    {
        // A missing candidate is the normal case; a present but refused one is worth a line.
        if (reason != "not found")
            ORVEL_LOG_WARN ("MTS-ESP: Not loading %s: %s", candidate.toRawUTF8(), reason.toRawUTF8());
        return false;
    }

    // RTLD_NOW resolves the library's function references here, so an incomplete library fails now
    // and not at some later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded afterwards.
    handle = ::dlopen (candidate.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror() describes the latest failure and may return null, so it is read once, before
        // any other dl call.
        const char* error = ::dlerror();
        ORVEL_LOG_WARN ("MTS-ESP: Cannot open %s: %s", candidate.toRawUTF8(), error != nullptr ? error : "unknown error");
        return false;
    }

    path = candidate;
    ORVEL_LOG_INFO ("MTS-ESP: Using library %s", candidate.toRawUTF8());
    return true;
}

void MTSLibrary::lookUpFunctions()
{
    const auto find = [this] (auto& pointer, const char* name)
    {
        // dlsym gives null for a missing name, which leaves that pointer null for its wrapper to
        // test. decltype yields a reference type here, and the cast needs the plain pointer type.
        pointer = reinterpret_cast<std::remove_reference_t<decltype (pointer)>> (::dlsym (handle, name));
    };

    find (fn.registerClient, "MTS_RegisterClient");
    find (fn.deregisterClient, "MTS_DeregisterClient");
    find (fn.hasMaster, "MTS_HasMaster");
    find (fn.shouldFilterNote, "MTS_ShouldFilterNote");
    find (fn.getTuningTable, "MTS_GetTuningTable");
    find (fn.getScaleName, "MTS_GetScaleName");
    find (fn.registerMaster, "MTS_RegisterMaster");
    find (fn.deregisterMaster, "MTS_DeregisterMaster");
    find (fn.getNumClients, "MTS_GetNumClients");
    find (fn.setNoteTunings, "MTS_SetNoteTunings");
    find (fn.setScaleName, "MTS_SetScaleName");
    find (fn.filterNote, "MTS_FilterNote");
    find (fn.clearNoteFilter, "MTS_ClearNoteFilter");

    // Only the address is fetched once; the frequencies are read through it on each query, so a
    // master's later changes are seen.
    if (fn.getTuningTable != nullptr)
        tuningTable = fn.getTuningTable();
}

//==============================================================================
void MTSLibrary::registerClient() const noexcept
{
    if (fn.registerClient != nullptr)
        fn.registerClient();
}

void MTSLibrary::deregisterClient() const noexcept
{
    if (fn.deregisterClient != nullptr)
        fn.deregisterClient();
}

bool MTSLibrary::hasMaster() const noexcept
{
    // The table test comes first because retuningInSemitones() relies on this result before it
    // dereferences tuningTable.
    return tuningTable != nullptr && fn.hasMaster != nullptr && fn.hasMaster();
}

bool MTSLibrary::shouldFilterNote (int note, int channel) const noexcept
{
    if (! hasMaster() || fn.shouldFilterNote == nullptr)
        return false;
    return fn.shouldFilterNote ((signed char) (note & 127), (signed char) channel);
}

double MTSLibrary::retuningInSemitones (int note) const noexcept
{
    if (! hasMaster())
        return 0.0;

    // The mask keeps the index inside the 128 entries: note 130 reads entry 2.
    const int index = note & 127;
    const double frequency = tuningTable[index];
    const double equalTempered = 440.0 * std::exp2 ((index - 69) / 12.0);
    // Twelve semitones per doubling: for note 69 the reference is 440 Hz, so a table value of 880
    // gives 12 and 440 gives 0.
    const double semitones = 12.0 * std::log2 (frequency / equalTempered);
    // A zero or negative table entry makes the logarithm infinite or NaN; the note then stays at
    // its normal pitch.
    return std::isfinite (semitones) ? semitones : 0.0;
}

juce::String MTSLibrary::getClientScaleName() const
{
    if (! hasMaster() || fn.getScaleName == nullptr)
        return {};
    const char* name = fn.getScaleName();
    // The String copies the text, so the result does not depend on the library's buffer.
    return name != nullptr ? juce::String (juce::CharPointer_UTF8 (name)) : juce::String();
}

//==============================================================================
bool MTSLibrary::canRegisterMaster() const noexcept
{
    // Asks the library directly and not through hasMaster(), which would also report no master
    // when just the tuning table is missing. Without a library the answer is true, so master mode
    // can still be entered.
    return fn.hasMaster == nullptr || ! fn.hasMaster();
}

void MTSLibrary::registerMaster() const noexcept
{
    if (fn.registerMaster != nullptr)
        fn.registerMaster (nullptr);
}

void MTSLibrary::deregisterMaster() const noexcept
{
    if (fn.deregisterMaster != nullptr)
        fn.deregisterMaster();
}

int MTSLibrary::getNumClients() const noexcept
{
    return fn.getNumClients != nullptr ? fn.getNumClients() : 0;
}

void MTSLibrary::setNoteTunings (const double* frequencies128) const noexcept
{
    if (fn.setNoteTunings != nullptr)
        fn.setNoteTunings (frequencies128);
}

void MTSLibrary::setScaleName (const char* name) const noexcept
{
    if (fn.setScaleName != nullptr)
        fn.setScaleName (name);
}

void MTSLibrary::filterNote (bool filter, int note, int channel) const noexcept
{
    // The note is not masked here, unlike in shouldFilterNote(); publishTuning() passes 0 to 127
    // and channel -1, which all fit a signed char.
    if (fn.filterNote != nullptr)
        fn.filterNote (filter, (signed char) note, (signed char) channel);
}

void MTSLibrary::clearNoteFilter() const noexcept
{
    if (fn.clearNoteFilter != nullptr)
        fn.clearNoteFilter();
}

} // namespace orvel

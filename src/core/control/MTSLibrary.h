#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The MTS-ESP shared library, reached only through its published "MTS_" functions. One object
    opens the first acceptable candidate file and looks the functions up; a missing library or a
    missing function makes every call through it a no-op with a neutral result (false, 0, null),
    so the program behaves the same without the library, only without external microtuning.

    Only an absolute path to a regular file owned by root or the current user and writable by
    nobody else is opened, so a writable folder or a stray environment value cannot make the
    program run foreign code. The process-wide object is opened on first use, never during
    static initialisation. */
class MTSLibrary
{
public:
    /** Tries the candidates in order; the first that passes the file checks and opens is used. */
    explicit MTSLibrary (const juce::StringArray& candidatePaths);
    ~MTSLibrary();

    /** The process-wide library, opened from defaultCandidates() on first use. It lives until
        the process ends (the handle is never closed), so objects destroyed at exit can still
        deregister through it. */
    static MTSLibrary& getInstance();

    /** `ORVEL_MTS_PATH` when set and not empty (a folder means its "libMTS.so"), then
        /usr/local/lib/libMTS.so, the executable's folder and its sibling "lib" folder. */
    static juce::StringArray defaultCandidates();

    /** Whether a library file may be opened (see the class comment); the reason when not. */
    static bool isAcceptableLibraryFile (const juce::String& path, juce::String& reason);

    bool isLoaded() const noexcept { return handle != nullptr; }
    juce::String getPath() const { return path; }

    //==============================================================================
    // Client side
    void registerClient() const noexcept;
    void deregisterClient() const noexcept;
    /** A master is present: the shared tuning table exists and the library says so. */
    bool hasMaster() const noexcept;
    bool shouldFilterNote (int note, int channel) const noexcept;
    /** The external master's retuning of a note relative to 12-tone equal temperament, in
        semitones, read live from the shared table; 0 without a master. */
    double retuningInSemitones (int note) const noexcept;
    /** The external master's scale name; empty without a master or a name. */
    juce::String getClientScaleName() const;

    //==============================================================================
    // Master side
    /** Registration is allowed when no master is present (or the library cannot tell). */
    bool canRegisterMaster() const noexcept;
    void registerMaster() const noexcept;
    void deregisterMaster() const noexcept;
    int getNumClients() const noexcept;
    void setNoteTunings (const double* frequencies128) const noexcept;
    void setScaleName (const char* name) const noexcept;
    void filterNote (bool filter, int note, int channel) const noexcept;
    void clearNoteFilter() const noexcept;

private:
    bool open (const juce::String& candidate);
    void lookUpFunctions();

    void* handle = nullptr;
    juce::String path;

    struct Functions
    {
        void (*registerClient)() = nullptr;
        void (*deregisterClient)() = nullptr;
        bool (*hasMaster)() = nullptr;
        bool (*shouldFilterNote) (signed char, signed char) = nullptr;
        const double* (*getTuningTable)() = nullptr;
        const char* (*getScaleName)() = nullptr;

        void (*registerMaster) (void*) = nullptr;
        void (*deregisterMaster)() = nullptr;
        int (*getNumClients)() = nullptr;
        void (*setNoteTunings) (const double*) = nullptr;
        void (*setScaleName) (const char*) = nullptr;
        void (*filterNote) (bool, signed char, signed char) = nullptr;
        void (*clearNoteFilter)() = nullptr;
    };

    Functions fn;
    const double* tuningTable = nullptr;   // the library's shared table of 128 frequencies, read live

    JUCE_DECLARE_NON_COPYABLE (MTSLibrary)
};

} // namespace orvel

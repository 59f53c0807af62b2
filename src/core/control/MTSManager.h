#pragma once

#include <juce_core/juce_core.h>

#include "core/control/MTSLibrary.h"
#include "core/control/ScalaTuning.h"
#include "core/seams/MicrotuningHost.h"

#include <atomic>
#include <memory>

namespace orvel
{

/** The process-wide microtuning manager: a mode (off, client of an MTS-ESP master elsewhere, or
    master publishing this program's own tuning) and per-note queries for the note senders.

    The mode, file loading and publishing belong to the message thread; the two per-note queries
    may come from any thread. The master's tuning is built whole and swapped in as one immutable
    table, so a query never mixes an old and a new tuning and never reads a freed one. Both
    sides reach the MTS-ESP library through MTSLibrary; without one, client mode never sees a
    master and master mode tunes only this program's own instruments. */
class MTSManager : public MicrotuningHost
{
public:
    enum class Mode { off = 0, client, master };

    static MTSManager& getInstance();
    ~MTSManager() override;

    Mode getMode() const noexcept { return mode.load (std::memory_order_acquire); }
    /** Leaves the old mode and enters the new one. Entering master registers with the library;
        when another master holds it, the mode reverts to off (both refusals logged). */
    void setMode (Mode m);
    /** The mode last asked for, also when a refused master registration turned the mode off. */
    Mode getRequestedMode() const noexcept { return requestedMode; }

    /** Client: an external master is present. Master: registered. Off: false. */
    bool isActive() const noexcept override;

    /** Retuning of a note relative to 12-tone equal temperament, in semitones; 0 when off. */
    double retuningInSemitones (int note) const noexcept override;
    /** Whether the active tuning excludes the note; false when off. */
    bool shouldFilterNote (int note) const noexcept override;

    /** Connected clients while registered as master, else 0. */
    int getNumClients() const noexcept;
    /** Whether an MTS-ESP library was found; without one nothing outside this program hears
        the master tuning. */
    bool isLibraryLoaded() const;

    // Single-note edits of the master tuning (each swaps in a whole new table and publishes it).
    // Notes outside 0..127 are ignored.
    void setMasterRetuning (int note, double semitones);
    void setMasterNoteFiltered (int note, bool filtered);
    /** Back to equal temperament with no filtered notes. */
    void clearMasterTuning();

    //==============================================================================
    // Mode texts and the master's own tuning files (message thread)
    /** "off", "client" or "master". */
    static juce::String modeToString (Mode m);
    /** "client" and "master" (exact text) give those modes, anything else off. */
    static Mode modeFromString (const juce::String& text);

    /** Loads a Scala scale (".scl") into the master tuning, combined with the keyboard mapping
        loaded before (the default linear mapping when there is none or its file is gone). Master
        mode only; false, with the old tuning kept and an ERROR logged, when the file is missing,
        not a regular file, larger than maxTuningFileBytes or not a valid scale. */
    bool loadSclFile (const juce::File& file);
    /** The same for a keyboard mapping (".kbm"), combined with the loaded scale or 12-TET. */
    bool loadKbmFile (const juce::File& file);
    /** Master mode only: equal temperament, no files. */
    void resetTo12Tet();

    /** The loaded files' paths in master mode, else empty. */
    juce::String getSclPath() const;
    juce::String getKbmPath() const;
    /** Master: the own scale's name; client: the external master's; "12-TET" when off or
        there is no name. */
    juce::String getScaleName() const;

    /** Points the manager at another library (tests); only while the mode is off. The library
        must outlive its use here. */
    void setLibrary (MTSLibrary& newLibrary);

    static constexpr juce::int64 maxTuningFileBytes = 1024 * 1024;

private:
    MTSManager();

    MTSLibrary& library() const noexcept;
    bool registerMaster();
    void deregisterMaster();
    void publishTuning() const;
    void installTuning (const NoteTuning& tuning);
    std::shared_ptr<const NoteTuning> currentTuning() const noexcept { return masterTuning.load (std::memory_order_acquire); }

    bool readTuningFile (const juce::File& file, const char* kind, juce::String& text) const;

    juce::String sclPath, kbmPath, scaleName;
    bool clientRegistered = false, clientEnabled = false;
    std::atomic<bool> masterRegistered { false };   // read by isActive() on note threads
    Mode requestedMode = Mode::off;

    std::atomic<Mode> mode { Mode::off };
    std::atomic<MTSLibrary*> libraryOverride { nullptr };
    std::atomic<std::shared_ptr<const NoteTuning>> masterTuning;
};

} // namespace orvel

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace orvel
{

/** The process-wide microtuning manager, as far as note senders need it: a mode (off, client of
    an MTS-ESP master elsewhere, or master supplying this program's own tuning) and per-note
    queries. In master mode the answers come from the program's own tuning table; this build has
    no MTS-ESP client library, so client mode answers like 12-tone equal temperament. Queries are
    lock-free and may come from any thread. */
class MTSManager
{
public:
    enum class Mode { off = 0, client, master };

    static MTSManager& getInstance();

    Mode getMode() const noexcept { return mode.load (std::memory_order_acquire); }
    void setMode (Mode m) noexcept { mode.store (m, std::memory_order_release); }
    bool isActive() const noexcept { return getMode() != Mode::off; }

    /** Retuning of a note relative to 12-tone equal temperament, in semitones; 0 when off. */
    double retuningInSemitones (int note) const noexcept;
    /** Whether the active tuning excludes the note; false when off. */
    bool shouldFilterNote (int note) const noexcept;

    // The program's own tuning table (master mode). Notes outside 0..127 are ignored.
    void setMasterRetuning (int note, double semitones) noexcept;
    void setMasterNoteFiltered (int note, bool filtered) noexcept;
    /** Back to equal temperament with no filtered notes. */
    void clearMasterTuning() noexcept;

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
    /** The master's scale description in master mode with a scale loaded, else "12-TET". */
    juce::String getScaleName() const;

    static constexpr juce::int64 maxTuningFileBytes = 1024 * 1024;

private:
    MTSManager() = default;

    bool readTuningFile (const juce::File& file, const char* kind, juce::String& text) const;
    void applyTuning (const struct NoteTuning& tuning) noexcept;

    juce::String sclPath, kbmPath, scaleName;

    std::atomic<Mode> mode { Mode::off };
    std::array<std::atomic<double>, 128> retuning {};
    std::array<std::atomic<bool>, 128> filtered {};
};

} // namespace orvel

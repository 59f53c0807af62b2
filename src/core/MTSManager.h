#pragma once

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

private:
    MTSManager() = default;

    std::atomic<Mode> mode { Mode::off };
    std::array<std::atomic<double>, 128> retuning {};
    std::array<std::atomic<bool>, 128> filtered {};
};

} // namespace orvel

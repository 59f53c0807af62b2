#pragma once

#include "audio/BlockMidiCopy.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginRenderContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace orvel
{

/** Keeps an instrument's block and its prepare apart without a lock on the audio thread. A prepare
    waits for a running block to end, then closes the gate; a block that comes while the gate is
    closed writes silence and keeps its MIDI, which the next rendered block plays at its start, so
    no note-on or note-off is lost to a prepare. */
class PrepareGate
{
public:
    PrepareGate() { kept.ensureSize ((size_t) blockMidiBufferBytes); }

    /** Waits for a running block, then closes the gate until endPrepare(). Not the audio thread. */
    void beginPrepare() noexcept
    {
        while (busy.exchange (true, std::memory_order_acquire))
            juce::Thread::yield();
    }

    void endPrepare() noexcept { busy.store (false, std::memory_order_release); }

    /** Audio thread: true when the block may render (then call endRender() when done). Otherwise
        the block's range was cleared to silence and its MIDI kept. */
    bool beginRender (const engine::PluginRenderContext& rc) noexcept
    {
        if (! busy.exchange (true, std::memory_order_acquire))
            return true;

        if (auto* buffer = rc.destBuffer)
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                buffer->clear (ch, rc.bufferStartSample, rc.bufferNumSamples);
        keep (rc);
        return false;
    }

    void endRender() noexcept { busy.store (false, std::memory_order_release); }

    /** Audio thread, between beginRender() and endRender(): moves the kept MIDI into `into` at
        sample `start`. True when a kept block asked for all notes off (before the kept notes). */
    bool takeKept (juce::MidiBuffer& into, int start) noexcept
    {
        if (keptInUse.exchange (true, std::memory_order_acquire))
            return false; // another thread is keeping a block: its MIDI comes with the next one
        for (const auto metadata : kept)
            into.addEvent (metadata.data, metadata.numBytes, start);
        kept.clear();
        const bool allNotesOff = keptAllNotesOff;
        keptAllNotesOff = false;
        keptInUse.store (false, std::memory_order_release);
        return allNotesOff;
    }

    /** Closes the gate for its lifetime, as a prepare does. */
    struct ScopedPrepare
    {
        explicit ScopedPrepare (PrepareGate& g) noexcept : gate (g) { gate.beginPrepare(); }
        ~ScopedPrepare() { gate.endPrepare(); }
        PrepareGate& gate;
        JUCE_DECLARE_NON_COPYABLE (ScopedPrepare)
    };

private:
    void keep (const engine::PluginRenderContext& rc) noexcept
    {
        const auto* midi = rc.bufferForMidiMessages;
        if (midi == nullptr || keptInUse.exchange (true, std::memory_order_acquire))
            return;
        if (midi->isAllNotesOff())
        {
            // Older kept notes end here anyway.
            kept.clear();
            keptAllNotesOff = true;
        }
        copyBlockMidi (*midi, kept, 0.0, 0, 1, 44100.0); // a one-sample block: every event at 0
        keptInUse.store (false, std::memory_order_release);
    }

    std::atomic<bool> busy { false };
    std::atomic<bool> keptInUse { false }; // guards the kept MIDI between two audio threads
    juce::MidiBuffer kept;
    bool keptAllNotesOff = false;

    JUCE_DECLARE_NON_COPYABLE (PrepareGate)
};

} // namespace orvel

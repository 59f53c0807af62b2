#pragma once

// An instrument for tests that records the notes it is handed, in the order it got them.

#include "engine/playback/RenderTestSupport.h"

#include <array>
#include <atomic>
#include <vector>

namespace orvel::test
{

/** An instrument that records the notes it is handed (the rendering thread writes, the test
    reads after the render). */
class NoteRecorderPlugin : public engine::test::TestSignalPlugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_note_recorder";
    static constexpr int capacity = 256;
    using TestSignalPlugin::TestSignalPlugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (auto* midi = rc.bufferForMidiMessages)
            for (int i = 0; i < midi->size(); ++i)
            {
                const auto* data = midi->getData (i);
                const int n = count.load();
                if (midi->getNumBytes (i) == 3 && (data[0] & 0xe0) == 0x80 && n < capacity)
                {
                    // Note-ons as the pitch, note-offs (and note-ons of velocity 0) as minus it.
                    const bool on = (data[0] & 0xf0) == 0x90 && data[2] > 0;
                    notes[(size_t) n] = on ? data[1] : -data[1];
                    count.store (n + 1);
                }
            }
        TestSignalPlugin::applyToBuffer (rc);
    }

    std::vector<int> recorded() const { return { notes.begin(), notes.begin() + count.load() }; }
    /** Forgets what was recorded; only while no render runs. */
    void clearRecorded() { count.store (0); }

    std::array<int, capacity> notes {};
    std::atomic<int> count { 0 };
};

} // namespace orvel::test

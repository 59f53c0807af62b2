#pragma once

// Helpers of the LiveCode node tests: a recorder for the note sink and stepped ticks.

#include "composition/nodes/LiveCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace orvel::test::liveCodeTestSupport
{

/** Collects what a node sends through its note sink. */
struct NoteRecorder
{
    std::vector<NoteEvent> events;

    void attach (LiveCode& node)
    {
        node.onNoteEvent = [this] (const NoteEvent& e) { events.push_back (e); };
    }

    std::vector<NoteEvent> ons() const
    {
        std::vector<NoteEvent> result;
        for (const auto& e : events)
            if (e.isNoteOn)
                result.push_back (e);
        return result;
    }

    /** Note-ons minus note-offs per pitch; every entry is 0 when each note-on was ended. */
    std::map<int, int> balance() const
    {
        std::map<int, int> open;
        for (const auto& e : events)
            open[e.pitch] += e.isNoteOn ? 1 : -1;
        return open;
    }
};

inline constexpr double step = 1.0 / 64.0;

inline void tickFor (LiveCode& node, double beats)
{
    const auto steps = (int) std::llround (beats / step);
    for (int i = 0; i < steps; ++i)
        node.tick (step);
}

inline std::vector<int> pitchesOf (const std::vector<NoteEvent>& events)
{
    std::vector<int> result;
    for (const auto& e : events)
        result.push_back (e.pitch);
    return result;
}

inline void expectAllEnded (const NoteRecorder& recorder)
{
    for (const auto& [pitch, open] : recorder.balance())
        EXPECT_EQ (open, 0) << "pitch " << pitch;
}

} // namespace orvel::test::liveCodeTestSupport

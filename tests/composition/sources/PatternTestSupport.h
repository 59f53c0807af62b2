#pragma once

// Shared helpers of the Pattern tests: notes in one line, and a recorder that ticks a Pattern and
// keeps every emitted event with the number of the tick that emitted it.

#include "composition/sources/Pattern.h"

#include <memory>
#include <vector>

namespace orvel::test
{

inline PatternNote makeNote (double start, double duration, int pitch, float velocity = 0.8f)
{
    PatternNote n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

/** "Line": eight notes rising by whole tones from A3, one every half beat. */
inline std::unique_ptr<Pattern> makeRisingLine()
{
    auto pattern = std::make_unique<Pattern>();
    pattern->name = "Line";
    for (int i = 0; i < 8; ++i)
        pattern->addNote (makeNote (i * 0.5, 0.4, 57 + 2 * i));
    return pattern;
}

struct RecordedEvent
{
    int tick;
    NoteEvent event;
};

class PatternRecorder
{
public:
    explicit PatternRecorder (Pattern& p) : pattern (p)
    {
        pattern.onNoteEvent = [this] (const NoteEvent& e) { events.push_back ({ tickNumber, e }); };
        pattern.onLoopCompleted = [this] { loopTicks.push_back (tickNumber); };
    }

    /** Ticks are numbered from 1 across calls. */
    void run (double step, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            ++tickNumber;
            pattern.tick (step);
        }
    }

    Pattern& pattern;
    std::vector<RecordedEvent> events;
    std::vector<int> loopTicks;
    int tickNumber = 0;
};

} // namespace orvel::test

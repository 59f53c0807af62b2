#pragma once

#include "composition/sources/Generator.h"

#include <vector>

namespace orvel::test
{

/** Collects every event a Generator sends. */
struct NoteRecorder
{
    std::vector<NoteEvent> events;

    void attach (Generator& generator)
    {
        generator.onNoteEvent = [this] (const NoteEvent& e) { events.push_back (e); };
    }

    std::vector<NoteEvent> noteOns() const
    {
        std::vector<NoteEvent> result;
        for (const auto& e : events)
            if (e.isNoteOn)
                result.push_back (e);
        return result;
    }
};

/** Ticks in equal steps up to (at least) the given number of beats. */
inline void runFor (Generator& generator, double beats, double step = 0.01)
{
    const int steps = (int) std::llround (beats / step);
    for (int i = 0; i < steps; ++i)
        generator.tick (step);
}

/** A Generator whose pitch-shaping pulls are off, so each note is the plain scale degree. */
inline void makePitchesPlain (Generator& generator)
{
    generator.setParameterValue ("registerStability", 0.0f);
    generator.setParameterValue ("metricAwareness", 0.0f);
    generator.setParameterValue ("voiceLeadingStrength", 0.0f);
}

} // namespace orvel::test

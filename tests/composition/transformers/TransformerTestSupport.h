#pragma once

#include "composition/transformers/Transformer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::test
{

/** "+72c1" for a note-on of pitch 72 on channel 1, "-72c1" for its note-off. */
inline std::string describeNote (const NoteEvent& e)
{
    return (e.isNoteOn ? "+" : "-") + std::to_string (e.pitch) + "c" + std::to_string (e.channel);
}

/** Collects what a transformer sends, with the beats ticked through the sink's own tick(). */
struct NoteSink
{
    explicit NoteSink (Transformer& t) : node (t)
    {
        node.onNoteEvent = [this] (const NoteEvent& e)
        {
            sent.push_back (describeNote (e));
            events.push_back (e);
            beats.push_back (now);
        };
    }

    /** Ticks the node and advances the sink's clock, so each event's beat is known. */
    void tick (double delta)
    {
        now += delta;
        node.tick (delta);
    }

    /** Ticks `count` times by `delta`. */
    void tickRepeatedly (int count, double delta)
    {
        for (int i = 0; i < count; ++i)
            tick (delta);
    }

    std::vector<int> noteOnPitches() const
    {
        std::vector<int> pitches;
        for (const auto& e : events)
            if (e.isNoteOn)
                pitches.push_back (e.pitch);
        return pitches;
    }

    void clear()
    {
        sent.clear();
        events.clear();
        beats.clear();
    }

    Transformer& node;
    double now = 0.0;
    std::vector<std::string> sent;
    std::vector<NoteEvent> events;
    std::vector<double> beats;   // the sink's clock when each event arrived
};

inline NoteEvent makeNote (bool on, int pitch, int channel = 1, float velocity = 0.8f)
{
    NoteEvent e;
    e.isNoteOn = on;
    e.pitch = pitch;
    e.channel = channel;
    e.velocity = velocity;
    e.duration = 1.0;
    return e;
}

/** Test names from the case tables' name field. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

/** The tree read back from its XML text, as a project file would give it. */
inline juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

} // namespace orvel::test

#pragma once

// A render of modulation control streams described by one tree, so a test and the helper
// program can run the same render in two processes and compare the bytes.

#include "song/automation/DeterministicControlRender.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace orvel::test
{

/** "ControlStreamJob": seed (text), tempo, endBeat, the "ModulationMatrix" snapshot and one
    "ParameterAddress" child per target. */
inline juce::ValueTree makeControlStreamJob (const juce::ValueTree& snapshot, const std::vector<song::ParameterAddress>& targets,
                                             std::uint64_t seed, double tempo, double endBeat)
{
    juce::ValueTree job ("ControlStreamJob");
    job.setProperty ("seed", juce::String ((juce::uint64) seed), nullptr);
    job.setProperty ("tempo", tempo, nullptr);
    job.setProperty ("endBeat", endBeat, nullptr);
    job.appendChild (snapshot.createCopy(), nullptr);
    for (const auto& t : targets)
        job.appendChild (t.toValueTree(), nullptr);
    return job;
}

inline juce::String runControlStreamJob (const juce::ValueTree& job, song::DeterministicControlStreams& result)
{
    std::vector<song::ParameterAddress> targets;
    for (const auto& child : job)
        if (child.hasType ("ParameterAddress"))
            targets.push_back (song::ParameterAddress::fromValueTree (child));
    const auto seed = (std::uint64_t) job["seed"].toString().getLargeIntValue();
    return song::renderDeterministicControlStreams (job.getChildWithName ("ModulationMatrix"), targets, {}, seed, nullptr,
                                                    (double) job["tempo"], (double) job["endBeat"], result);
}

/** Every stream in key order: its key, its sample count, then its samples' beats and values. */
inline juce::MemoryBlock controlStreamBytes (const song::DeterministicControlStreams& streams)
{
    juce::MemoryOutputStream out;
    for (const auto& [key, stream] : streams)
    {
        out.writeString (key);
        out.writeInt64 ((juce::int64) stream->samples.size());
        for (const auto& s : stream->samples)
        {
            out.write (&s.beat, sizeof (s.beat));
            out.write (&s.value, sizeof (s.value));
        }
    }
    return out.getMemoryBlock();
}

} // namespace orvel::test

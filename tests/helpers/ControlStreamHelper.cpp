// Renders the control streams of a job file and writes their bytes, for the test that compares
// renders made in two processes.

#include "helpers/ControlStreamJob.h"

#include <cstdio>

int runControlStreams (const char* jobPath, const char* outPath)
{
    const auto xml = juce::parseXML (juce::File (juce::String (jobPath)));
    if (xml == nullptr)
    {
        std::fprintf (stderr, "control-streams: cannot read %s\n", jobPath);
        return 1;
    }
    orvel::song::DeterministicControlStreams streams;
    const auto error = orvel::test::runControlStreamJob (juce::ValueTree::fromXml (*xml), streams);
    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "control-streams: %s\n", error.toRawUTF8());
        return 1;
    }
    const auto bytes = orvel::test::controlStreamBytes (streams);
    return juce::File (juce::String (outPath)).replaceWithData (bytes.getData(), bytes.getSize()) ? 0 : 1;
}

/*
 * Checks the Link support at three levels: the phase arithmetic, one edit's link on its own, and
 * two engines talking to each other. In the single-edit test, requests are queued and reach the
 * listener only once the message loop is pumped. The two-engine test runs in a helper process,
 * whose printed lines are parsed into numbers and held against limits.
 */
#include "engine/playback/RenderTestSupport.h"

#include "engine/devices/AbletonLink.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace abletonLinkTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Keeps the reported values in order of arrival, repeats included, so a test can tell one report
// from two equal ones.
struct Recorder : AbletonLink::Listener
{
    void linkStartStopChanged (bool playing) override { startStop.add (playing); }
    void linkTempoChanged (double bpm) override { tempo.add (bpm); }
    void linkConnectionChanged() override {}
    void linkPositionAdjusted (double beats) override { positions.add (beats); }

    juce::Array<bool> startStop;
    juce::Array<double> tempo, positions;
};

/** The helper's "key values..." lines. */
std::map<std::string, std::vector<double>> parseLines (const std::string& text)
{
    std::map<std::string, std::vector<double>> lines;
    std::istringstream in (text);
    std::string line;
    // Numbers are appended to the line's key up to the first word that is not a number: "peers 1 1
    // 1" gives three ones under "peers". A repeated key adds to the same list, and a key without
    // numbers leaves no entry.
    while (std::getline (in, line))
    {
        std::istringstream words (line);
        std::string key;
        words >> key;
        double v;
        while (words >> v)
            lines[key].push_back (v);
    }
    return lines;
}
} // namespace

TEST (AbletonLink, PhaseDifferencesWrapToWithinHalfAQuantum)
{
    struct Case
    {
        double difference, quantum, expected;
    };
    // The difference moves by whole quanta towards zero: 3.9 on 4 becomes 3.9 - 4 = -0.1, and 1.6
    // on 3 becomes -1.4 because it is past the half at 1.5. A quantum of 0 gives 0.
    const Case cases[] = { { 0.5, 4.0, 0.5 }, { 3.9, 4.0, -0.1 }, { -2.1, 4.0, 1.9 }, { 8.01, 4.0, 0.01 },
                           { 1.4, 3.0, 1.4 }, { 1.6, 3.0, -1.4 }, { 5.0, 0.0, 0.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (AbletonLink::wrapToHalfQuantum (c.difference, c.quantum), c.expected, 1.0e-9)
            << c.difference << " on " << c.quantum;
}

TEST (AbletonLink, RequestsComeBackOnTheMessageThreadOnlyWhenTheyChangeSomething)
{
    // Link stays disabled here: nothing is sent on any network.
    TestEngine t;
    auto edit = t.newEdit();
    auto& link = edit->getAbletonLink();
    EXPECT_EQ (&link, &edit->getAbletonLink()); // one per edit
    EXPECT_FALSE (link.isEnabled());
    EXPECT_EQ (link.getNumPeers(), 0u);
    EXPECT_DOUBLE_EQ (link.getSessionTempo(), 120.0); // the edit's tempo

    Recorder recorder;
    link.addListener (&recorder);
    link.requestTempoChange (140.0);
    // This repeats the tempo already asked for, so it must not lead to a second report.
    link.requestTempoChange (140.0);
    link.requestTempoChange (5000.0); // outside 20..999: ignored
    link.requestTempoChange (std::nan (""));
    link.requestStartStopChange (true);
    link.requestStartStopChange (true);
    EXPECT_TRUE (recorder.tempo.isEmpty()); // nothing arrives before the message loop runs
    pumpMessages (50);

    EXPECT_EQ (recorder.tempo, juce::Array<double> { 140.0 });
    EXPECT_EQ (recorder.startStop, juce::Array<bool> { true });
    EXPECT_DOUBLE_EQ (link.getSessionTempo(), 140.0);

    // Posts still queued when the edit goes find nothing to call.
    link.requestTempoChange (150.0);
    // The listener is removed while the edit still exists, because link is a reference into the
    // edit and cannot be used after reset().
    link.removeListener (&recorder);
    edit.reset();
    pumpMessages (20);
    EXPECT_EQ (recorder.tempo.size(), 1);
}

TEST (AbletonLink, TwoEnginesOnLoopbackAgreeOnTempoAndStartStopWithinOneSecond)
{
    const auto result = orvel::test::runProcess ({ orvel::test::helperPath(), "link-pair" });
    // Exit code 77 means the environment cannot run the test, so it is skipped. Any other non-zero
    // code is a failure.
    if (result.exitCode == 77)
        GTEST_SKIP() << "Link needs multicast on a private loopback, which this sandbox cannot give: " << result.out;
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;

    auto lines = parseLines (result.out);
    // Indexing the map with a missing key gives an empty list, so the size is asserted before an
    // element is read.
    ASSERT_EQ (lines["peers"].size(), 3u) << result.out;
    ASSERT_EQ (lines["peers"][0], 1.0) << "the two sessions never found each other:\n" << result.out;
    EXPECT_EQ (lines["peers"][1], 1.0);
    EXPECT_EQ (lines["peers"][2], 1.0);
    EXPECT_GE (lines["connection-reports"].at (0), 1.0);
    EXPECT_GE (lines["connection-reports"].at (1), 1.0);

    for (const char* key : { "tempo-a-to-b", "tempo-b-to-a", "start-a-to-b", "stop-b-to-a" })
    {
        SCOPED_TRACE (key);
        ASSERT_EQ (lines[key].size(), 1u) << result.out;
        // A negative time stands for a change that never arrived. Otherwise the value is in
        // milliseconds, which makes 1000 the one second of the test's name.
        EXPECT_GE (lines[key][0], 0.0) << "never arrived";
        EXPECT_LE (lines[key][0], 1000.0);
    }

    // Both ended on the last requests: 87.5 BPM, stopped.
    ASSERT_EQ (lines["session"].size(), 4u);
    // The first two values are the tempos of the two sessions and the last two their start/stop
    // states, with 0 for stopped.
    EXPECT_NEAR (lines["session"][0], 87.5, AbletonLink::tempoResolution);
    EXPECT_NEAR (lines["session"][1], 87.5, AbletonLink::tempoResolution);
    EXPECT_EQ (lines["session"][2], 0.0);
    EXPECT_EQ (lines["session"][3], 0.0);

    ASSERT_EQ (lines["phase-reports"].size(), 2u);
    EXPECT_GE (lines["phase-reports"][0], 1.0);
    EXPECT_GT (std::abs (lines["phase-reports"][1]), AbletonLink::phaseTolerance);
    EXPECT_LE (std::abs (lines["phase-reports"][1]), 2.0);
}

} // namespace abletonLinkTest

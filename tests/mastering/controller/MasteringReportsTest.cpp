/*
 * Checks the plain-text reports that turn a take's analysis and a delivery's outcome into lines of
 * text. Each test fills the structures by hand, passes them to the report function and compares
 * the text literally, so spacing, line breaks and decimals are part of the contract. The delivery
 * report is checked against the analysis report's own output, which the earlier tests pin down.
 */
#include "mastering/controller/MasteringReports.h"

#include <gtest/gtest.h>

#include <limits>

namespace masteringReportsTest
{

using namespace orvel::mastering;

namespace
{
TakeAnalysis analysisOf (const juce::String& name, float integrated, float truePeak, float range, double seconds)
{
    TakeAnalysis analysis;
    analysis.take.name = name;
    analysis.meter.integratedLufs = integrated;
    analysis.meter.truePeakDb = truePeak;
    analysis.meter.loudnessRange = range;
    analysis.meter.measuredSeconds = seconds;
    return analysis;
}
} // namespace

TEST (MasteringReports, AnalysisReportHasFourLinesWithOneDecimal)
{
    EXPECT_EQ (analysisReportText (analysisOf ("Chorus", -14.3f, -1.0f, 5.5f, 183.2)),
               "Chorus\nEstimated measurements\n-14.3 LUFS integrated    -1.0 dBTP\n5.5 LU range    183.2 seconds measured\n");
    // Whole numbers still carry their decimal.
    EXPECT_EQ (analysisReportText (analysisOf ("Verse", -14.0f, -2.0f, 0.0f, 0.0)),
               "Verse\nEstimated measurements\n-14.0 LUFS integrated    -2.0 dBTP\n0.0 LU range    0.0 seconds measured\n");
}

TEST (MasteringReports, UnusableLevelsPrintADash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float integrated, truePeak;
        const char* levelLine;
    };
    // The cases pin the lower limit: -90.0 already prints a dash while -89.9 still prints as a
    // number. A dash replaces the unit as well as the figure, and each level is judged alone, so
    // one NaN leaves the other value readable.
    const Case cases[] = {
        { -95.0f, -1.0f, "-    -1.0 dBTP" },
        { nan, -1.0f, "-    -1.0 dBTP" },
        { -14.0f, -90.0f, "-14.0 LUFS integrated    -" },
        { -100.0f, nan, "-    -" },
        { -89.9f, -89.9f, "-89.9 LUFS integrated    -89.9 dBTP" },
    };
    for (const auto& c : cases)
    {
        const auto lines = juce::StringArray::fromLines (analysisReportText (analysisOf ("T", c.integrated, c.truePeak, 1.0f, 2.0)));
        EXPECT_EQ (lines[2], c.levelLine) << c.integrated << " / " << c.truePeak;
        EXPECT_EQ (lines[3], "1.0 LU range    2.0 seconds measured");
    }
}

TEST (MasteringReports, OnlyTheFirstTwelveMarkersArePrinted)
{
    auto analysis = analysisOf ("Take", -12.0f, -1.0f, 3.0f, 30.0);
    // Fifteen markers, 1.5 s apart, go past the limit by three; the last one printed is number 11,
    // at 11 * 1.5 = 16.5 s.
    for (int i = 0; i < 15; ++i)
        analysis.markers.push_back ({ i * 1.5, "Marker " + juce::String (i), -3.0f });

    const auto text = analysisReportText (analysis);
    const auto head = analysisReportText (analysisOf ("Take", -12.0f, -1.0f, 3.0f, 30.0));
    ASSERT_TRUE (text.startsWith (head + "\n0.0s  Marker 0\n1.5s  Marker 1\n"));
    EXPECT_TRUE (text.endsWith ("\n16.5s  Marker 11")) << text;
    EXPECT_FALSE (text.contains ("Marker 12"));
    // Four analysis lines and one blank line come before the twelve markers.
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 5 + 12);
}

TEST (MasteringReports, DeliveryReportEndsWithTheCeilingOutcome)
{
    DeliveryReport report;
    report.verification = analysisOf ("Master", -9.0f, -1.1f, 4.0f, 10.0);
    report.summary = "Verified.";
    report.ceilingPassed = true;
    EXPECT_EQ (deliveryReportText (report), analysisReportText (report.verification) + "\n\nVerified.\nCeiling check passed.");
    report.ceilingPassed = false;
    EXPECT_TRUE (deliveryReportText (report).endsWith ("Verified.\nCeiling check did not pass."));
}

} // namespace masteringReportsTest

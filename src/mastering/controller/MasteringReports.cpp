/*
 * Formats finished measurements as multi-line text and keeps no state. The delivery text is the
 * analysis text of the report's verification with the summary and the ceiling verdict added, so a
 * change to the analysis layout shows in both.
 */
#include "mastering/controller/MasteringReports.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
juce::String oneDecimal (double value) { return juce::String (value, 1); }

// NaN, infinities and levels of -90 or lower are printed as a dash; -89.9 is still printed as a
// number.
bool isReportableLevel (float level) noexcept { return std::isfinite (level) && level > -90.0f; }

constexpr size_t maximumReportedMarkers = 12;
} // namespace

juce::String analysisReportText (const TakeAnalysis& analysis)
{
    const auto& meter = analysis.meter;
    juce::String text;
    text << analysis.take.name << "\nEstimated measurements\n";
    text << (isReportableLevel (meter.integratedLufs) ? oneDecimal (meter.integratedLufs) + " LUFS integrated" : juce::String ("-"));
    text << "    ";
    text << (isReportableLevel (meter.truePeakDb) ? oneDecimal (meter.truePeakDb) + " dBTP" : juce::String ("-"));
    text << "\n" << oneDecimal (meter.loudnessRange) << " LU range    " << oneDecimal (meter.measuredSeconds)
         << " seconds measured\n";

    // Of 30 markers the first 12 in stored order are listed, with no hint that more exist.
    const auto count = std::min (maximumReportedMarkers, analysis.markers.size());
    for (size_t i = 0; i < count; ++i)
        text << "\n" << oneDecimal (analysis.markers[i].seconds) << "s  " << analysis.markers[i].label;
    return text;
}

juce::String deliveryReportText (const DeliveryReport& report)
{
    return analysisReportText (report.verification) + "\n\n" + report.summary
         + (report.ceilingPassed ? "\nCeiling check passed." : "\nCeiling check did not pass.");
}

} // namespace orvel::mastering

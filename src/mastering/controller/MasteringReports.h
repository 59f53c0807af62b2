#pragma once

#include "mastering/offline/MasterDelivery.h"
#include "mastering/offline/TakeAnalysis.h"

namespace orvel::mastering
{

/** The analysis report of a measured take: its name, the integrated loudness and true peak ("-"
    when not above -90 or not finite), the loudness range, the measured seconds and up to twelve
    markers, every number with one decimal. */
juce::String analysisReportText (const TakeAnalysis& analysis);

/** The delivery report: the analysis report of the written file, its summary and the outcome of
    the ceiling check. */
juce::String deliveryReportText (const DeliveryReport& report);

} // namespace orvel::mastering

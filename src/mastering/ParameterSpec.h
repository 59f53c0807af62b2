#pragma once

#include "mastering/MasteringState.h"

#include <functional>
#include <string>
#include <vector>

namespace orvel::mastering
{

/** One automatable setting of the mastering chain. The row's position in parameterSpecs() is its
    number; the id is stable and saved in song automation as "mastering:" + id. */
struct ParameterSpec
{
    std::string id;
    std::string label;
    std::string unit;
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool discrete = false;
    std::function<float (const MasteringState&)> getter;
    /** Writes the field and nothing else: no clamping, no sanitising. */
    std::function<void (MasteringState&, float)> setter;
};

inline constexpr int numMasteringParameters = 152;

/** Builds the 152 rows in their fixed order. Callers keep one shared copy (see sharedParameterSpecs). */
std::vector<ParameterSpec> parameterSpecs();

/** The process-wide copy of the table, built on the first call (safe against concurrent first
    calls). Call it once off the audio thread before the audio thread uses it. */
const std::vector<ParameterSpec>& sharedParameterSpecs();

} // namespace orvel::mastering

/*
 * Spaces the spectrum band edges logarithmically upward from 20 Hz.
 */
#include "mastering/MasteringVisualSnapshot.h"

#include <cmath>

namespace orvel::mastering
{

double MasteringVisualSnapshot::bandEdgeHz (int band) noexcept
{
    // Band 64 gives 20 x sqrt(1000), about 632 Hz.
    return 20.0 * std::pow (1000.0, static_cast<double> (band) / numBands);
}

} // namespace orvel::mastering

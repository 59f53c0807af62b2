/*
 * Finds the song's tempo lane among its automation lanes by one fixed address and turns that
 * lane's normalised values into BPM. The lookup ignores whether the lane is enabled, so callers
 * check that themselves.
 */
#include "song/model/SongTempoLane.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

const ParameterAddress& songTempoAddress()
{
    static const ParameterAddress address = []
    {
        ParameterAddress a;
        a.ownerId = juce::Uuid ("7e3b5f0a-4c1d-4e8b-9a2f-50e1d7c3b6a9");
        a.parameterId = "song:tempo";
        return a;
    }();
    return address;
}

bool isSongTempoLane (const SongAutomationLane& lane)
{
    return lane.address == songTempoAddress();
}

const SongAutomationLane* findTempoLane (const std::vector<SongAutomationLane>& lanes)
{
    for (const auto& lane : lanes)
        if (isSongTempoLane (lane))
            return &lane;
    return nullptr;
}

double songTempoLaneValueToBpm (float value) noexcept
{
    // NaN compares false both ways and would pass a plain clamp: treat it as the bottom.
    const float v = value > 0.0f ? std::min (value, 1.0f) : 0.0f;
    // A value of 0.5 gives 20 + 140 = 160 BPM. The sum is done in float and widened afterwards.
    const float bpm = 20.0f + 280.0f * v;
    return std::clamp (static_cast<double> (bpm), 20.0, 300.0);
}

} // namespace orvel::song

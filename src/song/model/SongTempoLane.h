#pragma once

#include "song/model/SongAutomationLane.h"

#include <vector>

namespace orvel::song
{

/** The fixed address of the song tempo lane: owner 7e3b5f0a-4c1d-4e8b-9a2f-50e1d7c3b6a9,
    parameter "song:tempo", no occurrence. Its lane values 0..1 stand for 20..300 BPM. */
const ParameterAddress& songTempoAddress();

/** True when the lane's address is the song tempo address (all three ids). */
bool isSongTempoLane (const SongAutomationLane& lane);

/** The first lane that isSongTempoLane accepts, or null. */
const SongAutomationLane* findTempoLane (const std::vector<SongAutomationLane>& lanes);

/** A tempo lane value as BPM: 20 + 280 v in float with v limited to 0..1, then limited to 20..300. */
double songTempoLaneValueToBpm (float value) noexcept;

} // namespace orvel::song

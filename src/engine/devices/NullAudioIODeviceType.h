#pragma once

#include "engine/devices/VirtualAudioIODeviceType.h"

namespace orvel::engine
{

/** "Null Audio": one stereo output device and no inputs, run by its own timed thread. */
class NullAudioIODeviceType : public VirtualAudioIODeviceType
{
public:
    NullAudioIODeviceType() : VirtualAudioIODeviceType ("Null Audio", "Null Audio", { "Left", "Right" }, {}) {}
};

} // namespace orvel::engine

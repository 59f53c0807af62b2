#pragma once

namespace orvel::engine
{

/** The fader law shared by every volume control: position 1 is +6 dB and 0 dB sits at
    about 0.7408; position 0 (or anything at or below -100 dB) is silence. */
float decibelsToVolumeFaderPosition (float dB) noexcept;
float volumeFaderPositionToDB (float position) noexcept;

} // namespace orvel::engine

#pragma once

#include <atomic>

namespace orvel::song
{

/** A live value that wins over song automation while active, shared by the bridge's override map
    and every plan entry of the same address. Written on the message thread, read on the audio
    thread. */
struct RuntimeParameterOverride
{
    std::atomic<float> value { 0.0f }; // normalised 0..1
    std::atomic<bool> active { false };
};

} // namespace orvel::song

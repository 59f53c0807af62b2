/*
 * Moves one meter client between measurers and reads its peaks.
 */
#include "composition/modulation/LevelMeterInput.h"

namespace orvel
{

void LevelMeterInput::attach (engine::LevelMeasurer* newMeasurer)
{
    // Leaving first keeps the client registered with at most one measurer, even when the same one
    // is attached again.
    detach();
    if (newMeasurer == nullptr)
        return;
    measurer = newMeasurer;
    newMeasurer->addClient (client);
}

void LevelMeterInput::detach()
{
    if (auto* current = measurer.get())
        current->removeClient (client);
    measurer = nullptr;
}

float LevelMeterInput::readPeakDb() noexcept
{
    const float left = client.getAndClearAudioLevel (0).dB;
    const float right = client.getAndClearAudioLevel (1).dB;
    return juce::jmax (left, right);
}

} // namespace orvel

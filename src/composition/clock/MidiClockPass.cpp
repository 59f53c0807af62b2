/*
 * Decides for each node which playing value reaches processClock, by a linear search over the
 * identifiers seen so far.
 */
#include "composition/clock/MidiClockPass.h"

#include "composition/nodes/io/MidiOutputNode.h"

namespace orvel
{

bool MidiClockPass::playingFor (const juce::String& deviceIdentifier) noexcept
{
    for (int i = 0; i < numSeen; ++i)
        if (seen[(size_t) i] == deviceIdentifier)
            return false;

    if (numSeen < maxRemembered)
        seen[(size_t) numSeen++] = deviceIdentifier;

    return playing;
}

void MidiClockPass::run (MidiOutputNode& node, double beat)
{
    // Returning before playingFor leaves the device free for a later node.
    if (! node.isSendingClock())
        return;

    node.processClock (playingFor (node.getDeviceIdentifier()), beat);
}

} // namespace orvel

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Fills an "Output" menu with the device output pairs a signal can go to: pair 0 (the main mix)
    always, pairs 1 to 7 while they are available, each with the item id firstItemId + pair and
    its name, the current pair ticked. Without a name function pair 0 reads "Main mix (mastered)"
    and the others their generic names; without an availability function every pair counts. The
    mixer strips and the canvas's node menu share it. */
void addOutputPairItems (juce::PopupMenu& menu, int firstItemId, int currentPair, const std::function<juce::String (int)>& pairName,
                         const std::function<bool (int)>& pairAvailable);

} // namespace orvel

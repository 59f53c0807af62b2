/*
 * Builds the menu entries for output pairs 0 to 7, leaving out unavailable ones without shifting
 * the ids of the rest.
 */
#include "ui/mixer/OutputPairItems.h"

#include "core/project/OrvelProject.h"

namespace orvel
{

void addOutputPairItems (juce::PopupMenu& menu, int firstItemId, int currentPair, const std::function<juce::String (int)>& pairName,
                         const std::function<bool (int)>& pairAvailable)
{
    constexpr int lastPair = 7;
    for (int pair = 0; pair <= lastPair; ++pair)
    {
        // With firstItemId 100 and pair 2 unavailable, pair 3 still gets id 103, so a result minus
        // firstItemId is the pair.
        if (pair > 0 && pairAvailable != nullptr && ! pairAvailable (pair))
            continue;
        const auto name = pairName != nullptr ? pairName (pair)
                        : pair == 0           ? juce::String ("Main mix (mastered)")
                                              : OrvelProject::getGenericOutputPairName (pair);
        menu.addItem (firstItemId + pair, name, true, pair == currentPair);
    }
}

} // namespace orvel

/*
 * Maps palette indices to fixed colours and finds the index that a list of used ones contains
 * least.
 */
#include "composition/modulation/ModSourceColours.h"

namespace orvel
{

namespace
{
constexpr juce::uint32 modSourceColourWords[ModSourceColours::numColours] = {
    0xFF4FC3F7, 0xFFFFB74D, 0xFFF06292, 0xFFAED581, 0xFFBA68C8, 0xFFFFD54F,
    0xFF4DB6AC, 0xFFFF8A65, 0xFF9FA8DA, 0xFFDCE775, 0xFFE57373, 0xFF80CBC4,
};
} // namespace

juce::Colour ModSourceColours::getColour (int index) noexcept
{
    // The remainder keeps the sign of the dividend: -1 % 12 is -1, adding 12 gives 11, and the
    // second remainder brings 12..23 back to 0..11.
    return juce::Colour (modSourceColourWords[((index % numColours) + numColours) % numColours]);
}

int ModSourceColours::pickLeastUsed (const juce::Array<int>& usedIndices) noexcept
{
    int counts[numColours] = {};
    for (auto index : usedIndices)
        if (index >= 0 && index < numColours)
            ++counts[index];

    int best = 0;
    for (int i = 1; i < numColours; ++i)
        if (counts[i] < counts[best])
            best = i;
    return best;
}

} // namespace orvel

/*
 * Parses, builds and prints a two-part id, in which a part of 0 makes the whole id invalid.
 */
#include "engine/model/ProjectItemID.h"

namespace orvel::engine
{

ProjectItemID::ProjectItemID (const juce::String& text)
{
    const auto left = text.upToFirstOccurrenceOf ("_", false, false).trim();
    const auto right = text.fromFirstOccurrenceOf ("_", false, false).trim();
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 18 && s.containsOnly ("0123456789"); };

    // The length limits keep the digits within int and int64; "12_34_5" is refused because its
    // right part is "34_5".
    if (isNumber (left) && isNumber (right) && left.length() <= 9)
    {
        project = left.getIntValue();
        item = right.getLargeIntValue();
    }
    if (! isValid())
        project = 0, item = 0;
}

ProjectItemID::ProjectItemID (int projectID, juce::int64 itemID)
    : project (juce::jmax (0, projectID)), item (juce::jmax ((juce::int64) 0, itemID))
{
}

ProjectItemID ProjectItemID::createNewID (int projectID)
{
    juce::Random random;
    // The mask clears the sign bit and the added 1 rules out 0, so the item part is positive.
    return { projectID, 1 + (random.nextInt64() & 0x3fffffffffffll) };
}

juce::String ProjectItemID::toString() const
{
    return isValid() ? juce::String (project) + "_" + juce::String (item) : juce::String();
}

} // namespace orvel::engine

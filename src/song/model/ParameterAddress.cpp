/*
 * Turns a control's address into a text key and into a property tree and back. Writing and reading
 * share the identifiers below, so a renamed one would keep saved trees from being read.
 */
#include "song/model/ParameterAddress.h"

namespace orvel::song
{
namespace
{
const juce::Identifier addressType ("ParameterAddress");
const juce::Identifier ownerIdKey ("ownerId");
const juce::Identifier parameterIdKey ("parameterId");
const juce::Identifier occurrenceIdKey ("occurrenceId");
} // namespace

juce::String ParameterAddress::toKey() const
{
    return ownerId.toString() + ":" + parameterId + ":" + occurrenceId.toString();
}

juce::ValueTree ParameterAddress::toValueTree() const
{
    juce::ValueTree tree (addressType);
    tree.setProperty (ownerIdKey, ownerId.toString(), nullptr);
    tree.setProperty (parameterIdKey, parameterId, nullptr);
    tree.setProperty (occurrenceIdKey, occurrenceId.toString(), nullptr);
    return tree;
}

ParameterAddress ParameterAddress::fromValueTree (const juce::ValueTree& tree)
{
    // The type is checked before any property is read, so an unrelated tree that happens to have
    // an "ownerId" cannot yield a partly filled address.
    if (! tree.hasType (addressType))
        return {};
    ParameterAddress address;
    address.ownerId = juce::Uuid (tree.getProperty (ownerIdKey).toString());
    address.parameterId = tree.getProperty (parameterIdKey).toString();
    address.occurrenceId = juce::Uuid (tree.getProperty (occurrenceIdKey).toString());
    return address;
}

} // namespace orvel::song

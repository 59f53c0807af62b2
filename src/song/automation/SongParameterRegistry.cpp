/*
 * Keeps song controls in two parallel vectors, searched linearly, and hands out shared bindings to
 * them. Lookups first follow an alias, then null the occurrence, so every occurrence of a clip
 * reaches the same entry. Requests to show a lane and gesture reports pass through the same
 * lookup, and reach the callbacks only when a descriptor is found; the address they deliver is
 * alias-resolved but keeps its occurrence. Bindings can outlive their entry in the hands of other
 * owners, so removal is signalled through their active flag.
 */
#include "song/automation/SongParameterRegistry.h"

#include "base/Logger.h"

#include <cmath>

namespace orvel::song
{

namespace
{
ParameterAddress withoutOccurrence (ParameterAddress address)
{
    address.occurrenceId = juce::Uuid::null();
    return address;
}

bool isKnownPhase (ParameterGesturePhase phase) noexcept
{
    // Compared as integers, so a value cast from outside the enum's range is rejected too.
    const auto p = static_cast<int> (phase);
    return p >= static_cast<int> (ParameterGesturePhase::Begin) && p <= static_cast<int> (ParameterGesturePhase::End);
}

// The recorders accept origins 0..2; anything else is not a gesture of a control.
bool isKnownOrigin (ParameterChangeOrigin origin) noexcept
{
    const auto o = static_cast<int> (origin);
    return o >= 0 && o <= 2;
}
} // namespace

int SongParameterRegistry::indexOf (const ParameterAddress& address) const noexcept
{
    for (size_t i = 0; i < descriptors.size(); ++i)
        if (descriptors[i].address == address)
            return (int) i;
    return -1;
}

std::shared_ptr<ParameterBinding> SongParameterRegistry::add (ParameterDescriptor descriptor)
{
    if (! descriptor.address.isValid())
    {
        ORVEL_LOG_WARN ("Parameter registry: refused a control without owner or parameter id (\"%s\")",
                        descriptor.address.parameterId.toRawUTF8());
        return {};
    }

    // The binding consumes the descriptor by move, so the copy is taken first; its address is
    // still needed for the search and the copy itself goes into the descriptor list.
    auto copy = descriptor;
    auto binding = std::make_shared<ParameterBinding> (std::move (descriptor));

    if (const int index = indexOf (copy.address); index >= 0)
    {
        // Whoever still holds the old binding sees it go inactive; replacing the pointer alone
        // would not tell them.
        bindings[(size_t) index]->active.store (false);
        bindings[(size_t) index] = binding;
        descriptors[(size_t) index] = std::move (copy);
    }
    else
    {
        // Both vectors grow together, since an index found in descriptors is used directly on
        // bindings.
        bindings.push_back (binding);
        descriptors.push_back (std::move (copy));
    }
    return binding;
}

ParameterAddress SongParameterRegistry::resolveAlias (const ParameterAddress& address) const
{
    // Alias keys are stored with a null occurrence, so the search key must have one as well. With
    // A to B and B to C stored, A yields B, not C.
    const auto key = withoutOccurrence (address);
    for (const auto& [from, to] : aliases)
        if (from == key)
            return { to.ownerId, to.parameterId, address.occurrenceId };
    return address;
}

void SongParameterRegistry::addAlias (const ParameterAddress& from, const ParameterAddress& to)
{
    const auto f = withoutOccurrence (from);
    const auto t = withoutOccurrence (to);
    for (auto& alias : aliases)
        if (alias.first == f)
        {
            alias.second = t;
            return;
        }
    aliases.emplace_back (f, t);
}

std::shared_ptr<ParameterBinding> SongParameterRegistry::findBinding (const ParameterAddress& address) const
{
    const int index = indexOf (withoutOccurrence (resolveAlias (address)));
    return index >= 0 ? bindings[(size_t) index] : nullptr;
}

const ParameterDescriptor* SongParameterRegistry::findDescriptor (const ParameterAddress& address) const
{
    const int index = indexOf (withoutOccurrence (resolveAlias (address)));
    // Points into the vector, so a later add or clear can leave it dangling.
    return index >= 0 ? &descriptors[(size_t) index] : nullptr;
}

std::vector<ParameterDescriptor> SongParameterRegistry::getDescriptorsOf (const juce::Uuid& owner) const
{
    std::vector<ParameterDescriptor> result;
    for (const auto& d : descriptors)
        if (d.address.ownerId == owner)
            result.push_back (d);
    return result;
}

void SongParameterRegistry::clear()
{
    for (const auto& binding : bindings)
        binding->active.store (false);
    bindings.clear();
    descriptors.clear();
    aliases.clear();
}

void SongParameterRegistry::refreshCachedValues()
{
    // A binding without a live getter keeps its previous cached value.
    for (const auto& binding : bindings)
        if (binding->active.load() && binding->liveGetter)
            binding->cachedValue.store (binding->liveGetter());
}

std::vector<CapturedParameterValue> SongParameterRegistry::captureValues (bool onlyShared) const
{
    std::vector<CapturedParameterValue> result;
    for (const auto& binding : bindings)
    {
        const auto& d = binding->descriptor;
        if (! binding->active.load() || d.scope != ParameterScope::Live || (onlyShared && ! d.shared))
            continue;

        // The first getter present decides, with the last applied value as the fallback when
        // neither is set. If the capture getter returns NaN, the control is left out rather than
        // read through the live getter.
        const float value = binding->captureGetter ? binding->captureGetter()
                            : binding->liveGetter  ? binding->liveGetter()
                                                   : binding->lastAppliedValue.load();
        if (std::isfinite (value))
            result.push_back ({ d.address, value });
    }
    return result;
}

void SongParameterRegistry::requestShowAutomation (const ParameterAddress& address)
{
    if (onShowAutomation && findDescriptor (address) != nullptr)
        onShowAutomation (resolveAlias (address));
}

void SongParameterRegistry::reportGesture (const ParameterAddress& address, ParameterGesturePhase phase, float plainValue,
                                           ParameterChangeOrigin origin)
{
    // The cheap checks come first, so the linear descriptor search runs only for a well-formed
    // gesture with a listener.
    if (std::isfinite (plainValue) && isKnownPhase (phase) && isKnownOrigin (origin) && onGesture && findDescriptor (address) != nullptr)
        onGesture (resolveAlias (address), phase, plainValue, origin);
}

void SongParameterRegistry::addAutomationLane (const ParameterAddress& address, const juce::Uuid& occurrence)
{
    // The given occurrence replaces any that the address already carries.
    requestShowAutomation ({ address.ownerId, address.parameterId, occurrence });
}

} // namespace orvel::song

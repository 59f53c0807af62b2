/*
 * Holds the rack objects of an edit, each bound to a RACK tree under RACKS. Adding attaches the
 * tree first and then builds the object on it; removing detaches the tree and then drops the
 * object. These changes bypass the undo manager and mark the edit structurally dirty.
 */
#include "engine/model/RackTypeList.h"

#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"

namespace orvel::engine
{

RackTypeList::RackTypeList (Edit& e, juce::ValueTree v) : edit (e), editState (std::move (v))
{
    // Without a RACKS child this is an invalid tree with no children, so the loop does nothing.
    for (auto child : editState.getChildWithName (IDs::RACKS))
        if (child.hasType (IDs::RACK))
            types.add (new RackType (edit, child));
}

RackTypeList::~RackTypeList()
{
    releaseAll();
}

void RackTypeList::releaseAll()
{
    // A rack can outlive this list through another Ptr, so its plug-ins are dropped explicitly and
    // not left to its destructor.
    for (auto* t : types)
        t->releaseAll();
    types.clear();
}

juce::Array<RackType*> RackTypeList::getTypes() const
{
    juce::Array<RackType*> list;
    for (auto* t : types)
        list.add (t);
    return list;
}

RackType* RackTypeList::findRackTypeForID (EditItemID id) const
{
    if (! id.isValid())
        return nullptr;
    for (auto* t : types)
        if (t->getRackID() == id)
            return t;
    return nullptr;
}

RackType* RackTypeList::findRackContaining (const Plugin& p) const
{
    for (auto* t : types)
        if (t->containsPlugin (&p))
            return t;
    return nullptr;
}

RackType::Ptr RackTypeList::addRackType (const juce::String& name)
{
    juce::ValueTree rackState (IDs::RACK);
    rackState.setProperty (IDs::name, name, nullptr);
    editState.getOrCreateChildWithName (IDs::RACKS, nullptr).appendChild (rackState, nullptr);
    RackType::Ptr type (new RackType (edit, rackState));
    types.add (type);
    edit.markStructurallyDirty();
    return type;
}

RackType::Ptr RackTypeList::addRackTypeFromState (const juce::ValueTree& rackState)
{
    if (! rackState.hasType (IDs::RACK))
        return {};
    auto copy = rackState.createCopy();
    // This must precede the constructor below, which claims the rack's id from the copy.
    edit.releaseItemIDsNotInUse (copy);
    editState.getOrCreateChildWithName (IDs::RACKS, nullptr).appendChild (copy, nullptr);
    RackType::Ptr type (new RackType (edit, copy));
    types.add (type);
    edit.markStructurallyDirty();
    return type;
}

void RackTypeList::removeRackType (RackType* type)
{
    if (type == nullptr || ! types.contains (type))
        return;
    // removeObject may drop the last other reference, so this one keeps the rack alive until the
    // function returns.
    RackType::Ptr keepAlive (type);
    type->state.getParent().removeChild (type->state, nullptr);
    types.removeObject (type);
    edit.markStructurallyDirty();
}

} // namespace orvel::engine

#pragma once

#include "engine/model/RackType.h"

namespace orvel::engine
{

class Edit;

/** The edit's racks, built from the "RACK" children of its "RACKS" tree (created with the
    first rack). Message thread only. */
class RackTypeList
{
public:
    RackTypeList (Edit&, juce::ValueTree editState);
    ~RackTypeList();

    int size() const noexcept { return types.size(); }
    RackType* getRackType (int index) const noexcept { return types[index].get(); }
    juce::Array<RackType*> getTypes() const;

    RackType* findRackTypeForID (EditItemID) const;
    /** The rack whose plug-in list holds the plug-in, or none. */
    RackType* findRackContaining (const Plugin&) const;

    /** A new empty rack with the given name. */
    RackType::Ptr addRackType (const juce::String& name);
    /** A rack built from a copy of a saved "RACK" tree with its plug-ins; the rack and its
        plug-ins keep their saved ids where the edit has not given them to others. None for a
        tree that is no rack. */
    RackType::Ptr addRackTypeFromState (const juce::ValueTree& rackState);
    /** Removes a rack and its tree; instances that still refer to it play silence. */
    void removeRackType (RackType*);

    /** Drops every rack's plug-ins (edit teardown). */
    void releaseAll();

private:
    Edit& edit;
    juce::ValueTree editState;
    juce::ReferenceCountedArray<RackType> types;

    JUCE_DECLARE_NON_COPYABLE (RackTypeList)
};

} // namespace orvel::engine

/*
 * Stores input routing as device and track pairs under one child of the edit's state tree, and
 * reads that tree afresh on each query, so there is no cached copy to keep in step. The three
 * queries share one pass that skips entries of another type, with an invalid track ID or with an
 * empty device name. The two writers walk the raw entries themselves and finish by marking the
 * edit structurally dirty, even when no entry changed.
 */
#include "engine/devices/EditInputDevices.h"

#include "engine/model/Edit.h"

namespace orvel::engine
{

const juce::Identifier EditInputDevices::treeType ("INPUTDEVICES");
const juce::Identifier EditInputDevices::entryType ("INPUTDEVICE");

namespace
{
const juce::Identifier deviceID ("device"), targetID ("targetID");
}

EditInputDevices::EditInputDevices (Edit& e) : edit (e) {}

// Without create, a missing node comes back as an invalid tree with no children, so callers' loops
// simply do nothing. Creating the node bypasses undo; the entries inside it go through the
// caller's undo manager.
juce::ValueTree EditInputDevices::getTree (bool create) const
{
    auto root = edit.getStateUnflushed(); // a handle to the edit's own tree
    return create ? root.getOrCreateChildWithName (treeType, nullptr) : root.getChildWithName (treeType);
}

juce::Array<EditInputDevices::Target> EditInputDevices::getTargets() const
{
    juce::Array<Target> targets;
    for (const auto& entry : getTree (false))
        if (entry.hasType (entryType))
            if (const auto id = EditItemID::fromVar (entry[targetID]); id.isValid() && entry[deviceID].toString().isNotEmpty())
                targets.add ({ entry[deviceID].toString(), id });
    return targets;
}

juce::Array<EditItemID> EditInputDevices::getTargetsFor (const juce::String& deviceName) const
{
    juce::Array<EditItemID> ids;
    for (const auto& t : getTargets())
        if (t.deviceName == deviceName)
            ids.addIfNotAlreadyThere (t.trackID);
    return ids;
}

juce::StringArray EditInputDevices::getDeviceNames() const
{
    juce::StringArray names;
    for (const auto& t : getTargets())
        names.addIfNotAlreadyThere (t.deviceName);
    return names;
}

void EditInputDevices::addTarget (const juce::String& deviceName, EditItemID trackID, bool moveToTrack, juce::UndoManager* um)
{
    auto tree = getTree (true);
    bool present = false;
    // Runs backwards so that removing a child does not shift the indexes still to be visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto entry = tree.getChild (i);
        if (! entry.hasType (entryType) || entry[deviceID].toString() != deviceName)
            continue;
        // The first match met is kept and later ones count as surplus. If a device feeds A, B, A
        // and moves to A, the last A stays while B and the first A go.
        if (EditItemID::fromVar (entry[targetID]) == trackID && ! present)
            present = true;
        else if (moveToTrack)
            tree.removeChild (i, um);
    }

    if (! present)
    {
        juce::ValueTree entry (entryType);
        // The entry is not attached yet, so its properties need no undo; the append is the one
        // undoable step.
        entry.setProperty (deviceID, deviceName, nullptr);
        entry.setProperty (targetID, trackID.toVar(), nullptr);
        tree.appendChild (entry, um);
    }
    edit.markStructurallyDirty();
}

void EditInputDevices::removeTarget (const juce::String& deviceName, EditItemID trackID, juce::UndoManager* um)
{
    auto tree = getTree (false);
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto entry = tree.getChild (i);
        if (entry.hasType (entryType) && entry[deviceID].toString() == deviceName && EditItemID::fromVar (entry[targetID]) == trackID)
            tree.removeChild (i, um);
    }
    edit.markStructurallyDirty();
}

} // namespace orvel::engine

#pragma once

#include "engine/model/EditItemID.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvel::engine
{

class Edit;

/** The edit's input routing, saved in its "INPUTDEVICES" tree: which input device (by name)
    feeds which tracks. Playback contexts recreate their input instances from it and render
    plans read it, so routing survives a re-allocated context and a save. Message thread. */
class EditInputDevices
{
public:
    static const juce::Identifier treeType, entryType;

    explicit EditInputDevices (Edit&);

    struct Target
    {
        juce::String deviceName;
        EditItemID trackID;
    };

    juce::Array<Target> getTargets() const;
    juce::Array<EditItemID> getTargetsFor (const juce::String& deviceName) const;
    juce::StringArray getDeviceNames() const;

    /** Adds a target; with moveToTrack the device's other targets go. Changes the plan. */
    void addTarget (const juce::String& deviceName, EditItemID trackID, bool moveToTrack, juce::UndoManager*);
    void removeTarget (const juce::String& deviceName, EditItemID trackID, juce::UndoManager*);

private:
    juce::ValueTree getTree (bool create) const;

    Edit& edit;
};

} // namespace orvel::engine

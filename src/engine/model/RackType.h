#pragma once

#include "engine/model/EditItemID.h"
#include "engine/plugins/Plugin.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvel::engine
{

class Edit;

/** A rack: plug-ins taken off their tracks and run in series on a buffer as wide as their
    widest input or output, so that several tracks can tap one plug-in. Its pins: input pin 0
    and output pin 0 carry MIDI; audio input channel k is input pin k, audio output channel k
    is output pin k (k from 1). Tracks play a rack through `RackInstance`s: one instance
    feeds it, the others read its output pins.

    Saved as a "RACK" tree {"id", "name"} under the edit's "RACKS", holding the plug-ins'
    trees. Reference counted; message thread only. */
class RackType : public juce::ReferenceCountedObject,
                 private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RackType>;

    /** The window record of a rack: racks have no window of their own here, and a UI
        behaviour answers it with none. */
    class WindowState : public PluginWindowState
    {
    public:
        explicit WindowState (RackType&);
        RackType& rack;
    };

    /** Takes the plug-ins off their tracks into a new rack of the edit's rack list. None when
        the list is empty or a plug-in is null, belongs to another edit, is in a rack already
        or is itself a rack instance. */
    static Ptr createTypeToWrapPlugins (const juce::Array<Plugin*>&, Edit&);

    /** Builds a rack from its saved tree, creating its plug-ins. */
    RackType (Edit&, const juce::ValueTree& state);
    ~RackType() override;

    juce::ValueTree state;

    Edit& getEdit() const noexcept { return edit; }
    EditItemID getRackID() const noexcept { return rackID; }
    juce::String getName() const;
    void setName (const juce::String&);

    juce::Array<Plugin*> getPlugins() const;
    bool containsPlugin (const Plugin*) const;
    /** Appends a plug-in, taking it off its track first. False for a plug-in of another edit,
        one in another rack, or a rack instance. */
    bool addPlugin (const Plugin::Ptr&);
    void removePlugin (const Plugin::Ptr&);

    /** Audio channels into the first plug-in and out of the last (2 and 2 when empty). */
    int getNumAudioInputs() const;
    int getNumAudioOutputs() const;
    /** Pin names, the MIDI pin first: "MIDI In", "In 1", "In 2", ... and "MIDI Out", "Out 1", ... */
    juce::StringArray getInputNames() const;
    juce::StringArray getOutputNames() const;

    /** The rack's window record. */
    WindowState& getWindowState();

    /** Drops every plug-in (edit teardown). */
    void releaseAll();

private:
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

    Edit& edit;
    EditItemID rackID;
    juce::ReferenceCountedArray<Plugin> plugins;
    std::unique_ptr<WindowState> windowState;

    JUCE_DECLARE_NON_COPYABLE (RackType)
};

} // namespace orvel::engine

#pragma once

#include "engine/model/AutomatableEditItem.h"
#include "engine/model/EditItemID.h"
#include "engine/plugins/PluginCreationInfo.h"
#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"
#include "engine/plugins/PluginWindowState.h"
#include "engine/RetiredObjects.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace orvel::engine
{

class AudioTrack;
class Edit;

/** Base of every plug-in the engine runs: the engine's own, the program's and hosted ones.
    The state tree (type "PLUGIN", properties "type", "id", "enabled" and the plug-in's own) is
    the only record of its settings; parameters are bound to its properties. Reference counted;
    created, changed and destroyed on the message thread. */
class Plugin : public juce::ReferenceCountedObject,
               public AutomatableEditItem,
               protected juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pluginChanged (Plugin&) {}
        virtual void pluginBeingDeleted (Plugin&) {}
    };

    /** What a plug-in shows in its window. */
    class EditorComponent : public juce::Component
    {
    public:
        /** Whether the window around it may be resized by the user. */
        virtual bool allowWindowResizing() = 0;
        /** The limits the window should apply, or none. */
        virtual juce::ComponentBoundsConstrainer* getDesiredConstrainer() = 0;
        /** Whether the editor would rather be shown unscaled; windows here ignore it. */
        virtual bool prefersNativeScale() { return false; }
    };

    /** The window record of one plug-in; the remembered position is kept in the plug-in's
        state as "windowX" and "windowY". */
    class WindowState : public PluginWindowState
    {
    public:
        explicit WindowState (Plugin&);
        void setLastWindowBounds (juce::Rectangle<int>) override;

        Plugin& plugin;
    };

    explicit Plugin (const PluginCreationInfo&);
    ~Plugin() override;

    // Identity
    virtual juce::String getName() const = 0;
    virtual juce::String getPluginType() = 0;
    virtual juce::String getSelectableDescription() { return getName(); }
    juce::String getItemName() const override { return getName(); }
    EditItemID getItemID() const noexcept { return itemID; }

    Edit& getEdit() const noexcept { return edit; }
    juce::UndoManager* getUndoManager() const noexcept;
    juce::ValueTree state;

    // Bypass: a disabled plug-in passes audio and MIDI through.
    bool isEnabled() const noexcept { return enabledLive.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled);

    // Processing, with harmless defaults
    virtual void initialise (const PluginInitialisationInfo&) {}
    virtual void initialiseWithoutStopping (const PluginInitialisationInfo&) {}
    virtual void deinitialise() {}
    virtual void prepareForNextBlock (double /*editTime*/) {}
    virtual void applyToBuffer (const PluginRenderContext&) {}
    virtual bool takesMidiInput() { return false; }
    virtual bool producesMidi() { return false; }
    virtual bool producesAudioWhenNoAudioInput() { return false; }
    virtual bool isSynth() { return false; }
    virtual bool needsConstantBufferSize() { return false; }
    virtual double getLatencySeconds() { return 0.0; }
    virtual int getNumInputChannels() { return 2; }
    virtual int getNumOutputChannels() { return 2; }
    /** The editor shown in the plug-in's window; none for plug-ins without one. May throw
        when a hosted plug-in's editor fails. */
    virtual std::unique_ptr<EditorComponent> createEditor() { return {}; }

    /** The plug-in's window record (message thread). */
    std::unique_ptr<WindowState> windowState;
    /** Opens (or fronts) the plug-in's window through the engine's UI behaviour. */
    void showWindowExplicitly();

    /** Copies the properties of the given tree that this plug-in binds (parameters and
        registered settings) into its state; the parameters follow. */
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&);

    /** Writes state that lives outside the tree (a hosted instance's chunk) into it. */
    virtual void flushPluginStateIfNeeded() {}

    // Sidechain
    virtual bool canSidechain() { return false; }
    EditItemID getSidechainSourceID() const;
    void setSidechainSourceID (EditItemID);
    /** Whether the plug-in's input wiring has been laid out ("inputWiring" in its state). */
    bool hasInputWires() const;
    /** Lays out the default wiring: the track's audio into inputs 1/2, the sidechain source's
        into inputs 3/4 (the only layout the render plan uses; a keyed plug-in is fed this way). */
    void guessSidechainRouting();

    // Place in the edit
    AudioTrack* getOwnerTrack() const noexcept { return ownerTrack; }
    /** Takes the plug-in out of its track's list or its rack; it lives on while referenced and
        may be inserted elsewhere. */
    void deleteFromParent();

    /** Marks the edit changed and tells listeners. */
    void changed();
    void notifyListenersOfDeletion();

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }

    /** Render plans holding this plug-in (message thread). A plan takes a use when it is built:
        the first use calls initialise (the audio thread is not running the plug-in), later
        ones initialiseWithoutStopping. The plan gives the use back when it is destroyed; the
        last one calls deinitialise. */
    void addPlanUse (const PluginInitialisationInfo&);
    void releasePlanUse();
    int getNumPlanUses() const noexcept { return numPlanUses; }

    /** Rendering thread, once per block before processing: parameters with an active curve
        take the curve's value at the block start, and modulated parameters hand their value on
        (applyModulationForBlock). */
    void updateAutomation (double editTimeStart, bool automationRead) noexcept;

    /** The parameters of this plug-in that modulation moves (message thread). A parameter that
        leaves the set gets its offset cleared and stays listed for the rendering thread until
        it has settled (isModulationSettled), so a hosted parameter gets its own value back. */
    void setModulatedParameters (const juce::Array<AutomatableParameter*>&);
    /** Drops the listed parameters that left the set and have settled since (message thread). */
    void settleModulatedParameters();
    int getNumModulatedParameters() const noexcept { return modulatedParameters.size(); }
    /** Whether any parameter is modulated or still settling. */
    bool hasModulatedParameters() const noexcept { return ! modulatedParameters.isEmpty() || ! settlingParameters.isEmpty(); }

    /** The properties this plug-in binds: parameter properties and registered settings. */
    juce::Array<juce::Identifier> getBoundPropertyNames() const;

protected:
    /** Creates a parameter bound to a float property of the state and adds it in order. */
    AutomatableParameter::Ptr addBoundParameter (const juce::String& paramID, const juce::String& name,
                                                 juce::NormalisableRange<float> range, float defaultValue,
                                                 const juce::Identifier& property, const juce::String& unitLabel = {});

    /** Gives a parameter its automation curve under this plug-in's state. */
    void makeAutomatable (AutomatableParameter&);
    /** Publishes the list of parameters with an active curve to the rendering thread. */
    void rebuildAutomatedParameterList();
    /** Lets go of the automated parameter lists, retired ones too, at once: for a plug-in being
        destroyed, whose parameters must go before what they point into. */
    void dropAutomatedLists();

    /** Declares a stored property that is no parameter. */
    void registerSetting (const juce::Identifier& property) { settings.addIfNotAlreadyThere (property); }

    /** Writes a setting only when it differs or is missing. */
    void writeSetting (const juce::Identifier& property, const juce::var& value);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    friend class PluginList;

    Edit& edit;
    EditItemID itemID;
    AudioTrack* ownerTrack = nullptr;
    juce::CachedValue<bool> enabled;
    std::atomic<bool> enabledLive { true };
    std::deque<juce::CachedValue<float>> boundValues;
    juce::Array<juce::Identifier> settings;
    juce::Array<Listener*> listeners;
    int numPlanUses = 0;

    struct AutomatedList
    {
        juce::ReferenceCountedArray<AutomatableParameter> parameters;  // with an active curve
        juce::ReferenceCountedArray<AutomatableParameter> modulated;   // modulated, or settling
    };
    // Message thread: the modulated parameters, and those that left the set but still settle.
    juce::ReferenceCountedArray<AutomatableParameter> modulatedParameters, settlingParameters;
    std::unique_ptr<AutomatedList> automatedList;
    std::atomic<AutomatedList*> automatedLive { nullptr };
    RetiredObjects<AutomatedList> retiredLists;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};

} // namespace orvel::engine

#pragma once

#include "mastering/MasteringChainPlugin.h"
#include "mastering/editor/MasteringEditor.h"
#include "song/model/ParameterAddress.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/mixer/SongSliderAutomationBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class OrvelProject;

namespace mastering
{
class MasteringController;
} // namespace mastering

/** The mixer's mastering area: owns a mastering controller and its editor (the only child, filling
    the panel), binds the controller to the project's mastering chain plug-in and drives both from
    the frame clock while a plug-in is bound. Every mastering slider gets song automation under the
    parameter "mastering:" + its id, owned by the Mixer node; the editor's gestures go to the song
    parameter registry, and while the Song plays the sliders show its automation of them. The
    chain is held by reference count: loading a project or starting a new one deletes the master
    track, and the host rebinds with setPlugin. Message thread only. */
class MasteringChainPanel : public juce::Component,
                            public UiFrameClock::Listener
{
public:
    static constexpr int frameRate = 60;

    MasteringChainPanel();
    /** Unsubscribes, detaches the controller, then deletes bindings, editor and controller. */
    ~MasteringChainPanel() override;

    /** With true after a committed settings edit (the host records an undo step), false otherwise. */
    std::function<void (bool committed)> onEdited;
    /** The editor asked to return to the mixer. */
    std::function<void()> onCloseRequested;

    /** Binds the controller to a chain plug-in, or detaches it with null; the same plug-in again
        changes nothing. */
    void setPlugin (MasteringChainPlugin* plugin);
    MasteringChainPlugin* getPlugin() const noexcept { return plugin.get(); }

    /** The source of the song parameter registry; may be null. */
    void setProject (OrvelProject* p) noexcept { project = p; }
    OrvelProject* getProject() const noexcept { return project; }
    /** The owner of the mastering parameters' song addresses: the Mixer node's id, or null. */
    void setAutomationOwnerId (const juce::Uuid& id) noexcept { automationOwnerId = id; }
    const juce::Uuid& getAutomationOwnerId() const noexcept { return automationOwnerId; }

    /** The song parameter a mastering control drives: "mastering:" + its id. */
    song::ParameterAddress addressFor (const juce::String& masteringParameterId) const;

    /** The host callbacks setPlugin hands the controller: each holds the chain by reference count;
        previews and modes go to the chain's own preview player, visuals to its tap, and a
        settings change to onEdited. */
    mastering::MasteringEditor::EngineCallbacks makeEngineCallbacks (MasteringChainPlugin& chain);
    /** The editor's slider binder: one song automation binding per slider, bindings of deleted
        sliders dropped first. */
    void bindSlider (juce::Slider& slider, const juce::String& masteringParameterId);

    mastering::MasteringController& getController() noexcept { return *controller; }
    mastering::MasteringEditor& getEditor() noexcept { return *editor; }
    int getNumBindings() const noexcept { return bindings.size(); }
    SongSliderAutomationBinding* getBinding (int index) const noexcept { return bindings[index]; }
    /** How many times the controller was bound to a plug-in (tests read it). */
    int getNumConnections() const noexcept { return connections; }

    void resized() override;
    void visibilityChanged() override { updateFrameSubscription(); }
    void parentHierarchyChanged() override { updateFrameSubscription(); }
    /** Controller update, then editor update; nothing without a plug-in. */
    void uiFrame() override;
    bool wantsFrame() override { return needsFrames(); }
    bool isTakingFrames() const noexcept { return takingFrames; }
    /** Frames while a plug-in is bound and the panel is on screen, or while the controller runs a
        job or a capture, so that its result is collected while the panel is hidden; no timer
        otherwise. The mixer calls it when its own visibility changes. */
    void updateFrameSubscription();

private:
    bool needsFrames() const;
    song::SongParameterRegistry* registry() const;
    void forwardGesture (const juce::String& masteringParameterId, int phase, float value);

    juce::ReferenceCountedObjectPtr<MasteringChainPlugin> plugin;
    std::unique_ptr<mastering::MasteringController> controller;
    std::unique_ptr<mastering::MasteringEditor> editor;
    OrvelProject* project = nullptr;
    juce::Uuid automationOwnerId { juce::Uuid::null() };
    juce::OwnedArray<SongSliderAutomationBinding> bindings;
    int connections = 0;
    bool takingFrames = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringChainPanel)
};

} // namespace orvel

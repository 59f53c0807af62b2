#pragma once

#include "mastering/MasteringPreview.h"
#include "mastering/MasteringState.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/ProcessSpec.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvel::mastering
{
class CaptureService;
class MasteringCodec;
class MasteringController;

/** The mastering chain's user interface: a compact strip (header, meters, status, description and
    the maximizer's graph) that opens into the full editor with the Chain, Takes, Compare and Deliver
    tabs. It reads everything from its controller's View when the host calls update() and edits only
    through the controller. Display edits are reported to the host as automation gestures; the host
    may delete the editor inside onAutomationGesture or onClose. Message thread only. */
class MasteringEditor : public juce::Component
{
public:
    /** What a host hands the mastering controller. Any member may be empty; an empty member
        disables what depends on it. Callbacks run on the message thread. */
    struct EngineCallbacks
    {
        std::function<MasteringState()> getState;
        std::function<void (const MasteringState&)> setState;
        std::function<MeterSnapshot()> getMeters;
        std::function<MasteringVisualSnapshot()> getVisuals;
        std::function<void (bool)> setVisualsActive;
        std::function<ProcessSpec()> getProcessSpec;
        std::function<juce::ValueTree()> getSession;
        std::function<void (const juce::ValueTree&)> setSession;
        std::shared_ptr<CaptureService> captureService;
        std::shared_ptr<MasteringCodec> codec;
        std::function<void (std::shared_ptr<const MasteringPreview>)> setPreview;
        std::function<void (PreviewMode, bool loudnessMatched)> setPreviewMode;
        std::function<void (bool commit)> notifyChanged;
        juce::File workFolder;
    };

    /** The phase of an edit gesture: begin carries the value before the gesture, change the new
        value, end the last value change reported. */
    enum class AutomationGesturePhase : std::int32_t
    {
        begin = 0,
        change = 1,
        end = 2
    };

    /** Receives the edit gestures of the displays, by parameter id; may be empty. */
    std::function<void (const juce::String& parameterId, AutomationGesturePhase, float value)> onAutomationGesture;
    /** Called when the user closes the full editor with its back button; may be empty. */
    std::function<void()> onClose;

    /** Builds the editor for a controller that outlives it. It starts closed on the Chain tab. */
    explicit MasteringEditor (MasteringController& controller);
    /** Switches the controller's metering off first. */
    ~MasteringEditor() override;

    /** One refresh from the controller's View; the host calls it after each controller update. */
    void update();
    /** Opens (on the Chain tab, ending a proposal preview) or closes the full editor; closing
        ends every open gesture and stops the audition. */
    void setShowing (bool open);

    using SliderBinder = std::function<void (juce::Slider&, const juce::String& parameterId)>;
    /** Stores the function that attaches song automation to a slider, calls it at once for the
        input trim ("inputGainDb") and for every slider of the next control column. */
    void setSliderAutomationBinder (SliderBinder binder);
    using PlayedValueSource = std::function<std::optional<float> (const juce::String& parameterId)>;
    /** Stores the function that gives the value the song's automation plays on a control now;
        the input trim and every automatable slider show it in place of the setting while the
        user does not hold them, and the setting again once it gives none. */
    void setPlayedValueSource (PlayedValueSource source);

    /** Everything else: the components and the editor state. Views and tests reach them here. */
    struct Impl;
    Impl& implementation() noexcept { return *impl; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringEditor)
};

} // namespace orvel::mastering

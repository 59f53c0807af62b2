#pragma once

#include "mastering/MasteringPreview.h"
#include "mastering/MasteringState.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/ProcessSpec.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace orvel::mastering
{
class CaptureService;
class MasteringCodec;

/** The mastering editor. For now it only declares the host callbacks through which the
    mastering controller reaches the chain plug-in; the editor's components come later. */
class MasteringEditor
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
};

} // namespace orvel::mastering

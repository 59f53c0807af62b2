#include "ui/main/MainComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/LiveMidiInput.h"
#include "ui/main/MainToolbar.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"
#include "ui/main/AudioRecordingSession.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"

namespace orvel
{

void MainComponent::setupEditorPanelCallback()
{
    auto* panel = editorPanel.getComponent();
    if (panel == nullptr)
        return;

    // The panel is shown by this component and goes before it, so the handlers capture it plainly.
    panel->onResizeRequested = [this] { resized(); };
    panel->project = project;
    panel->onStatusMessage = [this] (const juce::String& text) { setStatusText (text.isEmpty() ? juce::String ("Ready") : text); };
    panel->onNodeChanged = [this] (bool snapshotNow)
    {
        if (auto* shown = editorPanel.getComponent(); shown != nullptr && canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (shown->getNode()))
                box->repaint();
        if (snapshotNow)
            markProjectModified();
        else
            markProjectChanged();
        if (dockedPanel == DockedPanel::mixer)
            refreshMixer();
    };

    if (auto* patternEditor = dynamic_cast<PatternEditorPanel*> (panel))
    {
        patternEditor->onOutputRoutingChanged = [this] (Pattern* pattern)
        {
            if (pattern == nullptr || canvas == nullptr)
                return;
            if (auto* box = canvas->findComponentForNode (pattern))
            {
                box->repaint();
                canvas->refreshConnections();
            }
        };
        patternEditor->onRecordArmChanged = [this] (Pattern* pattern, bool armed)
        {
            if (armed && pattern != nullptr)
                liveInput->armRecord (pattern);
            else
                liveInput->disarmRecord();
        };
    }
    else if (auto* rhythmEditor = dynamic_cast<RhythmEditorPanel*> (panel))
    {
        rhythmEditor->onOutputRoutingChanged = [this] (Rhythm* rhythm)
        {
            if (rhythm == nullptr || canvas == nullptr)
                return;
            if (auto* box = canvas->findComponentForNode (rhythm))
            {
                box->repaint();
                canvas->refreshConnections();
            }
        };
        rhythmEditor->onRecordArmChanged = [this] (Rhythm* rhythm, bool armed)
        {
            if (armed && rhythm != nullptr)
                liveInput->armRecord (rhythm);
            else
                liveInput->disarmRecord();
        };
    }
    else if (auto* waveformEditor = dynamic_cast<WaveformEditorPanel*> (panel))
    {
        // The mixer panel lets go of the node's tracks before they are rebuilt, and shows them
        // again after every reported change that rewired them.
        waveformEditor->onBeforeRewire = [this] { detachMixerFromEdit(); };
        auto reportChange = waveformEditor->onNodeChanged;
        waveformEditor->onNodeChanged = [this, reportChange] (bool snapshotNow)
        {
            if (reportChange)
                reportChange (snapshotNow);
            refreshMixerIfWiringChanged();
        };
        waveformEditor->onRoutingChanged = [this] (Waveform* waveform)
        {
            if (waveform == nullptr)
                return;
            detachMixerFromEdit();
            project->updateWaveformRouting (waveform);
            refreshMixer();
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (waveform))
                {
                    box->repaint();
                    canvas->refreshConnections();
                }
        };
        // Made after the click has returned: selecting the new node can replace the editor
        // that asked.
        waveformEditor->onSendToSlicer = [this] (const juce::File& file)
        {
            auto* shown = editorPanel.getComponent();
            const auto sourceId = shown != nullptr && shown->getNode() != nullptr ? shown->getNode()->getId() : juce::Uuid::null();
            juce::Component::SafePointer<MainComponent> self (this);
            juce::MessageManager::callAsync ([self, file, sourceId]
            {
                if (self == nullptr)
                    return;
                CompositionNode* source = nullptr;
                for (const auto& n : self->project->getNodes())
                    if (n->getId() == sourceId)
                        source = n.get();
                self->addSlicerFromFile (file, source);
            });
        };
        waveformEditor->onRecordAudio = [this] (Waveform* waveform, bool start)
        {
            if (start)
                audioRecording->start (waveform);
            else
                audioRecording->stop();
        };
    }
    else if (auto* instrument = dynamic_cast<InstrumentEditorPanel*> (panel))
    {
        instrument->onSavePreset = [this]
        {
            if (auto* shown = editorPanel.getComponent(); shown != nullptr && shown->getNode() != nullptr && onSavePresetForNode != nullptr)
                onSavePresetForNode (*shown->getNode());
        };
        instrument->onBrowsePresets = [this]
        {
            if (auto* shown = editorPanel.getComponent(); shown != nullptr && shown->getNode() != nullptr && onBrowsePresetsForNode != nullptr)
                onBrowsePresetsForNode (*shown->getNode());
        };
    }

    if (auto* lorvas = dynamic_cast<LorvasEditorPanel*> (panel))
    {
        // Handled after the panel's call has returned: a new node can replace the editor. Nodes
        // are found again by id, so one deleted meanwhile is simply not found.
        const auto findNode = [this] (const juce::Uuid& id) -> CompositionNode*
        {
            for (const auto& n : project->getNodes())
                if (n->getId() == id)
                    return n.get();
            return nullptr;
        };
        const auto sourceId = lorvas->getNode() != nullptr ? lorvas->getNode()->getId() : juce::Uuid::null();
        juce::Component::SafePointer<MainComponent> self (this);
        lorvas->onBounceToNewNode = [self, findNode, sourceId] (const juce::File& file, const juce::String& kind)
        {
            juce::MessageManager::callAsync ([self, findNode, sourceId, file, kind]
            {
                if (self == nullptr)
                    return;
                const bool slicer = kind == "slicer";
                auto* made = slicer ? self->addSlicerFromFile (file, findNode (sourceId)) : self->addWaveformFromFile (file, findNode (sourceId));
                if (made != nullptr)
                    self->setStatusText (slicer ? "Bounced Lorvas to new Slicer" : "Bounced Lorvas to new Waveform");
            });
        };
        lorvas->onBounceToNode = [self, findNode] (const juce::File& file, const juce::Uuid& targetId)
        {
            juce::MessageManager::callAsync ([self, findNode, file, targetId]
            {
                if (self == nullptr)
                    return;
                auto* target = findNode (targetId);
                if (target == nullptr || ! self->loadAudioIntoNode (*target, file, true))
                    return;
                self->markProjectModified();
                self->setStatusText ("Bounced Lorvas to " + target->name);
            });
        };
    }
}

void MainComponent::updateMasterKeyControls()
{
    toolbar->updateMasterKeyControls();
}

} // namespace orvel

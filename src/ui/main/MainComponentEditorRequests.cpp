/*
 * Connects the editor panel on show with the canvas, the mixer, the recorder of changes and the
 * project. setupEditorPanelCallback() first gives the panel the handlers shared by every editor,
 * then tests its concrete type and adds or wraps the handlers of that type. An edit thus travels
 * from the panel to its handler here, which updates the project where needed, redraws the node's
 * box and refreshes the mixer. Work that can replace the editor that asked, such as making a node
 * from a file, is posted to the message loop and runs after the panel's call has returned.
 */
#include "ui/main/MainComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/io/AudioInputEditorPanel.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/modulation/MatrixModulationView.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/plugins/PluginEditorPanel.h"
#include "ui/plugins/PluginNodeBoxRebuild.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/editors/samples/GranularEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "song/automation/SongParameterRegistry.h"

namespace orvel
{

// Works on the panel getEditorPanel() returns now, and does nothing without one. The shared
// handlers must be set before the type tests, because several branches copy the shared
// onNodeChanged and wrap it.
void MainComponent::setupEditorPanelCallback()
{
    auto* panel = getEditorPanel();
    if (panel == nullptr)
        return;

    // The panel is shown by this component and goes before it, so the handlers capture it plainly.
    panel->onResizeRequested = [this] { resized(); };
    panel->project = project;
    panel->modulation = modulationDock.getModulationView();
    // The registry belongs to the project's song controller and the panel gets its plain address,
    // so the pointer is good only as long as that project is.
    if (project != nullptr)
        panel->automation = &project->getSongController().getParameterRegistry();
    // An empty text from the panel puts the status line back to "Ready".
    panel->onStatusMessage = [this] (const juce::String& text) { setStatusText (text.isEmpty() ? juce::String ("Ready") : text); };
    panel->onNodeRenamed = [this]
    {
        // The box, its accessible title and the status line name the node as it is called now.
        auto* shown = getEditorPanel();
        // The panel is looked up when the handler runs, not captured, so the name is read from the
        // node shown at that moment.
        auto* node = shown != nullptr ? shown->getNode() : nullptr;
        if (node == nullptr)
            return;
        if (auto* box = canvas != nullptr ? canvas->findComponentForNode (node) : nullptr)
        {
            box->setTitle (NodeComponent::titleForNode (node));
            box->repaint();
        }
        setStatusText ("Editing: " + NodeComponent::titleForNode (node));
    };
    // With snapshotNow true the change is recorded as an undo step at once through
    // markProjectModified(); with false it goes to markProjectChanged() instead. The mixer is
    // refreshed afterwards, and only if it is the docked panel.
    panel->onNodeChanged = [this] (bool snapshotNow)
    {
        if (auto* shown = getEditorPanel(); shown != nullptr && canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (shown->getNode()))
                box->repaint();
        if (snapshotNow)
            markProjectModified();
        else
            markProjectChanged();
        if (getDockedPanel() == DockedPanel::mixer)
            refreshMixer();
    };

    // The tests form one else-if chain, so the first matching type wins and a panel gets one set
    // of handlers from it. A type placed after one it derives from would never be reached.
    if (auto* patternEditor = dynamic_cast<PatternEditorPanel*> (panel))
    {
        // The routing shows on the canvas in two places: the box itself and the cables. Both are
        // redrawn, and only if the pattern has a box in the present view.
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
            // Arming needs a pattern; a call with armed true but no pattern disarms, just as armed
            // false does.
            if (armed && pattern != nullptr)
                liveInput->armRecord (pattern);
            else
                liveInput->disarmRecord();
        };
    }
    else if (auto* rhythmEditor = dynamic_cast<RhythmEditorPanel*> (panel))
    {
        // Same steps as for the pattern editor, with a Rhythm as the source of the routing.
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
            // As with patterns, a missing rhythm counts as a request to disarm.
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
        // The shared handler is copied before the member is overwritten. Without the copy the new
        // handler would replace it, and edits here would no longer repaint the box or reach the
        // undo history.
        auto reportChange = waveformEditor->onNodeChanged;
        waveformEditor->onNodeChanged = [this, reportChange] (bool snapshotNow)
        {
            if (reportChange)
                reportChange (snapshotNow);
            // Comes after the shared handler and whatever snapshotNow was, so a change reported
            // without an undo step also brings the rewired tracks back into the mixer.
            refreshMixerIfWiringChanged();
        };
        waveformEditor->onRoutingChanged = [this] (Waveform* waveform)
        {
            if (waveform == nullptr)
                return;
            // The order matters: the mixer panel lets go of the tracks, the project rebuilds the
            // routing, and then the mixer reads the new tracks. Rewiring first would leave the
            // panel on tracks being replaced.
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
            juce::Component::SafePointer<MainComponent> self (this);
            juce::MessageManager::callAsync ([self, file]
            {
                // The component may have gone before the posted call runs, so the pointer is
                // tested first. The status line changes only if a node was really made.
                if (self != nullptr && self->addSlicerFromFile (file) != nullptr)
                    self->setStatusText ("Created Slicer from Waveform audio");
            });
        };
        waveformEditor->onRecordAudio = [this] (Waveform* waveform, bool start)
        {
            // Starting names the node that receives the recording; stopping needs none, as the
            // session is stopped as a whole.
            if (start)
                audioRecording->start (waveform);
            else
                audioRecording->stop();
        };
    }
    else if (auto* effectEditor = dynamic_cast<InternalEffectEditorPanel*> (panel))
    {
        effectEditor->onSavePreset = [this]
        {
            // Presets are handled by whoever set onSavePresetForNode, which may be nobody. The
            // node is passed by reference, so panel, node and handler are each tested first.
            if (auto* shown = getEditorPanel(); shown != nullptr && shown->getNode() != nullptr && onSavePresetForNode != nullptr)
                onSavePresetForNode (*shown->getNode());
        };
        effectEditor->onBrowsePresets = [this]
        {
            if (auto* shown = getEditorPanel(); shown != nullptr && shown->getNode() != nullptr && onBrowsePresetsForNode != nullptr)
                onBrowsePresetsForNode (*shown->getNode());
        };
    }
    else if (auto* hosted = dynamic_cast<PluginEditorPanel*> (panel))
    {
        // The node's ports changed: its box is made again after the click has returned, for the
        // node found again by id, unless the canvas refresh of the reported edit (cables went)
        // has made it already; then the mixer shows the node's tracks as they are now.
        auto boxBeforeEdit = std::make_shared<juce::Component::SafePointer<NodeComponent>>();
        auto reportChange = hosted->onNodeChanged;
        // Notes the node's box before the edit is reported. The pointer is shared with
        // onPluginRoleChanged below and turns null by itself if the report's canvas refresh
        // deletes the box. This relies on the panel reporting onNodeChanged before
        // onPluginRoleChanged.
        hosted->onNodeChanged = [this, reportChange, boxBeforeEdit] (bool snapshotNow)
        {
            if (auto* shown = getEditorPanel(); shown != nullptr && canvas != nullptr)
                *boxBeforeEdit = canvas->findComponentForNode (shown->getNode());
            if (reportChange)
                reportChange (snapshotNow);
        };
        hosted->onPluginRoleChanged = [this, boxBeforeEdit] (PluginNode* node)
        {
            // Only the id goes into the posted call, since the node may be deleted before it runs.
            // No node gives the null id.
            const auto nodeId = node != nullptr ? node->getId() : juce::Uuid::null();
            // Read now, not in the posted call, where a box deleted later for another reason would
            // look the same. If the edit removed cables and the refresh replaced box B, the
            // pointer is null, remade is true and no second rebuild is made. If B survived, remade
            // is false and the rebuild runs.
            const bool remade = *boxBeforeEdit == nullptr;
            juce::Component::SafePointer<MainComponent> self (this);
            juce::MessageManager::callAsync ([self, nodeId, remade]
            {
                if (self == nullptr || self->canvas == nullptr)
                    return;
                // A rebuild that returns false ends here, and the mixer is left as it is.
                if (! remade && ! PluginNodeBoxRebuild::rebuild (*self->canvas, *self->project, nodeId))
                    return;
                if (self->getDockedPanel() == DockedPanel::mixer)
                    self->refreshMixer();
            });
        };
    }
    else if (dynamic_cast<SlicerEditorPanel*> (panel) != nullptr || dynamic_cast<GranularEditorPanel*> (panel) != nullptr)
    {
        // As for the Waveform editor: the mixer panel lets go of the node's track before it is
        // rebuilt (re-slicing included) and shows it again after a change that rewired it.
        auto reportChange = panel->onNodeChanged;
        // Wrapped for the same reason as in the Waveform branch: the shared handler runs first,
        // then the wiring is compared.
        panel->onNodeChanged = [this, reportChange] (bool snapshotNow)
        {
            if (reportChange)
                reportChange (snapshotNow);
            refreshMixerIfWiringChanged();
        };
        // The two editors share the wrapped handler but are cast again for the rest, as
        // onBeforeRewire is set on the concrete type and sending and recording are set for the
        // Slicer alone.
        if (auto* granularEditor = dynamic_cast<GranularEditorPanel*> (panel))
            granularEditor->onBeforeRewire = [this] { detachMixerFromEdit(); };
        if (auto* slicerEditor = dynamic_cast<SlicerEditorPanel*> (panel))
        {
            slicerEditor->onBeforeRewire = [this] { detachMixerFromEdit(); };
            // Made after the click has returned: selecting the new node can replace the editor.
            slicerEditor->onSendToWaveform = [this] (const juce::File& file)
            {
                juce::Component::SafePointer<MainComponent> self (this);
                juce::MessageManager::callAsync ([self, file]
                {
                    if (self != nullptr && self->addWaveformFromFile (file) != nullptr)
                        self->setStatusText ("Created Waveform from Slicer audio");
                });
            };
            slicerEditor->onRecordAudio = [this] (Slicer* slicer, bool start)
            {
                // The same recording session serves the Waveform editor; here the Slicer is the
                // node that receives the audio.
                if (start)
                    audioRecording->start (slicer);
                else
                    audioRecording->stop();
            };
        }
    }
    else if (auto* audioInput = dynamic_cast<AudioInputEditorPanel*> (panel))
    {
        // A new input or mono setting: the node's track is bound again and the mixer shows it.
        audioInput->onInputChanged = [this] (AudioInputNode& input)
        {
            if (project == nullptr)
                return;
            // The project binds the new input before the mixer is refreshed, so that the mixer
            // shows the track as it is after the change.
            project->updateAudioInputDevice (&input);
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (&input))
                    box->repaint();
            if (getDockedPanel() == DockedPanel::mixer)
                refreshMixer();
            // Goes the same way as an edit reported with snapshotNow false, not straight to an
            // undo step.
            markProjectChanged();
        };
    }
    else if (auto* instrument = dynamic_cast<InstrumentEditorPanel*> (panel))
    {
        // The same pair of preset handlers as for the internal effects, again for the node shown
        // at the time of the click.
        instrument->onSavePreset = [this]
        {
            if (auto* shown = getEditorPanel(); shown != nullptr && shown->getNode() != nullptr && onSavePresetForNode != nullptr)
                onSavePresetForNode (*shown->getNode());
        };
        instrument->onBrowsePresets = [this]
        {
            if (auto* shown = getEditorPanel(); shown != nullptr && shown->getNode() != nullptr && onBrowsePresetsForNode != nullptr)
                onBrowsePresetsForNode (*shown->getNode());
        };
    }

    // Stands apart from the chain above, so a panel that already matched one of its branches can
    // get these handlers too.
    if (auto* lorvas = dynamic_cast<LorvasEditorPanel*> (panel))
    {
        // Handled after the panel's call has returned: a new node can replace the editor. Nodes
        // are found again by id, so one deleted meanwhile is simply not found.
        juce::Component::SafePointer<MainComponent> self (this);
        lorvas->onBounceToNewNode = [self] (const juce::File& file, const juce::String& kind)
        {
            juce::MessageManager::callAsync ([self, file, kind]
            {
                // Only the exact words "slicer" and "waveform" are taken; any other kind makes
                // nothing and leaves the status line alone.
                if (self == nullptr || (kind != "slicer" && kind != "waveform"))
                    return;
                const bool slicer = kind == "slicer";
                auto* made = slicer ? self->addSlicerFromFile (file) : self->addWaveformFromFile (file);
                if (made != nullptr)
                    self->setStatusText (slicer ? "Bounced Lorvas to new Slicer" : "Bounced Lorvas to new Waveform");
            });
        };
        // Unlike onBounceToNewNode, this loads the audio into a node that exists, and so carries
        // that node's id through the posted call.
        lorvas->onBounceToNode = [self] (const juce::File& file, const juce::Uuid& targetId)
        {
            juce::MessageManager::callAsync ([self, file, targetId]
            {
                if (self == nullptr)
                    return;
                auto* target = self->project->findNode (targetId);
                // A node no longer found, or audio that does not load, ends here: nothing is
                // recorded and no success is announced.
                if (target == nullptr || ! self->loadAudioIntoNode (*target, file, true))
                    return;
                // Recorded after the load, so that the undo step holds the node with its new
                // audio.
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

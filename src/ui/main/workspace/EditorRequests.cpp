/*
 * Connects the node editor panel on show to the rest of the window: project, canvas, mixer, live
 * input and audio recording. wire() first sets the data and handlers shared by the panels, then
 * adds others by the panel's concrete type; some of these wrap the shared onNodeChanged, so the
 * shared part has to come first. The handlers are stored in the panel, so another panel needs its
 * own wire() call. Work that can replace the editor is posted to the message loop behind a weak
 * reference to this object.
 */
#include "ui/main/workspace/EditorRequests.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/OrvelProject.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"
#include "ui/editors/io/AudioInputEditorPanel.h"
#include "ui/editors/samples/GranularEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/nodes/CanvasDrops.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/plugins/PluginEditorPanel.h"
#include "ui/plugins/PluginNodeBoxRebuild.h"
#include "ui/rhythm/RhythmEditorPanel.h"

namespace orvel
{

// The short names are taken from the member context, not from the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so context has to be
// declared before them.
EditorRequests::EditorRequests (Context contextToUse)
    : context (std::move (contextToUse)), project (context.project), canvas (context.canvas),
      liveInput (context.liveInput), audioRecording (context.audioRecording)
{
}

void EditorRequests::wire()
{
    auto* panel = context.editorPanel();
    if (panel == nullptr)
        return;

    // The panel is shown by the window and goes before it and these requests, so the handlers
    // capture them plainly.
    panel->onResizeRequested = [this] { context.layout(); };
    panel->project = project;
    panel->modulation = context.modulationView();
    // The parameter registry belongs to the project's song controller, so without a project the
    // panel's automation pointer is left as it is.
    if (project != nullptr)
        panel->automation = &project->getSongController().getParameterRegistry();
    // An empty message means that there is nothing to report and is shown as "Ready", so the
    // status line does not go blank.
    panel->onStatusMessage = [this] (const juce::String& text) { context.setStatusText (text.isEmpty() ? juce::String ("Ready") : text); };
    panel->onNodeRenamed = [this]
    {
        // The box, its accessible title and the status line name the node as it is called now.
        auto* shown = context.editorPanel();
        // The node is asked for at the time of the rename, since the panel on show is not assumed
        // to hold the node it had in wire().
        auto* node = shown != nullptr ? shown->getNode() : nullptr;
        if (node == nullptr)
            return;
        if (auto* box = canvas != nullptr ? canvas->findComponentForNode (node) : nullptr)
        {
            box->setTitle (NodeComponent::titleForNode (node));
            box->repaint();
        }
        context.setStatusText ("Editing: " + NodeComponent::titleForNode (node));
    };
    // Repaints the node's box, then records the edit: true goes to markProjectModified(), false to
    // markProjectChanged(). The Waveform, plug-in, Slicer and Granular branches below wrap this
    // handler, so a step added here also runs for them.
    panel->onNodeChanged = [this] (bool snapshotNow)
    {
        if (auto* shown = context.editorPanel(); shown != nullptr && canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (shown->getNode()))
                box->repaint();
        if (snapshotNow)
            context.markProjectModified();
        else
            context.markProjectChanged();
        if (context.isMixerDocked())
            context.refreshMixer();
    };

    // The first matching type wins, so a panel class derived from another one in this chain has to
    // be tested before its base.
    if (auto* patternEditor = dynamic_cast<PatternEditorPanel*> (panel))
    {
        patternEditor->onOutputRoutingChanged = [this] (Pattern* pattern)
        {
            if (pattern == nullptr || canvas == nullptr)
                return;
            // The cables are refreshed together with the box, because a new output changes where
            // they lead; a pattern without a box on the canvas needs neither.
            if (auto* box = canvas->findComponentForNode (pattern))
            {
                box->repaint();
                canvas->refreshConnections();
            }
        };
        patternEditor->onRecordArmChanged = [this] (Pattern* pattern, bool armed)
        {
            // Arming without a pattern counts as disarming, so live input is not left recording
            // into an earlier target.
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
            // The same steps as for a pattern's routing: the box first, then the cables drawn from
            // it.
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
        waveformEditor->onBeforeRewire = [this] { context.detachMixerFromEdit(); };
        // The shared handler is copied before it is replaced, since assigning the new one would
        // otherwise lose the repaint and the change mark.
        auto reportChange = waveformEditor->onNodeChanged;
        waveformEditor->onNodeChanged = [this, reportChange] (bool snapshotNow)
        {
            if (reportChange)
                reportChange (snapshotNow);
            // Asked after the change has been reported, and for both values of snapshotNow, so
            // that a rewiring made during a continuous edit reaches the mixer too.
            context.refreshMixerIfWiringChanged();
        };
        waveformEditor->onRoutingChanged = [this] (Waveform* waveform)
        {
            if (waveform == nullptr)
                return;
            // The order matters: the mixer lets go of the tracks, the project routes them anew,
            // and only then does the mixer show them. Rerouting first would change tracks that the
            // mixer panel still holds.
            context.detachMixerFromEdit();
            project->updateWaveformRouting (waveform);
            context.refreshMixer();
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
            // These requests can be gone before the posted call runs, so it holds a weak reference
            // instead of this.
            juce::WeakReference<EditorRequests> self (this);
            juce::MessageManager::callAsync ([self, file]
            {
                // The status text appears only if a node was made; a file that gives none leaves
                // the line unchanged.
                if (self != nullptr && self->context.nodeActions->drops().addSlicerFromFile (file) != nullptr)
                    self->context.setStatusText ("Created Slicer from Waveform audio");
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
    else if (auto* effectEditor = dynamic_cast<InternalEffectEditorPanel*> (panel))
    {
        effectEditor->onSavePreset = [this]
        {
            // savePresetForNode is looked up at the click, so it may be assigned after wire();
            // while it is empty the button does nothing.
            if (auto* shown = context.editorPanel(); shown != nullptr && shown->getNode() != nullptr && savePresetForNode != nullptr)
                savePresetForNode (*shown->getNode());
        };
        effectEditor->onBrowsePresets = [this]
        {
            if (auto* shown = context.editorPanel(); shown != nullptr && shown->getNode() != nullptr && browsePresetsForNode != nullptr)
                browsePresetsForNode (*shown->getNode());
        };
    }
    else if (auto* hosted = dynamic_cast<PluginEditorPanel*> (panel))
    {
        // The node's ports changed: its box is made again after the click has returned, for the
        // node found again by id, unless the canvas refresh of the reported edit (cables went)
        // has made it already; then the mixer shows the node's tracks as they are now.
        auto boxBeforeEdit = std::make_shared<juce::Component::SafePointer<NodeComponent>>();
        // Both handlers share this safe pointer, which becomes null by itself when the box is
        // deleted. The first stores the box before reporting the edit, the second reads whether it
        // survived. This relies on onNodeChanged running before onPluginRoleChanged: a pointer
        // that was not filled also reads as null and would skip the rebuild.
        auto reportChange = hosted->onNodeChanged;
        hosted->onNodeChanged = [this, reportChange, boxBeforeEdit] (bool snapshotNow)
        {
            if (auto* shown = context.editorPanel(); shown != nullptr && canvas != nullptr)
                *boxBeforeEdit = canvas->findComponentForNode (shown->getNode());
            if (reportChange)
                reportChange (snapshotNow);
        };
        hosted->onPluginRoleChanged = [this, boxBeforeEdit] (PluginNode* node)
        {
            // Only the id travels to the posted call, because the node can be deleted before it
            // runs.
            const auto nodeId = node != nullptr ? node->getId() : juce::Uuid::null();
            // Example: an edit that removes cables makes the canvas replace the box, the pointer
            // is null and remade is true, so only the mixer is refreshed. With no cables removed
            // the old box is still there, remade is false and the posted call rebuilds it.
            const bool remade = *boxBeforeEdit == nullptr;
            juce::WeakReference<EditorRequests> self (this);
            juce::MessageManager::callAsync ([self, nodeId, remade]
            {
                if (self == nullptr || self->canvas == nullptr)
                    return;
                // If the box was not remade and the rebuild fails, for instance because the node
                // is gone, the mixer is left alone too.
                if (! remade && ! PluginNodeBoxRebuild::rebuild (*self->canvas, *self->project, nodeId))
                    return;
                if (self->context.isMixerDocked())
                    self->context.refreshMixer();
            });
        };
    }
    else if (dynamic_cast<SlicerEditorPanel*> (panel) != nullptr || dynamic_cast<GranularEditorPanel*> (panel) != nullptr)
    {
        // As for the Waveform editor: the mixer panel lets go of the node's track before it is
        // rebuilt (re-slicing included) and shows it again after a change that rewired it.
        auto reportChange = panel->onNodeChanged;
        // Both editors are served through the base panel's handler, so one wrapper does for the
        // two types; the differences between them follow below.
        panel->onNodeChanged = [this, reportChange] (bool snapshotNow)
        {
            if (reportChange)
                reportChange (snapshotNow);
            context.refreshMixerIfWiringChanged();
        };
        if (auto* granularEditor = dynamic_cast<GranularEditorPanel*> (panel))
            granularEditor->onBeforeRewire = [this] { context.detachMixerFromEdit(); };
        // This branch is entered for either type, so the concrete one is tested again before the
        // Slicer's own handlers are set.
        if (auto* slicerEditor = dynamic_cast<SlicerEditorPanel*> (panel))
        {
            slicerEditor->onBeforeRewire = [this] { context.detachMixerFromEdit(); };
            // Made after the click has returned: selecting the new node can replace the editor.
            slicerEditor->onSendToWaveform = [this] (const juce::File& file)
            {
                juce::WeakReference<EditorRequests> self (this);
                juce::MessageManager::callAsync ([self, file]
                {
                    // A Waveform node made here is selected like a new one, which is why the
                    // slicer editor must not be on the call stack any more.
                    if (self != nullptr && self->context.nodeActions->drops().addWaveformFromFile (file) != nullptr)
                        self->context.setStatusText ("Created Waveform from Slicer audio");
                });
            };
            slicerEditor->onRecordAudio = [this] (Slicer* slicer, bool start)
            {
                // Stopping ignores the slicer passed in: it ends the session's recording,
                // whichever node that was started for.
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
            // The track is bound before the box and the mixer are refreshed, so that both show the
            // new input instead of the previous one.
            project->updateAudioInputDevice (&input);
            if (canvas != nullptr)
                if (auto* box = canvas->findComponentForNode (&input))
                    box->repaint();
            if (context.isMixerDocked())
                context.refreshMixer();
            // Reported as a plain change, as onNodeChanged does for edits that ask for no
            // snapshot.
            context.markProjectChanged();
        };
    }
    else if (auto* instrument = dynamic_cast<InstrumentEditorPanel*> (panel))
    {
        // Works like the preset handlers of the effect editor: the node is the one shown at the
        // click, not the one shown when the panel was wired.
        instrument->onSavePreset = [this]
        {
            if (auto* shown = context.editorPanel(); shown != nullptr && shown->getNode() != nullptr && savePresetForNode != nullptr)
                savePresetForNode (*shown->getNode());
        };
        instrument->onBrowsePresets = [this]
        {
            if (auto* shown = context.editorPanel(); shown != nullptr && shown->getNode() != nullptr && browsePresetsForNode != nullptr)
                browsePresetsForNode (*shown->getNode());
        };
    }

    // Stands outside the chain, so a panel already matched by one of the branches above can get
    // these handlers as well.
    if (auto* lorvas = dynamic_cast<LorvasEditorPanel*> (panel))
    {
        // Handled after the panel's call has returned: a new node can replace the editor. Nodes
        // are found again by id, so one deleted meanwhile is simply not found.
        juce::WeakReference<EditorRequests> self (this);
        // Unlike the handlers above, these two capture only the weak reference, and do all their
        // work in the posted call.
        lorvas->onBounceToNewNode = [self] (const juce::File& file, const juce::String& kind)
        {
            juce::MessageManager::callAsync ([self, file, kind]
            {
                // Kinds other than "slicer" and "waveform" are ignored, so the choice below needs
                // just one test: "waveform" makes slicer false and leads to addWaveformFromFile().
                if (self == nullptr || (kind != "slicer" && kind != "waveform"))
                    return;
                const bool slicer = kind == "slicer";
                auto* made = slicer ? self->context.nodeActions->drops().addSlicerFromFile (file) : self->context.nodeActions->drops().addWaveformFromFile (file);
                if (made != nullptr)
                    self->context.setStatusText (slicer ? "Bounced Lorvas to new Slicer" : "Bounced Lorvas to new Waveform");
            });
        };
        lorvas->onBounceToNode = [self] (const juce::File& file, const juce::Uuid& targetId)
        {
            juce::MessageManager::callAsync ([self, file, targetId]
            {
                if (self == nullptr)
                    return;
                auto* target = self->project->findNode (targetId);
                // A target that is gone or does not take the file ends the bounce here, so the
                // project is not marked as modified and no success is reported.
                if (target == nullptr || ! self->context.nodeActions->drops().loadAudioIntoNode (*target, file, true))
                    return;
                self->context.markProjectModified();
                self->context.setStatusText ("Bounced Lorvas to " + target->name);
            });
        };
    }
}

} // namespace orvel

// Files dropped on the canvas: MIDI files become Patterns, audio files Waveform nodes on the
// Mixer, or the new audio of the Waveform, Slicer or Granular box they land on.

#include "ui/main/nodes/CanvasDrops.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/midi/MidiImporter.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/samples/SampleNodeRewire.h"

namespace orvel
{

namespace
{
/** Why a dropped path cannot be tried as audio, or empty when it can. */
juce::String dropsAudioProblem (const juce::File& file)
{
    // Tested before existsAsFile, which is false for a folder too: in the other order a folder
    // would be reported as gone.
    if (file.isDirectory())
        return "it is a folder";
    if (! file.existsAsFile())
        return "the file is gone";
    if (file.getSize() <= 0)
        return "the file is empty";
    // An empty answer only means the path holds some bytes. Whether they can be played is left to
    // whyUnplayable and to the load itself.
    return {};
}

bool dropsIsLoopFile (const juce::File& file)
{
    // JUCE takes the list split at semicolons and ignores case, so "Beat.RX2" counts as a loop as
    // well.
    return file.hasFileExtension (".rex;.rx2");
}

/** What a loaded file plays in place of damage, as the end of the status line. */
juce::String damageSuffix (const SampleNodeAudio& sample)
{
    // The note is glued on after "but it", so it has to read on from those words; without a note
    // the suffix is empty and the status line ends at the file name.
    return sample.damageNote.isNotEmpty() ? ", but it " + sample.damageNote : juce::String();
}
} // namespace

CanvasDrops::CanvasDrops (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

// Needs a canvas to be set. The handlers capture this object and stay in the canvas, so it must
// live for as long as the canvas may call them.
void CanvasDrops::attachToCanvas()
{
    canvas->onMidiFileDropped = [this] (const juce::File& file, juce::Point<float> canvasPoint)
    { importDroppedMidiFile (file, canvasPoint); };
    canvas->onAudioFileDropped = [this] (const juce::File& file, juce::Point<float> canvasPoint)
    { importDroppedAudioFile (file, canvasPoint); };
    // The three node kinds have a handler each but share loadDroppedFileIntoNode, which finds the
    // kind again by cast. The node pointer is dereferenced here, so the canvas must pass a real
    // node.
    canvas->onAudioFileDroppedOnWaveform = [this] (const juce::File& file, Waveform* node)
    { loadDroppedFileIntoNode (file, *node); };
    canvas->onAudioFileDroppedOnSlicer = [this] (const juce::File& file, Slicer* node)
    { loadDroppedFileIntoNode (file, *node); };
    canvas->onAudioFileDroppedOnGranular = [this] (const juce::File& file, Granular* node)
    { loadDroppedFileIntoNode (file, *node); };
    // The answer is a text: empty lets the drop go on, anything else is the reason for refusing
    // it.
    canvas->checkAudioDrop = [this] (int count) { return checkAudioDrop (count); };
    canvas->onDropRefused = [this] (const juce::String& message)
    {
        ORVEL_LOG_INFO ("Drop refused: %s", message.toRawUTF8());
        ctx.setStatusText (message);
    };
}

void CanvasDrops::importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint)
{
    auto node = MidiImporter::createPatternFromFile (file);
    if (node == nullptr)
    {
        ctx.setStatusText ("Failed to import MIDI: " + file.getFileName());
        // The reason is a static of the importer and does not come back with the null, so it is
        // read here before another import can run.
        dialogs::showImportFailure (file.getFileName(), MidiImporter::failureReason);
        return;
    }

    node->posX = canvasPoint.x;
    node->posY = canvasPoint.y;
    // Taken before the move below empties the unique_ptr. The canvas only borrows the node; the
    // project owns it from addNode on, at the same address.
    auto* raw = node.get();
    canvas->addNode (raw);
    project->addNode (std::move (node));
    // Must follow project->addNode, since the signature is computed from the project's nodes.
    // Without it the next refresh would see a changed graph and build every box anew.
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText ("Imported: " + file.getFileNameWithoutExtension());
}

juce::String CanvasDrops::checkAudioDrop (int count) const
{
    // Inside a group every new node goes to the Group Output, which has no channel limit.
    if (canvas != nullptr && canvas->getViewedGroupId().isNotEmpty())
        return {};
    // The cast of a null mixerNode is null as well. With no Mixer yet there is nothing to count,
    // and the import makes one through ensureMixerNode.
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return {};
    const int free = NodeConnections::countFreeMixerChannels (*mixer);
    // With 2 free channels, 2 files pass and 3 give "Cannot add 3 audio files: the Mixer has 2
    // free channels". The whole drop is judged at once, so it is not half carried out.
    if (count <= free)
        return {};
    return "Cannot add " + juce::String (count) + " audio files: the Mixer has " + juce::String (free) + " free "
           + (free == 1 ? "channel" : "channels");
}

// The log gets the full path, the status line only the file name. It returns void so that void
// callers can refuse and leave in one statement.
void CanvasDrops::refuseDroppedAudio (const juce::File& file, const juce::String& reason)
{
    ORVEL_LOG_WARN ("Dropped audio not loaded: %s (%s)", file.getFullPathName().toRawUTF8(), reason.toRawUTF8());
    ctx.setStatusText ("Failed to load audio: " + file.getFileName() + " (" + reason + ")");
}

void CanvasDrops::importDroppedAudioFile (const juce::File& file, juce::Point<float> canvasPoint)
{
    if (const auto problem = dropsAudioProblem (file); problem.isNotEmpty())
        return refuseDroppedAudio (file, problem);

    // The node is made and loaded before the project sees it: a file that cannot be played
    // leaves nothing behind.
    auto node = std::make_unique<Waveform>();
    // Set before the sample is asked or loaded, so that neither step runs with the folder unset.
    node->wavesFolder = project->getTempAudioFolder().getFullPathName();
    if (const auto why = node->sample.whyUnplayable (file); why.isNotEmpty())
        return refuseDroppedAudio (file, why);
    node->loadAudioFile (file);
    // Written as "not greater than zero" so that a NaN length is refused along with zero and
    // negative ones. Returning here destroys the node, which neither the canvas nor the project
    // has seen yet.
    if (! (node->sample.lengthInSeconds > 0.0) || ! node->sample.storedFile.existsAsFile())
        return refuseDroppedAudio (file, "it could not be read");
    // Has to come after the load, because the length depends on the audio just read.
    node->updateLengthForTempo (project->getTempo());

    // Two nodes dropped from files of one name are told apart on the canvas.
    for (const auto& other : project->getNodes())
        if (other->name == node->name)
        {
            // One match is enough, as the node gets a new name from makeNodeName. The node cannot
            // match itself: it joins the project's list only further down.
            node->name = ctx.makeNodeName (node->name);
            break;
        }
    node->posX = canvasPoint.x;
    node->posY = canvasPoint.y;
    actions.connections().addNodeToCurrentGroup (node.get());
    auto* raw = node.get();
    canvas->addNode (raw);
    project->addNode (std::move (node));
    // The Mixer has to exist before the next line can look for a channel on it.
    ctx.ensureMixerNode();
    actions.connections().connectAudioSourceToMixer (raw);
    // Comes after the Mixer cable is made, because the signature covers cables as well as nodes.
    // Noted any earlier, it would be out of date and the next refresh would rebuild the canvas.
    actions.sync().noteInStep();
    ctx.markProjectModified();
    // Reads the sample through raw, since node was emptied by the move into the project.
    ctx.setStatusText ("Loaded audio: " + file.getFileNameWithoutExtension() + damageSuffix (raw->sample));
}

// Each branch only fills in the unwire, change and wire steps for its node kind; the work happens
// when SampleNodeRewire::run is given them. The closures hold the file and the old name by value
// and the node by pointer.
bool CanvasDrops::loadAudioIntoNode (CompositionNode& node, const juce::File& file, bool keepName)
{
    auto* waveform = dynamic_cast<Waveform*> (&node);
    auto* slicer = dynamic_cast<Slicer*> (&node);
    auto* granular = dynamic_cast<Granular*> (&node);
    if (waveform == nullptr && slicer == nullptr && granular == nullptr)
        return false;

    // The mixer panel lets go of the node's engine tracks before they are rebuilt.
    const auto name = node.name;
    SampleNodeRewire::Steps steps;
    steps.beforeRewire = [this] { ctx.detachMixerFromEdit(); };
    if (waveform != nullptr)
    {
        steps.unwire = [this, waveform] { project->unwireWaveform (*waveform); };
        steps.change = [this, waveform, file, name, keepName]
        {
            // Loading can set the node's name, which is why the old one was copied beforehand and
            // is put back afterwards when keepName is true.
            waveform->loadAudioFile (file);
            if (keepName)
                waveform->name = name;
            // The new audio may have another length than the old, so the fit to the tempo is done
            // again. Of the three kinds only the Waveform has this step.
            waveform->updateLengthForTempo (project->getTempo());
        };
        steps.wire = [this, waveform]
        {
            project->wireUpWaveform (waveform);
            project->updateWaveformRouting (waveform);
        };
    }
    else if (slicer != nullptr)
    {
        steps.unwire = [this, slicer] { project->unwireSlicer (*slicer); };
        steps.change = [slicer, file, name, keepName]
        {
            // A REX loop keeps the slices stored in it; other audio is sliced at its transients.
            if (dropsIsLoopFile (file))
            {
                // Transient detection is left out here, as it would replace the slices that came
                // with the loop.
                slicer->loadRexFile (file);
            }
            else
            {
                slicer->loadAudioFile (file);
                slicer->applyTransientDetection();
            }
            if (keepName)
                slicer->name = name;
        };
        steps.wire = [this, slicer]
        {
            project->wireUpSlicer (slicer);
            project->updateSlicerRouting (slicer);
        };
    }
    else
    {
        steps.unwire = [this, granular] { project->unwireGranular (*granular); };
        steps.change = [granular, file, name, keepName]
        {
            granular->loadAudioFile (file);
            if (keepName)
                granular->name = name;
        };
        steps.wire = [this, granular]
        {
            project->wireUpGranular (granular);
            project->updateGranularRouting (granular);
        };
    }
    // loadDroppedFileIntoNode reads the node's sample as soon as this method returns, so it relies
    // on the change step having run by then.
    SampleNodeRewire::run (project, steps);
    // Counterpart of detachMixerFromEdit in beforeRewire: the panel is rebuilt only once the node
    // is wired again.
    ctx.refreshMixer();
    // An open editor of the node shows the new audio.
    if (auto* shown = ctx.editorPanel(); shown != nullptr && shown->getNode() == &node)
        shown->setNode (&node);
    // True says that the node was of a kind that takes audio, not that the file was read. A caller
    // that needs to know looks at the node afterwards.
    return true;
}

CompositionNode* CanvasDrops::addSlicerFromFile (const juce::File& file)
{
    auto node = std::make_unique<Slicer>();
    node->wavesFolder = project->getTempAudioFolder().getFullPathName();
    if (const auto why = node->sample.whyUnplayable (file); why.isNotEmpty())
    {
        refuseDroppedAudio (file, why);
        return nullptr;
    }
    node->loadAudioFile (file);
    // Works on the loaded audio, so it has to follow loadAudioFile.
    node->applyTransientDetection();
    // Taken in a statement of its own, before the node is moved into the call. The closure uses it
    // only after addNewSampleNode has handed the node to the project, which keeps it alive.
    auto* raw = node.get();
    return addNewSampleNode (std::move (node), "Slicer", [this, raw]
    {
        project->wireUpSlicer (raw);
        project->updateSlicerRouting (raw);
    });
}

CompositionNode* CanvasDrops::addWaveformFromFile (const juce::File& file)
{
    auto node = std::make_unique<Waveform>();
    node->wavesFolder = project->getTempAudioFolder().getFullPathName();
    if (const auto why = node->sample.whyUnplayable (file); why.isNotEmpty())
    {
        refuseDroppedAudio (file, why);
        return nullptr;
    }
    node->loadAudioFile (file);
    // whyUnplayable can pass a file whose load still yields no audio, so the length is tested
    // again; a NaN is refused too.
    if (! (node->sample.lengthInSeconds > 0.0))
    {
        refuseDroppedAudio (file, "it could not be read");
        return nullptr;
    }
    node->updateLengthForTempo (project->getTempo());
    auto* raw = node.get();
    return addNewSampleNode (std::move (node), "Waveform", [this, raw]
    {
        project->wireUpWaveform (raw);
        project->updateWaveformRouting (raw);
    });
}

CompositionNode* CanvasDrops::addNewSampleNode (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                                const std::function<void()>& wire)
{
    // Replaces whatever name the load gave the node, so these nodes are named after their kind and
    // not after the file.
    node->name = ctx.makeNodeName (base);
    const auto position = ctx.getPositionForNewNode();
    node->posX = position.x;
    node->posY = position.y;
    actions.connections().addNodeToCurrentGroup (node.get());
    auto* raw = node.get();
    // Without a canvas the node still joins the project and gets its wiring; only the box is left
    // out.
    if (canvas != nullptr)
        canvas->addNode (raw);
    project->addNode (std::move (node));
    // Runs after project->addNode, so the project already owns the node that its wiring calls are
    // given.
    wire();
    ctx.ensureMixerNode();
    // The Mixer's rule: the lowest free channel, growing to 16; a full Mixer leaves it unconnected.
    actions.connections().connectAudioSourceToMixer (raw);
    actions.sync().noteInStep();
    ctx.markProjectModified();
    // A borrowed pointer: the project owns the node and decides how long it is valid.
    return raw;
}

void CanvasDrops::loadDroppedFileIntoNode (const juce::File& file, CompositionNode& node)
{
    auto* waveform = dynamic_cast<Waveform*> (&node);
    auto* slicer = dynamic_cast<Slicer*> (&node);
    auto* granular = dynamic_cast<Granular*> (&node);
    if (waveform == nullptr && slicer == nullptr && granular == nullptr)
        return;
    // Only a Slicer takes loops. An ".rx2" dropped on a Waveform or Granular box goes through
    // whyUnplayable like any other file.
    const bool loopFile = slicer != nullptr && dropsIsLoopFile (file);

    // Everything is checked before the node lets go of its audio.
    if (const auto problem = dropsAudioProblem (file); problem.isNotEmpty())
        return refuseDroppedAudio (file, problem);
    // A reference, not a copy: after the load the same variable shows the new unplayableReason and
    // damageNote. The last choice needs no test, because one of the three casts succeeded.
    auto& sample = waveform != nullptr ? waveform->sample : slicer != nullptr ? slicer->sample : granular->sample;
    if (const auto why = loopFile ? juce::String() : sample.whyUnplayable (file); why.isNotEmpty())
        return refuseDroppedAudio (file, why);

    // Kept to see whether a loop took hold: the comparison below is of the buffer object, not of
    // its samples.
    const auto slicerAudioBefore = slicer != nullptr ? slicer->getAudioBuffer() : nullptr;
    loadAudioIntoNode (node, file, true);
    // A loop is only checked by loading it: one the REX library refuses (or no library) left
    // the node as it was.
    if (loopFile && slicer->getAudioBuffer() == slicerAudioBefore)
        return refuseDroppedAudio (file, "the REX loop could not be read; is the REX library installed?");

    // Placed before the next refusal on purpose: by now the node has taken the new file, even if
    // it will stay silent.
    ctx.markProjectModified();
    // Audio too long to decode leaves a Slicer or Granular node silent: that is said, not "Reloaded".
    if (! loopFile && sample.unplayableReason.isNotEmpty())
        return refuseDroppedAudio (file, sample.unplayableReason);
    // Dropping "drums.wav" on a Slicer gives "Reloaded slicer audio: drums", followed by the
    // damage note if there is one.
    const auto base = file.getFileNameWithoutExtension();
    const auto note = loopFile ? juce::String() : damageSuffix (sample);
    ctx.setStatusText ((slicer != nullptr ? "Reloaded slicer audio: " + base
                    : granular != nullptr ? "Reloaded granular audio: " + base
                                          : "Reloaded audio: " + base) + note);
}

} // namespace orvel

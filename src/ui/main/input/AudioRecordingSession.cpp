/*
 * Takes one recording through three steps: start() finds the source and sets its capture running,
 * stop() ends the capture and posts a message, and finish() writes the audio and hands the file to
 * the node. The target pointer links these steps. Nodes and plug-ins can disappear in between, so
 * stored pointers are looked up in the project again before they are used.
 */
#include "ui/main/input/AudioRecordingSession.h"

#include "audio/RecordedAudioWriter.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"

namespace orvel
{

AudioRecordingSession::AudioRecordingSession (OrvelProject& projectToUse, Hooks hooksToUse)
    : project (projectToUse), hooks (std::move (hooksToUse))
{
}

// The message posted by stop() holds only a weak pointer to this flag, so it does not call
// finish() on a session that is gone.
AudioRecordingSession::~AudioRecordingSession()
{
    *alive = false;
}

void AudioRecordingSession::showStatus (const juce::String& text) const
{
    if (hooks.showStatus != nullptr)
        hooks.showStatus (text);
}

juce::File AudioRecordingSession::getFolder() const
{
    // A folder that was set wins. If there is no temporary root either, the result is an empty
    // File instead of a path relative to nothing.
    if (folderOverride != juce::File())
        return folderOverride;
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("orvel_waves");
}

// Compares addresses only and never looks into the node, so it may be asked about a pointer whose
// node has been deleted. Null gives false.
bool AudioRecordingSession::isProjectNode (const CompositionNode* node) const
{
    for (const auto& n : project.getNodes())
        if (n.get() == node)
            return node != nullptr;
    return false;
}

CompositionNode* AudioRecordingSession::findAudioSource (const CompositionNode& node) const
{
    // The order of the inputs decides: with two audio cables the first one is recorded. Inputs
    // whose source is not found or whose port is not audio are skipped.
    for (const auto& connection : node.getInputs())
        if (auto* source = project.findNode (connection.sourceId))
            if (source->getOutputPortKind (connection.sourcePort) == PortKind::audio)
                return source;
    return nullptr;
}

RecordingCapturePlugin* AudioRecordingSession::findCapture (CompositionNode& source) const
{
    if (auto* track = project.findTrackForNode (&source))
        for (auto* plugin : track->getPluginList().getPlugins())
            if (auto* capture = dynamic_cast<RecordingCapturePlugin*> (plugin))
                return capture;
    return nullptr;
}

// The stored pointer may be stale, so it is only compared with the plug-ins now on the tracks. The
// pointer returned comes from the track's own list.
RecordingCapturePlugin* AudioRecordingSession::findStartedCapture() const
{
    if (startedCapture == nullptr || project.getEdit() == nullptr)
        return nullptr;
    for (auto* track : project.getEdit()->getAudioTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
            if (plugin == startedCapture)
                return dynamic_cast<RecordingCapturePlugin*> (plugin);
    return nullptr;
}

RecordingCapturePlugin* AudioRecordingSession::getOrInsertCapture (CompositionNode& source) const
{
    if (auto* existing = findCapture (source))
        return existing;

    auto* track = project.findTrackForNode (&source);
    if (track == nullptr || project.getEdit() == nullptr)
        return nullptr;
    auto plugin = project.getEdit()->getPluginCache().createNewPlugin (RecordingCapturePlugin::xmlTypeName);
    if (plugin == nullptr || ! track->getPluginList().insertPlugin (plugin, 0))
        return nullptr;
    return findCapture (source);
}

void AudioRecordingSession::start (CompositionNode* node)
{
    if (node == nullptr || recording || ! isProjectNode (node) || ! node->canRecordAudio())
        return;

    auto* source = findAudioSource (*node);
    if (source == nullptr)
    {
        showStatus ("No audio source connected  -  connect an audio source to record");
        return;
    }

    // Everything that can fail is done before any recording state is set, so a failed start leaves
    // the session ready for another try.
    auto* capture = getOrInsertCapture (*source);
    if (capture == nullptr)
    {
        showStatus ("Could not set up recording on source track");
        return;
    }

    const double deviceRate = hooks.deviceSampleRate != nullptr ? hooks.deviceSampleRate() : 0.0;
    // The buffer is sized for the full time in advance: at 44100 Hz that is 44100 * 30 = 1,323,000
    // samples for each of two channels.
    const double rate = deviceRate > 0.0 ? deviceRate : 44100.0;
    if (! capture->prepareBuffer (static_cast<int> (rate * maxSeconds), 2, rate))
    {
        showStatus ("Could not set up recording on source track");
        return;
    }
    capture->startCapture();
    startedCapture = capture;

    recording = true;
    target = node;
    lastFile = juce::File();
    if (hooks.showRecordButton != nullptr)
        hooks.showRecordButton (true);
    showStatus ("Recording from " + source->name + "...");
}

void AudioRecordingSession::stop()
{
    // Done before the early return below, so that the capture ends even if no recording or target
    // is left.
    if (auto* capture = findStartedCapture())
        capture->stopCapture();
    startedCapture = nullptr;

    if (! recording || target == nullptr)
    {
        recording = false;
        target = nullptr;
        return;
    }

    // Also stops the capture on the source now cabled to the target, which can be a different one
    // if the cable was moved.
    if (auto* source = isProjectNode (target) ? findAudioSource (*target) : nullptr)
        if (auto* capture = findCapture (*source))
            capture->stopCapture();
    recording = false;
    if (hooks.showRecordButton != nullptr)
        hooks.showRecordButton (false);

    // The target stays set, because finish() reads it when the message runs.
    std::weak_ptr<bool> weakAlive = alive;
    juce::MessageManager::callAsync ([this, weakAlive]
    {
        if (auto stillAlive = weakAlive.lock(); stillAlive != nullptr && *stillAlive)
            finish();
    });
}

void AudioRecordingSession::finish()
{
    // Cleared first, so a second call finds no target and returns.
    auto* node = target;
    target = nullptr;
    if (node == nullptr || ! isProjectNode (node))
        return;   // the node went away while recording: nothing is written

    auto* source = findAudioSource (*node);
    auto* capture = source != nullptr ? findCapture (*source) : nullptr;
    if (capture == nullptr)
        return;

    // Needed when finish() is called without stop() before it.
    if (capture->isCapturing())
        capture->stopCapture();
    // The audio thread may still be in the middle of its last block; it finishes within one block.
    for (int waited = 0; ! capture->isSettled() && waited < 200; ++waited)
        juce::Thread::sleep (1);

    // Copied only after the wait, which gives up after 200 sleeps of 1 ms.
    const auto audio = capture->copyCapturedAudio();
    if (audio.getNumSamples() == 0)
    {
        showStatus ("No audio captured");
        return;
    }

    lastFile = RecordedAudioWriter::write (audio, capture->getSampleRate(), getFolder(), juce::Time::currentTimeMillis());
    // Success is judged by the file being on disk. On failure lastFile is emptied again, so
    // getLastFile() does not name a file that was never written.
    if (! lastFile.existsAsFile())
    {
        lastFile = juce::File();
        ORVEL_LOG_WARN ("AudioRecordingSession: the recording of %s could not be written", node->name.toRawUTF8());
        showStatus ("Failed to write recorded audio");
        return;
    }

    // Marked before the file is loaded, so the project counts as modified even if no editor takes
    // the recording.
    if (hooks.markProjectModified != nullptr)
        hooks.markProjectModified();
    if (hooks.loadFileIntoNode != nullptr)
    {
        if (! hooks.loadFileIntoNode (*node, lastFile))
        {
            // The editor was closed meanwhile: the recording stays on disk for a later load.
            showStatus ("Audio recorded for " + node->name + " and kept in " + lastFile.getFullPathName()
                        + " (its editor was closed)");
            return;
        }
        if (hooks.markProjectModified != nullptr)
            hooks.markProjectModified();
    }
    showStatus ("Audio recorded: " + node->name);
}

} // namespace orvel

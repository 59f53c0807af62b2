#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class OrvelProject;
class RecordingCapturePlugin;

/** Recording audio into a sample node: the audio of the first audio source cabled into the node
    is captured on that source's track (by a recording capture plug-in put first on the track when
    missing), for at most 30 seconds, and when the recording stops the captured audio is written
    as a new WAV file under the private temporary "orvel_waves" folder and handed to the node.

    One recording at a time; the finishing step runs as a later message and does nothing for a
    node that is gone by then. Message thread only. */
class AudioRecordingSession
{
public:
    struct Hooks
    {
        std::function<void (const juce::String&)> showStatus;
        std::function<void()> markProjectModified;
        /** The device's sample rate; 0 or less (or no hook) means no device: 44100 is used. */
        std::function<double()> deviceSampleRate;
        /** Shows the node editor's record button on or off, when that editor is open. */
        std::function<void (bool)> showRecordButton;
        /** Loads the written file into the node through its open editor; false when no editor
            of that node is open. */
        std::function<bool (CompositionNode&, const juce::File&)> loadFileIntoNode;
    };

    static constexpr int maxSeconds = 30;

    AudioRecordingSession (OrvelProject& project, Hooks hooks);
    ~AudioRecordingSession();

    /** Starts recording into the node; nothing without a node, while a recording runs or for a
        node that cannot take audio. */
    void start (CompositionNode* target);
    /** Stops the capture this recording started and posts the finishing step. */
    void stop();
    /** Writes what was captured and hands it to the node (normally posted by stop). */
    void finish();

    /** The folder recordings are written to (tests use their own). */
    void setFolder (const juce::File& folder) { folderOverride = folder; }
    juce::File getFolder() const;

    bool isRecording() const noexcept { return recording; }
    CompositionNode* getTarget() const noexcept { return target; }
    /** The last file written, empty when the last recording wrote none. */
    const juce::File& getLastFile() const noexcept { return lastFile; }

    /** The first node cabled into the target whose output is audio, or null. */
    CompositionNode* findAudioSource (const CompositionNode& node) const;
    /** The source track's capture plug-in, put first on the track when missing; null without
        a track. */
    RecordingCapturePlugin* getOrInsertCapture (CompositionNode& source) const;

private:
    bool isProjectNode (const CompositionNode* node) const;
    RecordingCapturePlugin* findCapture (CompositionNode& source) const;
    /** The capture this recording started, while it is still on a track of the edit. */
    RecordingCapturePlugin* findStartedCapture() const;
    void showStatus (const juce::String& text) const;

    OrvelProject& project;
    Hooks hooks;
    bool recording = false;
    CompositionNode* target = nullptr;
    // The capture this recording started: stopped by stop() even when the target or its cable
    // is gone by then, so that it never runs on and blocks the source's next recording. Only
    // compared with the edit's plug-ins; used once found there.
    const RecordingCapturePlugin* startedCapture = nullptr;
    juce::File folderOverride, lastFile;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AudioRecordingSession)
};

} // namespace orvel

#pragma once

#include "mastering/MasteringPreview.h"
#include "mastering/MasteringState.h"
#include "mastering/MasteringTake.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/offline/MasteringCandidate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** The message-thread side of the mastering chain and of deep mastering. Publishes one View with
    everything the editor shows, reaches the chain plug-in only through the host callbacks given to
    connect(), and runs the slow work (loading, importing, measuring, proposals, comparisons,
    deliveries) as at most one background job, collected by update(). Message thread only. */
class MasteringController
{
public:
    using EngineCallbacks = MasteringEditor::EngineCallbacks;

    struct View
    {
        MasteringState liveState;
        MeterSnapshot meters;
        MasteringVisualSnapshot visuals;
        std::vector<MasteringTake> takes;
        std::vector<MasteringTake> references;
        std::vector<MasteringCandidate> candidates;
        std::int32_t selectedTake = -1;
        std::int32_t selectedReference = -1;
        std::int32_t selectedCandidate = -1;
        juce::String statusText;
        juce::String analysisReport;
        juce::String deliveryReport;
        juce::String previewInfo;
        juce::String deliveredFile;
        bool engineConnected = false;
        bool jobRunning = false;
        bool capturing = false;
        bool previewReady = false;
        bool codecAvailable = false;
        bool codecPreview = false;
        bool loudnessMatched = true;
        PreviewMode previewMode = PreviewMode::off;
        std::uint64_t sessionGeneration = 0;
    };

    MasteringController();
    /** Stops the audition, finishes a capture this controller started, cancels the job and waits
        for it to end. */
    ~MasteringController();

    MasteringController (const MasteringController&) = delete;
    MasteringController& operator= (const MasteringController&) = delete;

    /** Binds to a host (an empty set detaches): drops the old host's preview, capture and job
        result, then reads everything again from the new one. */
    void connect (EngineCallbacks callbacks);
    /** The poll cycle: settings, meters, visuals, session restore, job collection, scan, capture
        watch and proposals after a capture. */
    void update();
    const View& view() const noexcept;

    /** The settings on display: the selected proposal merged over the live settings, or a copy
        of the live settings. */
    MasteringState displayState() const;
    void setMeteringActive (bool active);
    /** Applies the edit to the host's current settings, sanitises them and sends them back. */
    void editLiveState (const std::function<void (MasteringState&)>& edit, bool commit);

    /** Starts capturing the master output as a new take in the work folder. */
    void startCapture();
    void finishCapture();
    void finishCaptureAndAnalyze();
    void selectTake (int index);
    void selectReference (int index);

    void importAudio (const juce::File& file, bool asReference);
    void analyzeTake();
    void generateCandidates();
    void cancelJob();

    void selectCandidate (int index);
    void applyCandidate (bool lockChangedModules);

    void prepareComparison (double previewStartSeconds, int mp3BitrateKbps, double referenceStartSeconds);
    void setPreviewMode (PreviewMode mode);
    void setLoudnessMatched (bool matched);

    /** Renders the selected take with the settings on display at finalize quality into the file
        and verifies it: format 0 (16-bit PCM), 1 (24-bit PCM), both dithered, 2 (32-bit float)
        at sampleRate (0 keeps the take's rate), or 3 (MP3 at 44100 or 48000 Hz and the bitrate). */
    void startDelivery (const juce::File& output, int format, double sampleRate, int bitrateKbps);

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orvel::mastering

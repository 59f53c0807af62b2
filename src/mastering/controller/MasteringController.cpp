/*
 * Runs the mastering workflow between a host and its screen: capture, import, analysis, proposals,
 * comparison and delivery. The host is reached through the callbacks in `hooks`, and outcomes land
 * in `view`. Slow work runs as one job at a time on a worker thread, which gets copies of its
 * input and writes only to its Job; the polled update() collects the result and also follows host
 * settings, session and capture. Only the Job's atomics are shared between threads, so all methods
 * must be called from one thread. A generation count separates results of an earlier connection or
 * session from current ones.
 */
#include "mastering/controller/MasteringController.h"

#include "core/services/Logger.h"
#include "mastering/CaptureService.h"
#include "mastering/MasteringSession.h"
#include "mastering/controller/CandidateMerge.h"
#include "mastering/controller/ComparisonRender.h"
#include "mastering/controller/MasteringJobBodies.h"
#include "mastering/controller/MasteringReports.h"
#include "mastering/offline/TakeAnalysis.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

namespace orvel::mastering
{

namespace
{
// The kind decides in collectJob which fields of the result are used and where they go in the
// view.
enum JobKind : std::int32_t
{
    jobLoadSavedTakes = 0,
    jobImport = 1,
    jobMeasure = 2,
    jobProposals = 3,
    jobComparison = 4,
    jobDelivery = 5
};

/** Seconds of audio the capture ring holds before the writer must have drained it. */
constexpr double captureRingSeconds = 16.0;

// Shared by the two ways a session can come back: a host that reattaches in connect(), and a
// changed session found by restoreSessionIfChanged().
const char* const restoredStatus = "Mastering takes and references restored from project state.";

// The view uses -1 for no selection, so this one check covers a missing selection, an empty list
// and an index that is too high.
bool isValidIndex (int index, size_t size) noexcept { return index >= 0 && static_cast<size_t> (index) < size; }

/** Calls fn with every float field of the settings, in one fixed order. */
template <typename Settings, typename Fn>
void forEachSettingsFloat (Settings& s, Fn&& fn)
{
    // sameHostSettings pairs the fields of two states by position, so the order must not depend on
    // their values. A float of the settings that is not visited here would look changed at every
    // poll while it holds a NaN.
    fn (s.inputGainDb);
    for (auto& band : s.eqBands)
        for (auto* value : { &band.frequency, &band.gain, &band.q, &band.dynamicRange, &band.threshold, &band.attack, &band.release })
            fn (*value);
    for (auto* value : { &s.clean.amount, &s.clean.maxCut, &s.clean.lowHz, &s.clean.highHz, &s.bass.weight, &s.bass.punch,
                         &s.bass.sustain, &s.bass.harmonics, &s.detectorHP, &s.color.drive, &s.color.mix, &s.color.clipDrive,
                         &s.maximizer.drive, &s.maximizer.ceiling, &s.maximizer.release, &s.maximizer.stereoLink })
        fn (*value);
    auto compressor = [&fn] (auto& band)
    {
        for (auto* value : { &band.threshold, &band.ratio, &band.attack, &band.release, &band.knee, &band.makeup, &band.range })
            fn (*value);
    };
    compressor (s.glue);
    for (auto& band : s.dynamicsBands)
        compressor (band);
    for (auto& value : s.dynamicsCrossover)
        fn (value);
    for (auto& value : s.imagerCrossover)
        fn (value);
    for (auto& value : s.width)
        fn (value);
}

/** Equal settings, where a NaN equals a NaN in the same field: a host that holds a NaN must not
    look changed at every poll (that would stop the audition and cancel every comparison). */
bool sameHostSettings (const MasteringState& a, const MasteringState& b)
{
    // Settles the usual case without copying. A NaN is unequal to itself, so states that hold one
    // go on to the slower pass.
    if (a == b)
        return true;
    // Works on copies, because the pass overwrites fields. A NaN on both sides becomes 0 on both
    // and compares equal; a NaN against 0.5 is left alone and still counts as a change.
    auto left = a, right = b;
    std::vector<float*> leftFields, rightFields;
    forEachSettingsFloat (left, [&] (float& v) { leftFields.push_back (&v); });
    forEachSettingsFloat (right, [&] (float& v) { rightFields.push_back (&v); });
    for (size_t i = 0; i < leftFields.size(); ++i)
        if (std::isnan (*leftFields[i]) && std::isnan (*rightFields[i]))
            *leftFields[i] = *rightFields[i] = 0.0f;
    return left == right;
}

// Both limits count as usable. startCapture refuses any other rate, while prepareComparison falls
// back to the rate of the take.
bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= minimumTakeSampleRate && rate <= maximumTakeSampleRate;
}
} // namespace

class MasteringController::Impl
{
public:
    // One type serves every job kind: a body fills the fields of its own kind and leaves the rest
    // at their defaults. Bodies need not set `kind`, because startJob writes it after they return.
    struct Result
    {
        std::int32_t kind = -1;
        juce::Result status = juce::Result::ok();
        MasteringTake take;
        bool asReference = false;
        std::vector<MasteringTake> takes;
        std::vector<MasteringTake> references;
        TakeAnalysis analysis;
        std::vector<MasteringCandidate> candidates;
        DeliveryReport delivery;
        std::shared_ptr<const MasteringPreview> preview;
        juce::String previewInfo;
        bool codecPreview = false;
        juce::String note; // an import's note on what the take holds
    };

    // Owned jointly by the controller and the worker thread. `generation` and `kind` are written
    // before the thread starts; `result` belongs to the worker until `done` is set and to the
    // controller after that.
    struct Job
    {
        // A request, not a guarantee: a body may still finish normally after it is set, so
        // collectJob looks at it once more.
        std::atomic<bool> cancel { false };
        std::atomic<bool> done { false };
        std::uint64_t generation = 0;
        std::int32_t kind = 0;
        Result result;
    };

    using Body = std::function<Result (const std::atomic<bool>& cancel)>;

    // The host is released first, while its callbacks are still there: visuals off, preview
    // buffers dropped, capture finished. The job is then cancelled and joined, since destroying a
    // joinable std::thread ends the program. The destructor therefore blocks until the body
    // returns; setting the flag first keeps that wait short for bodies that check it.
    ~Impl()
    {
        if (hooks.setVisualsActive)
            hooks.setVisualsActive (false);
        resetPreview (true);
        if (captureActive && hooks.captureService != nullptr)
            hooks.captureService->finish();
        if (job != nullptr)
            job->cancel.store (true);
        if (worker.joinable())
            worker.join();
    }

    //==============================================================================
    void connect (EngineCallbacks callbacks)
    {
        // Last use of the old callbacks, so everything the old host still plays, shows or records
        // has to be stopped before `hooks` is replaced below.
        if (hooks.setVisualsActive)
            hooks.setVisualsActive (false);
        meteringActive = false;
        resetPreview (true);
        if (captureActive && hooks.captureService != nullptr)
            hooks.captureService->finish();
        if (job != nullptr)
            job->cancel.store (true);
        // The old job is not joined, which would block the caller until its body returns. The
        // raised generation makes collectJob drop its result instead.
        ++jobGeneration;

        // A detach keeps the session the host before it showed: when the project is restored
        // around the chain (an undo, a load), the host comes back with the restored session.
        const bool reattaching = ! static_cast<bool> (hooks.getState);
        // Of a detach followed by a reattach, the first call stores the session and the second
        // leaves it alone, so it can be compared with the new one further down.
        if (! reattaching)
            sessionBeforeDetach = hooks.getSession ? cachedSession : juce::ValueTree();

        hooks = std::move (callbacks);
        captureActive = false;
        analyzeAfterCapture = false;
        pendingAnalysisFile.clear();

        // A new View forgets the takes, selections, proposals and reports of the old host.
        // jobRunning is carried over, because a job that is still winding down keeps startJob from
        // accepting another until it has been collected.
        view = View();
        view.jobRunning = job != nullptr;
        view.codecAvailable = hooks.codec != nullptr;
        view.engineConnected = static_cast<bool> (hooks.getState);
        view.sessionGeneration = jobGeneration;

        if (hooks.getState)
            view.liveState = hooks.getState();

        const auto tree = hooks.getSession ? hooks.getSession() : juce::ValueTree();
        // A ValueTree is a handle to shared data. Without a deep copy, edits the host makes in
        // place would appear here too, and restoreSessionIfChanged would find no difference.
        cachedSession = tree.createCopy();
        if (tree.isValid())
            adoptSession (tree);

        // Only a host without a session of its own needs its work folder searched for takes. The
        // search waits for update(), since the old job may still hold the slot.
        pendingScan = view.engineConnected && ! hooks.getSession && hooks.workFolder != juce::File();

        if (auto* service = hooks.captureService.get())
        {
            // The service can be in the middle of a capture when a host connects, so the capture
            // flags are taken from its state rather than assumed to be false.
            const auto state = service->getState();
            captureActive = state == captureCapturing || state == captureFinishing;
            if (state == captureFinished)
            {
                // A finished take that the session does not list has still to be collected:
                // captureActive stays true and watchCapture adds it at the next update(). One that
                // is listed already must not be collected again.
                const auto captured = service->getCapturedTake();
                captureActive = captured.isUsable() && indexOfTakeFile (captured.file) < 0;
            }
            view.capturing = captureActive && state != captureFinished;
        }

        // Takes whose file is gone stay in the lists with their selection; only the status names
        // them.
        juce::StringArray missing;
        for (const auto* list : { &view.takes, &view.references })
            for (const auto& take : *list)
                if (! take.file.existsAsFile())
                    missing.add (take.name);
        // Reported only when the session after a reattach differs from the one before the detach.
        // Missing audio takes precedence in the status, because the user has to act on it.
        const bool restored = reattaching && hooks.getSession && sessionBeforeDetach.isValid()
                              && ! tree.isEquivalentTo (sessionBeforeDetach);
        if (! missing.isEmpty())
            view.statusText = "Missing audio: " + missing.joinIntoString (", ") + ". Reimport the files to continue.";
        else if (restored)
            view.statusText = restoredStatus;
        else
            view.statusText = view.engineConnected ? "Realtime mastering is ready." : "No mastering engine connected.";
        ORVEL_LOG_INFO ("Mastering controller: %s", view.statusText.toRawUTF8());
    }

    void update()
    {
        // This step comes before collectJob on purpose: a comparison that has just finished with
        // the old settings gets its cancel flag here and is then discarded instead of shown.
        if (hooks.getState)
        {
            const auto hostState = hooks.getState();
            if (! sameHostSettings (hostState, view.liveState))
            {
                view.liveState = hostState;
                cancelComparison();
                resetPreview (false);
            }
        }
        if (hooks.getMeters)
            view.meters = hooks.getMeters();
        // While metering is off the view keeps the cleared snapshot that setMeteringActive left.
        if (meteringActive && hooks.getVisuals)
            view.visuals = hooks.getVisuals();

        // The session check also precedes collectJob, so a job started for the old session is
        // dropped rather than added to the new lists. Collecting then frees the slot for a waiting
        // scan. Proposals come last, because watchCapture may have queued them a moment before.
        restoreSessionIfChanged();
        collectJob();
        if (pendingScan && job == nullptr)
            scan();
        watchCapture();
        startPendingProposals();
    }

    //==============================================================================
    MasteringState displayState() const
    {
        // Merged anew at each call, so edits to locked modules and to fields no module owns show
        // through while a proposal is selected. The live settings themselves are not touched.
        if (isValidIndex (view.selectedCandidate, view.candidates.size()))
            return mergeCandidate (view.candidates[(size_t) view.selectedCandidate].state, view.liveState);
        return view.liveState;
    }

    void setMeteringActive (bool active)
    {
        // Metering needs a connected engine and no global bypass, whatever the caller asks for.
        // The condition is evaluated only here, so a bypass switched later counts from the next
        // call.
        const bool effective = active && view.engineConnected && ! view.liveState.globalBypassed;
        if (effective == meteringActive)
            return;
        meteringActive = effective;
        if (! effective)
        {
            // Clears the old visuals so that they do not stay frozen on screen, but carries the
            // sample rate over.
            const auto rate = view.visuals.sampleRate;
            view.visuals = MasteringVisualSnapshot();
            view.visuals.sampleRate = rate;
        }
        if (hooks.setVisualsActive)
            hooks.setVisualsActive (effective);
    }

    void editLiveState (const std::function<void (MasteringState&)>& edit, bool commit)
    {
        if (! hooks.setState)
            return;
        // A comparison that is still rendering uses the settings from before this edit, so its
        // result would be out of date.
        cancelComparison();
        // Starts from what the host holds now. The view's copy is only as recent as the last
        // update(), and using it could undo a change the host made since.
        auto state = hooks.getState ? hooks.getState() : view.liveState;
        jassert (edit != nullptr);
        if (edit)
            edit (state);
        // The view gets the same sanitised state as the host. When the host hands it back
        // unchanged, the next update() does not take the controller's own edit for a host change.
        view.liveState = sanitize (state);
        hooks.setState (view.liveState);
        resetPreview (false);
        if (hooks.notifyChanged)
            hooks.notifyChanged (commit);
    }

    //==============================================================================
    void startCapture()
    {
        auto* service = hooks.captureService.get();
        if (! view.engineConnected)
            return;
        if (job != nullptr)
        {
            view.statusText = "Finish or cancel the current task first.";
            return;
        }
        if (captureActive)
        {
            view.statusText = "A capture is already running. Finish it first.";
            return;
        }
        if (service == nullptr || hooks.workFolder == juce::File())
        {
            view.statusText = "This host does not provide performance capture.";
            return;
        }
        // Without a process spec the rate is 0, and the check below decides whether a capture can
        // start.
        const double rate = hooks.getProcessSpec ? hooks.getProcessSpec().sampleRate : 0.0;
        if (! isUsableRate (rate))
        {
            view.statusText = "The mastering engine reports no usable sample rate.";
            return;
        }

        const auto id = newTakeId();
        CaptureService::StartOptions options;
        options.file = takesFolder (hooks.workFolder).getChildFile ("Capture-" + id + ".wav");
        options.name = "Capture " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
        options.sampleRate = rate;
        options.channels = 2;
        // At 48000 Hz this is 768000 frames, at 44100 Hz it is 705600.
        options.fifoFrames = (int) std::ceil (captureRingSeconds * rate);
        if (const auto error = service->start (options); error.isNotEmpty())
        {
            view.statusText = error;
            return;
        }
        // Set only after start() returned no error, so a refused start does not leave watchCapture
        // waiting for a take. Any analysis still wanted for an earlier capture is forgotten.
        captureActive = true;
        analyzeAfterCapture = false;
        pendingAnalysisFile.clear();
        view.capturing = true;
        view.statusText = "Capturing the performance...";
    }

    void finishCapture()
    {
        // A plain finish withdraws an earlier request to analyse the take. captureActive stays
        // true, because the take is collected by watchCapture once the service reports
        // captureFinished.
        analyzeAfterCapture = false;
        pendingAnalysisFile.clear();
        if (captureActive && hooks.captureService != nullptr)
        {
            hooks.captureService->finish();
            view.statusText = "Finishing capture...";
        }
    }

    void finishCaptureAndAnalyze()
    {
        if (captureActive && hooks.captureService != nullptr)
        {
            // Analysis cannot start yet, as the take is not complete. watchCapture turns this flag
            // into pendingAnalysisFile when the capture has finished, and startPendingProposals
            // turns that into a job.
            analyzeAfterCapture = true;
            hooks.captureService->finish();
            view.statusText = "Finishing capture. Deep Analysis begins when the complete take is ready.";
        }
        else
        {
            view.statusText = "Capture a performance before finishing Deep Analysis.";
        }
    }

    // A running job or a bad index leaves everything as it was. Proposals and the analysis report
    // were made from the take selected before, so a new choice drops them together with the
    // preview.
    void selectTake (int index)
    {
        if (job != nullptr || ! isValidIndex (index, view.takes.size()))
            return;
        view.selectedTake = index;
        dropProposals();
        resetPreview (false);
        saveSession();
    }

    // Unlike in selectTake, an index out of range is a valid request: it clears the selection to
    // -1. Proposals stay, since they are built from the take and the live settings without any
    // reference.
    void selectReference (int index)
    {
        if (job != nullptr)
            return;
        view.selectedReference = isValidIndex (index, view.references.size()) ? index : -1;
        resetPreview (false);
        saveSession();
    }

    //==============================================================================
    void importAudio (const juce::File& file, bool asReference)
    {
        const auto folder = asReference ? referencesFolder (hooks.workFolder) : takesFolder (hooks.workFolder);
        if (hooks.workFolder == juce::File())
        {
            view.statusText = "This host does not provide a mastering work folder.";
            return;
        }
        // The body captures copies and no `this`: it runs on the worker thread, while `view` and
        // `hooks` may change on the controller's.
        startJob (jobImport, "Importing audio...", [file, folder, asReference] (const std::atomic<bool>& cancel)
        {
            Result result;
            result.asReference = asReference;
            auto imported = importTakeCopy (file, folder, cancel);
            result.status = imported.status;
            result.take = std::move (imported.take);
            result.note = std::move (imported.note);
            return result;
        });
    }

    void analyzeTake()
    {
        if (! isValidIndex (view.selectedTake, view.takes.size()))
        {
            view.statusText = "Capture or import a take first.";
            return;
        }
        startJob (jobMeasure, "Measuring the complete take...",
                  [take = view.takes[(size_t) view.selectedTake]] (const std::atomic<bool>& cancel)
        {
            Result result;
            result.analysis = measureTake (take, &cancel);
            // The analysis reports trouble as text. Turning it into a failed status lets
            // collectJob treat all job kinds alike.
            if (result.analysis.error.isNotEmpty())
                result.status = juce::Result::fail (result.analysis.error);
            return result;
        });
    }

    void generateCandidates()
    {
        if (! isValidIndex (view.selectedTake, view.takes.size()))
        {
            view.statusText = "Capture or import a take first.";
            return;
        }
        // The proposals are built on the live settings of this moment. Later edits do not reach
        // them, but showing or applying a proposal merges it with the live settings of that time,
        // locks included.
        startJob (jobProposals, "Analyzing and preparing proposals...",
                  [take = view.takes[(size_t) view.selectedTake], live = view.liveState] (const std::atomic<bool>& cancel)
        {
            Result result;
            result.analysis = measureTake (take, &cancel);
            // A cancelled job returns without candidates, which does no harm: collectJob checks
            // the flag before it looks at the result.
            if (result.analysis.error.isNotEmpty())
                result.status = juce::Result::fail (result.analysis.error);
            else if (! cancel.load())
                for (auto& candidate : buildCandidates (live, result.analysis))
                    result.candidates.push_back (std::move (candidate));
            return result;
        });
    }

    // Also withdraws an analysis that is still waiting for its capture or for a free slot. A
    // running job is only asked to stop: it keeps the slot, and jobRunning stays true, until
    // collectJob has joined it.
    void cancelJob()
    {
        const bool wasPending = analyzeAfterCapture || pendingAnalysisFile.isNotEmpty();
        analyzeAfterCapture = false;
        pendingAnalysisFile.clear();
        if (job != nullptr)
        {
            job->cancel.exchange (true);
            view.statusText = "Cancelling...";
        }
        else if (wasPending)
        {
            view.statusText = "Deep Analysis cancelled. The captured take will remain available.";
        }
    }

    //==============================================================================
    void selectCandidate (int index)
    {
        if (job != nullptr)
            return;
        // An invalid index means back to the live settings, which displayState then returns
        // unmerged. The preview goes, because it was rendered from other settings.
        view.selectedCandidate = isValidIndex (index, view.candidates.size()) ? index : -1;
        resetPreview (false);
    }

    void applyCandidate (bool lockChangedModules)
    {
        if (! isValidIndex (view.selectedCandidate, view.candidates.size()))
            return;
        const auto proposal = view.candidates[(size_t) view.selectedCandidate].state;
        // The merge runs inside the edit and so on the host's current settings: a lock set there
        // since the last poll is respected.
        editLiveState ([&] (MasteringState& state) { state = applyCandidateTo (state, proposal, lockChangedModules); },
                       true);
        // With nothing selected, displayState returns the live settings. The candidates stay
        // listed, so another one can still be tried.
        view.selectedCandidate = -1;
        view.statusText = lockChangedModules ? "Applied proposal and locked its changed modules."
                                             : "Applied proposal to the live chain.";
    }

    //==============================================================================
    void prepareComparison (double previewStartSeconds, int mp3BitrateKbps, double referenceStartSeconds)
    {
        if (! isValidIndex (view.selectedTake, view.takes.size()))
        {
            view.statusText = "Capture or import a take first.";
            return;
        }
        if (! hooks.setPreview || ! hooks.setPreviewMode)
        {
            view.statusText = "This host does not provide preview playback.";
            return;
        }
        if (mp3BitrateKbps > 0 && hooks.codec == nullptr)
        {
            view.statusText = "This host does not provide a codec.";
            return;
        }
        // Stops the current audition before the new render starts. The host may keep the old
        // buffers, but no mode except off can be chosen until the new preview has arrived.
        resetPreview (false);

        ComparisonRequest request;
        request.take = view.takes[(size_t) view.selectedTake];
        // Uses the displayed state, so a selected proposal can be heard before it is applied. The
        // quality is raised in this copy only, not in the live settings.
        request.settings = displayState();
        request.settings.quality = qualityFinalize;
        if (isValidIndex (view.selectedReference, view.references.size()))
            request.reference = view.references[(size_t) view.selectedReference];
        const double hostRate = hooks.getProcessSpec ? hooks.getProcessSpec().sampleRate : 0.0;
        // If the host names no usable rate, the buffers are made at the rate of the take, which
        // then needs no resampling if its file has that rate.
        request.hostSampleRate = isUsableRate (hostRate) ? hostRate : request.take.sampleRate;
        request.previewsFolder = previewsFolder (hooks.workFolder);
        request.codec = hooks.codec;
        request.bitrateKbps = mp3BitrateKbps;
        request.previewStartSeconds = std::isfinite (previewStartSeconds) ? previewStartSeconds : 0.0;
        request.referenceStartSeconds = std::isfinite (referenceStartSeconds) ? referenceStartSeconds : 0.0;

        if (hooks.workFolder == juce::File())
        {
            view.statusText = "This host does not provide a mastering work folder.";
            return;
        }
        startJob (jobComparison, "Rendering the Finalize preview...", [request] (const std::atomic<bool>& cancel)
        {
            Result result;
            auto rendered = renderComparison (request, cancel);
            result.status = rendered.status;
            result.preview = std::move (rendered.preview);
            result.previewInfo = rendered.previewInfo;
            result.codecPreview = rendered.codecPreview;
            return result;
        });
    }

    void setPreviewMode (PreviewMode mode)
    {
        // Switching off is allowed at any time; the other modes need a finished comparison.
        if (mode != PreviewMode::off && ! view.previewReady)
        {
            view.statusText = "Render a comparison first.";
            return;
        }
        // The selection can stand for the rendered reference buffer, because selectReference
        // resets the preview: a reference chosen after the render needs a new comparison first.
        if (mode == PreviewMode::reference && view.selectedReference < 0)
        {
            view.statusText = "Import a reference first.";
            return;
        }
        view.previewMode = mode;
        if (hooks.setPreviewMode)
            hooks.setPreviewMode (mode, view.loudnessMatched);
    }

    // Sends the current mode again so that the change is heard at once. No new render is needed,
    // since the match gains were computed with the preview.
    void setLoudnessMatched (bool matched)
    {
        view.loudnessMatched = matched;
        if (hooks.setPreviewMode)
            hooks.setPreviewMode (view.previewMode, matched);
    }

    //==============================================================================
    void startDelivery (const juce::File& output, int format, double sampleRate, int bitrateKbps)
    {
        if (! isValidIndex (view.selectedTake, view.takes.size()))
        {
            view.statusText = "Capture or import a take first.";
            return;
        }
        if (format < 0 || format > deliveryFormatMp3)
        {
            view.statusText = "Choose a delivery format.";
            return;
        }
        if (format == deliveryFormatMp3 && hooks.codec == nullptr)
        {
            view.statusText = "This host does not provide a codec.";
            return;
        }
        if (output == juce::File())
        {
            view.statusText = "Choose a file to deliver to.";
            return;
        }

        DeliveryChoice choice;
        choice.output = output;
        choice.format = format;
        choice.bitrateKbps = bitrateKbps;
        // MP3 gets 48000 Hz only when exactly that is asked for: 96000, 0 and NaN all become
        // 44100. The other formats keep any positive finite rate, and everything else is passed on
        // as 0.
        if (format == deliveryFormatMp3)
            choice.sampleRate = sampleRate == 48000.0 ? 48000.0 : 44100.0;
        else
            choice.sampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;

        // As in prepareComparison, a selected proposal is part of what is rendered, even if it has
        // not been applied to the live chain.
        auto settings = displayState();
        settings.quality = qualityFinalize;
        startJob (jobDelivery, "Rendering and verifying the master...",
                  [take = view.takes[(size_t) view.selectedTake], settings, choice, codec = hooks.codec] (const std::atomic<bool>& cancel)
        {
            Result result;
            result.delivery = deliverTake (take, settings, choice, codec, cancel);
            if (result.delivery.error.isNotEmpty())
                result.status = juce::Result::fail (result.delivery.error);
            return result;
        });
    }

    View view;

private:
    //==============================================================================
    void startJob (std::int32_t kind, const juce::String& statusText, Body body)
    {
        // `job` stays set until collectJob has taken it, so a job that has finished but is not yet
        // collected also blocks a new one.
        if (job != nullptr)
        {
            view.statusText = "Finish or cancel the current task first.";
            return;
        }
        // Assigning to a std::thread that is still joinable would end the program.
        if (worker.joinable())
            worker.join();

        job = std::make_shared<Job>();
        job->generation = jobGeneration;
        job->kind = kind;
        view.jobRunning = true;
        view.statusText = statusText;
        ORVEL_LOG_INFO ("Mastering job %d: %s", static_cast<int> (kind), statusText.toRawUTF8());
        // The thread holds its own reference to the Job and none to the controller. All it needs
        // from outside must already be in the body's captures.
        worker = std::thread ([running = job, work = std::move (body)]
        {
            Result result;
            // An exception that leaves a thread function ends the program. Both handlers turn it
            // into a failed status, which collectJob shows like any other error.
            try
            {
                result = work (running->cancel);
            }
            catch (const std::exception& e)
            {
                result = {};
                result.status = juce::Result::fail (e.what());
            }
            catch (...)
            {
                result = {};
                result.status = juce::Result::fail ("The mastering task could not be completed.");
            }
            // Written after the body has run, because its return value replaced the whole Result.
            result.kind = running->kind;
            running->result = std::move (result);
            // Must stay the last write. The release store pairs with the acquire load in
            // collectJob and makes the complete result visible there.
            running->done.store (true, std::memory_order_release);
        });
    }

    void collectJob()
    {
        if (job == nullptr || ! job->done.load (std::memory_order_acquire))
            return;
        // The worker has nothing left to do after setting `done`, so this join returns almost at
        // once.
        if (worker.joinable())
            worker.join();
        // Leaves `job` null, which frees the slot before the result is applied, while `finished`
        // keeps the result alive to the end of this method.
        const auto finished = std::move (job);
        view.jobRunning = false;

        auto& result = finished->result;
        // A job is dropped when connect() or a restored session raised the generation after it
        // started; its takes and indices belong to lists that are gone.
        const bool dropped = finished->generation != jobGeneration;
        if (dropped || finished->cancel.load())
            ORVEL_LOG_INFO ("Mastering job %d cancelled%s: %s", static_cast<int> (result.kind), dropped ? ", result dropped" : "",
                            result.status.failed() ? result.status.getErrorMessage().toRawUTF8() : "it had finished");
        if ((dropped || finished->cancel.load()) && result.kind == jobImport && result.status.wasOk()
            && result.take.file != juce::File())
            result.take.file.deleteFile(); // a copy that finished just before the cancel: nothing lists it

        // The status is left alone, since the connect or restore that caused the drop has already
        // written its own.
        if (dropped)
            return;
        // Checked before the status, because a body that stops on request may report that as an
        // error, and the user should not see it as a failure.
        if (finished->cancel.load())
        {
            view.statusText = "Task cancelled.";
            return;
        }
        // Earlier reports, proposals and lists stay in the view; only the status tells of the
        // failure.
        if (result.status.failed())
        {
            view.statusText = result.status.getErrorMessage();
            ORVEL_LOG_WARN ("Mastering job %d failed: %s", static_cast<int> (result.kind), view.statusText.toRawUTF8());
            return;
        }

        switch (result.kind)
        {
            case jobLoadSavedTakes:
                view.takes = std::move (result.takes);
                view.references = std::move (result.references);
                // Selects the last take but the first reference. Nothing is saved here, because
                // the scan runs only for hosts that provide no session.
                if (! view.takes.empty())
                    view.selectedTake = static_cast<int> (view.takes.size()) - 1;
                if (! view.references.empty())
                    view.selectedReference = 0;
                view.statusText = "Ready.";
                break;
            case jobImport:
                if (result.asReference)
                {
                    view.references.push_back (result.take);
                    view.selectedReference = static_cast<int> (view.references.size()) - 1;
                }
                else
                {
                    view.takes.push_back (result.take);
                    view.selectedTake = static_cast<int> (view.takes.size()) - 1;
                    dropProposals();
                }
                resetPreview (false);
                // Saved after the selection has been set, since the session stores the selected
                // indices along with the lists.
                saveSession();
                view.statusText = "Imported " + result.take.name + "." + (result.note.isNotEmpty() ? " " + result.note : juce::String());
                break;
            case jobMeasure:
                view.analysisReport = analysisReportText (result.analysis);
                view.statusText = "Analysis complete. Audition changes before applying them.";
                break;
            case jobProposals:
                view.analysisReport = analysisReportText (result.analysis);
                view.candidates = std::move (result.candidates);
                // The first proposal is selected at once, so the displayed settings change while
                // the live ones do not.
                view.selectedCandidate = 0;
                resetPreview (false);
                view.statusText = "Three proposals are ready. Your live settings have not changed.";
                break;
            case jobComparison:
                // The host receives the buffers before previewReady opens the modes. The mode
                // itself stays off until the user picks one.
                if (hooks.setPreview)
                    hooks.setPreview (result.preview);
                view.previewReady = true;
                view.previewInfo = result.previewInfo;
                view.codecPreview = result.codecPreview;
                view.statusText = view.codecPreview ? "Codec preview ready. Compare PCM and MP3 or audition codec artifacts."
                                                    : "Preview ready. Choose Original, Master, Reference, or Difference.";
                break;
            case jobDelivery:
                view.deliveredFile = result.delivery.take.file.getFullPathName();
                view.deliveryReport = deliveryReportText (result.delivery);
                // A master that misses the ceiling still counts as delivered: its path and report
                // are shown as usual, and only the status differs.
                view.statusText = result.delivery.ceilingPassed ? "Rendered file measured. Delivery report is ready."
                                                                : "Rendered file requires review: ceiling check did not pass.";
                break;
            default:
                break;
        }
    }

    void scan()
    {
        // Cleared before the job starts, so the folder is searched once per connection, even if
        // that job fails or is cancelled.
        pendingScan = false;
        startJob (jobLoadSavedTakes, "Loading saved takes...", [folder = hooks.workFolder] (const std::atomic<bool>& cancel)
        {
            Result result;
            auto saved = loadSavedTakes (folder, cancel);
            result.takes = std::move (saved.takes);
            result.references = std::move (saved.references);
            return result;
        });
    }

    void cancelComparison()
    {
        // Only a comparison becomes worthless when the settings change. A delivery goes on with
        // the settings it was started with, and so do the other jobs.
        if (job != nullptr && job->kind == jobComparison)
            job->cancel.exchange (true);
    }

    void dropProposals()
    {
        // The analysis report is cleared as well, as it describes the same take as the proposals.
        view.analysisReport.clear();
        view.candidates.clear();
        view.selectedCandidate = -1;
    }

    void resetPreview (bool releaseBuffers)
    {
        // The mode goes off before the buffers are released, so the host is not left in a mode
        // whose preview has been taken away. Without releaseBuffers it keeps the old buffers until
        // the next comparison replaces them.
        if (hooks.setPreviewMode)
            hooks.setPreviewMode (PreviewMode::off, view.loudnessMatched);
        if (releaseBuffers && hooks.setPreview)
            hooks.setPreview (nullptr);
        view.previewMode = PreviewMode::off;
        view.previewReady = false;
        view.codecPreview = false;
        view.previewInfo.clear();
    }

    //==============================================================================
    void adoptSession (const juce::ValueTree& tree)
    {
        auto session = sessionFromValueTree (tree, hooks.workFolder);
        view.takes = std::move (session.takes);
        view.references = std::move (session.references);
        view.selectedTake = session.selectedTake;
        view.selectedReference = session.selectedReference;
    }

    void saveSession()
    {
        if (! hooks.setSession)
            return;
        const auto tree = sessionToValueTree ({ view.takes, view.references, view.selectedTake, view.selectedReference });
        hooks.setSession (tree);
        // Keeps what the host now returns instead of the tree that was sent. If the host stores it
        // in a changed form, the next update() would otherwise take this save for a restored
        // session and reset everything.
        cachedSession = (hooks.getSession ? hooks.getSession() : tree).createCopy();
        if (hooks.notifyChanged)
            hooks.notifyChanged (true);
    }

    void restoreSessionIfChanged()
    {
        if (! hooks.getSession)
            return;
        const auto tree = hooks.getSession();
        // Compares content, so a new tree object with equal data changes nothing.
        if (tree.isEquivalentTo (cachedSession))
            return;

        cachedSession = tree.createCopy();
        analyzeAfterCapture = false;
        pendingAnalysisFile.clear();
        // A running job belongs to the old session: the raised generation drops its result, and
        // the cancel flag lets it end sooner. A running capture is not stopped; its take is added
        // to the restored lists when it is ready.
        view.sessionGeneration = ++jobGeneration;
        if (job != nullptr)
            job->cancel.exchange (true);
        resetPreview (false);
        // Emptied first, so that an invalid tree leaves no takes or selections behind.
        view.takes.clear();
        view.references.clear();
        view.selectedTake = -1;
        view.selectedReference = -1;
        dropProposals();

        if (tree.isValid())
            adoptSession (tree);
        view.statusText = restoredStatus;
        ORVEL_LOG_INFO ("Mastering controller: session restored (%d takes, %d references)",
                        static_cast<int> (view.takes.size()), static_cast<int> (view.references.size()));
    }

    // The file identifies a take; names are not compared. Returns -1 if no take uses it.
    int indexOfTakeFile (const juce::File& file) const
    {
        for (size_t i = 0; i < view.takes.size(); ++i)
            if (view.takes[i].file == file)
                return static_cast<int> (i);
        return -1;
    }

    void watchCapture()
    {
        auto* service = hooks.captureService.get();
        if (! captureActive || service == nullptr)
            return;
        const auto state = service->getState();
        view.capturing = state == captureCapturing || state == captureFinishing;

        // A failed capture also cancels the analysis that was to follow it.
        if (state == captureFailed)
        {
            captureActive = false;
            analyzeAfterCapture = false;
            pendingAnalysisFile.clear();
            view.statusText = service->getError();
            return;
        }
        if (state != captureFinished)
            return;

        const auto take = service->getCapturedTake();
        // Cleared before anything else is done with the take, so a finished capture is handled
        // once, although the service may go on reporting captureFinished.
        captureActive = false;
        if (! take.isUsable())
        {
            analyzeAfterCapture = false;
            pendingAnalysisFile.clear();
            return;
        }
        // Remembers the path and not an index, since the lists can be replaced before the job slot
        // is free.
        if (analyzeAfterCapture)
            pendingAnalysisFile = take.file.getFullPathName();
        analyzeAfterCapture = false;

        // A take that is already listed is selected instead of being added a second time.
        if (const auto existing = indexOfTakeFile (take.file); existing >= 0)
        {
            view.selectedTake = existing;
        }
        else
        {
            view.takes.push_back (take);
            view.selectedTake = static_cast<int> (view.takes.size()) - 1;
        }
        dropProposals();
        resetPreview (false);
        // For example, 1440000 frames at 48000 Hz are reported as 30.0 seconds.
        const double seconds = take.sampleRate > 0.0 ? (double) take.frames / take.sampleRate : 0.0;
        view.statusText = "Captured " + juce::String (seconds, 1) + " seconds. This performance is fixed for comparison.";
        saveSession();
    }

    void startPendingProposals()
    {
        // The request waits while another job holds the slot. It is cleared before it is acted on,
        // so it is tried once, and a take no longer listed is passed over quietly.
        if (pendingAnalysisFile.isEmpty() || job != nullptr)
            return;
        const auto index = indexOfTakeFile (juce::File (pendingAnalysisFile));
        pendingAnalysisFile.clear();
        if (index < 0)
            return;
        view.selectedTake = index;
        generateCandidates();
    }

    //==============================================================================
    EngineCallbacks hooks;
    // Not null from startJob until collectJob takes it; the checks for a running task rely on
    // this.
    std::shared_ptr<Job> job;
    std::thread worker;
    // Raised by connect() and by a restored session, and copied into each job when it starts.
    std::uint64_t jobGeneration = 0;
    bool pendingScan = false;
    // Lasts until the take has been collected or the capture has failed, so it can outlast
    // view.capturing, which ends as soon as the service reports the capture finished.
    bool captureActive = false;
    bool meteringActive = false;
    bool analyzeAfterCapture = false;
    juce::String pendingAnalysisFile;
    // A deep copy of the session as last read from the host, against which each update() compares.
    juce::ValueTree cachedSession;
    juce::ValueTree sessionBeforeDetach;
};

//==============================================================================
MasteringController::MasteringController() : impl (std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because deleting it needs the full type.
MasteringController::~MasteringController() = default;

void MasteringController::connect (EngineCallbacks callbacks) { impl->connect (std::move (callbacks)); }
void MasteringController::update() { impl->update(); }
// The reference stays valid for the controller's lifetime, as connect() assigns a new View to the
// same object; its contents change with calls to the other methods.
const MasteringController::View& MasteringController::view() const noexcept { return impl->view; }
MasteringState MasteringController::displayState() const { return impl->displayState(); }
void MasteringController::setMeteringActive (bool active) { impl->setMeteringActive (active); }
void MasteringController::editLiveState (const std::function<void (MasteringState&)>& edit, bool commit)
{
    impl->editLiveState (edit, commit);
}
void MasteringController::startCapture() { impl->startCapture(); }
void MasteringController::finishCapture() { impl->finishCapture(); }
void MasteringController::finishCaptureAndAnalyze() { impl->finishCaptureAndAnalyze(); }
void MasteringController::selectTake (int index) { impl->selectTake (index); }
void MasteringController::selectReference (int index) { impl->selectReference (index); }
void MasteringController::importAudio (const juce::File& file, bool asReference) { impl->importAudio (file, asReference); }
void MasteringController::analyzeTake() { impl->analyzeTake(); }
void MasteringController::generateCandidates() { impl->generateCandidates(); }
void MasteringController::cancelJob() { impl->cancelJob(); }
void MasteringController::selectCandidate (int index) { impl->selectCandidate (index); }
void MasteringController::applyCandidate (bool lockChangedModules) { impl->applyCandidate (lockChangedModules); }
void MasteringController::prepareComparison (double previewStartSeconds, int mp3BitrateKbps, double referenceStartSeconds)
{
    impl->prepareComparison (previewStartSeconds, mp3BitrateKbps, referenceStartSeconds);
}
void MasteringController::setPreviewMode (PreviewMode mode) { impl->setPreviewMode (mode); }
void MasteringController::setLoudnessMatched (bool matched) { impl->setLoudnessMatched (matched); }
void MasteringController::startDelivery (const juce::File& output, int format, double sampleRate, int bitrateKbps)
{
    impl->startDelivery (output, format, sampleRate, bitrateKbps);
}

} // namespace orvel::mastering

#pragma once

// A host for the mastering controller that records every call: settings, session tree, preview
// hand-overs and change notifications live here, with a real capture service and a temporary HOME
// whose "Mastering" folder is the work folder.

#include "TestSupport.h"
#include "mastering/CaptureService.h"
#include "mastering/MasteringSession.h"
#include "mastering/codec/MasteringCodec.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/offline/OfflineTestFiles.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::mastering::test
{

struct FakeMasteringHost
{
    orvel::test::TempFolder home;
    orvel::test::ScopedEnv homeVariable { "HOME", home.get().getFullPathName() };
    juce::File workFolder = masteringWorkFolder (home.get());

    MasteringState state = defaultState();
    juce::ValueTree session { "MasteringSession" };
    ProcessSpec spec;
    MeterSnapshot meters;
    std::shared_ptr<CaptureService> capture = std::make_shared<CaptureService>();
    std::shared_ptr<MasteringCodec> codec;

    std::vector<MasteringState> statesSet;
    std::vector<bool> notifications;
    std::vector<juce::ValueTree> sessionsSet;
    std::vector<std::shared_ptr<const MasteringPreview>> previewsSet;
    std::vector<std::pair<PreviewMode, bool>> previewModesSet;
    std::vector<bool> visualsActiveSet;

    /** The full set of callbacks; tests empty the members they do without. */
    MasteringController::EngineCallbacks callbacks()
    {
        MasteringController::EngineCallbacks c;
        c.getState = [this] { return state; };
        c.setState = [this] (const MasteringState& s) { state = s; statesSet.push_back (s); };
        c.getMeters = [this] { return meters; };
        c.getVisuals = [] { return MasteringVisualSnapshot(); };
        c.setVisualsActive = [this] (bool active) { visualsActiveSet.push_back (active); };
        c.getProcessSpec = [this] { return spec; };
        c.getSession = [this] { return session.createCopy(); };
        c.setSession = [this] (const juce::ValueTree& tree) { session = tree.createCopy(); sessionsSet.push_back (tree.createCopy()); };
        c.captureService = capture;
        c.codec = codec;
        c.setPreview = [this] (std::shared_ptr<const MasteringPreview> p) { previewsSet.push_back (std::move (p)); };
        c.setPreviewMode = [this] (PreviewMode mode, bool matched) { previewModesSet.emplace_back (mode, matched); };
        c.notifyChanged = [this] (bool commit) { notifications.push_back (commit); };
        c.workFolder = workFolder;
        return c;
    }

    /** A sine take written into the work folder's "Takes" (or anywhere when a folder is given). */
    MasteringTake writeTake (const juce::String& name, double seconds, double rate = 48000.0, double peakDb = -12.0,
                             juce::File folder = {})
    {
        if (folder == juce::File())
            folder = takesFolder (workFolder);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (writeWav (file, fadedSine (2, rate, 440.0, peakDb, seconds), rate, 24));
        MasteringTake take;
        EXPECT_TRUE (probeTakeFile (file, take).isEmpty());
        return take;
    }

    /** Stores a session with these takes and references in the host, as a loaded project would. */
    void storeSession (const std::vector<MasteringTake>& takes, const std::vector<MasteringTake>& references = {},
                       int selectedTake = -1, int selectedReference = -1)
    {
        session = sessionToValueTree ({ takes, references, selectedTake, selectedReference });
    }
};

/** Calls update until the predicate holds (false after the time-out). */
inline bool pumpUntil (MasteringController& controller, const std::function<bool()>& done, double timeoutSeconds = 120.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    for (;;)
    {
        controller.update();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }
}

/** Runs update until the current job has been collected. */
inline bool finishJob (MasteringController& controller, double timeoutSeconds = 120.0)
{
    return pumpUntil (controller, [&] { return ! controller.view().jobRunning; }, timeoutSeconds);
}

/** A gate a test opens by hand. */
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    void enterAndWait (const std::atomic<bool>* cancel, bool honourCancel)
    {
        std::unique_lock lock (mutex);
        entered = true;
        changed.notify_all();
        while (! open && ! (honourCancel && cancel != nullptr && cancel->load()))
            changed.wait_for (lock, std::chrono::milliseconds (2));
    }
    void release()
    {
        std::lock_guard lock (mutex);
        open = true;
        changed.notify_all();
    }
    bool waitUntilEntered (double seconds = 60.0)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::duration<double> (seconds), [this] { return entered; });
    }
};

/** A codec whose encode waits at a gate (until released, or cancelled when it honours the flag),
    then throws or fails as asked; it never produces audio. */
struct GatedCodec : MasteringCodec
{
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool honourCancel = true;
    std::function<void()> thrower;

    juce::String name() const override { return "Gated codec"; }
    juce::String encode (const MasteringTake&, const juce::File&, const juce::File&, int,
                         const std::atomic<bool>* cancel) const override
    {
        gate->enterAndWait (cancel, honourCancel);
        if (thrower)
            thrower();
        return cancel != nullptr && cancel->load() ? "Cancelled." : "The gated codec encodes nothing.";
    }
};

} // namespace orvel::mastering::test

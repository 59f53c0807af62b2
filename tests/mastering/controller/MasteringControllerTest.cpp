/*
 * Checks how the controller keeps its view in step with a host it reads by polling. Connect takes
 * the first state and session, update notices later changes, and edits or selections made through
 * the controller are written back and recorded by the fake host. The tests tell the controller's
 * own writes from changes made outside, and follow captures from the first block to the collected
 * take and its analysis. In each test the host is declared before the controller, because the
 * controller still calls its hooks while being destroyed.
 */
#include "mastering/controller/FakeMasteringHost.h"
#include "mastering/MasteringChainTree.h"
#include "mastering/TakeFileTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace masteringControllerTest
{

using namespace orvel::mastering;
using orvel::mastering::test::FakeMasteringHost;
using orvel::mastering::test::finishJob;
using orvel::mastering::test::pumpUntil;

namespace
{
using Callbacks = MasteringController::EngineCallbacks;

/** Pushes frames of a quiet tone into the capture service as the audio thread would. */
void pushCapture (CaptureService& service, double rate, std::int64_t frames)
{
    // The tone runs on across block borders, since its phase is computed from the total frame
    // count. The last block is shorter where the length does not divide evenly: 441000 frames are
    // 107 blocks of 4096 and one of 2728. Each push must report a running capture. A failed
    // assertion leaves only this helper, not the test that called it.
    juce::AudioBuffer<float> block (2, 4096);
    std::int64_t done = 0;
    while (done < frames)
    {
        const int n = (int) std::min<std::int64_t> (4096, frames - done);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, 0.25f * (float) std::sin (2.0 * M_PI * 220.0 * (double) (done + i) / rate));
        ASSERT_EQ (service.pushBlock (block.getArrayOfReadPointers(), 2, n, rate), captureCapturing);
        done += n;
    }
}
} // namespace

//==============================================================================
TEST (MasteringControllerConnect, StatusAndScanFollowTheHooksGiven)
{
    // Each case changes the hooks or the stored session and gives the status right after connect
    // and again after one update, because some work starts only with the update.
    struct Case
    {
        const char* name;
        std::function<void (FakeMasteringHost&, Callbacks&)> configure;
        const char* statusAfterConnect;
        const char* statusAfterUpdate;
        bool connected;
    };
    // A getState hook alone is enough to count as connected, while an empty set is not. In the
    // third case the scan shows up only after the update. A missing take and a missing reference
    // are named together in one message, and a file that exists but lies outside the work folder
    // is reported as missing too.
    const Case cases[] = {
        { "getState only",
          [] (FakeMasteringHost&, Callbacks& c) { c = Callbacks(); c.getState = [] { return defaultState(); }; },
          "Realtime mastering is ready.", "Realtime mastering is ready.", true },
        { "empty set", [] (FakeMasteringHost&, Callbacks& c) { c = Callbacks(); },
          "No mastering engine connected.", "No mastering engine connected.", false },
        { "no getSession but a work folder", [] (FakeMasteringHost&, Callbacks& c) { c.getSession = nullptr; },
          "Realtime mastering is ready.", "Loading saved takes...", true },
        { "two missing files",
          [] (FakeMasteringHost& host, Callbacks&)
          {
              auto a = host.writeTake ("a", 1.0);
              auto b = host.writeTake ("b", 1.0);
              auto present = host.writeTake ("present", 1.0);
              a.file.deleteFile();
              b.file.deleteFile();
              host.storeSession ({ a, present }, { b }, 0, 0);
          },
          "Missing audio: a, b. Reimport the files to continue.", "Missing audio: a, b. Reimport the files to continue.", true },
        { "a take outside the work folder",
          [] (FakeMasteringHost& host, Callbacks&)
          {
              auto outside = host.writeTake ("outside", 1.0, 48000.0, -12.0, host.home / "elsewhere");
              host.storeSession ({ outside }, {}, 0);
          },
          "Missing audio: outside. Reimport the files to continue.", "Missing audio: outside. Reimport the files to continue.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeMasteringHost host;
        // The hooks are fetched before configure runs, and some cases store their session only
        // then. This works because the hooks look at the host when they are called.
        auto callbacks = host.callbacks();
        c.configure (host, callbacks);
        MasteringController controller;
        controller.connect (callbacks);
        EXPECT_EQ (controller.view().statusText, c.statusAfterConnect);
        EXPECT_EQ (controller.view().engineConnected, c.connected);
        controller.update();
        EXPECT_EQ (controller.view().statusText, c.statusAfterUpdate);
        // The result is not checked, as most cases start no job. The call lets the folder scan of
        // the third case end before the host goes away.
        finishJob (controller);
    }
}

TEST (MasteringControllerConnect, SessionEntriesThatCannotBeOpenedAreDroppedOrMissing)
{
    FakeMasteringHost host;
    const auto good = host.writeTake ("good", 1.0);
    // Both entries are copies of a good one with a single property spoiled, so the outcome can be
    // put down to that property alone.
    auto nanRate = takeToValueTree (good);
    nanRate.setProperty ("sampleRate", std::numeric_limits<double>::quiet_NaN(), nullptr);
    auto relative = takeToValueTree (good);
    relative.setProperty ("file", "Mastering/Takes/good.wav", nullptr);
    // Both stored selections point past their lists: take 5, and reference 0 where there are none.
    // They are expected to become -1 and not to be moved to the nearest entry.
    host.storeSession ({ good }, {}, 5, 0);
    host.session.getChildWithName ("Takes").appendChild (nanRate, nullptr);
    host.session.getChildWithName ("Takes").appendChild (relative, nullptr);

    MasteringController controller;
    controller.connect (host.callbacks());
    const auto& view = controller.view();
    // Three entries were stored and two remain. The one with a NaN sample rate is dropped, while
    // the one with a relative path keeps its place with an empty file and is the "good" named in
    // the missing message.
    ASSERT_EQ (view.takes.size(), 2u);
    EXPECT_EQ (view.takes[0], good);
    EXPECT_EQ (view.takes[1].file, juce::File()); // kept, but never opened
    EXPECT_EQ (view.selectedTake, -1);
    EXPECT_EQ (view.selectedReference, -1);
    EXPECT_EQ (view.statusText, "Missing audio: good. Reimport the files to continue.");
}

//==============================================================================
TEST (MasteringControllerEdits, DragNotifiesPerStepAndCommitsOnce)
{
    FakeMasteringHost host;
    MasteringController controller;
    controller.connect (host.callbacks());
    // The flag tells a step of a drag from its end. All four values reach the host so that the
    // change is heard at once, but only the last is notified as a finished edit, which gives one
    // commit for the whole gesture.
    for (float gain : { 1.0f, 2.0f, 3.0f })
        controller.editLiveState ([gain] (MasteringState& s) { s.inputGainDb = gain; }, false);
    controller.editLiveState ([] (MasteringState& s) { s.inputGainDb = 3.5f; }, true);

    EXPECT_EQ (host.notifications, (std::vector<bool> { false, false, false, true }));
    ASSERT_EQ (host.statesSet.size(), 4u);
    EXPECT_EQ (host.statesSet.back().inputGainDb, 3.5f);
    EXPECT_EQ (controller.view().liveState, host.state);
    controller.update();
    EXPECT_TRUE (host.statesSet.size() == 4u); // reading back sends nothing
}

TEST (MasteringControllerEdits, HostNaNSettingsAreAdoptedAndEveryWriteIsSanitised)
{
    FakeMasteringHost host;
    // The host is given values that no edit of the controller would write. The controller must
    // show them as they are and not correct the host merely because it read them.
    host.state.maximizer.ceiling = std::numeric_limits<float>::quiet_NaN();
    host.state.width[2] = std::numeric_limits<float>::infinity();
    MasteringController controller;
    controller.connect (host.callbacks());
    EXPECT_TRUE (std::isnan (controller.view().liveState.maximizer.ceiling));
    // A NaN held by the host is not a change at every poll: the audition is not stopped again.
    const auto modeCalls = host.previewModesSet.size();
    // NaN is not equal to itself, so a plain comparison would find a change at every update and
    // stop the audition each time. Five updates must therefore add no mode call, while the real
    // change to -2 below adds exactly one.
    for (int i = 0; i < 5; ++i)
        controller.update();
    EXPECT_EQ (host.previewModesSet.size(), modeCalls);
    host.state.maximizer.ceiling = -2.0f;
    controller.update();
    EXPECT_EQ (controller.view().liveState.maximizer.ceiling, -2.0f);
    EXPECT_EQ (host.previewModesSet.size(), modeCalls + 1);
    // The NaN is put back so that the edit starts from a state that already holds bad values. The
    // write must then clean the ceiling and the width that came from the host as well as the gain
    // set by the edit itself.
    host.state.maximizer.ceiling = std::numeric_limits<float>::quiet_NaN();
    controller.update();

    controller.editLiveState ([] (MasteringState& s) { s.inputGainDb = std::numeric_limits<float>::quiet_NaN(); }, true);
    // This is the first state sent at all, which also shows that none of the polls above wrote
    // anything back.
    ASSERT_EQ (host.statesSet.size(), 1u);
    const auto& written = host.statesSet[0];
    // Cleaning a state that is already clean must change nothing. A NaN left in a compared field
    // would also fail this line, since it never equals itself.
    EXPECT_EQ (written, sanitize (written));
    EXPECT_TRUE (std::isfinite (written.maximizer.ceiling));
    EXPECT_TRUE (std::isfinite (written.width[2]));
    EXPECT_TRUE (std::isfinite (written.inputGainDb));

    // Without setState nothing is written or notified.
    FakeMasteringHost readOnly;
    auto callbacks = readOnly.callbacks();
    callbacks.setState = nullptr;
    MasteringController other;
    other.connect (callbacks);
    other.editLiveState ([] (MasteringState& s) { s.inputGainDb = 4.0f; }, true);
    EXPECT_TRUE (readOnly.notifications.empty());
    // The view keeps the host's value as well. Showing the edited gain would claim a setting that
    // the host never received.
    EXPECT_EQ (other.view().liveState.inputGainDb, readOnly.state.inputGainDb);
}

TEST (MasteringControllerEdits, MeteringFollowsConnectionAndBypass)
{
    FakeMasteringHost host;
    host.state.globalBypassed = true;
    MasteringController controller;
    controller.connect (host.callbacks());
    controller.setMeteringActive (true);
    // While the chain is bypassed, a request for metering does not reach the host.
    EXPECT_TRUE (host.visualsActiveSet.empty());

    host.state.globalBypassed = false;
    controller.update();
    controller.setMeteringActive (true);
    controller.setMeteringActive (true);
    controller.setMeteringActive (false);
    // Repeated requests are sent once: after the bypass is lifted there is a single true, however
    // often it is asked for, and then the false.
    EXPECT_EQ (host.visualsActiveSet, (std::vector<bool> { true, false }));
}

//==============================================================================
TEST (MasteringControllerProposals, DisplayShowsLockedModulesLiveAndApplyLocksWhatChanged)
{
    FakeMasteringHost host;
    const auto take = host.writeTake ("Quiet", 4.0, 48000.0, -30.0);
    host.storeSession ({ take }, {}, 0);
    MasteringController controller;
    controller.connect (host.callbacks());
    controller.generateCandidates();
    ASSERT_TRUE (finishJob (controller));
    const auto& view = controller.view();
    ASSERT_EQ (view.statusText, "Three proposals are ready. Your live settings have not changed.");
    ASSERT_EQ (view.candidates.size(), 3u);
    EXPECT_EQ (view.candidates[2].name, "Dense");
    EXPECT_TRUE (view.analysisReport.startsWith ("Quiet\nEstimated measurements\n"));
    EXPECT_EQ (view.selectedCandidate, 0);

    // The Maximizer is locked afterwards (another view, automation): the display keeps it live.
    host.state.locked[moduleMaximizer] = true;
    host.state.maximizer.drive = 1.5f;
    host.state.enabled[moduleMaximizer] = false;
    controller.update();
    for (int i = 0; i < 3; ++i)
    {
        controller.selectCandidate (i);
        const auto shown = controller.displayState();
        EXPECT_EQ (shown.maximizer, host.state.maximizer);
        EXPECT_FALSE (shown.enabled[moduleMaximizer]);
        EXPECT_EQ (shown.glue, view.candidates[(size_t) i].state.glue);
        // The proposals must really differ from the live drive, otherwise the comparison of the
        // Maximizer above would hold even if nothing had been replaced.
        EXPECT_NE (shown.maximizer.drive, view.candidates[(size_t) i].state.maximizer.drive);
    }
    // An index outside the three proposals clears the selection, and the display falls back to the
    // live state.
    controller.selectCandidate (7);
    EXPECT_EQ (view.selectedCandidate, -1);
    EXPECT_EQ (controller.displayState(), host.state);

    // Dense changes the Dynamics (glue) and, once unlocked, the Maximizer: exactly those lock.
    host.state.locked[moduleMaximizer] = false;
    controller.update();
    controller.selectCandidate (2);
    const auto notificationsBefore = host.notifications.size();
    controller.applyCandidate (true);
    // All flags start as false, so comparing the whole array also proves that no unchanged module
    // was locked.
    std::array<bool, numModules> expected {};
    expected[moduleDynamics] = expected[moduleMaximizer] = true;
    EXPECT_EQ (host.state.locked, expected);
    EXPECT_EQ (host.state.glue, view.candidates[2].state.glue);
    EXPECT_EQ (host.state.maximizer.release, view.candidates[2].state.maximizer.release);
    EXPECT_EQ (view.selectedCandidate, -1);
    EXPECT_EQ (view.statusText, "Applied proposal and locked its changed modules.");
    // Applying a proposal touches several modules but counts as one finished edit, so the host
    // gets a single notification.
    ASSERT_EQ (host.notifications.size(), notificationsBefore + 1);
    EXPECT_TRUE (host.notifications.back());

    // Applying it again changes nothing.
    const auto afterFirst = host.state;
    // Applying cleared the selection, so it has to be made again. The two changed modules already
    // hold the values of Dense and are now locked.
    controller.selectCandidate (2);
    controller.applyCandidate (true);
    EXPECT_TRUE (stateToValueTree (host.state).isEquivalentTo (stateToValueTree (afterFirst)));
    EXPECT_EQ (host.state.locked, afterFirst.locked);

    // Without a selection nothing happens, not even to the status.
    const auto sets = host.statesSet.size();
    controller.applyCandidate (false);
    EXPECT_EQ (host.statesSet.size(), sets);
    EXPECT_EQ (view.statusText, "Applied proposal and locked its changed modules.");
}

//==============================================================================
TEST (MasteringControllerSession, OwnSavesAreNotRestoresButOutsideChangesAre)
{
    FakeMasteringHost host;
    const auto first = host.writeTake ("First", 3.0);
    const auto second = host.writeTake ("Second", 3.0);
    host.storeSession ({ first, second }, {}, 0);
    MasteringController controller;
    controller.connect (host.callbacks());
    const auto& view = controller.view();
    const auto generation = view.sessionGeneration;

    // With two takes the valid indices are 0 and 1. An index outside them is not saved and does
    // not disturb the selection.
    controller.selectTake (2); // not a take: ignored
    EXPECT_TRUE (host.sessionsSet.empty());
    controller.selectTake (1);
    ASSERT_EQ (host.sessionsSet.size(), 1u);
    EXPECT_EQ ((int) host.session.getProperty ("selectedTake"), 1);
    EXPECT_EQ (host.notifications, (std::vector<bool> { true }));
    // The controller's own save has changed the host's tree, and the next polls read it back. If
    // it were taken for a restore, the generation would move and the proposals made further down
    // would be lost without any outside change.
    for (int i = 0; i < 3; ++i)
        controller.update();
    EXPECT_EQ (view.sessionGeneration, generation);
    EXPECT_NE (view.statusText, "Mastering takes and references restored from project state.");

    // The proposals are made so that the restore below has something to drop. They and the report
    // describe a take from the earlier lists.
    controller.generateCandidates();
    ASSERT_TRUE (finishJob (controller));
    ASSERT_EQ (view.candidates.size(), 3u);

    // An undo puts an older tree back: the lists are rebuilt and the proposals dropped.
    host.storeSession ({ first }, {}, 0);
    controller.update();
    EXPECT_EQ (view.statusText, "Mastering takes and references restored from project state.");
    // The generation changes on a restore, so a reader of the view can tell rebuilt lists from the
    // same lists with another selection.
    EXPECT_NE (view.sessionGeneration, generation);
    ASSERT_EQ (view.takes.size(), 1u);
    EXPECT_EQ (view.takes[0].name, "First");
    EXPECT_EQ (view.selectedTake, 0);
    EXPECT_TRUE (view.candidates.empty());
    EXPECT_EQ (view.selectedCandidate, -1);
    EXPECT_TRUE (view.analysisReport.isEmpty());

    controller.selectReference (5);
    EXPECT_EQ (view.selectedReference, -1);
    EXPECT_EQ ((int) host.session.getProperty ("selectedReference"), -1);
}

TEST (MasteringControllerSession, FinishedCaptureIsCollectedAndSelected)
{
    FakeMasteringHost host;
    // The host runs at the rate at which the blocks are pushed. 441000 frames at 44100 Hz give the
    // 10.0 seconds named in the status.
    host.spec.sampleRate = 44100.0;
    MasteringController controller;
    controller.connect (host.callbacks());
    controller.startCapture();
    ASSERT_TRUE (controller.view().capturing) << controller.view().statusText;
    pushCapture (*host.capture, 44100.0, 441000);
    // Finishing is only a request. The view goes on capturing until a later update collects the
    // finished file, so the take must not be looked for before pumpUntil has returned.
    controller.finishCapture();
    EXPECT_EQ (controller.view().statusText, "Finishing capture...");
    ASSERT_TRUE (pumpUntil (controller, [&] { return ! controller.view().capturing; }));

    const auto& view = controller.view();
    EXPECT_EQ (view.statusText, "Captured 10.0 seconds. This performance is fixed for comparison.");
    ASSERT_EQ (view.takes.size(), 1u);
    EXPECT_EQ (view.selectedTake, 0);
    EXPECT_EQ (view.takes[0].frames, 441000);
    EXPECT_TRUE (view.takes[0].file.isAChildOf (takesFolder (host.workFolder)));
    EXPECT_EQ (host.session.getChildWithName ("Takes").getNumChildren(), 1);
    EXPECT_FALSE (view.jobRunning);
}

TEST (MasteringControllerSession, StartingACaptureWhileBusySaysWhy)
{
    FakeMasteringHost host;
    // The take is 120 seconds long so that its delivery is still running when the capture is
    // requested further down.
    const auto take = host.writeTake ("Long", 120.0);
    host.storeSession ({ take }, {}, 0);
    MasteringController controller;
    controller.connect (host.callbacks());

    // A second start while capturing leaves the running capture alone.
    controller.startCapture();
    ASSERT_TRUE (controller.view().capturing) << controller.view().statusText;
    controller.startCapture();
    EXPECT_EQ (controller.view().statusText, "A capture is already running. Finish it first.");
    EXPECT_TRUE (controller.view().capturing);
    // The helper asserts that each block is accepted by a running capture, so this also shows that
    // the refused second start did not end the first one.
    pushCapture (*host.capture, 48000.0, 48000);
    controller.finishCapture();
    ASSERT_TRUE (pumpUntil (controller, [&] { return ! controller.view().capturing; }));

    // A running job refuses a capture.
    controller.selectTake (0);
    controller.startDelivery (host.home / "Long master.wav", 1, 0.0, 0);
    ASSERT_TRUE (controller.view().jobRunning);
    controller.startCapture();
    EXPECT_EQ (controller.view().statusText, "Finish or cancel the current task first.");
    EXPECT_FALSE (controller.view().capturing);
    controller.cancelJob();
    ASSERT_TRUE (pumpUntil (controller, [&] { return ! controller.view().jobRunning; }));
}

TEST (MasteringControllerSession, FinishAndAnalyzeStartsProposalsInTheCollectingUpdate)
{
    FakeMasteringHost host;
    host.spec.sampleRate = 44100.0;
    MasteringController controller;
    controller.connect (host.callbacks());
    // Nothing has been captured yet, so the request is refused with a message and no analysis is
    // left waiting for some later take.
    controller.finishCaptureAndAnalyze();
    EXPECT_EQ (controller.view().statusText, "Capture a performance before finishing Deep Analysis.");

    controller.startCapture();
    pushCapture (*host.capture, 44100.0, 441000);
    controller.finishCaptureAndAnalyze();
    EXPECT_EQ (controller.view().statusText, "Finishing capture. Deep Analysis begins when the complete take is ready.");
    // Pumping stops as soon as the take appears, and no update runs before the next check. A job
    // started one update later would fail it.
    ASSERT_TRUE (pumpUntil (controller, [&] { return ! controller.view().takes.empty(); }));
    // The same update that collected the take started the proposal job.
    EXPECT_TRUE (controller.view().jobRunning);
    EXPECT_EQ (controller.view().statusText, "Analyzing and preparing proposals...");
    ASSERT_TRUE (finishJob (controller));
    EXPECT_EQ (controller.view().candidates.size(), 3u);
}

TEST (MasteringControllerSession, CancellingAPendingAnalysisKeepsTheCapturedTake)
{
    FakeMasteringHost host;
    MasteringController controller;
    controller.connect (host.callbacks());
    // Cancelling with neither a job nor a waiting analysis must not change the status.
    controller.cancelJob();
    EXPECT_EQ (controller.view().statusText, "Realtime mastering is ready."); // nothing to cancel: unchanged

    controller.startCapture();
    pushCapture (*host.capture, 48000.0, 48000);
    controller.finishCaptureAndAnalyze();
    // No job is running yet. The cancel only withdraws the analysis that was waiting for the take,
    // and the capture is still finished and collected.
    controller.cancelJob();
    EXPECT_EQ (controller.view().statusText, "Deep Analysis cancelled. The captured take will remain available.");
    ASSERT_TRUE (pumpUntil (controller, [&] { return ! controller.view().takes.empty(); }));
    EXPECT_FALSE (controller.view().jobRunning);
    EXPECT_TRUE (controller.view().candidates.empty());
}

TEST (MasteringControllerSession, DestroyingTheControllerMidDeliveryReturnsPromptly)
{
    FakeMasteringHost host;
    const auto take = host.writeTake ("Long", 120.0);
    host.storeSession ({ take }, {}, 0);
    // Held by pointer so that the destruction can be triggered and timed while the host is still
    // there to be examined.
    auto controller = std::make_unique<MasteringController>();
    controller->connect (host.callbacks());
    controller->startDelivery (host.home / "Long master.wav", 1, 0.0, 0);
    ASSERT_TRUE (controller->view().jobRunning);
    // The pause lets the worker get into its render. The update and the check after it then make
    // sure the delivery has not already ended, as the timing below would otherwise measure an idle
    // controller.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    controller->update();
    ASSERT_TRUE (controller->view().jobRunning);

    const auto start = std::chrono::steady_clock::now();
    controller.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // The destructor has to stop the delivery of a two-minute take and may not wait for it to
    // complete. Half a second is the limit for the whole shutdown.
    EXPECT_LT (seconds, 0.5);
    // Neither the output nor a partly written file next to it may remain after the interrupted
    // delivery.
    EXPECT_FALSE ((host.home / "Long master.wav").exists());
    EXPECT_TRUE (orvel::test::fileNamesIn (host.home.get()).isEmpty()) << orvel::test::fileNamesIn (host.home.get()).joinIntoString (", ");
    // Preview released and the audition stopped on the way out.
    ASSERT_FALSE (host.previewsSet.empty());
    EXPECT_EQ (host.previewsSet.back(), nullptr);
}

} // namespace masteringControllerTest

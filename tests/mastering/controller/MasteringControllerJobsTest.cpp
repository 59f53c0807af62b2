/*
 * Drives the mastering controller's background jobs against a fake host and checks what the view
 * says, what the host was told and which files remain. The tests share one path: a call such as
 * importAudio or startDelivery sets a status at once, finishJob sees the job to its end, and the
 * view and folders are compared afterwards. A gated codec holds a job at a known point where a
 * test has to act in the middle of it. Refusals matter as much as successes here: a refused or
 * cancelled job must leave the lists, the session and the work folder as they were.
 */
#include "mastering/controller/FakeMasteringHost.h"
#include "mastering/TakeFileTestSupport.h"
#include "mastering/codec/LameMasteringCodec.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "support/DamagedAudio.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace masteringControllerJobsTest
{

using namespace orvel::mastering;
using orvel::mastering::test::FakeMasteringHost;
using orvel::mastering::test::finishJob;
using orvel::mastering::test::GatedCodec;
using orvel::mastering::test::pumpUntil;

namespace
{
/** Every file below the folder, hidden ones included. */
juce::StringArray allFilesBelow (const juce::File& folder)
{
    // Paths are taken relative to the folder and sorted with case respected, so two listings of an
    // unchanged folder compare equal whatever order the file system returns the entries in.
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// A fake host with one saved and selected take, already connected to its own controller. The host
// is the base class and the controller a member, so the controller is destroyed first and can
// still call into the host while it shuts down.
struct ConnectedHost : FakeMasteringHost
{
    MasteringController controller;
    MasteringTake take;

    explicit ConnectedHost (double takeSeconds = 3.0, double takeRate = 48000.0,
                            std::shared_ptr<MasteringCodec> hostCodec = nullptr)
    {
        // Codec and session are put in place before connect, so the first view already lists the
        // take at index 0 as selected. With the default null codec the host offers none, which the
        // capability test further down relies on.
        codec = std::move (hostCodec);
        take = writeTake ("Song", takeSeconds, takeRate);
        storeSession ({ take }, {}, 0);
        controller.connect (callbacks());
    }
    const MasteringController::View& view() const { return controller.view(); }
};
} // namespace

//==============================================================================
TEST (MasteringControllerJobs, ASecondStartIsRefusedAndTheFirstCompletes)
{
    ConnectedHost host;
    host.controller.analyzeTake();
    EXPECT_EQ (host.view().statusText, "Measuring the complete take...");
    // The second request only replaces the status text. The running job is untouched and writes
    // its own closing status over the refusal once it ends.
    host.controller.analyzeTake();
    EXPECT_EQ (host.view().statusText, "Finish or cancel the current task first.");
    host.controller.importAudio (host.take.file, false);
    EXPECT_EQ (host.view().statusText, "Finish or cancel the current task first.");
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (host.view().statusText, "Analysis complete. Audition changes before applying them.");
    EXPECT_TRUE (host.view().analysisReport.startsWith ("Song\nEstimated measurements\n"));
    EXPECT_EQ (host.view().takes.size(), 1u); // the refused import never ran

    // Take 0 is already the selected one, yet selecting it again still clears the report.
    host.controller.selectTake (0);
    EXPECT_TRUE (host.view().analysisReport.isEmpty());
}

TEST (MasteringControllerJobs, ACancelledImportLeavesNoCopy)
{
    ConnectedHost host;
    // The source lies outside the work folder, so it never shows up in the listings compared
    // below. Its 90 seconds at 48 kHz are 4,320,000 frames, which gives the cancel a long import
    // to interrupt.
    const auto source = host.writeTake ("Big", 90.0, 48000.0, -12.0, host.home / "outside");
    const auto before = allFilesBelow (host.workFolder);
    host.controller.importAudio (source.file, false);
    host.controller.cancelJob();
    // Cancelling is only a request at this point. The final status arrives when the job has really
    // stopped, so the folder must not be compared before finishJob returns.
    EXPECT_EQ (host.view().statusText, "Cancelling...");
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (host.view().statusText, "Task cancelled.");
    EXPECT_EQ (allFilesBelow (host.workFolder), before);
    EXPECT_EQ (host.view().takes.size(), 1u);
    // The session is saved only for a take that was added. The tree stored while the host was set
    // up does not count as a save by the controller.
    EXPECT_TRUE (host.sessionsSet.empty());
}

TEST (MasteringControllerJobs, ImportStoresAFixedCopyAndRefusesPipes)
{
    ConnectedHost host;
    // The source has the same name as the take the host already holds, so the import has to keep
    // two files called Song apart inside one folder.
    const auto source = host.writeTake ("Song", 2.0, 44100.0, -12.0, host.home / "outside");
    host.controller.importAudio (source.file, false);
    EXPECT_EQ (host.view().statusText, "Importing audio...");
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (host.view().statusText, "Imported Song.");

    // This reference follows the controller, so the checks after each later import read fresh
    // values through it. The element taken from its list below is used only before the next job
    // can change that list.
    const auto& view = host.view();
    ASSERT_EQ (view.takes.size(), 2u);
    EXPECT_EQ (view.selectedTake, 1);
    const auto& imported = view.takes[1];
    EXPECT_EQ (imported.name, "Song");
    EXPECT_EQ (imported.file.getParentDirectory(), takesFolder (host.workFolder));
    const auto copyName = imported.file.getFileName();
    EXPECT_TRUE (copyName.startsWith ("Song-") && copyName.endsWith (".wav")) << copyName;
    // The copy's name is "Song-" (5 characters), 32 lowercase hex digits and ".wav" (4), 41 in
    // all. The digits therefore sit at positions 5 to 36, which is the range substring (5, 37)
    // cuts out. They keep equal names from colliding, while the take itself is still shown as
    // plain "Song".
    EXPECT_EQ (copyName.length(), 5 + 32 + 4);
    EXPECT_TRUE (copyName.substring (5, 37).containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (imported.file.hasIdenticalContentTo (source.file));
    EXPECT_EQ (imported.frames, source.frames);
    // Only the two takes: no temporary copy is left beside them.
    EXPECT_EQ (allFilesBelow (takesFolder (host.workFolder)).size(), 2);
    // One import makes exactly one session save, and that save already contains both takes.
    ASSERT_EQ (host.sessionsSet.size(), 1u);
    EXPECT_EQ (host.session.getChildWithName ("Takes").getNumChildren(), 2);

    // A reference goes to "References" and keeps the take selection.
    host.controller.importAudio (source.file, true);
    ASSERT_TRUE (finishJob (host.controller));
    ASSERT_EQ (view.references.size(), 1u);
    EXPECT_EQ (view.selectedReference, 0);
    EXPECT_EQ (view.references[0].file.getParentDirectory(), referencesFolder (host.workFolder));

    // A pipe would block the copy for ever: refused before it is opened.
    const auto pipe = host.home / "pipe.wav";
    ASSERT_TRUE (orvel::test::makeFifo (pipe));
    host.controller.importAudio (pipe, false);
    ASSERT_TRUE (finishJob (host.controller, 10.0));
    EXPECT_EQ (view.statusText, "Only regular audio files can be imported.");
    EXPECT_EQ (view.takes.size(), 2u);

    // A path with nothing behind it gets the decoding message, not the one about regular files
    // that the pipe received.
    host.controller.importAudio (host.home / "missing.wav", false);
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (view.statusText, "The audio file could not be decoded.");
}

// The import reads a file by its own signature and takes only what decodes to audio: bytes that
// are no audio, a header with nothing after it and a file of nothing but damage are refused; a
// file cut short is taken at the length that is there, damaged samples as silence, both said.
TEST (MasteringControllerJobs, TheImportChecksWhatItTakes)
{
    ConnectedHost host;
    const auto outside = host.home / "outside";
    ASSERT_TRUE (outside.createDirectory());
    // The generator has a fixed seed, so the 64 KiB of noise are the same bytes on every run and
    // the outcome cannot change by chance. The cast keeps the low eight bits of each number.
    juce::MemoryBlock noise (65536);
    std::mt19937 random (3);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<std::uint8_t*> (noise.getData())[i] = (std::uint8_t) random();
    ASSERT_TRUE (orvel::test::writeBytes (outside.getChildFile ("noise.wav"), noise));
    ASSERT_TRUE (orvel::test::writeBytes (outside.getChildFile ("no-channels.wav"),
                                          orvel::test::wavBytes (0, 16000, false, 16000, orvel::test::sineAt (16000.0))));
    ASSERT_TRUE (orvel::test::writeBytes (outside.getChildFile ("damage.wav"),
                                          orvel::test::wavBytes (2, 44100, true, 44100, orvel::test::damagedSample)));
    const auto sine = orvel::test::sineAt (44100.0);
    // The NaN lands on frames 7, 4417, 8827 and so on up to 39697, which is 10 of the 44100
    // frames. Both channels get it, so the import must count 20 damaged samples, the number in the
    // expected status.
    ASSERT_TRUE (orvel::test::writeBytes (outside.getChildFile ("speckled.wav"), orvel::test::wavBytes (2, 44100, true, 44100, [&] (int i, int ch)
    { return i % 4410 == 7 ? std::numeric_limits<float>::quiet_NaN() : sine (i, ch); })));
    const auto tone = orvel::test::sineBuffer (2, 44100, 44100.0);
    for (const char* name : { "header.flac", "half.flac" })
        ASSERT_TRUE (orvel::test::writeAudioFile (outside.getChildFile (name), tone, 44100.0));
    // Both FLAC files start out as the same complete second of sound and are cut afterwards. The
    // first 100 bytes still identify the format but yield no audio, which is reported as empty and
    // not as undecodable. Half of the file decodes up to the cut.
    ASSERT_TRUE (orvel::test::keepFirstBytes (outside.getChildFile ("header.flac"), 100));
    ASSERT_TRUE (orvel::test::keepFirstPart (outside.getChildFile ("half.flac"), 0.5));

    struct Case
    {
        const char* file;
        juce::String status;
        // Whether the list of takes must grow by one. A refused file leaves the count where it
        // was.
        bool taken;
    } cases[] = {
        { "noise.wav", "The audio file could not be decoded.", false },
        { "no-channels.wav", "The audio file could not be decoded.", false },
        { "header.flac", "The audio file is empty.", false },
        { "damage.wav", "The audio file holds no usable audio: every frame of it is damaged.", false },
        { "speckled.wav", "Imported speckled. 20 damaged samples play as silence or at +12 dBFS.", true },
        { "half.flac", "Imported half. It is cut short: 0.5 of its 1.0 seconds are there.", true },
    };
    // The count starts at the one take the host was built with and is carried through the loop, so
    // a refused file that slipped into the list would fail in its own case. After the six cases it
    // stands at 3, which is also the number of files expected in the takes folder at the end.
    size_t takes = host.view().takes.size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        host.controller.importAudio (outside.getChildFile (c.file), false);
        ASSERT_TRUE (finishJob (host.controller));
        EXPECT_EQ (host.view().statusText, c.status);
        takes += c.taken ? 1 : 0;
        ASSERT_EQ (host.view().takes.size(), takes);
    }

    // The half file is the length it holds, and it measures like any take.
    const auto& half = host.view().takes.back();
    // Half a second at 44100 Hz is about 22050 frames. The check is a wide range because a cut at
    // half the bytes does not fall on exactly half the samples.
    EXPECT_GT (half.frames, 8192);
    EXPECT_LT (half.frames, 40960);
    host.controller.analyzeTake();
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (host.view().statusText, "Analysis complete. Audition changes before applying them.");
    // Nothing refused was left in the work folder.
    EXPECT_EQ (allFilesBelow (takesFolder (host.workFolder)).size(), takes);
}

TEST (MasteringControllerJobs, AResultAfterReconnectIsDroppedQuietly)
{
    auto codec = std::make_shared<GatedCodec>();
    // The codec now ignores a cancel and stays in its gate until it is released. That keeps the
    // old job alive across the reconnect, which is the situation under test. Waiting until the
    // gate has been entered makes sure the reconnect does not come before the encoding.
    codec->honourCancel = false;
    ConnectedHost host (3.0, 48000.0, codec);
    host.controller.startDelivery (host.home / "out.mp3", 3, 44100.0, 320);
    ASSERT_TRUE (codec->gate->waitUntilEntered());

    // Declared after the first host, so it is destroyed before the controller that is connected to
    // it. This is why the test has to disconnect at its end.
    FakeMasteringHost other;
    host.controller.connect (other.callbacks());
    EXPECT_TRUE (host.view().jobRunning);
    EXPECT_EQ (host.view().statusText, "Realtime mastering is ready.");
    // The new host has no takes, and that is reported ahead of the busy job. An import needs no
    // take, so the next call gets the busy message instead.
    host.controller.analyzeTake();
    EXPECT_EQ (host.view().statusText, "Capture or import a take first.");
    host.controller.importAudio (host.take.file, false);
    EXPECT_EQ (host.view().statusText, "Finish or cancel the current task first.");

    codec->gate->release();
    ASSERT_TRUE (finishJob (host.controller));
    // The status is still the one left by the refused import. The old job ends without a message,
    // a report or a delivered file, because its result belongs to a host that is no longer
    // connected.
    EXPECT_EQ (host.view().statusText, "Finish or cancel the current task first.");
    EXPECT_TRUE (host.view().deliveryReport.isEmpty());
    EXPECT_TRUE (host.view().deliveredFile.isEmpty());
    host.controller.connect ({}); // before the other host goes
}

TEST (MasteringControllerJobs, AThrownMessageBecomesTheStatus)
{
    struct Case
    {
        std::function<void()> thrower;
        const char* status;
    };
    // The cases cover three kinds of failure: an exception with a text, which is shown as it is;
    // one with an empty text, which becomes the words juce::Result::fail also uses for an empty
    // message; and a thrown value that is no std::exception and so has no text to show.
    const Case cases[] = {
        { [] { throw std::runtime_error ("The encoder ran out of memory."); }, "The encoder ran out of memory." },
        { [] { throw std::runtime_error (""); }, "Unknown Error" },
        { [] { throw 42; }, "The mastering task could not be completed." },
    };
    for (const auto& c : cases)
    {
        auto codec = std::make_shared<GatedCodec>();
        codec->thrower = c.thrower;
        // The gate is opened before the job starts, so nothing holds the codec back from throwing.
        // Each case gets its own codec and host, and no status can carry over from the case
        // before.
        codec->gate->release();
        ConnectedHost host (1.0, 48000.0, codec);
        host.controller.startDelivery (host.home / "out.mp3", 3, 44100.0, 192);
        ASSERT_TRUE (finishJob (host.controller));
        EXPECT_EQ (host.view().statusText, c.status);
        EXPECT_TRUE (host.view().deliveredFile.isEmpty());
    }
}

TEST (MasteringControllerJobs, LoadingSavedTakesListsOnlyRegularFilesInside)
{
    FakeMasteringHost host;
    const auto takes = takesFolder (host.workFolder);
    // "b" is written before "a" on purpose: the list expected below is in name order, not in the
    // order the files were created.
    host.writeTake ("b", 1.0);
    host.writeTake ("a", 1.0);
    host.writeTake ("r", 1.0, 48000.0, -12.0, referencesFolder (host.workFolder));
    const auto outside = host.writeTake ("outside", 1.0, 48000.0, -12.0, host.home / "elsewhere");
    ASSERT_TRUE (takes.getChildFile ("notes.txt").replaceWithText ("not audio"));
    ASSERT_TRUE (orvel::test::makeFifo (takes.getChildFile ("pipe.wav")));
    // The link ends in .wav and leads to a complete take, so neither its name nor its content is
    // what keeps it off the list.
    ASSERT_TRUE (outside.file.createSymbolicLink (takes.getChildFile ("link.wav"), true));

    auto callbacks = host.callbacks();
    // Without a session to read, the controller falls back to scanning the work folder. The scan
    // is started by the first update and not by connect, hence the explicit call before the status
    // is checked.
    callbacks.getSession = nullptr;
    MasteringController controller;
    controller.connect (callbacks);
    controller.update();
    EXPECT_EQ (controller.view().statusText, "Loading saved takes...");
    ASSERT_TRUE (finishJob (controller, 20.0));
    EXPECT_EQ (controller.view().statusText, "Ready.");

    juce::StringArray names;
    for (const auto& t : controller.view().takes)
        names.add (t.name);
    EXPECT_EQ (names, juce::StringArray ({ "a", "b" }));
    // After a scan the last entry of the sorted list is selected, here "b" at index 1.
    EXPECT_EQ (controller.view().selectedTake, 1);
    ASSERT_EQ (controller.view().references.size(), 1u);
    EXPECT_EQ (controller.view().selectedReference, 0);
}

//==============================================================================
TEST (MasteringControllerComparison, ATakeAt44kInA48kHostIsResampledAndMatched)
{
    ConnectedHost host (3.0, 44100.0);
    host.spec.sampleRate = 48000.0;
    host.controller.setPreviewMode (PreviewMode::first);
    EXPECT_EQ (host.view().statusText, "Render a comparison first.");

    // The middle argument selects the codec step: 0 renders a plain WAV preview and needs no
    // codec, which this host does not have, while 320 in the next test asks for one.
    host.controller.prepareComparison (0.0, 0, 0.0);
    EXPECT_EQ (host.view().statusText, "Rendering the Finalize preview...");
    ASSERT_TRUE (finishJob (host.controller));
    const auto& view = host.view();
    ASSERT_EQ (view.statusText, "Preview ready. Choose Original, Master, Reference, or Difference.");
    EXPECT_TRUE (view.previewReady);
    EXPECT_EQ (view.previewInfo, "Finalize WAV preview. Original and master are the same captured performance. "
                                 "Matching uses the selected regions.");
    ASSERT_FALSE (host.previewsSet.empty());
    const auto preview = host.previewsSet.back();
    ASSERT_NE (preview, nullptr);
    EXPECT_EQ (preview->sampleRate, 48000.0);
    // Three seconds at the host's 48000 Hz are 144000 frames, although the take itself holds only
    // 132300 at 44100 Hz. Original and master must have equal lengths because the listener
    // switches between them. With no reference imported, that buffer is empty and its gain stays
    // at 1.
    EXPECT_EQ (preview->first.getNumSamples(), 144000);
    EXPECT_EQ (preview->second.getNumSamples(), 144000);
    EXPECT_EQ (preview->reference.getNumSamples(), 0);
    EXPECT_EQ (preview->matchGains[2], 1.0f);
    EXPECT_GT (preview->second.getRMSLevel (0, 0, 144000), 0.01f);
    // The rendered files are gone: the preview lives only in memory.
    EXPECT_TRUE (allFilesBelow (previewsFolder (host.workFolder)).isEmpty());

    host.controller.setPreviewMode (PreviewMode::reference);
    EXPECT_EQ (view.statusText, "Import a reference first.");
    host.controller.setPreviewMode (PreviewMode::second);
    // Each recorded pair is the audition mode and whether loudness matching is on. Matching starts
    // on, and switching it off sends the current mode again with the new flag.
    EXPECT_EQ (host.previewModesSet.back(), std::make_pair (PreviewMode::second, true));
    host.controller.setLoudnessMatched (false);
    EXPECT_EQ (host.previewModesSet.back(), std::make_pair (PreviewMode::second, false));

    // A live edit stops the audition.
    host.controller.editLiveState ([] (MasteringState& s) { s.inputGainDb = 1.0f; }, true);
    EXPECT_FALSE (view.previewReady);
    EXPECT_EQ (view.previewMode, PreviewMode::off);
    EXPECT_EQ (host.previewModesSet.back(), std::make_pair (PreviewMode::off, false));
}

TEST (MasteringControllerComparison, MissingCapabilitiesAreReported)
{
    ConnectedHost host;
    // The host has a selected take, so the missing codec is the only reason left to refuse. The
    // same message comes from a preview with a bit rate and from an MP3 delivery.
    host.controller.prepareComparison (0.0, 320, 0.0);
    EXPECT_EQ (host.view().statusText, "This host does not provide a codec.");
    host.controller.startDelivery (host.home / "x.mp3", 3, 44100.0, 320);
    EXPECT_EQ (host.view().statusText, "This host does not provide a codec.");

    FakeMasteringHost bare;
    bare.storeSession ({ bare.writeTake ("t", 1.0) }, {}, 0);
    auto callbacks = bare.callbacks();
    // Only this one hook is taken away, and a take is selected, so the refusal has to name preview
    // playback. It comes before a job is started, as the last check shows.
    callbacks.setPreview = nullptr;
    MasteringController controller;
    controller.connect (callbacks);
    controller.prepareComparison (0.0, 0, 0.0);
    EXPECT_EQ (controller.view().statusText, "This host does not provide preview playback.");
    EXPECT_FALSE (controller.view().jobRunning);
}

TEST (MasteringControllerComparison, AHostChangeCancelsARunningComparison)
{
    auto codec = std::make_shared<GatedCodec>();
    ConnectedHost host (2.0, 48000.0, codec);
    host.controller.prepareComparison (0.0, 320, 0.0);
    ASSERT_TRUE (codec->gate->waitUntilEntered());
    // The setting is changed in the host directly, past the controller, which learns of it at its
    // next update. A preview rendered from the old settings would no longer match what is heard
    // live, so the job is cancelled.
    host.state.maximizer.drive = 3.0f; // automation moved a setting
    host.controller.update();
    EXPECT_EQ (host.view().liveState.maximizer.drive, 3.0f);
    // The gate is never released here. The job can end only because the cancel reaches the codec
    // while it waits.
    ASSERT_TRUE (finishJob (host.controller));
    EXPECT_EQ (host.view().statusText, "Task cancelled.");
    EXPECT_FALSE (host.view().previewReady);
    EXPECT_TRUE (allFilesBelow (previewsFolder (host.workFolder)).isEmpty());
}

//==============================================================================
TEST (MasteringControllerDelivery, WavAndMp3DeliveriesAreVerifiedAndReported)
{
    ConnectedHost host (4.0, 48000.0, orvel::createLameMasteringCodec());
    struct Case
    {
        const char* file;
        int format;
        double rate;
    };
    // The three deliveries run one after the other on the same controller, so each must replace
    // the report and the delivered path of the one before. They cover two WAV formats and the MP3
    // path through the real LAME codec.
    const Case cases[] = { { "Master.wav", 1, 0.0 }, { "Master 16.wav", 0, 44100.0 }, { "Master.mp3", 3, 44100.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto output = host.home / c.file;
        host.controller.startDelivery (output, c.format, c.rate, 256);
        EXPECT_EQ (host.view().statusText, "Rendering and verifying the master...");
        ASSERT_TRUE (finishJob (host.controller));
        const auto& view = host.view();
        EXPECT_EQ (view.statusText, "Rendered file measured. Delivery report is ready.");
        EXPECT_EQ (view.deliveredFile, output.getFullPathName());
        EXPECT_TRUE (output.existsAsFile());
        EXPECT_TRUE (view.deliveryReport.endsWith ("\nCeiling check passed.")) << view.deliveryReport;
        EXPECT_TRUE (view.deliveryReport.contains ("\nEstimated measurements\n"));
        EXPECT_TRUE (view.deliveryReport.contains (" LUFS integrated")) << view.deliveryReport;
    }
    EXPECT_TRUE (host.view().deliveryReport.startsWith ("Master\n"));

    // Delivering over the take itself is refused and keeps the last report.
    const auto report = host.view().deliveryReport;
    host.controller.startDelivery (host.take.file, 2, 0.0, 0);
    ASSERT_TRUE (finishJob (host.controller));
    // Only the absence of the success message is checked, not the wording of the refusal. The view
    // must go on naming the MP3 delivered last.
    EXPECT_NE (host.view().statusText, "Rendered file measured. Delivery report is ready.");
    EXPECT_EQ (host.view().deliveryReport, report);
    EXPECT_EQ (host.view().deliveredFile, (host.home / "Master.mp3").getFullPathName());
}

} // namespace masteringControllerJobsTest

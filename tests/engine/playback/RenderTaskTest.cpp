// The render task: an edit rendered to a 32-bit float WAV of exactly the requested length,
// stepped on a worker; cancelling or failing leaves no file; the render-status guard keeps the
// live context away while a render task or any guard lives. Files are read back with JUCE.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/playback/RenderTask.h"
#include "engine/playback/ScopedRenderStatus.h"

#include <gtest/gtest.h>

namespace renderTaskTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// One edit with one track whose plug-in adds a constant level, so the expected value of a rendered
// sample is known exactly: 0.5 unless the test changes the level.
struct DcRenderEdit
{
    explicit DcRenderEdit (float dc = 0.5f)
    {
        track = edit->insertNewAudioTrack();
        signal = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
        signal->level = dc;
    }

    RenderTask::Parameters parameters (const juce::String& name, double seconds, double rate = 44100.0)
    {
        // Only the file, the range and the rate are set here. The other parameters keep their
        // defaults, and the range starts at zero, so a test that needs another start overwrites
        // time afterwards.
        RenderTask::Parameters p;
        p.destFile = folder().getChildFile (name);
        p.time = { 0.0, seconds };
        p.sampleRate = rate;
        return p;
    }

    // A subfolder just for renders, so that a count of its files sees nothing the engine itself
    // puts in its test folder.
    juce::File folder() const { return t.folder / "renders"; }

    // The order of these members matters: the edit is made from this engine, so the engine is
    // declared first, built first and destroyed last.
    RoutingTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> signal;
};

struct WavContents
{
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0, numChannels = 0;
    bool isFloat = false;
    // Stays -1 until a file has been read, so an unread length cannot pass for an empty file.
    juce::int64 length = -1;
    juce::AudioBuffer<float> audio;
};

// Returns nothing both when the file cannot be opened and when it does not parse as WAV. A test
// has to check for a value before it looks at the contents.
std::optional<WavContents> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The raw pointer is released because createReaderFor takes the stream over: the reader owns
    // it on success, and the true flag has it deleted on failure.
    auto* stream = file.createInputStream().release();
    if (stream == nullptr)
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));
    if (reader == nullptr)
        return std::nullopt;
    WavContents c;
    c.sampleRate = reader->sampleRate;
    c.bitsPerSample = reader->bitsPerSample;
    c.numChannels = reader->numChannels;
    c.isFloat = reader->usesFloatingPointData;
    c.length = reader->lengthInSamples;
    // The whole file is held in memory and its length is narrowed to int, which suits the short
    // renders here. The longest has 192000 samples.
    c.audio.setSize ((int) c.numChannels, (int) c.length);
    reader->read (&c.audio, 0, (int) c.length, 0, true, true);
    return c;
}

void runToCompletion (RenderTask& task)
{
    // The limit on steps makes a task that never finishes end the loop instead of hanging the test
    // run. The outcome is not returned, so the caller has to ask the task whether it finished.
    for (int steps = 0; steps < 100000 && task.runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain; ++steps)
    {
    }
}

// Looks at files directly in the folder and does not descend, so a subfolder is not counted.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*"); // hidden ones included
}
} // namespace

TEST (RenderTask, WritesTheMixAsAFloatWavOfExactlyTheRequestedLength)
{
    struct Case
    {
        double start, end, rate;
        int channels;
        bool onThreadPool;
    };
    // The third range is no whole number of samples: 0.0101 s at 22050 Hz is 222.705 samples,
    // which has to become 223. The second gives 14700 from a length that has no exact binary form.
    const Case cases[] = {
        { 0.0, 0.5, 48000.0, 2, false },
        { 0.0, 1.0 / 3.0, 44100.0, 2, true },
        { 0.25, 0.2601, 22050.0, 2, false },
        { 0.0, 2.0, 96000.0, 1, true },
        { 0.0, 0.1, 44100.0, 4, false },
    };

    for (const auto& c : cases)
    {
        DcRenderEdit e;
        auto params = e.parameters ("out.wav", 0.0, c.rate);
        params.time = { c.start, c.end };
        params.numChannels = c.channels;
        const auto expectedLength = (juce::int64) std::llround ((c.end - c.start) * c.rate);
        {
            // The task lives in its own block, so the file is read back only after the task has
            // been destroyed and has let go of it.
            RenderTask task ("Commit Song waveform", *e.edit, params);
            EXPECT_EQ (task.getErrorMessage(), "");
            if (c.onThreadPool)
            {
                juce::ThreadPool pool (1);
                // The false keeps ownership with the test, because the task is a local variable.
                // The pool is declared after the task and so is gone before it.
                pool.addJob (&task, false);
                ASSERT_TRUE (pool.waitForJobToFinish (&task, 20000));
            }
            else
            {
                runToCompletion (task);
            }
            EXPECT_TRUE (task.isFinished());
            EXPECT_FALSE (task.wasCancelled());
            EXPECT_EQ (task.getErrorMessage(), "");
            EXPECT_FLOAT_EQ (task.getProgress(), 1.0f);
        }

        const auto wav = readWav (params.destFile);
        ASSERT_TRUE (wav.has_value()) << c.rate;
        EXPECT_EQ (wav->sampleRate, c.rate);
        EXPECT_EQ (wav->bitsPerSample, 32u);
        EXPECT_TRUE (wav->isFloat);
        EXPECT_EQ (wav->numChannels, (unsigned int) c.channels);
        EXPECT_EQ (wav->length, expectedLength) << c.rate << " Hz, " << c.end - c.start << " s";
        // The master mix on channels 0/1 (a mono file holds the left side); the DC level throughout.
        for (int ch = 0; ch < juce::jmin (2, c.channels); ++ch)
        {
            // If the lowest and the highest sample are both 0.5, every sample is, so a gap or a
            // fade at either end of the file would show up here.
            const auto range = wav->audio.findMinMax (ch, 0, wav->audio.getNumSamples());
            EXPECT_FLOAT_EQ (range.getStart(), 0.5f) << ch;
            EXPECT_FLOAT_EQ (range.getEnd(), 0.5f) << ch;
        }
        EXPECT_EQ (filesIn (e.folder()).size(), 1); // no temporary file left beside it
    }
}

TEST (RenderTask, ACancelledOrAbandonedRenderLeavesNoFile)
{
    struct Case
    {
        const char* what;
        int stepsBeforeStop;
        // When false, runJob is not called again and the destructor alone has to clean up.
        bool stop; // false: the task is destroyed unfinished
        bool destinationExists;
    };
    const Case cases[] = {
        { "stopped before the first step", 0, true, false },
        { "stopped after one step", 1, true, false },
        { "stopped after three steps", 3, true, false },
        { "destroyed unfinished", 2, false, false },
        { "stopped, an older file kept", 1, true, true },
    };

    for (const auto& c : cases)
    {
        DcRenderEdit e;
        // Ten seconds leave the render unfinished after the few steps taken below. The assertion
        // on each step confirms it.
        const auto params = e.parameters ("cancel.wav", 10.0);
        if (c.destinationExists)
        {
            // The folder is made by hand only in this case. In the others it is left to the task.
            ASSERT_TRUE (params.destFile.getParentDirectory().createDirectory());
            ASSERT_TRUE (params.destFile.replaceWithText ("older"));
        }
        {
            RenderTask task ("cancel", *e.edit, params);
            for (int i = 0; i < c.stepsBeforeStop; ++i)
                ASSERT_EQ (task.runJob(), juce::ThreadPoolJob::jobNeedsRunningAgain) << c.what;
            if (c.stop)
            {
                // The signal only sets a flag. The next runJob call sees it and ends the job, also
                // when no step has run before.
                task.signalShouldStop();
                EXPECT_EQ (task.runJob(), juce::ThreadPoolJob::jobHasFinished) << c.what;
                EXPECT_TRUE (task.wasCancelled()) << c.what;
                EXPECT_TRUE (task.isFinished()) << c.what;
                // A cancelled task carries a message too, so an error text alone does not tell a
                // failure from a cancellation; wasCancelled does.
                EXPECT_NE (task.getErrorMessage(), "") << c.what;
                EXPECT_LT (task.getProgress(), 1.0f + 1.0e-6f) << c.what;
            }
        }
        const auto files = filesIn (e.folder());
        if (c.destinationExists)
        {
            // A single file rules out a leftover temporary one, and its old text shows that the
            // unfinished render did not touch the destination.
            ASSERT_EQ (files.size(), 1) << c.what;
            EXPECT_EQ (params.destFile.loadFileAsString(), "older") << c.what;
        }
        else
        {
            // The text after the check is evaluated only if the check fails, and then there is a
            // first file to name.
            EXPECT_TRUE (files.isEmpty()) << c.what << ": " << files[0].getFullPathName();
        }
    }
}

// Renders silence with the check on and off. On, the task finishes with an error and leaves no
// file; off, the same silence is a valid result and is written in full.
TEST (RenderTask, TheCheckThatTheEditHoldsAudioFailsASilentRenderOnlyWhenOn)
{
    for (const bool check : { true, false })
    {
        DcRenderEdit e;
        e.signal->level = 0.0f;
        auto params = e.parameters ("silent.wav", 0.2);
        params.checkEditHoldsAudio = check;
        {
            RenderTask task ("silent", *e.edit, params);
            runToCompletion (task);
            EXPECT_TRUE (task.isFinished());
            EXPECT_EQ (task.getErrorMessage(), check ? "The edit produced no audio" : "");
        }
        if (check)
        {
            EXPECT_TRUE (filesIn (e.folder()).isEmpty());
            continue;
        }
        const auto wav = readWav (params.destFile);
        ASSERT_TRUE (wav.has_value());
        // 0.2 s at 44100 Hz.
        EXPECT_EQ (wav->length, 8820);
        EXPECT_EQ (wav->audio.getMagnitude (0, 0, wav->audio.getNumSamples()), 0.0f);
    }
}

TEST (RenderTask, UnusableParametersAreReportedAndWriteNothing)
{
    struct Case
    {
        const char* what;
        double rate, start, end;
        bool destinationIsFolder;
    };
    // Each case spoils one parameter and leaves the others usable, so the reported error can only
    // come from that one.
    const Case cases[] = {
        { "rate 0", 0.0, 0.0, 1.0, false },
        { "empty range", 44100.0, 1.0, 1.0, false },
        { "negative start", 44100.0, -1.0, 0.5, false },
        { "destination is a folder", 44100.0, 0.0, 0.5, true },
    };

    for (const auto& c : cases)
    {
        DcRenderEdit e;
        auto params = e.parameters ("bad.wav", 0.0, c.rate);
        params.time = { c.start, c.end };
        if (c.destinationIsFolder)
        {
            // The destination already exists as a folder. It does not disturb the count at the
            // end, which looks at files only.
            params.destFile = e.folder().getChildFile ("sub");
            ASSERT_TRUE (params.destFile.createDirectory());
        }
        {
            RenderTask task ("bad", *e.edit, params);
            // The parameters are judged in the constructor: the task is already finished, with its
            // message set, before any step. Running it afterwards just reports that it has
            // finished.
            EXPECT_TRUE (task.isFinished()) << c.what;
            EXPECT_NE (task.getErrorMessage(), "") << c.what;
            EXPECT_EQ (task.runJob(), juce::ThreadPoolJob::jobHasFinished) << c.what;
        }
        EXPECT_TRUE (filesIn (e.folder()).isEmpty()) << c.what;
    }
}

TEST (RenderTask, TheRenderStatusGuardKeepsTheLiveContextAwayWhileItLives)
{
    DcRenderEdit e;
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated();
    ASSERT_TRUE (transport.isPlayContextActive());
    {
        // Creating the guard takes away the context that was active a moment ago.
        const ScopedRenderStatus guard (*e.edit);
        EXPECT_FALSE (transport.isPlayContextActive());
        {
            // Tasks and guards may overlap. The end of this task must not bring the context back
            // while the outer guard lives.
            RenderTask task ("guarded", *e.edit, e.parameters ("guarded.wav", 0.1));
            runToCompletion (task);
            EXPECT_EQ (task.getErrorMessage(), "");
        }
        // The task has gone, the guard still holds the context back.
        transport.ensureContextAllocated();
        // Asking for a context has no effect while the guard is held.
        EXPECT_FALSE (transport.isPlayContextActive());
        EXPECT_EQ (e.signal->numDeinitialise, e.signal->numInitialise); // the render's plug-in use ended
    }
    // The context returns when the last guard goes, without another call to
    // ensureContextAllocated.
    EXPECT_TRUE (transport.isPlayContextActive());
    {
        // The task holds the context back from its construction on; it never runs a step here.
        RenderTask task ("alone", *e.edit, e.parameters ("alone.wav", 0.1));
        EXPECT_FALSE (transport.isPlayContextActive());
    }
    EXPECT_TRUE (transport.isPlayContextActive());
}

} // namespace renderTaskTest

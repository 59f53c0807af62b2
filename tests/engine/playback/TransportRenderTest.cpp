/*
 * Checks the timing of rendered blocks and the offline renderer's output. Most tests put a
 * recording plug-in on a track, render through OfflineRenderer or drive the live playback context
 * by hand, then read back the time range and flags the plug-in saw for each block. Others render a
 * synth and look at the samples: where the first sound falls, whether two runs match bit for bit,
 * and whether extreme settings stay finite. The latency tests compile a RenderPlan directly and
 * count warnings in the log, which must be compared with a count taken beforehand because the log
 * file keeps earlier lines.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/FourOscPlugin.h"
#include "base/Logger.h"

#include <gtest/gtest.h>

#include <limits>

namespace transportRenderTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// One track whose plug-in notes every block it is given, in blocks[0] to blocks[numBlocks - 1].
// The tests read these notes instead of the audio.
struct RecordingEdit
{
    RecordingEdit()
    {
        track = edit->insertNewAudioTrack();
        recorder = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
    }

    SoundTestEngine t;
    // Created from t, so it must stay declared after it; it is also destroyed before the engine.
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> recorder;
};

// Counts warnings over the whole log file, including those of earlier tests, so callers compare
// two counts. The flush comes first so that lines still waiting to be written are included.
int countWarnLinesContaining (const juce::String& text)
{
    auto& logger = orvel::Logger::instance();
    logger.flush();
    juce::StringArray lines;
    lines.addLines (logger.getLogFile().loadFileAsString());
    int n = 0;
    // The level is matched at its fixed columns, 13 to 17, so a message that merely contains the
    // word WARN is not counted.
    for (auto& line : lines)
        if (line.substring (13, 18) == " WARN" && line.contains (text))
            ++n;
    return n;
}

// Each block overwrites the last at the start of one small buffer, since callers look at the
// recorder and not at the sound. It ends early if the render finishes first.
void renderBlocks (OfflineRenderer& r, int numBlocks)
{
    juce::AudioBuffer<float> out (r.getOptions().numChannels, r.getOptions().blockSize);
    for (int i = 0; i < numBlocks && ! r.isFinished(); ++i)
        r.renderNextBlock (out, 0);
}
} // namespace

// The speed ratio scales the edit time a block covers, not its sample count. One second at 48000
// Hz in blocks of 64 is 750 blocks at any ratio, and at ratio 4 they cover four seconds of edit
// time.
TEST (TransportRender, ConsecutiveBlockRangesAreExactlyContiguousAtAnySpeed)
{
    for (const double ratio : { 1.0, 0.25, 1.5, 4.0 })
    {
        RecordingEdit e;
        e.edit->getTransport().setPlaybackSpeedRatio (ratio);
        OfflineRenderer::renderToBuffer (*e.edit, renderOptions (1.0, 48000.0, 64));

        const int n = e.recorder->numBlocks;
        ASSERT_EQ (n, 750);
        for (int i = 0; i < n; ++i)
        {
            const auto& b = e.recorder->blocks[(size_t) i];
            EXPECT_TRUE (b.playing);
            EXPECT_TRUE (b.rendering);
            if (i > 0)
            {
                // Compared exactly on purpose: a rounding gap between one block's end and the next
                // one's start could skip or repeat an event that lies on the boundary.
                ASSERT_EQ (b.start, e.recorder->blocks[(size_t) i - 1].end) << "block " << i;
            }
        }
        EXPECT_NEAR (e.recorder->blocks[(size_t) n - 1].end, ratio, 1.0e-9);
    }
}

// The loop is 11025 samples long, which is 172 blocks and 17 samples. The first wrap therefore
// splits a block into 17 and 47 samples, and the second splits one into 34 and 30.
TEST (TransportRender, ALoopEndInsideABlockSplitsIt)
{
    RecordingEdit e;
    auto& transport = e.edit->getTransport();
    ASSERT_TRUE (transport.setLoopRange ({ 0.25, 0.5 }));
    transport.setLooping (true);
    auto options = renderOptions (1.0, 44100.0, 64);
    options.timeRange = { 0.25, 1.25 }; // an offline render starts at its range, not the playhead
    OfflineRenderer r (*e.edit, options);
    renderBlocks (r, 400);

    int wraps = 0;
    for (int i = 1; i < e.recorder->numBlocks; ++i)
    {
        const auto& prev = e.recorder->blocks[(size_t) i - 1];
        const auto& b = e.recorder->blocks[(size_t) i];
        // Without a wrap, a block starts exactly where the previous one ended, so any difference
        // marks a jump back to the loop start.
        if (b.start != prev.end)
        {
            ++wraps;
            EXPECT_EQ (prev.end, 0.5);
            EXPECT_EQ (b.start, 0.25);
            EXPECT_LT (prev.numSamples, 64); // 0.25 s is not a whole number of 64-sample blocks
            // The two pieces together fill one output block, so no samples are lost or added at
            // the wrap.
            EXPECT_EQ (prev.numSamples + b.numSamples, 64);
        }
        EXPECT_LE (b.end, 0.5);
    }
    EXPECT_EQ (wraps, 2); // 400 blocks are 0.58 s, i.e. two passes over a 0.25 s loop
}

TEST (TransportRender, StopAndPositionJumpsSendAllNotesOffAndStoppedTimeDoesNotAdvance)
{
    RecordingEdit e;
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated();
    auto* context = transport.getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);

    // Without a device nothing else renders the live context, so the test drives it.
    juce::AudioBuffer<float> out (2, 256);
    auto block = [&] { context->process (out.getArrayOfWritePointers(), 2, 256); };
    // Returns a copy of the newest note, so values kept from it stay put when later blocks are
    // recorded.
    auto last = [&] { return e.recorder->blocks[(size_t) e.recorder->numBlocks - 1]; };

    transport.play();
    block();
    block();
    EXPECT_TRUE (last().playing);
    EXPECT_FALSE (last().allNotesOff);

    transport.stop();
    block();
    EXPECT_FALSE (last().playing);
    // The flag is set in the first block after the stop and is gone in the next. Sent in one
    // block, it ends held notes without cutting off notes played while stopped.
    EXPECT_TRUE (last().allNotesOff);
    const auto stoppedAt = last().start;
    block();
    EXPECT_FALSE (last().allNotesOff);
    EXPECT_EQ (last().start, stoppedAt); // stopped: the range does not advance
    // A stopped block still spans its full length in edit time, about 5.8 ms here, although the
    // next one starts at the same place.
    EXPECT_NEAR (last().end - last().start, 256.0 / 44100.0, 1.0e-12);

    transport.play();
    block();
    EXPECT_FALSE (last().allNotesOff);
    // A jump during playback has to release held notes, because their note-offs may lie in the
    // part that was skipped.
    ASSERT_TRUE (transport.setPosition (3.0));
    block();
    EXPECT_TRUE (last().allNotesOff);
    EXPECT_EQ (last().start, 3.0);
    // After the block the playhead stands at that block's end, not at its start.
    EXPECT_NEAR (transport.getPosition(), 3.0 + 256.0 / 44100.0, 1.0e-12);
}

TEST (TransportRender, InjectedNotesStartOnTheFirstSampleOfTheNextBlockAndPlugInMidiIsSampleAccurate)
{
    for (const int blockSize : { 1, 64, 512, 8192 })
    {
        SoundTestEngine t;
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        insertAtStart<FourOscPlugin> (*edit, *track, "4osc");

        OfflineRenderer r (*edit, renderOptions (1.0, 44100.0, blockSize));
        juce::AudioBuffer<float> out (2, (int) r.getTotalSamples());
        int pos = 0;
        // The last block edge at or before sample 2048, but at least one block in: 2048 for sizes
        // 1, 64 and 512, and 8192 for size 8192, where the division gives 0.
        const int injectAt = blockSize * std::max (1, 2048 / blockSize);
        while (pos < injectAt)
            pos += r.renderNextBlock (out, pos);
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        while (! r.isFinished())
            pos += r.renderNextBlock (out, pos);

        // The blocks before the injection must be silent too, since any earlier sound would be
        // found first.
        EXPECT_EQ (firstNonSilentSample (out), injectAt) << "block size " << blockSize;
    }

    // A plug-in before the synth places a note 100 samples into the third block.
    SoundTestEngine t;
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    // Inserted at the start after the synth, so it ends up in front and the synth receives its
    // MIDI in the same block.
    auto emitter = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
    emitter->emitAtBlock = 2;
    emitter->emitAtSample = 100;
    emitter->emitMessage = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.1, 44100.0, 256));
    // Block numbers count from 0, so block 2 starts at sample 512 and the note is due at 612.
    EXPECT_EQ (firstNonSilentSample (out), 2 * 256 + 100);
}

TEST (TransportRender, OfflineRendersAreDeterministicAndWriteFloatWavFiles)
{
    SoundTestEngine t;
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    auto synth = insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    // Noise is the hardest case for repeatability: a generator that carried its state from one
    // render into the next would change the samples.
    synth->setWaveShape (1, FourOscPlugin::waveNoise);
    synth->setFilterType (FourOscPlugin::filterBandPass);
    synth->filterAmount->setParameter (0.5f, juce::dontSendNotification);

    auto render = [&] {
        // The notes are injected anew for each render so that both start from the same input.
        for (int note : { 48, 55, 64 })
            track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90));
        return OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5));
    };
    const auto a = render();
    const auto b = render();
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Two silent renders would also match, so the comparison below needs real sound.
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f);
    // Compares the bytes, which is stricter than comparing floats: 0.0 and -0.0 count as
    // different.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);

    const auto file = t.folder / "render.wav";
    for (int note : { 48, 55, 64 })
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90));
    ASSERT_TRUE (OfflineRenderer::renderToWavFile (*edit, renderOptions (0.5), file).wasOk());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    // With 32-bit float samples nothing is rounded on the way to disk, which is why the file can
    // be compared with the buffer bit for bit.
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, a.getNumSamples());
    juce::AudioBuffer<float> fromFile (2, a.getNumSamples());
    reader->read (&fromFile, 0, a.getNumSamples(), 0, true, true);
    EXPECT_EQ (std::memcmp (a.getReadPointer (0), fromFile.getReadPointer (0), sizeof (float) * (size_t) a.getNumSamples()), 0);
}

TEST (TransportRender, BadRenderSettingsAreRefusedAndExtremeOnesRenderCleanly)
{
    RecordingEdit e;
    struct Bad
    {
        double rate;
        int block;
        double start, end;
    };
    // A rate of zero, NaN or far too high, an empty block, an endless range and a negative start.
    // Each must yield an error text and an empty buffer.
    for (const auto& b : { Bad { 0.0, 64, 0, 1 }, Bad { std::nan (""), 64, 0, 1 }, Bad { 44100, 0, 0, 1 },
                           Bad { 44100, 64, 0, std::numeric_limits<double>::infinity() }, Bad { 44100, 64, -1, 1 }, Bad { 1.0e9, 64, 0, 1 } })
    {
        OfflineRenderer::Options o;
        o.sampleRate = b.rate;
        o.blockSize = b.block;
        o.timeRange = { b.start, b.end };
        juce::String error;
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, o, &error);
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (out.getNumSamples(), 0);
    }

    SoundTestEngine t;
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    for (const double rate : { 22050.0, 44100.0, 192000.0 })
        for (const int block : { 1, 8192 })
        {
            track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 127));
            const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.2, rate, block));
            // Rounded to the nearest sample: 4410, 8820 and 38400 for the three rates.
            ASSERT_EQ (out.getNumSamples(), (int) std::llround (0.2 * rate));
            bool finite = true;
            // The limit of 4.0 leaves room for loud peaks but catches a filter or oscillator that
            // runs away while its values are still finite.
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (0, i)) && std::abs (out.getSample (0, i)) < 4.0f;
            EXPECT_TRUE (finite) << rate << " Hz, block " << block;
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f) << rate << " Hz, block " << block;
        }
}

TEST (TransportRender, MasterPathLatencyIsDroppedAndItsTailRendered)
{
    RecordingEdit e;
    e.recorder->latencySeconds = 100.0 / 44100.0;
    const auto out = OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.1));
    // The 100 samples of latency do not shorten the result: 0.1 s at 44100 Hz still gives 4410
    // samples.
    EXPECT_EQ (out.getNumSamples(), 4410);
    ASSERT_GE (e.recorder->numBlocks, 2);
    // The first block seen starts at 0; the output begins 100 samples later in edit time.
    EXPECT_EQ (e.recorder->blocks[0].start, 0.0);
    // 4410 samples are 68 full blocks of 64 and a last one of 58, hence 69.
    EXPECT_EQ (e.recorder->numBlocks.load(), 2 + 69); // 64 + 36 latency samples, then 69 blocks
}

TEST (TransportRender, AnUnusableLatencyCountsAsNoneAndIsLoggedOncePerCompile)
{
    RecordingEdit e;
    // Sits on the same path as the recorder, so their latencies would add up. Its valid 100
    // samples must remain when the recorder's value is thrown out.
    auto delayed = insertAtStart<TestSignalPlugin> (*e.edit, *e.track, TestSignalPlugin::xmlTypeName);
    delayed->latencySeconds = 100.0 / 44100.0;
    const juce::String logged ("Render plan: the latency reported by");

    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), -0.01 })
    {
        SCOPED_TRACE (bad);
        e.recorder->latencySeconds = bad;
        const int before = countWarnLinesContaining (logged);
        const auto plan = RenderPlan::compile (*e.edit, {});
        EXPECT_EQ (plan->getMasterLatencySamples(), 100) << "the usable latency alone";
        // One more line than before, so the warning appears once for this compile however often
        // the plan reads the value.
        EXPECT_EQ (countWarnLinesContaining (logged), before + 1);
    }

    // The counter-check: zero is a valid latency, so the total stays at 100 and no warning is
    // added.
    e.recorder->latencySeconds = 0.0;
    const int before = countWarnLinesContaining (logged);
    EXPECT_EQ (RenderPlan::compile (*e.edit, {})->getMasterLatencySamples(), 100);
    EXPECT_EQ (countWarnLinesContaining (logged), before);
}

} // namespace transportRenderTest

/*
 * Runs a Metronome offline and checks where, how long, how loud and at what pitch it clicks. Most
 * tests let OfflineRun report beat and tempo before each block and record the output, then measure
 * the recording with findOnsets, clickLength, dominantFrequency and peakOf. Tests that need a
 * particular beat in a particular block, or an unusual buffer, call setBeat and render themselves.
 * A click needs a metronome that has been prepared for the rendering rate and set playing, and
 * that is enabled unless the beat is below zero. The last test runs prepare, the setters and
 * render on three threads at once.
 */
#include "composition/clock/Metronome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace metronomeTest
{

using orvel::Metronome;

namespace
{
// At this rate and 120 BPM a beat lasts 48000 * 60 / 120 = 24000 samples, the figure behind most
// expected positions below.
constexpr double rate48k = 48000.0;

/** Drives a metronome as the clock and the mastering plug-in would: before each block the
    beat is the clock's exact position at the block's first sample, then the block is rendered
    into a silent stereo buffer and appended to the recording. Tempo changes start a new
    segment of the beat timeline at the current sample. */
class OfflineRun
{
public:
    // Keeps a reference, so the metronome must outlive the run. Several runs may drive one
    // metronome in turn: each counts its samples from 0, while the metronome keeps its own state
    // between them.
    OfflineRun (Metronome& m, double sampleRate, int blockSize)
        : metronome (m), rate (sampleRate), block (blockSize) {}

    // Ties the given beat to the current sample; beatAt measures from this pair until the next
    // call. It also calls setPlaying (true) on a metronome that may be playing already, which must
    // not upset the clicks: changeTempo and the jump test rely on that.
    void start (double beat, double bpm)
    {
        segmentStartSample = sample;
        segmentStartBeat = beat;
        tempo = bpm;
        metronome.setPlaying (true);
    }

    // The beat is worked out with the old segment before start overwrites it, so the timeline
    // stays continuous. After 96000 samples at 120 BPM, a change to 150 BPM starts its segment at
    // beat 4.
    void changeTempo (double bpm) { start (beatAt (sample), bpm); }

    void render (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int done = 0; done < numSamples; done += block)
        {
            // The last block may be shorter: 216000 samples in blocks of 512 are 421 full blocks
            // and one of 448. The next call to render therefore starts a new block at the sample
            // where this one ended.
            const int n = std::min (block, numSamples - done);
            buffer.clear();
            metronome.setBeat (beatAt (sample));
            metronome.setTempo (tempo);
            metronome.render (buffer, 0, n, rate);

            for (int i = 0; i < n; ++i)
            {
                // Exact equality of the channels is what allows the recording to keep the left one
                // only.
                EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "channels differ at " << sample + i;
                left.push_back (buffer.getSample (0, i));
            }
            sample += n;
        }
    }

    // Counted from the segment start rather than added up block by block, so rounding errors do
    // not build up. For example, 12000 samples into a segment at 120 BPM and 48 kHz give 12000 *
    // 120 / 60 / 48000 = 0.5 beats.
    double beatAt (std::int64_t s) const { return segmentStartBeat + (double) (s - segmentStartSample) * tempo / 60.0 / rate; }

    std::vector<float> left;

private:
    Metronome& metronome;
    double rate;
    int block;
    // Samples rendered since construction, across all segments. It equals left.size() between
    // blocks, so an index into the recording is also a position on this timeline.
    std::int64_t sample = 0;
    std::int64_t segmentStartSample = 0;
    double segmentStartBeat = 0.0;
    double tempo = 120.0;
};

/** Click starts: a click's first sample is sin(0) = 0, so a click starting at s shows its first
    non-zero sample at s + 1 after a stretch of silence. */
std::vector<std::int64_t> findOnsets (const std::vector<float>& signal)
{
    std::vector<std::int64_t> onsets;
    // The maximum stands for endless silence before the recording, so a click at the very start
    // counts as an onset without 64 zeros in front of it.
    int silentRun = std::numeric_limits<int>::max();
    for (size_t i = 0; i < signal.size(); ++i)
    {
        if (signal[i] == 0.0f)
        {
            // Held at the maximum, since adding one would overflow the int.
            silentRun = silentRun == std::numeric_limits<int>::max() ? silentRun : silentRun + 1;
            continue;
        }
        // Single zero samples inside a click do not split it, as only 64 or more in a row count as
        // silence. The reverse also holds: a click that begins while another still sounds is not
        // reported, so tests for double clicks need a further check.
        if (silentRun >= 64)
            onsets.push_back ((std::int64_t) i - 1);
        silentRun = 0;
    }
    return onsets;
}

/** The frequency (5 Hz grid, 400..4000 Hz) with the largest DFT magnitude over a stretch. */
double dominantFrequency (const std::vector<float>& signal, std::int64_t from, int length, double rate)
{
    // Below any magnitude, so the first grid frequency is always taken: a silent stretch gives 400
    // Hz, not 0.
    double bestFrequency = 0.0, bestMagnitude = -1.0;
    for (double f = 400.0; f <= 4000.0; f += 5.0)
    {
        double re = 0.0, im = 0.0;
        // A stretch running past the recording is cut at its end. The shorter it is, the broader
        // the spectral peak: 1024 samples at 48 kHz resolve about 47 Hz, 272 samples only about
        // 176 Hz.
        for (int i = 0; i < length && from + i < (std::int64_t) signal.size(); ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * f * i / rate;
            re += signal[(size_t) (from + i)] * std::cos (phase);
            im -= signal[(size_t) (from + i)] * std::sin (phase);
        }
        // Combining the cosine and sine sums makes the result independent of the phase at which
        // the stretch begins.
        const double magnitude = std::hypot (re, im);
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            bestFrequency = f;
        }
    }
    return bestFrequency;
}

float peakOf (const std::vector<float>& signal, std::int64_t from, int length)
{
    float peak = 0.0f;
    for (int i = 0; i < length && from + i < (std::int64_t) signal.size(); ++i)
        peak = std::max (peak, std::abs (signal[(size_t) (from + i)]));
    return peak;
}

/** Samples from the onset to the last non-zero sample before the next silence, plus one. */
int clickLength (const std::vector<float>& signal, std::int64_t onset)
{
    std::int64_t last = onset;
    // Zeros do not end the scan; it covers a fixed window and keeps the last non-zero sample. The
    // next click must therefore start at least 20000 samples later, which holds at 120 BPM for 48
    // kHz (24000) and 44.1 kHz (22050).
    for (auto i = onset + 1; i < (std::int64_t) signal.size() && i < onset + 20000; ++i)
        if (signal[(size_t) i] != 0.0f)
            last = i;
    return (int) (last - onset + 1);
}

bool isSilent (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float x) { return x == 0.0f; });
}

// The metronome returned is not playing yet; the caller starts it through OfflineRun::start or
// setPlaying.
std::unique_ptr<Metronome> preparedMetronome (double rate = rate48k, bool enabled = true)
{
    auto m = std::make_unique<Metronome>();
    m->setEnabled (enabled);
    m->prepare (rate);
    return m;
}
} // namespace

//==============================================================================
TEST (MetronomeTiming, ClicksStartOnTheBeatSampleWithAnAccentEveryBar)
{
    auto metronome = preparedMetronome();
    OfflineRun run (*metronome, rate48k, 512);
    run.start (0.0, 120.0);
    // Beats 0 to 8, with accents on 0, 4 and 8. Beat 9 would fall on sample 216000, the first one
    // not rendered.
    run.render (9 * 24000);

    const auto onsets = findOnsets (run.left);
    ASSERT_EQ (onsets.size(), 9u);
    for (size_t beat = 0; beat < onsets.size(); ++beat)
    {
        EXPECT_NEAR ((double) onsets[beat], beat * 24000.0, 1.0) << "beat " << beat;

        const bool downbeat = beat % 4 == 0;
        const auto length = clickLength (run.left, onsets[beat]);
        // 1680 samples are 35 ms at 48 kHz and 1200 are 25 ms.
        EXPECT_NEAR (length, downbeat ? 1680 : 1200, 2) << "beat " << beat;
        EXPECT_NEAR (dominantFrequency (run.left, onsets[beat], length, rate48k), downbeat ? 1800.0 : 1200.0, 25.0)
            << "beat " << beat;

        const float peak = peakOf (run.left, onsets[beat], length);
        // The click's own level times the default gain of 0.75: 0.45 for an accent, 0.2625 for a
        // normal beat.
        const float level = (downbeat ? 0.6f : 0.35f) * 0.75f;
        EXPECT_GT (peak, 0.9f * level) << "beat " << beat;
        EXPECT_LE (peak, level) << "beat " << beat;
    }
}

TEST (MetronomeTiming, BeatBoundaryInsideABlockLandsOnItsSample)
{
    auto metronome = preparedMetronome();
    OfflineRun run (*metronome, rate48k, 512);
    run.start (3.99, 120.0);
    run.render (512);

    const auto onsets = findOnsets (run.left);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_EQ (onsets[0], 240);   // int (0.01 * 24000 + 0.5)
    // Only 512 - 240 = 272 samples of the click are recorded, which blurs the measured pitch,
    // hence a wider tolerance than in the other tests.
    EXPECT_NEAR (dominantFrequency (run.left, 240, 272, rate48k), 1800.0, 60.0);   // beat 4 of 4/4: accent
}

TEST (MetronomeTiming, TempoChangesMoveTheFollowingBeats)
{
    // Segments of the clock's timeline: samples played at a tempo. The expected click of every
    // whole beat is where the piecewise-linear timeline reaches it.
    struct Segment { int samples; double bpm; };
    // The extra 100 samples put the second change just after a beat: 76900 samples at 150 BPM last
    // about 4.005 beats, so the last segment starts near beat 8.005. They also carry the timeline
    // just past beat 11, which would otherwise be its excluded end.
    const Segment segments[] { { 4 * 24000, 120.0 }, { 4 * 19200 + 100, 150.0 }, { 3 * 32000, 90.0 } };

    std::vector<double> expected;
    double segmentBeat = 0.0, segmentSample = 0.0;
    for (const auto& seg : segments)
    {
        const double samplesPerBeat = rate48k * 60.0 / seg.bpm;
        const double endBeat = segmentBeat + seg.samples / samplesPerBeat;
        // A segment includes its start and excludes its end, so a beat that falls exactly on a
        // change, such as beat 4, is counted once, in the later segment.
        for (double b = std::ceil (segmentBeat); b < endBeat; b += 1.0)
            expected.push_back (segmentSample + (b - segmentBeat) * samplesPerBeat);
        segmentBeat = endBeat;
        segmentSample += seg.samples;
    }
    ASSERT_EQ (expected.size(), 12u);   // beats 0..11

    auto metronome = preparedMetronome();
    OfflineRun run (*metronome, rate48k, 480);
    run.start (0.0, segments[0].bpm);
    for (const auto& seg : segments)
    {
        // For the first segment this only repeats the start at sample 0 and beat 0. Each change
        // falls on a block start, because the previous render call finished its last block.
        run.changeTempo (seg.bpm);
        run.render (seg.samples);
    }

    const auto onsets = findOnsets (run.left);
    ASSERT_EQ (onsets.size(), expected.size());
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        EXPECT_NEAR ((double) onsets[i], expected[i], 1.0) << "beat " << i;
        EXPECT_NEAR (dominantFrequency (run.left, onsets[i], 1024, rate48k), i % 4 == 0 ? 1800.0 : 1200.0, 25.0) << "beat " << i;
    }
    EXPECT_NEAR ((double) (onsets[5] - onsets[4]), 19200.0, 1.0);
    EXPECT_NEAR ((double) (onsets[11] - onsets[10]), 32000.0, 1.0);
}

TEST (MetronomeTiming, StartingBetweenBeatsWaitsForTheNextOne)
{
    struct Case { double startBeat; std::int64_t firstOnset; };
    // At 120 BPM, half a beat is 12000 samples and the 0.75 beats from 2.25 to 3 are 18000. One
    // beat's worth is rendered, so a click for the beat already passed would show up as a second
    // onset.
    for (const Case c : { Case { 0.0, 0 }, Case { 0.5, 12000 }, Case { 2.25, 18000 } })
    {
        auto metronome = preparedMetronome();
        OfflineRun run (*metronome, rate48k, 256);
        run.start (c.startBeat, 120.0);
        run.render (24000);

        const auto onsets = findOnsets (run.left);
        ASSERT_EQ (onsets.size(), 1u) << c.startBeat;
        EXPECT_NEAR ((double) onsets[0], (double) c.firstOnset, 1.0) << c.startBeat;
    }
}

TEST (MetronomeTiming, TwoBlocksSeeingTheSameBeatClickOnce)
{
    // The clock had not moved between the two blocks: both see 7.999.
    auto stale = preparedMetronome();
    stale->setPlaying (true);
    // Beat 8 is 0.001 * 24000 = 24 samples ahead.
    stale->setBeat (7.999);
    juce::AudioBuffer<float> staleOut (1, 1024);
    staleOut.clear();
    stale->render (staleOut, 0, 512, rate48k);
    stale->render (staleOut, 512, 512, rate48k);

    // Reference: the second block sees the beat moved on.
    auto moving = preparedMetronome();
    moving->setPlaying (true);
    moving->setBeat (7.999);
    juce::AudioBuffer<float> movingOut (1, 1024);
    movingOut.clear();
    moving->render (movingOut, 0, 512, rate48k);
    moving->setBeat (7.999 + 512.0 / 24000.0);
    moving->render (movingOut, 512, 512, rate48k);

    // If the second block clicked again, it would do so at 512 + 24 = 536, inside the first click,
    // where findOnsets cannot see it. Comparing each sample with the reference does show it.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (staleOut.getSample (0, i), movingOut.getSample (0, i)) << i;

    const std::vector<float> samples (staleOut.getReadPointer (0), staleOut.getReadPointer (0) + 1024);
    const auto onsets = findOnsets (samples);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_EQ (onsets[0], 24);
}

//==============================================================================
TEST (MetronomeSwitching, DisabledIsSilentButCountInClicks)
{
    auto silentOne = preparedMetronome (rate48k, false);
    OfflineRun plain (*silentOne, rate48k, 512);
    plain.start (5.0, 120.0);
    plain.render (3 * 24000);
    EXPECT_TRUE (isSilent (plain.left));

    auto counting = preparedMetronome (rate48k, false);
    OfflineRun countIn (*counting, rate48k, 512);
    countIn.start (-4.0, 120.0);
    countIn.render (7 * 24000);   // beats -4 .. 3; the block holding beat 0 starts below 0

    const auto onsets = findOnsets (countIn.left);
    // Beat 0 is sample 96000, inside the block that starts at 95744, so the count-in has to be
    // decided for each beat and not from the beat at the block start.
    ASSERT_EQ (onsets.size(), 4u);   // -4, -3, -2, -1; nothing from beat 0 on
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        EXPECT_NEAR ((double) onsets[i], i * 24000.0, 1.0);
        EXPECT_NEAR (dominantFrequency (countIn.left, onsets[i], 1024, rate48k), i == 0 ? 1800.0 : 1200.0, 25.0) << i;
    }
}

TEST (MetronomeSwitching, CountInInThreeCountsBarsFromBelowZero)
{
    auto metronome = preparedMetronome();
    metronome->setBeatsPerBar (3);
    OfflineRun run (*metronome, rate48k, 512);
    run.start (-3.0, 120.0);
    run.render (6 * 24000);   // beats -3 .. 2

    const auto onsets = findOnsets (run.left);
    // This metronome is enabled, so the clicks go on from beat 0, unlike after the count-in of a
    // disabled one.
    ASSERT_EQ (onsets.size(), 6u);
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const bool downbeat = i % 3 == 0;   // -3 and 0
        EXPECT_NEAR (dominantFrequency (run.left, onsets[i], 1024, rate48k), downbeat ? 1800.0 : 1200.0, 25.0) << i;
    }
}

TEST (MetronomeSwitching, StoppingSilencesAndRestartingRearms)
{
    auto metronome = preparedMetronome();
    OfflineRun run (*metronome, rate48k, 512);
    run.start (0.0, 120.0);
    run.render (2 * 24000 + 5000);   // clicks at beats 0 and 1, beat 2 sounding

    metronome->setPlaying (false);
    juce::AudioBuffer<float> stopped (2, 512);
    stopped.clear();
    metronome->render (stopped, 0, 512, rate48k);
    EXPECT_EQ (stopped.getMagnitude (0, 512), 0.0f);

    // Playing again from the top clicks beat 0 again, though beat 2 was the last one clicked.
    OfflineRun again (*metronome, rate48k, 512);
    // The new run counts from sample 0, so its onsets are measured from the restart.
    again.start (0.0, 120.0);
    again.render (24000);
    const auto onsets = findOnsets (again.left);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_EQ (onsets[0], 0);
}

// The project moves the clock while it runs (a jump back to the start, a loop): clicks must
// follow the new position at once rather than wait until the old position is passed again.
TEST (MetronomeSwitching, JumpBackWhilePlayingClicksFromTheNewPosition)
{
    auto metronome = preparedMetronome();
    OfflineRun run (*metronome, rate48k, 512);
    run.start (0.0, 120.0);
    // The accent of beat 8 ends 1680 samples after sample 192000, well before the 3000 rendered
    // here, so nothing is left sounding when the next recording starts.
    run.render (8 * 24000 + 3000);   // beats 0..8 clicked

    OfflineRun jumped (*metronome, rate48k, 512);
    // No stop comes in between: the metronome can tell the jump only from the beat, which falls by
    // about six. The next test steps back by only 0.009 beats, and that must not make a beat click
    // again.
    jumped.start (2.0, 120.0);       // still playing
    jumped.render (2 * 24000);

    const auto onsets = findOnsets (jumped.left);
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_EQ (onsets[0], 0);
    EXPECT_NEAR ((double) onsets[1], 24000.0, 1.0);
}

TEST (MetronomeSwitching, SmallStepBackDoesNotClickABeatTwice)
{
    // Beat 8 is clicked in a block that starts just before it; the next block sees the clock
    // nudged back a little (a phase correction), still before beat 8.
    auto metronome = preparedMetronome();
    metronome->setPlaying (true);
    juce::AudioBuffer<float> out (1, 4096);
    out.clear();
    metronome->setBeat (7.999);
    metronome->render (out, 0, 512, rate48k);
    // From 7.99, beat 8 is 240 samples ahead, so a metronome that forgot its last click would
    // click again at 512 + 240 = 752.
    metronome->setBeat (7.99);
    metronome->render (out, 512, 512, rate48k);
    metronome->setBeat (7.99 + 512.0 / 24000.0);
    metronome->render (out, 1024, 3072, rate48k);

    const std::vector<float> samples (out.getReadPointer (0), out.getReadPointer (0) + 4096);
    const auto onsets = findOnsets (samples);
    ASSERT_EQ (onsets.size(), 1u);
    EXPECT_EQ (onsets[0], 24);
    // A restart at 752 would fall inside the first click and escape findOnsets, but it would
    // stretch the measured length from 1680 to about 2408 samples.
    EXPECT_NEAR (clickLength (samples, onsets[0]), 1680, 2);   // played out whole, not restarted
}

TEST (MetronomeSwitching, GainScalesTheClicks)
{
    std::vector<float> peaks;
    for (float gain : { 1.0f, 0.25f })
    {
        auto metronome = preparedMetronome();
        metronome->setGain (gain);
        OfflineRun run (*metronome, rate48k, 512);
        run.start (0.0, 120.0);
        // Long enough for the whole 1680-sample accent of beat 0, so both peaks come from the same
        // complete click.
        run.render (2048);
        peaks.push_back (peakOf (run.left, 0, 2048));
    }
    EXPECT_NEAR (peaks[1] / peaks[0], 0.25f, 1.0e-5f);
}

//==============================================================================
TEST (MetronomeRate, MismatchedRateStaysSilentUntilPrepared)
{
    auto metronome = preparedMetronome (rate48k);
    OfflineRun at44 (*metronome, 44100.0, 512);
    at44.start (0.0, 120.0);
    // The clicks were prepared for 48 kHz; rendering at another rate must give silence and raise
    // the flag, not play them at the wrong pitch.
    at44.render (44100);
    EXPECT_TRUE (isSilent (at44.left));
    EXPECT_TRUE (metronome->isRateMismatched());

    metronome->prepare (44100.0);
    OfflineRun prepared (*metronome, 44100.0, 512);
    prepared.start (0.0, 120.0);
    prepared.render (44100);
    const auto onsets = findOnsets (prepared.left);
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_NEAR ((double) onsets[1], 22050.0, 1.0);
    // Read after rendering at the newly prepared rate, which must have cleared the flag.
    EXPECT_FALSE (metronome->isRateMismatched());
}

TEST (MetronomeRate, NothingSoundsBeforePrepare)
{
    Metronome metronome;
    // Enabled by hand, as the default is off; otherwise the silence would not be due to the
    // missing prepare.
    metronome.setEnabled (true);
    OfflineRun run (metronome, rate48k, 512);
    run.start (0.0, 120.0);
    run.render (24000);
    EXPECT_TRUE (isSilent (run.left));
}

TEST (MetronomeRate, ClickLengthsFollowTheRateUpToTheBufferSize)
{
    struct Case { double rate; int accent, normal; };
    // 35 ms and 25 ms at 44.1 kHz are 1543.5 and 1102.5 samples. At 384 kHz they would be 13440
    // and 9600, so both clicks are cut to 8192.
    for (const Case c : { Case { 48000.0, 1680, 1200 }, Case { 44100.0, 1543, 1102 }, Case { 384000.0, 8192, 8192 } })
    {
        auto metronome = preparedMetronome (c.rate);
        OfflineRun run (*metronome, c.rate, 1024);
        run.start (0.0, 120.0);   // beats half a second apart: room for the longest click
        run.render ((int) c.rate);

        const auto onsets = findOnsets (run.left);
        ASSERT_EQ (onsets.size(), 2u) << c.rate;
        EXPECT_NEAR (clickLength (run.left, onsets[0]), c.accent, 2) << c.rate;
        EXPECT_NEAR (clickLength (run.left, onsets[1]), c.normal, 2) << c.rate;
    }
}

//==============================================================================
TEST (MetronomeBuffer, AddsToTheBufferFromTheStartSampleOnly)
{
    auto metronome = preparedMetronome();
    metronome->setPlaying (true);
    metronome->setBeat (0.0);

    juce::AudioBuffer<float> buffer (2, 612);
    // A non-zero background tells adding from overwriting, and shows any write before the start
    // sample.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, 612);
    // The reported beat belongs to the start sample, not to the buffer's first: beat 0 sounds from
    // sample 100.
    metronome->render (buffer, 100, 512, rate48k);

    auto reference = preparedMetronome();
    reference->setPlaying (true);
    reference->setBeat (0.0);
    juce::AudioBuffer<float> clicks (2, 512);
    clicks.clear();
    reference->render (clicks, 0, 512, rate48k);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.1f) << i;
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, 100 + i), 0.1f + clicks.getSample (ch, i)) << i;
    }
}

TEST (MetronomeBuffer, BlockPastTheBufferEndIsCutToTheBuffer)
{
    auto metronome = preparedMetronome();
    metronome->setPlaying (true);
    metronome->setBeat (0.0);

    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    metronome->render (buffer, 200, 512, rate48k);   // asks for more than the buffer holds
    metronome->render (buffer, 300, 16, rate48k);    // starts past the end
    // Of the 512 samples asked for, only 256 - 200 = 56 fit, and those must still carry the start
    // of the click.
    EXPECT_GT (buffer.getMagnitude (200, 56), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 200), 0.0f);
}

TEST (MetronomeBuffer, ChannellessBufferStillMovesTheClickOn)
{
    auto withGap = preparedMetronome();
    withGap->setPlaying (true);
    withGap->setBeat (0.0);
    juce::AudioBuffer<float> none (0, 512);
    // With no channel to write to, the click of beat 0 must still start and advance by 512
    // samples.
    withGap->render (none, 0, 512, rate48k);

    auto reference = preparedMetronome();
    reference->setPlaying (true);
    reference->setBeat (0.0);
    juce::AudioBuffer<float> first (1, 512);
    reference->render (first, 0, 512, rate48k);

    juce::AudioBuffer<float> a (1, 512), b (1, 512);
    a.clear();
    b.clear();
    withGap->setBeat (512.0 / 24000.0);
    reference->setBeat (512.0 / 24000.0);
    withGap->render (a, 0, 512, rate48k);
    reference->render (b, 0, 512, rate48k);

    // Makes sure the comparison below is not between two silent blocks: the 1680-sample accent is
    // still sounding here.
    EXPECT_GT (b.getMagnitude (0, 512), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

//==============================================================================
TEST (MetronomeSettings, SettersKeepValuesUsable)
{
    Metronome m;
    EXPECT_FALSE (m.isEnabled());
    EXPECT_FALSE (m.isPlaying());
    EXPECT_FLOAT_EQ (m.getGain(), 0.75f);
    EXPECT_EQ (m.getBeatsPerBar(), 4);
    EXPECT_DOUBLE_EQ (m.getTempo(), 120.0);

    // Gain outside 0 to 1 is clamped to the nearer end, while NaN is ignored and leaves the last
    // value.
    m.setGain (1.7f);
    EXPECT_FLOAT_EQ (m.getGain(), 1.0f);
    m.setGain (-0.2f);
    EXPECT_FLOAT_EQ (m.getGain(), 0.0f);
    m.setGain (0.5f);
    m.setGain (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (m.getGain(), 0.5f);

    m.setBeatsPerBar (0);
    EXPECT_EQ (m.getBeatsPerBar(), 1);
    m.setBeatsPerBar (-3);
    EXPECT_EQ (m.getBeatsPerBar(), 1);

    m.setTempo (90.0);
    // Unusable tempos are ignored rather than clamped, so 90 remains.
    for (double bad : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        m.setTempo (bad);
    EXPECT_DOUBLE_EQ (m.getTempo(), 90.0);

    m.setBeat (12.5);
    m.setBeat (std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (m.getBeat(), 12.5);
}

TEST (MetronomeSettings, BadRatesAreIgnored)
{
    auto metronome = preparedMetronome();
    // A rejected rate must leave the clicks for 48 kHz in place, as the run below shows by still
    // clicking.
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        metronome->prepare (bad);

    OfflineRun run (*metronome, rate48k, 512);
    run.start (0.0, 120.0);
    run.render (1024);
    EXPECT_EQ (findOnsets (run.left).size(), 1u);

    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    // Beat 0's accent has 1680 - 1024 = 656 samples left, so there is sound to come, yet a rate of
    // 0 or a block of 0 samples must write nothing.
    metronome->render (buffer, 0, 64, 0.0);
    metronome->render (buffer, 0, 0, rate48k);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

//==============================================================================
// The three threads of a running project: the message thread prepares clicks, the clock thread
// reports beats, the audio thread renders. Run under ThreadSanitizer this shows the hand-over.
TEST (MetronomeThreads, PrepareBeatUpdatesAndRenderRunTogether)
{
    auto metronome = preparedMetronome();
    metronome->setPlaying (true);
    std::atomic<bool> done { false };

    std::thread clock ([&]
    {
        double beat = 0.0;
        while (! done.load())
        {
            metronome->setBeat (beat);
            metronome->setTempo (beat < 50.0 ? 120.0 : 140.0);
            metronome->setGain (0.5f);
            beat += 0.01;
            std::this_thread::yield();
        }
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! done.load())
        {
            buffer.clear();
            // Always at 48 kHz while prepare alternates between two rates, so blocks can meet
            // clicks of either rate.
            metronome->render (buffer, 0, 256, rate48k);
        }
    });

    for (int i = 0; i < 200; ++i)
        metronome->prepare (i % 2 == 0 ? 44100.0 : rate48k);
    metronome->prepare (rate48k);
    // Must come before the joins, as both loops run until they see it. After the joins only this
    // thread touches the metronome.
    done.store (true);
    clock.join();
    audio.join();

    // Whatever happened meanwhile, the clicks for the last rate are taken up and sound. Where
    // the clock thread left the beat is not known: a stop and a start count from the new beat.
    juce::AudioBuffer<float> buffer (1, 512);
    metronome->setPlaying (false);
    metronome->render (buffer, 0, 512, rate48k);
    metronome->setPlaying (true);
    metronome->setTempo (120.0);
    // Beat 4 falls 240 samples into the block at 120 BPM, which leaves 272 samples for its click.
    // The tempo is set again because the clock thread may have left it at 140.
    metronome->setBeat (3.99);
    buffer.clear();
    metronome->render (buffer, 0, 512, rate48k);
    EXPECT_FALSE (metronome->isRateMismatched());
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
}

} // namespace metronomeTest

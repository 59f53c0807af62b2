/*
 * Plays both sides of a PreviewPlayer: the control side hands over previews and picks modes, and
 * the audio side calls render on a buffer that already holds the live signal. render replaces that
 * signal in place with the chosen preview buffer, crossfading over 480 samples whenever the choice
 * changes. A preview buffer loops and fades in and out at its ends, so the expected values near a
 * start combine both fades. setPreview resets the mode to off, so setMode has to follow it.
 */
#include "mastering/PreviewPlayer.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvel::mastering::previewPlayerTest
{
namespace
{
constexpr double rate = 48000.0;
// Differs from the preview levels used below, so live output can be told apart from preview
// output.
constexpr float live = 0.05f;

// step offsets each further channel, so swapped or mixed channels show: 0.2 with step 0.01 gives
// 0.2 and 0.21.
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value, float step = 0.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, value + step * (float) c);
    return buffer;
}

std::shared_ptr<MasteringPreview> makePreview (double sampleRate = rate)
{
    auto p = std::make_shared<MasteringPreview>();
    p->sampleRate = sampleRate;
    // The levels make the modes distinguishable: the difference, second minus first, is 0.4 on
    // both channels because the channel step cancels out.
    p->first = constantBuffer (2, 48000, 0.2f, 0.01f);
    p->second = constantBuffer (2, 48000, 0.6f, 0.01f);
    p->reference = constantBuffer (2, 48000, -0.4f, 0.01f);
    return p;
}

/** Renders n samples of a constant live signal on two channels. */
struct Rendered
{
    std::vector<float> left, right;
};

// Successive calls on one player continue its loop position and any running crossfade. With blocks
// of 64, a crossfade of 480 samples spans seven and a half render calls, so its state has to
// survive from one call to the next.
Rendered renderLive (PreviewPlayer& player, int n, int block = 64)
{
    Rendered r { std::vector<float> ((size_t) n, live), std::vector<float> ((size_t) n, live) };
    for (int start = 0; start < n; start += block)
    {
        float* channels[2] = { r.left.data() + start, r.right.data() + start };
        player.render (channels, 2, std::min (block, n - start), rate);
    }
    return r;
}

TEST (PreviewPlayer, PlaysTheChosenBufferAndCrossfadesBetweenModesOver10Ms)
{
    PreviewPlayer player;
    player.setPreview (makePreview());
    // The second argument switches loudness matching on; false plays the buffers at their own
    // level.
    player.setMode (PreviewMode::first, false);
    auto a = renderLive (player, 2000);
    // From the live signal to first over 480 samples; the loop itself fades in over its first 144.
    for (int i = 0; i < 480; ++i)
    {
        // Both ramps run at once. At i = 72 the loop has reached 0.1, and the output is 0.05 +
        // 0.05 * 73 / 480, about 0.058.
        const float first = 0.2f * std::min (1.0f, (float) i / 144.0f);
        ASSERT_NEAR (a.left[(size_t) i], live + (first - live) * (float) (i + 1) / 480.0f, 1e-4) << i;
    }
    EXPECT_FLOAT_EQ (a.left[1000], 0.2f);
    EXPECT_FLOAT_EQ (a.right[1000], 0.21f);

    // The loop is at position 2000 by now, away from its seam, so only the crossfade shapes the
    // output: halfway, at i = 239, it is 0.4.
    player.setMode (PreviewMode::second, false);
    auto b = renderLive (player, 2000);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (b.left[(size_t) i], 0.2f + 0.4f * (float) (i + 1) / 480.0f, 1e-4) << i;
    EXPECT_FLOAT_EQ (b.left[1000], 0.6f);

    player.setMode (PreviewMode::difference, true);
    auto d = renderLive (player, 2000);
    EXPECT_FLOAT_EQ (d.left[1000], 0.4f);

    player.setMode (PreviewMode::off, true);
    auto o = renderLive (player, 2000);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (o.left[(size_t) i], 0.4f + (live - 0.4f) * (float) (i + 1) / 480.0f, 1e-4) << i;
    EXPECT_FLOAT_EQ (o.left[1000], live);

    // Once faded back, render leaves the buffer alone, whatever is in it.
    std::vector<float> untouched (64, 7.0f);
    float* channels[1] = { untouched.data() };
    player.render (channels, 1, 64, rate);
    EXPECT_EQ (untouched, std::vector<float> (64, 7.0f));
}

TEST (PreviewPlayer, UnplayableModesAndRatesLeaveTheLiveOutput)
{
    {
        PreviewPlayer player;
        auto p = makePreview();
        // An empty buffer makes this one mode unplayable although the preview itself is set.
        p->reference = juce::AudioBuffer<float>();
        player.setPreview (p);
        player.setMode (PreviewMode::reference, true);
        EXPECT_FLOAT_EQ (renderLive (player, 2000).left[1500], live);
    }
    for (const auto mode : { PreviewMode::first, PreviewMode::second, PreviewMode::reference, PreviewMode::difference })
    {
        PreviewPlayer player;
        player.setPreview (makePreview (44100.0));
        player.setMode (mode, true);
        const auto r = renderLive (player, 2000);
        // Exact equality from the first sample shows that no crossfade starts when the preview's
        // rate differs from the 48000 Hz passed to render.
        EXPECT_EQ (r.left, std::vector<float> (2000, live)) << (int) mode;
    }
    {
        PreviewPlayer player;
        player.setMode (PreviewMode::first, true);
        EXPECT_EQ (renderLive (player, 500).left, std::vector<float> (500, live)) << "no preview";
    }
}

TEST (PreviewPlayer, LoudnessMatchingScalesAllButTheDifference)
{
    PreviewPlayer player;
    auto p = makePreview();
    // The second gain belongs to the second buffer: 0.6 * 0.5 = 0.3.
    p->matchGains = { 1.0f, 0.5f, 1.0f };
    player.setPreview (p);
    player.setMode (PreviewMode::second, true);
    EXPECT_FLOAT_EQ (renderLive (player, 2000).left[1000], 0.3f);

    // Changing only the matching flag also crossfades, here from gain 0.5 to 1; at i = 239 the
    // output is 0.6 * 0.75 = 0.45.
    player.setMode (PreviewMode::second, false);
    const auto r = renderLive (player, 2000);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (r.left[(size_t) i], 0.6f * (0.5f + 0.5f * (float) (i + 1) / 480.0f), 1e-4) << i;
    EXPECT_FLOAT_EQ (r.left[1000], 0.6f);

    player.setMode (PreviewMode::difference, true);
    // Still 0.4 with matching on. Scaled buffers would give 0.6 * 0.5 - 0.2 = 0.1.
    EXPECT_FLOAT_EQ (renderLive (player, 2000).left[1500], 0.4f);
}

TEST (PreviewPlayer, MonoBufferFeedsBothOutputsAndLoopsWithSeamFades)
{
    PreviewPlayer player;
    auto p = std::make_shared<MasteringPreview>();
    p->sampleRate = rate;
    p->first = juce::AudioBuffer<float> (1, 4);
    for (int i = 0; i < 4; ++i)
        p->first.setSample (0, i, 0.1f * (float) (i + 1));
    player.setPreview (p);
    player.setMode (PreviewMode::first, true);
    const auto r = renderLive (player, 1200);
    // After the crossfade: the 4-sample loop with a one-sample seam fade silences its ends.
    for (size_t i = 600; i < 1200; ++i)
    {
        const size_t index = i % 4;
        const float expected = (index == 0 || index == 3) ? 0.0f : 0.1f * (float) (index + 1);
        ASSERT_FLOAT_EQ (r.left[i], expected) << i;
        ASSERT_FLOAT_EQ (r.right[i], expected) << i;
    }
}

TEST (PreviewPlayer, LongLoopFadesOverThreeMillisecondsAtItsSeam)
{
    PreviewPlayer player;
    auto p = std::make_shared<MasteringPreview>();
    p->sampleRate = rate;
    p->first = constantBuffer (2, 4800, 0.5f);
    player.setPreview (p);
    player.setMode (PreviewMode::first, true);
    const auto r = renderLive (player, 9600);
    // Second pass of the loop (positions 4800..9599): seam of 144 samples at each end.
    EXPECT_FLOAT_EQ (r.left[4800], 0.0f);
    // The seam gain is the distance from the loop's end divided by 144, so 72 samples in it is one
    // half, and 0.5 becomes 0.25.
    EXPECT_NEAR (r.left[4800 + 72], 0.25f, 1e-6);
    EXPECT_FLOAT_EQ (r.left[4800 + 2400], 0.5f);
    EXPECT_NEAR (r.left[9599 - 72], 0.25f, 1e-6);
    EXPECT_FLOAT_EQ (r.left[9599], 0.0f);
}

TEST (PreviewPlayer, NewPreviewSwitchesOffAndRestartsAtTheBeginning)
{
    PreviewPlayer player;
    auto p = std::make_shared<MasteringPreview>();
    p->sampleRate = rate;
    p->first = juce::AudioBuffer<float> (1, 48000);
    // A ramp, so that each output sample reveals the position it was read from.
    for (int i = 0; i < 48000; ++i)
        p->first.setSample (0, i, (float) i / 48000.0f);
    player.setPreview (p);
    player.setMode (PreviewMode::first, true);
    renderLive (player, 5000);

    // The same preview object handed over again counts as new, too.
    player.setPreview (p);
    EXPECT_EQ (player.getMode(), PreviewMode::off);
    EXPECT_EQ (player.getNumRetainedPreviews(), 1u);
    player.setMode (PreviewMode::first, true);
    // Sample 700 lies past both fades. Without the restart it would read from position 5700.
    const auto r = renderLive (player, 1000);
    // Position restarted: after the fade-in the sample equals its index.
    EXPECT_FLOAT_EQ (r.left[700], 700.0f / 48000.0f);
}

TEST (PreviewPlayer, ReleasesReplacedPreviewsOnTheMessageThread)
{
    PreviewPlayer player;
    auto a = makePreview(), b = makePreview(), c = makePreview();
    // Weak pointers watch the previews without keeping them alive.
    std::weak_ptr<MasteringPreview> weakA = a, weakB = b;
    player.setPreview (a);
    player.setMode (PreviewMode::first, true);
    renderLive (player, 256);
    // a has been rendered, while b is replaced before any render call sees it; both have to be
    // released.
    player.setPreview (b);
    player.setPreview (c);
    // The test's own references must go first, or the previews could not expire whatever the
    // player does.
    a.reset();
    b.reset();
    EXPECT_TRUE (weakA.expired());
    EXPECT_TRUE (weakB.expired());
    EXPECT_EQ (player.getNumRetainedPreviews(), 1u);
    player.setPreview (nullptr);
    EXPECT_EQ (player.getNumRetainedPreviews(), 0u);
}

TEST (PreviewPlayer, RenderNeitherAllocatesNorLocks)
{
    PreviewPlayer player;
    player.setPreview (makePreview());
    player.setMode (PreviewMode::difference, true);
    std::vector<float> left (512, live), right (512, live);
    float* channels[2] = { left.data(), right.data() };
    // Counting starts here, after the buffers and the preview have been allocated.
    orvel::test::ScopedRealtimeCheck check;
    for (int i = 0; i < 20; ++i)
        player.render (channels, 2, 512, rate);
    // Stops before the expectations, so that nothing they allocate is counted. The first call of
    // 512 samples already held the whole crossfade.
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
}

TEST (PreviewPlayer, PreviewsSwappedWhileTheAudioThreadPlaysStayValid)
{
    PreviewPlayer player;
    player.setPreview (makePreview());
    player.setMode (PreviewMode::second, true);
    std::atomic<bool> stop { false };
    // The samples aren't compared in this test; it exercises render running at the same time as
    // setPreview and setMode.
    std::thread audio ([&] {
        std::vector<float> left (256), right (256);
        float* channels[2] = { left.data(), right.data() };
        while (! stop.load())
        {
            std::fill (left.begin(), left.end(), live);
            player.render (channels, 2, 256, rate);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        auto p = std::make_shared<MasteringPreview>();
        p->sampleRate = rate;
        // A loop of 512 samples wraps every second block of 256, so swaps also meet the seam.
        p->second = constantBuffer (2, 512, 0.1f * (float) (i % 7));
        // Moving the pointer leaves the test without a reference, so the player alone has to keep
        // the preview alive while it is being rendered.
        player.setPreview (std::move (p));
        player.setMode ((i % 3 == 0) ? PreviewMode::off : PreviewMode::second, (i % 2) == 0);
        std::this_thread::yield();
    }
    stop.store (true);
    audio.join();
    // Read after the join, so the count can't change any more. One preview beyond the current one
    // may still be retained; setting nullptr then has to clear both.
    EXPECT_LE (player.getNumRetainedPreviews(), 2u);
    player.setPreview (nullptr);
    EXPECT_EQ (player.getNumRetainedPreviews(), 0u);
}

} // namespace
} // namespace orvel::mastering::previewPlayerTest

/*
 * Renders small edits offline and compares the output with levels worked out by hand. DcEdit puts
 * a constant signal at the head of a track, so a gain between it and the master shows up directly
 * as a sample value. Faders, routing and mutes are set first and then rendered; one test drives
 * the renderer block by block instead, to move a fader midway.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/model/AutomationCurve.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <gtest/gtest.h>

namespace mixerSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// The members are built in declaration order: newEdit() needs the engine, and the constructor body
// needs the edit. They are destroyed the other way round, so the edit goes before the engine that
// made it.
struct DcEdit
{
    explicit DcEdit (float dc = 0.5f)
    {
        track = edit->insertNewAudioTrack();
        source = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
        source->level = dc;
    }

    /** Left and right level after the 10 ms ramps have settled. */
    std::pair<float, float> settledLevels()
    {
        // 0.1 s is 4410 samples at 44.1 kHz, ten times the 441 samples of a ramp, so the last
        // sample holds the steady level.
        const auto out = OfflineRenderer::renderToBuffer (*edit, renderOptions (0.1));
        return { out.getSample (0, out.getNumSamples() - 1), out.getSample (1, out.getNumSamples() - 1) };
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> source;
};
} // namespace

TEST (MixerSound, PanLawAndFaderGains)
{
    struct Case
    {
        float volumeDb, pan, left, right;
    };
    // Scaling sine and cosine by sqrt(2) puts the centre at 1, and the louder side is held at 1.
    // At pan 0.5 the angle is 1.5 * 45 = 67.5 degrees: left is 1.414 * 0.383 = 0.541, and right
    // would be 1.307 but is expected as 1.
    const float s = std::sqrt (2.0f);
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.0f, -1.0f, 1.0f, 0.0f },
        { 0.0f, 1.0f, 0.0f, 1.0f },
        { 0.0f, 0.5f, s * std::cos (1.5f * juce::MathConstants<float>::pi / 4.0f), 1.0f },
        { 0.0f, -0.5f, 1.0f, s * std::sin (0.5f * juce::MathConstants<float>::pi / 4.0f) },
        { -6.0f, 0.0f, 0.501187f, 0.501187f },
        { 6.0f, 0.0f, 1.995262f, 1.995262f },
        { -100.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        DcEdit e;
        auto* volume = e.track->getPluginList().getVolumePlugin();
        volume->setVolumeDb (c.volumeDb);
        volume->setPan (c.pan);
        const auto [l, r] = e.settledLevels();
        EXPECT_NEAR (l, 0.5f * c.left, 1.0e-4f) << c.volumeDb << " dB, pan " << c.pan;
        EXPECT_NEAR (r, 0.5f * c.right, 1.0e-4f) << c.volumeDb << " dB, pan " << c.pan;
    }
}

TEST (MixerSound, GainChangesRampOverTenMilliseconds)
{
    DcEdit e;
    auto* volume = e.track->getPluginList().getVolumePlugin();
    OfflineRenderer renderer (*e.edit, renderOptions (0.2));
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int pos = 0;
    while (pos < 4410)
        pos += renderer.renderNextBlock (out, pos);

    volume->setVolumeDb (-100.0f); // the fader closes while rendering
    const int changeAt = pos;
    while (! renderer.isFinished())
        pos += renderer.renderNextBlock (out, pos);

    EXPECT_NEAR (out.getSample (0, changeAt - 1), 0.5f, 1.0e-6f);
    // 100 of the 441 ramp samples have gone by. A straight ramp would stand near 0.5 * (1 - 100 /
    // 441) = 0.387; the wide bounds leave the shape open.
    EXPECT_GT (out.getSample (0, changeAt + 100), 0.1f);                // still ramping
    EXPECT_LT (out.getSample (0, changeAt + 100), 0.5f);
    // Exactly zero is wanted: a plain -100 dB gain would still leave 0.5 * 0.00001.
    EXPECT_EQ (out.getSample (0, changeAt + 441 + 64), 0.0f);          // closed after 10 ms
}

TEST (MixerSound, WherePlaybackStartsTheAutomatedGainHoldsFromTheFirstSample)
{
    // The fader stands at 0 dB; its automation holds -60 dB from 1 s on. A render that starts
    // there plays its first sample at -60 dB, not ramping down from the fader's 0 dB.
    DcEdit e;
    auto* volume = e.track->getPluginList().getVolumePlugin();
    auto& curve = *volume->volParam->getCurve();
    curve.addPoint (0.0, decibelsToVolumeFaderPosition (0.0f));
    curve.addPoint (1.0, decibelsToVolumeFaderPosition (-60.0f));
    curve.addPoint (3.0, decibelsToVolumeFaderPosition (-60.0f));
    auto options = renderOptions (0.5);
    options.timeRange = { 2.0, 2.5 };
    const auto out = OfflineRenderer::renderToBuffer (*e.edit, options);
    // The peak over the whole render is compared, so even a single first sample near 0.5 would
    // fail against the expected 0.0005.
    EXPECT_NEAR (out.getMagnitude (0, 0, out.getNumSamples()), 0.5f * juce::Decibels::decibelsToGain (-60.0f), 1.0e-6f);
}

TEST (MixerSound, MasterVolumeMuteAndTrackRouting)
{
    DcEdit e;
    e.edit->setMasterVolumeDb (-6.0f);
    EXPECT_NEAR (e.settledLevels().first, 0.5f * 0.501187f, 1.0e-4f);

    // Into a second track whose fader halves it again.
    e.edit->setMasterVolumeDb (0.0f);
    auto* bus = e.edit->insertNewAudioTrack();
    bus->getPluginList().getVolumePlugin()->setVolumeDb (-6.0f);
    ASSERT_TRUE (e.track->getOutput().setOutputToTrack (bus));
    EXPECT_NEAR (e.settledLevels().first, 0.5f * 0.501187f, 1.0e-4f);

    // Muting the destination silences what feeds it; muting the source alone too.
    bus->setMute (true);
    EXPECT_EQ (e.settledLevels().first, 0.0f);
    // Opened again first, so that the next silence can only come from the source's own mute.
    bus->setMute (false);
    e.track->setMute (true);
    EXPECT_EQ (e.settledLevels().first, 0.0f);
    e.track->setMute (false);

    // A disabled plug-in passes audio through unchanged.
    bus->getPluginList().getVolumePlugin()->setEnabled (false);
    // The bus fader still stands at -6 dB, so a plug-in that kept working would give 0.25 here.
    EXPECT_NEAR (e.settledLevels().first, 0.5f, 1.0e-6f);
}

TEST (MixerSound, SourcesRenderBeforeTheTracksTheyFeedAndLoopsFromFilesCarrySilence)
{
    DcEdit e;
    auto* a = e.track;
    auto* b = e.edit->insertNewAudioTrack();
    auto* c = e.edit->insertNewAudioTrack();
    // c feeds b feeds a: the plan must run c, then b, then a.
    ASSERT_TRUE (b->getOutput().setOutputToTrack (a));
    ASSERT_TRUE (c->getOutput().setOutputToTrack (b));
    {
        auto plan = RenderPlan::compile (*e.edit, {});
        // The edit lists them as a, b, c, so following its order would run each track before its
        // source.
        EXPECT_EQ (plan->getTrackOrder(), juce::Array<AudioTrack*> ({ c, b, a }));
    }

    // A saved loop a -> b -> a: no crash, one output dropped, and the rest still renders.
    a->state.setProperty ("output", b->getItemID().toString(), nullptr);
    // b already feeds a, so the line above closes the loop. Both lines write the state directly,
    // as a saved edit would hold it, instead of calling setOutputToTrack().
    b->state.setProperty ("output", a->getItemID().toString(), nullptr);
    const auto out = OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.05));
    EXPECT_EQ (out.getNumSamples(), 2205);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (MixerSound, LevelMeasurerReportsPeaksPerClientAndSilenceAfterwards)
{
    DcEdit e (0.25f);
    auto* meter = e.track->getPluginList().getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);

    LevelMeasurer::Client first, second;
    meter->measurer.addClient (first);
    meter->measurer.addClient (second);
    e.track->getPluginList().getVolumePlugin()->setPan (-1.0f);

    OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.05));
    EXPECT_NEAR (first.getAndClearAudioLevel (0).dB, juce::Decibels::gainToDecibels (0.25f), 0.01f);
    EXPECT_LE (first.getAndClearAudioLevel (0).dB, -100.0f);            // read and cleared
    // The first client's reads must not have cleared this one; 20 * log10 (0.25) = -12.04 dB.
    EXPECT_NEAR (second.getAndClearAudioLevel (0).dB, -12.04f, 0.01f);  // its own position
    EXPECT_LE (second.getAndClearAudioLevel (1).dB, -100.0f);           // hard left: right is silent

    meter->measurer.removeClient (second);
    OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.05));
    // Its level was cleared before the removal, so it stays at the floor unless the measurer still
    // writes to it, while the first client keeps receiving.
    EXPECT_LE (second.getAndClearAudioLevel (0).dB, -100.0f);
    EXPECT_GT (first.getAndClearAudioLevel (0).dB, -13.0f);
}

} // namespace mixerSoundTest

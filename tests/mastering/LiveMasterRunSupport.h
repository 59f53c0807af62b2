#pragma once

// A mastering chain played in real time on the null device: opening the device, capturing a
// take while the audio runs, and checking that the written take holds every pushed frame.

#include "engine/playback/RenderTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/Engine.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "mastering/CaptureService.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/MasteringTake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test
{

/** Opens the engine's null output device (stereo, no inputs); null when it cannot. */
inline engine::VirtualAudioIODevice* openNullDevice (engine::Engine& engine)
{
    auto& devices = engine.getDeviceManager().getAudioDeviceManager();
    if (devices.initialise (0, 2, nullptr, false).isNotEmpty())
        return nullptr;
    return dynamic_cast<engine::VirtualAudioIODevice*> (devices.getCurrentAudioDevice());
}

/** Frames the device plays in that many seconds, rounded up to whole callbacks. */
inline juce::int64 callbacksFor (engine::VirtualAudioIODevice& device, double seconds)
{
    return (juce::int64) std::ceil (seconds * device.getCurrentSampleRate() / device.getCurrentBufferSizeSamples());
}

/** Starts capturing the chain's input into the file at the device's rate; "" on success. */
inline juce::String startCapture (MasteringChainPlugin& chain, const juce::File& file, double rate)
{
    mastering::CaptureService::StartOptions options;
    options.file = file;
    options.sampleRate = rate;
    return chain.getCaptureService()->start (options);
}

/** Waits until the audio thread pushes frames into the chain's capture: a started capture takes
    its first frames at a later block, so a run measured from here is captured whole. */
inline bool waitUntilCapturing (MasteringChainPlugin& chain)
{
    auto service = chain.getCaptureService();
    return engine::test::waitFor ([&] { return service->getFramesPushed() > 0; }, 10000);
}

/** Finishes the chain's capture, waits for its writer and checks that the file holds exactly the
    frames the audio thread pushed, and at least the given number. */
inline void expectCaptureHoldsEveryPushedFrame (MasteringChainPlugin& chain, const juce::File& file,
                                                std::int64_t atLeastFrames)
{
    using namespace mastering;
    auto service = chain.getCaptureService();
    service->finish();
    ASSERT_TRUE (engine::test::waitFor (
        [&] { return service->getState() == captureFinished || service->getState() == captureFailed; }, 10000));
    ASSERT_EQ (service->getState(), captureFinished) << service->getError();
    MasteringTake probed;
    ASSERT_EQ (probeTakeFile (file, probed), "");
    EXPECT_EQ (probed.frames, service->getFramesPushed());
    EXPECT_GE (probed.frames, atLeastFrames);
}

} // namespace orvel::test

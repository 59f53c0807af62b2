/*
 * Runs the master output through the mastering chain and connects that audio path to settings,
 * saved state, automation and metering. Each block is cleaned of bad samples, then processBlock()
 * picks up new settings or automation, applies the input gain, runs the chain and publishes
 * meters, and renderPreviewAndClick() finishes it. Settings are stored under a lock, copied to the
 * audio thread through an exchange, and overlaid there with automated values by reevaluate(). The
 * busy flag gives either a preparation or a block access to the chain, so prepareChain() has to
 * run under a Preparation. Preparation must come first: until then blocks pass without host gain
 * or chain.
 */
#include "mastering/MasteringChainPlugin.h"

#include "composition/clock/Metronome.h"
#include "core/services/Logger.h"
#include "engine/DecibelGain.h"
#include "engine/model/Edit.h"
#include "mastering/MasteringChainTree.h"
#include "mastering/ParameterSpec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace orvel
{

using namespace mastering;

namespace
{
// These strings are part of the saved project. Renaming one would make existing projects fall back
// to an empty session, 0 dB of host gain, or the master volume after the chain.
const juce::Identifier sessionType ("MasteringSession");
const juce::Identifier hostGainKey ("hostMasterGainDb");
const juce::Identifier volumeBeforeChainKey ("masterVolumeBeforeChain");
} // namespace

MasteringChainPlugin::MasteringChainPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info),
      storedState (defaultState()),
      sessionTree (sessionType),
      settingsExchange (defaultState()),
      audioState (defaultState()),
      captureService (std::make_shared<CaptureService>())
{
    // A chain restored from a saved edit keeps the master volume after it until its saved tree
    // says otherwise: projects saved before sound as they did.
    masterVolumeBeforeChain.store (info.isNewPlugin, std::memory_order_relaxed);
    sharedParameterSpecs(); // built here, never on the audio thread
    previewPlayer.setMode (PreviewMode::off, true);
}

MasteringChainPlugin::~MasteringChainPlugin()
{
    // The service is shared through getCaptureService(), so it can outlive the plug-in; it is
    // finished here explicitly instead of relying on its destruction.
    captureService->finish();
}

//==============================================================================
void MasteringChainPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    deviceSampleRate.store (info.sampleRate, std::memory_order_relaxed);
    {
        // The inner scope releases the busy flag as soon as the chain is ready, so preparing the
        // metronome does not make further blocks skip the chain.
        const Preparation preparation (*this);
        prepareChain (info);
    }
    if (auto* metronome = getMetronome(); metronome != nullptr && info.sampleRate > 0.0)
        metronome->prepare (info.sampleRate);
}

void MasteringChainPlugin::initialiseWithoutStopping (const engine::PluginInitialisationInfo& info)
{
    // The chain is prepared again only when the stored quality differs from the prepared one. In
    // the equal case the running chain keeps its state, and other settings arrive through the
    // exchange.
    if (getState().quality == preparedQuality.load (std::memory_order_relaxed))
        return;
    const Preparation preparation (*this);
    prepareChain (info);
}

void MasteringChainPlugin::deinitialise()
{
    captureService->finish();
    switchPreviewOff();
}

void MasteringChainPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int start = rc.bufferStartSample;
    const int n = rc.bufferNumSamples;
    if (buffer == nullptr || buffer->getNumChannels() < 1 || n < 1)
        return;

    // Decaying signals can reach denormal numbers, which many processors handle very slowly; they
    // are flushed to zero for the length of this call.
    const juce::ScopedNoDenormals noDenormals;

    // The finite test has to come first, because a clamp built on comparisons lets NaN through.
    // NaN and both infinities become 0, while a finite 20.0 becomes 15.848932. This covers every
    // channel of the buffer, though the chain uses two at most.
    for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
    {
        auto* samples = buffer->getWritePointer (ch, start);
        for (int i = 0; i < n; ++i)
            samples[i] = std::isfinite (samples[i]) ? std::clamp (samples[i], -inputCeiling, inputCeiling) : 0.0f;
    }

    processBlock (*buffer, start, n, rc.isRendering);
    renderPreviewAndClick (rc);
}

double MasteringChainPlugin::getLatencySeconds()
{
    const bool bypassed = currentBypassState();
    // Remembers which bypass state the host was told about. processBlock() and takeBypassChange()
    // compare against it to decide whether the latency must be asked for again.
    reportedBypass.store (bypassed);
    if (bypassed)
        return 0.0;
    // For example, 480 samples at a prepared rate of 48000 Hz give 0.01 s. The lower bound of 1.0
    // keeps the divisor above zero when the prepared rate is 0.
    return latencySamples.load (std::memory_order_relaxed) / std::max (1.0, preparedSampleRate.load (std::memory_order_relaxed));
}

//==============================================================================
juce::ValueTree MasteringChainPlugin::createStateTree() const
{
    {
        const juce::ScopedLock lock (settingsLock);
        if (unreadStateTree.isValid())
            return unreadStateTree.createCopy();
    }
    auto tree = stateToValueTree (getState());
    tree.setProperty (hostGainKey, getHostMasterGainDb(), nullptr);
    tree.setProperty (volumeBeforeChainKey, isMasterVolumeBeforeChain(), nullptr);
    // A ValueTree node can have only one parent, so the copy made by getSessionState() is attached
    // and the live session tree stays free.
    tree.appendChild (getSessionState(), nullptr);
    return tree;
}

bool MasteringChainPlugin::restoreStateTree (const juce::ValueTree& tree)
{
    // Reading goes into a local state that starts from the defaults. A failure halfway therefore
    // leaves the stored settings, gain and session untouched.
    const auto migrated = migrateMasteringChain (tree);
    auto newSettings = defaultState();
    if (! migrated.isValid() || ! stateFromValueTree (migrated, newSettings))
    {
        ORVEL_LOG_WARN ("Mastering chain: the saved chain could not be read; the settings are unchanged and the saved "
                        "chain is kept as it was");
        const juce::ScopedLock lock (settingsLock);
        unreadStateTree = tree.createCopy();
        return false;
    }

    // Older trees lose their extra keys in the migration; these two are read from the saved tree.
    const auto& gain = tree.getProperty (hostGainKey);
    // The value may be a number or text, as properties read from XML are: -3.5 and "-3.5" both
    // give -3.5 dB. A missing property, or one of another type, gives 0 dB.
    float gainDb = 0.0f;
    if (gain.isInt() || gain.isInt64() || gain.isDouble())
        gainDb = static_cast<float> (static_cast<double> (gain));
    else if (gain.isString())
        gainDb = gain.toString().getFloatValue();
    setHostMasterGainDb (gainDb);
    setMasterVolumeBeforeChain (static_cast<bool> (tree.getProperty (volumeBeforeChainKey, false)));
    // When the saved tree has no session child, this passes an invalid tree, which
    // setSessionState() turns into a fresh empty session.
    setSessionState (tree.getChildWithName (sessionType));
    // Comes last because it can restart playback; by then the gain, the place of the master volume
    // and the session are already the restored ones.
    setState (newSettings);
    return true;
}

//==============================================================================
MasteringState MasteringChainPlugin::getState() const
{
    const juce::ScopedLock lock (settingsLock);
    return storedState;
}

bool MasteringChainPlugin::isKeepingUnreadState() const
{
    const juce::ScopedLock lock (settingsLock);
    return unreadStateTree.isValid();
}

void MasteringChainPlugin::setState (const MasteringState& newSettings)
{
    const auto sanitized = sanitize (newSettings);
    bool qualityChanged = false, bypassChanged = false;
    {
        const juce::ScopedLock lock (settingsLock);
        // Setting anything gives up the kept tree. If it stayed, createStateTree() would go on
        // saving it in place of the new settings.
        unreadStateTree = {};
        qualityChanged = storedState.quality != sanitized.quality;
        bypassChanged = storedState.globalBypassed != sanitized.globalBypassed;
        storedState = sanitized;
    }

    // A separate atomic copy of the flag lets currentBypassState() answer on any thread without
    // taking the settings lock.
    chainBypassed.store (sanitized.globalBypassed, std::memory_order_relaxed);
    if (sanitized.globalBypassed)
        switchPreviewOff();

    settingsExchange.writeSlot() = sanitized;
    settingsExchange.publish();

    // The engine takes a new quality only when it is prepared, and a bypass change alters the
    // reported latency, so both need a playback restart. Other changes, such as a new maximizer
    // ceiling, reach the audio thread through the exchange without one. This runs after the lock
    // is released.
    if (qualityChanged || bypassChanged)
    {
        captureService->finish();
        switchPreviewOff();
        getEdit().restartPlayback();
    }
    changed();
}

void MasteringChainPlugin::setChainBypassed (bool shouldBeBypassed)
{
    // Storing the flag early does not hide the change from setState(), which compares against the
    // stored settings; those still hold the old value at that point.
    chainBypassed.store (shouldBeBypassed, std::memory_order_relaxed);
    switchPreviewOff();
    auto newSettings = getState();
    newSettings.globalBypassed = shouldBeBypassed;
    setState (newSettings);
}

juce::ValueTree MasteringChainPlugin::getSessionState() const
{
    const juce::ScopedLock lock (settingsLock);
    return sessionTree.createCopy();
}

void MasteringChainPlugin::setSessionState (const juce::ValueTree& tree)
{
    const juce::ScopedLock lock (settingsLock);
    unreadStateTree = {};
    sessionTree = tree.hasType (sessionType) ? tree.createCopy() : juce::ValueTree (sessionType);
    changed();
}

void MasteringChainPlugin::setHostMasterGainDb (float gainDb) noexcept
{
    hostGainDb.store (std::isfinite (gainDb) ? std::clamp (gainDb, minimumHostGainDb, maximumHostGainDb) : 0.0f, std::memory_order_relaxed);
}

MeterSnapshot MasteringChainPlugin::getMeterSnapshot()
{
    // If nothing new was published since the last call, the previous snapshot is returned again.
    // The cache is a plain member, which is why there may be only one reader.
    if (meterExchange.take())
        cachedMeters = meterExchange.readSlot();
    return cachedMeters;
}

ProcessSpec MasteringChainPlugin::getProcessSpec() const noexcept
{
    // The channel count is fixed at 2, as in prepareChain(). Before the first preparation the
    // other fields give their initial values: 48000 Hz, 512 samples and quality 0.
    return { preparedSampleRate.load (std::memory_order_relaxed), preparedBlockSize.load (std::memory_order_relaxed), 2, preparedQuality.load (std::memory_order_relaxed) };
}

bool MasteringChainPlugin::takeBypassChange() noexcept
{
    // Reading the flag also clears it. The second comparison drops a change that has been undone
    // meanwhile: bypass on and off again, with no latency query between, gives false.
    if (! bypassChangePending.exchange (false))
        return false;
    return currentBypassState() != reportedBypass.load();
}

//==============================================================================
void MasteringChainPlugin::setAutomatedValue (int row, float value) noexcept
{
    if (row < 0 || row >= numAutomationSlots || ! std::isfinite (value))
        return;
    auto& slot = automation[(size_t) row];
    // Repeating a value does not advance the generation, so steady automation costs no
    // re-evaluation per block. The first value for an unset slot passes even if it equals the
    // number already there.
    if (slot.set.load (std::memory_order_relaxed) && std::abs (slot.value.load (std::memory_order_relaxed) - value) < 1.0e-7f)
        return;
    // The slot is filled before the generation advances. The release there pairs with the acquire
    // load in processBlock(), so a block that sees the new generation also sees this value.
    slot.value.store (value, std::memory_order_relaxed);
    slot.set.store (true, std::memory_order_relaxed);
    automationGeneration.fetch_add (1, std::memory_order_release);
}

void MasteringChainPlugin::clearAutomatedValues() noexcept
{
    // Only the set flags are dropped. The next re-evaluation starts from audioState, which never
    // contains automated values, and so returns to the plain settings.
    for (auto& slot : automation)
        slot.set.store (false, std::memory_order_relaxed);
    automationGeneration.fetch_add (1, std::memory_order_release);
}

float MasteringChainPlugin::getParameterValue (int row) const
{
    if (row < 0 || row >= numMasteringParameters)
        return std::numeric_limits<float>::quiet_NaN();
    // After the first preparation this is the value in force, automation included. Before that, it
    // is read from the stored settings under the lock.
    if (effectiveValuesValid.load (std::memory_order_acquire))
        return effectiveValues[(size_t) row].load (std::memory_order_relaxed);
    return sharedParameterSpecs()[(size_t) row].getter (getState());
}

//==============================================================================
MasteringChainPlugin::Preparation::Preparation (MasteringChainPlugin& p) noexcept : owner (p)
{
    owner.lockForPreparation();
}

MasteringChainPlugin::Preparation::~Preparation()
{
    owner.unlockAfterPreparation();
}

void MasteringChainPlugin::lockForPreparation() noexcept
{
    // A failed exchange writes the value it found into expected, so it must go back to 0 before
    // each retry; otherwise the next try could match 1 and succeed while another holder has the
    // flag. Waiting is acceptable here because this side is not the audio thread.
    for (int expected = 0; ! busy.compare_exchange_weak (expected, 1, std::memory_order_acquire); expected = 0)
        std::this_thread::yield();
}

void MasteringChainPlugin::unlockAfterPreparation() noexcept
{
    busy.store (0, std::memory_order_release);
}

void MasteringChainPlugin::prepareChain (const engine::PluginInitialisationInfo& info)
{
    const auto& specs = sharedParameterSpecs();
    captureService->finish();

    const double rate = info.sampleRate;
    const int blockSize = std::max (1, info.blockSizeSamples);

    settingsExchange.take(); // superseded by the stored settings below
    audioState = getState();
    effectiveBypass = currentBypassState();

    // Holds the copy used during bypass: a block size of 128 gives 512 samples, 480 gives 960.
    // Longer blocks are handled in chunks, so the audio thread never has to enlarge it.
    const int scratchLength = std::max (512, 2 * info.blockSizeSamples);
    if (scratch.getNumSamples() != scratchLength || scratch.getNumChannels() != 2)
        scratch.setSize (2, scratchLength);

    // The ramp lasts 10 ms, which is 480 samples at 48000 Hz. Current and target gain start out
    // equal, so playback begins at the right level without a fade.
    rampLength = std::max (0, static_cast<int> (std::floor (0.01 * rate)));
    lastGainDb = inputGainDb();
    rampCurrent = rampTarget = gainFromDb (lastGainDb);
    rampRemaining = 0;
    rampStep = 0.0f;

    chainEngine.prepare ({ rate, blockSize, 2, audioState.quality }, audioState);

    for (size_t row = 0; row < specs.size(); ++row)
        effectiveValues[row].store (specs[row].getter (audioState), std::memory_order_relaxed);
    effectiveValuesValid.store (true, std::memory_order_release);
    // Being one behind forces a re-evaluation in the next block, which applies automation set
    // before the preparation. At generation 0 the unsigned value wraps around and still differs.
    appliedGeneration = automationGeneration.load (std::memory_order_acquire) - 1;
    ceilingInForce.store (! effectiveBypass && audioState.enabled[moduleMaximizer]
                              ? gainFromDb (audioState.maximizer.ceiling)
                              : 0.0f,
                          std::memory_order_relaxed);

    latencySamples.store (chainEngine.getLatencySamples(), std::memory_order_relaxed);
    preparedQuality.store (audioState.quality, std::memory_order_relaxed);
    preparedSampleRate.store (rate, std::memory_order_relaxed);
    preparedBlockSize.store (blockSize, std::memory_order_relaxed);
    visualTap.prepare (chainEngine.getLatencySamples(), rate);
}

void MasteringChainPlugin::reevaluate (std::uint64_t generation) noexcept
{
    const auto& specs = sharedParameterSpecs();
    // Automation is laid over a copy so that audioState keeps the plain settings. Sanitizing
    // follows the setters because automated values have only been checked for being finite.
    auto effective = audioState;
    for (size_t row = 0; row < specs.size(); ++row)
        if (automation[row].set.load (std::memory_order_relaxed))
            specs[row].setter (effective, automation[row].value.load (std::memory_order_relaxed));
    effective = sanitize (effective);

    effectiveBypass = effective.globalBypassed;
    chainEngine.setState (effective);
    for (size_t row = 0; row < specs.size(); ++row)
        effectiveValues[row].store (specs[row].getter (effective), std::memory_order_relaxed);
    effectiveValuesValid.store (true, std::memory_order_release);
    ceilingInForce.store (! effective.globalBypassed && effective.enabled[moduleMaximizer]
                              ? gainFromDb (effective.maximizer.ceiling)
                              : 0.0f,
                          std::memory_order_relaxed);
    appliedGeneration = generation;
}

void MasteringChainPlugin::processBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                         bool isRendering) noexcept
{
    if (buffer.getNumChannels() < 1 || numSamples < 1)
        return;

    int expected = 0;
    // One attempt, never a wait. The strong form matters: the weak one may fail without reason,
    // and the block would then skip the chain although no preparation is running.
    if (! busy.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        // A preparation runs: the chain cannot process this block, but what leaves the master
        // must still respect the ceiling the limiter was holding.
        holdCeiling (buffer, startSample, numSamples);
        return;
    }

    if (! chainEngine.isPrepared())
    {
        // Never initialised: nothing to run yet.
        busy.store (0, std::memory_order_release);
        return;
    }

    // Read before the slots. If a slot changes during the re-evaluation, the generation remembered
    // is the older one, so the next block evaluates again and no change is lost.
    const auto generation = automationGeneration.load (std::memory_order_acquire);
    if (settingsExchange.take())
    {
        audioState = settingsExchange.readSlot();
        reevaluate (generation);
    }
    else if (generation != appliedGeneration)
    {
        reevaluate (generation);
    }

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] = { buffer.getWritePointer (0, startSample),
                           numChannels > 1 ? buffer.getWritePointer (1, startSample) : nullptr };

    applyHostGain (channels, numChannels, numSamples);
    masterVolumeReturn = 1.0f;
    // The factor undoes the master volume that applyHostGain() took in: a master gain of 0.5 gives
    // 2.0. At or below 1.0e-6 the volume is practically silent and has no usable inverse, so the
    // factor stays 1.
    if (isMasterVolumeBeforeChain())
        if (const float master = gainFromDb (getEdit().getMasterVolumeDb()); master > 1.0e-6f)
            masterVolumeReturn = 1.0f / master;

    if (! isRendering)
    {
        // Has to sit between the gain and the chain: the chain works in place, so after it the
        // input is gone from these channels.
        captureService->pushBlock (channels, numChannels, numSamples, deviceSampleRate.load (std::memory_order_relaxed));
        visualTap.pushInput (channels, numChannels, numSamples);
    }

    // Raised again in each block while the states differ, so the change stays visible until
    // getLatencySeconds() records the new state.
    if (effectiveBypass != reportedBypass.load (std::memory_order_relaxed))
        bypassChangePending.store (true);

    if (! effectiveBypass)
    {
        chainEngine.process (channels, numChannels, numSamples);
    }
    else
    {
        // The output stays dry; the chain runs on a copy so its state and meters keep moving.
        const int chunk = scratch.getNumSamples();
        // With a scratch length of 512, a block of 1200 samples runs as 512, 512 and 176.
        for (int offset = 0; offset < numSamples; offset += chunk)
        {
            const int n = std::min (chunk, numSamples - offset);
            float* copies[2] = { scratch.getWritePointer (0), numChannels > 1 ? scratch.getWritePointer (1) : nullptr };
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (channels[ch] + offset, n, copies[ch]);
            chainEngine.process (copies, numChannels, n);
        }
    }

    auto& meters = meterExchange.writeSlot();
    meters = chainEngine.getMeterSnapshot();
    // Copied out before publishing, because after publish() the slot may belong to the reader and
    // must not be touched.
    const float maximizerReduction = meters.moduleGainReductionDb[moduleMaximizer];
    meterExchange.publish();

    if (! isRendering)
        visualTap.pushOutput (channels, numChannels, maximizerReduction);

    busy.store (0, std::memory_order_release);
}

void MasteringChainPlugin::renderPreviewAndClick (const engine::PluginRenderContext& rc) noexcept
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || buffer->getNumChannels() < 1 || rc.bufferNumSamples < 1)
        return;

    const int numChannels = std::min (buffer->getNumChannels(), 2);
    float* channels[2] = { buffer->getWritePointer (0, rc.bufferStartSample),
                           numChannels > 1 ? buffer->getWritePointer (1, rc.bufferStartSample) : nullptr };
    // The preview takes the chain's place at the chain's level; the clicks keep theirs.
    const double rate = deviceSampleRate.load (std::memory_order_relaxed);
    if (! rc.isRendering)
        previewPlayer.render (channels, numChannels, rc.bufferNumSamples, rate);
    // The order sets the levels: the preview comes before and gets the same factor as the chain,
    // the clicks come after and do not. Renders need this step too, since their input gain
    // included the master volume.
    returnMasterVolume (channels, numChannels, rc.bufferNumSamples);
    if (rc.isRendering)
        return;

    if (auto* metronome = getMetronome())
        metronome->render (*buffer, rc.bufferStartSample, rc.bufferNumSamples, rate);
}

//==============================================================================
bool MasteringChainPlugin::currentBypassState() const noexcept
{
    // Slot 0 is the chain's on switch and overrides the stored flag while it is set: 0.4 means
    // bypassed, 0.5 means on.
    const auto& enabledSlot = automation[0];
    if (enabledSlot.set.load (std::memory_order_relaxed))
        return enabledSlot.value.load (std::memory_order_relaxed) < 0.5f;
    return chainBypassed.load (std::memory_order_relaxed);
}

void MasteringChainPlugin::switchPreviewOff() noexcept
{
    previewPlayer.setMode (PreviewMode::off, true);
}

float MasteringChainPlugin::inputGainDb() const noexcept
{
    const float host = hostGainDb.load (std::memory_order_relaxed);
    // Adding decibels multiplies the gains: a host gain of -3 dB and a master volume of -6 dB make
    // -9 dB, reached in a single ramp.
    return isMasterVolumeBeforeChain() ? host + getEdit().getMasterVolumeDb() : host;
}

void MasteringChainPlugin::returnMasterVolume (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Taking the factor resets it to 1, so a later block that skips the chain is not multiplied by
    // a leftover one.
    const float factor = std::exchange (masterVolumeReturn, 1.0f);
    if (factor == 1.0f)
        return;
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply (channels[ch], factor, numSamples);
}

void MasteringChainPlugin::applyHostGain (float* const* channels, int numChannels, int numSamples) noexcept
{
    const float gainDb = inputGainDb();
    if (std::abs (gainDb - lastGainDb) > 1.0e-6f)
    {
        lastGainDb = gainDb;
        const float target = gainFromDb (gainDb);
        if (std::abs (target - rampTarget) > std::numeric_limits<float>::epsilon() * std::max (1.0f, std::abs (target)))
        {
            if (rampLength < 1)
            {
                rampCurrent = rampTarget = target;
                rampRemaining = 0;
            }
            else
            {
                rampTarget = target;
                rampRemaining = rampLength;
                // The step starts from the present gain, so a change in the middle of a ramp goes
                // on without a jump. From 1.0 to 0.5 over 480 samples it is about -0.00104 per
                // sample.
                rampStep = (target - rampCurrent) / static_cast<float> (rampLength);
            }
        }
    }

    if (rampRemaining == 0 && rampCurrent == 1.0f)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // The last step assigns the target itself instead of adding, which removes accumulated
        // rounding error. A ramp to unity thus ends at exactly 1.0, and the early return above can
        // take effect.
        if (rampRemaining > 0)
            rampCurrent = --rampRemaining == 0 ? rampTarget : rampCurrent + rampStep;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= rampCurrent;
    }
}

void MasteringChainPlugin::holdCeiling (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) const noexcept
{
    // The busy flag is not held here, so chain and ramp members must not be used; the atomic
    // ceiling is enough. With 0.9 in force, 1.2 becomes 0.9 and -1.0 becomes -0.9, while 0 means
    // no limit applies.
    const float ceiling = ceilingInForce.load (std::memory_order_relaxed);
    if (ceiling <= 0.0f)
        return;
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, startSample);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::clamp (samples[i], -ceiling, ceiling);
    }
}

} // namespace orvel

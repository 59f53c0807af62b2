#include "core/host/OrvelEngine.h"

#include "audio/OwnPluginTypes.h"
#include "audio/RexFileLoader.h"
#include "core/host/OldEntries.h"
#include "core/host/OrvelPropertyStorage.h"
#include "base/DelayedCall.h"
#include "base/Logger.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/devices/DeviceManager.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"

namespace orvel
{

namespace
{
/** JACK reports the channels whose ports are connected, not the channels that were asked for:
    the set changes with connections that the server makes after the device opens (on a busy
    server some time after), or that the user changes in a patchbay. A gap or an empty set there
    is not a hole in the chosen setup, and repairing it would re-apply a setup built from a
    passing state as the user's choice. */
bool reportsConnectedChannels (const juce::AudioIODevice& device)
{
    return device.getTypeName() == "JACK";
}

/** A device counts as up when it is open with at least one output channel in its setup: a setup
    without channels leaves a device object that is never opened and plays nothing. A JACK device
    that opened counts as up before its connections show. */
juce::AudioIODevice* openOutputDevice (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return nullptr;
    if (manager.getAudioDeviceSetup().outputChannels.isZero() && ! reportsConnectedChannels (*device))
        return nullptr;
    return device;
}
} // namespace

OrvelEngine::OrvelEngine (std::unique_ptr<engine::EngineBehaviour> engineBehaviour)
{
    // 1-2. The engine with the program's storage and UI behaviour; the token for deferred calls.
    engine = std::make_unique<engine::Engine> (std::make_unique<OrvelPropertyStorage>(),
                                               EngineUi::createUIBehaviour(), std::move (engineBehaviour));
    aliveToken = std::make_shared<int> (0);

    // 3. A temporary folder of this run's own, after old leftovers are cleared away.
    setUpInstanceTempFolder();

    // 4. The guard goes on before any device opens, so it also sees the first device's start.
    deviceManager().addAudioCallback (&denormalGuard);

    // 5-7. The device.
    for (auto* type : deviceManager().getAvailableDeviceTypes())
        ORVEL_LOG_INFO ("Available audio device type: %s", type->getTypeName().toRawUTF8());
    openAudioDevice();

    // 8.
    deviceManager().addChangeListener (this);

    // 9. Plug-ins are scanned in worker processes, never in this one; what earlier scans found
    // comes back from the settings folder.
    installPluginScanner();
    knownPlugins = std::make_unique<KnownPluginStore> (
        engine->getPluginManager().knownPluginList,
        engine->getPropertyStorage().getAppPrefsFolder().getChildFile (KnownPluginStore::fileName));

    // 11. The program's own plug-in types, before any edit exists.
    registerOwnPluginTypes (engine->getPluginManager());

    // 12. The loop-file library; without it loop files fail to load and nothing else changes. The
    // loader logs "REX SDK initialized successfully" itself when it starts.
    if (! RexFileLoader::initialise())
        ORVEL_LOG_WARN ("REX SDK not available  -  .rex/.rx2 files will not be loadable");

    dialogs = EngineUi::createDialogs (*engine);

    // 13. The node presets, last: nothing above needs them.
    presetManager = std::make_unique<PresetManager> (getPresetsFolder());
    presetManager->scan();
}

OrvelEngine::~OrvelEngine()
{
    // The dialogs use the device manager and the plug-in list: they go first, then the list's
    // last changes are written.
    dialogs.reset();
    knownPlugins.reset();

    deviceManager().removeAudioCallback (&denormalGuard);
    deviceManager().removeChangeListener (this);

    saveAudioDeviceState();

    // Only the folder this run set up is removed; links inside it go without their targets.
    auto& temp = engine->getTemporaryFileManager();
    if (instanceTempFolder != juce::File() && temp.getTempDirectory() == instanceTempFolder)
        if (! instanceTempFolder.deleteRecursively (false))
            ORVEL_LOG_WARN ("OrvelEngine: could not delete the temporary folder '%s'",
                            instanceTempFolder.getFullPathName().toRawUTF8());

    RexFileLoader::shutdown();

    presetManager.reset();

    // From here on, pending deferred saves do nothing.
    aliveToken.reset();
    engine.reset();
}

juce::AudioDeviceManager& OrvelEngine::deviceManager()
{
    return engine->getDeviceManager().getAudioDeviceManager();
}

void OrvelEngine::setUpInstanceTempFolder()
{
    // The base is always the engine's default folder, never a folder chosen in an earlier run,
    // so two starts never nest their folders.
    const auto base = engine->getPropertyStorage().getAppCacheFolder().getChildFile ("Temporary");
    deleteEntriesOlderThan (base, juce::RelativeTime::hours (24.0));

    const auto uuidHex = juce::Uuid().toString().toLowerCase().removeCharacters ("-");
    const auto folder = base.getChildFile ("inst_" + uuidHex.substring (0, 8));
    if (engine->getTemporaryFileManager().setTempDirectory (folder))
        instanceTempFolder = folder;
}

void OrvelEngine::openAudioDevice()
{
    if (restoreAudioDeviceState() && openOutputDevice (deviceManager()) != nullptr)
    {
        audioInitStatus = statusSavedState;
        ORVEL_LOG_INFO ("Using saved audio device state");
    }
    else
    {
        ORVEL_LOG_WARN ("Saved audio state unavailable  -  initialising clean defaults (0 in, 2 out)");
        deviceManager().initialise (0, 2, nullptr, false, {}, nullptr);

        if (openOutputDevice (deviceManager()) != nullptr)
        {
            audioInitStatus = statusDefaultDevice;
            ORVEL_LOG_INFO ("Using default audio device");
        }
        else
        {
            audioInitStatus = statusAllFailed;
            ORVEL_LOG_WARN ("All audio backends failed to initialise!");
        }
    }

    auto* device = openOutputDevice (deviceManager());
    audioInitFailed = device == nullptr;
    if (device != nullptr)
        ORVEL_LOG_INFO ("Audio device: %s, SR=%.0f, bufSize=%d, outCh=%d", device->getName().toRawUTF8(),
                        device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                        device->getActiveOutputChannels().countNumberOfSetBits());
    else
        ORVEL_LOG_WARN ("No audio device after initialization!");

    // The engine follows the device it finds now.
    engine->getDeviceManager().rebuildWaveDeviceLists();
}

bool OrvelEngine::restoreAudioDeviceState()
{
    // Only a device setup counts; anything else stored under the key is treated as no state.
    const auto saved = engine->getPropertyStorage().getXmlProperty (deviceStateKey);
    if (saved == nullptr || ! saved->hasTagName ("DEVICESETUP"))
        return false;

    deviceManager().initialise (0, 2, saved.get(), true, {}, nullptr);

    if (openOutputDevice (deviceManager()) != nullptr)
    {
        repairDisabledInputs();
        return true;
    }

    ORVEL_LOG_WARN ("Saved audio state loaded but device did not open  -  will fall through to defaults");
    return false;
}

void OrvelEngine::saveAudioDeviceState()
{
    if (const auto state = deviceManager().createStateXml())
    {
        // The framework records a JACK device's channels as the connections visible at the
        // moment of the choice; on a busy server the ones just asked for are not visible yet,
        // and an empty set would be saved. The save comes 500 ms after the last change, once the
        // connections have shown, so the channels are taken as they stand now. An empty output
        // set is left out: the device's default outputs open, where an empty set opens nothing.
        auto* device = deviceManager().getCurrentAudioDevice();
        if (device != nullptr && reportsConnectedChannels (*device)
            && state->getStringAttribute ("deviceType") == device->getTypeName())
        {
            const auto setup = deviceManager().getAudioDeviceSetup();
            if (state->hasAttribute ("audioDeviceInChans"))
                state->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
            if (state->hasAttribute ("audioDeviceOutChans"))
            {
                if (setup.outputChannels.isZero())
                    state->removeAttribute ("audioDeviceOutChans");
                else
                    state->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));
            }
        }

        auto& storage = engine->getPropertyStorage();
        storage.setXmlProperty (deviceStateKey, *state);
        storage.saveIfNeeded();
    }
}

void OrvelEngine::repairDisabledInputs()
{
    auto* current = deviceManager().getCurrentAudioDevice();
    if (current != nullptr && reportsConnectedChannels (*current))
        return;

    auto setup = deviceManager().getAudioDeviceSetup();
    if (setup.inputDeviceName.isEmpty() || ! setup.inputChannels.isZero() || setup.outputChannels.isZero())
        return;

    ORVEL_LOG_WARN ("All input channels were disabled  -  resetting to defaults to restore audio output");

    // The default inputs are the device's first pair (its only channel when it has one). The
    // device manager's own default would be the 0 inputs the host asks for, which repairs nothing.
    int numInputs = 2;
    if (auto* device = deviceManager().getCurrentAudioDevice())
        numInputs = juce::jmin (2, device->getInputChannelNames().size());

    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, numInputs, true);
    deviceManager().setAudioDeviceSetup (setup, true);
}

void OrvelEngine::fillOutputChannelGaps()
{
    auto* device = deviceManager().getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() == "ASIO" || reportsConnectedChannels (*device))
        return;

    auto setup = deviceManager().getAudioDeviceSetup();
    auto outputs = setup.outputChannels;
    const int highest = outputs.getHighestBit();
    if (highest <= 0)
        return;

    bool hadGap = false;
    for (int ch = 0; ch < highest; ++ch)
    {
        if (! outputs[ch])
        {
            outputs.setBit (ch);
            hadGap = true;
        }
    }
    if (! hadGap)
        return;

    ORVEL_LOG_WARN ("Output channel mask had a gap below its highest channel - filling it to keep multi-out pairs on the right jacks");
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = outputs;
    deviceManager().setAudioDeviceSetup (setup, true);
}

void OrvelEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repairDisabledInputs();
    fillOutputChannelGaps();

    if (auto* device = deviceManager().getCurrentAudioDevice())
    {
        ORVEL_LOG_INFO ("Audio device changed: %s (%s), SR=%.0f, buf=%d, activeOutBits=%d, activeInBits=%d",
                        device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(),
                        device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                        device->getActiveOutputChannels().countNumberOfSetBits(),
                        device->getActiveInputChannels().countNumberOfSetBits());

        // The engine's own listener may not have seen this change yet: its outputs are brought
        // up to date before they are listed.
        auto& devices = engine->getDeviceManager();
        devices.rebuildWaveDeviceLists();
        const auto* defaultOut = devices.getDefaultWaveOutputDevice();
        ORVEL_LOG_INFO ("  TE default wave out: %s (ID: %s)",
                        defaultOut != nullptr ? defaultOut->getName().toRawUTF8() : "NONE",
                        devices.getStoredDefaultWaveOutputID().toRawUTF8());
        for (int i = 0; i < devices.getNumWaveOutputDevices(); ++i)
            if (const auto* out = devices.getWaveOutputDevice (i))
                ORVEL_LOG_INFO ("  TE WaveOut[%d]: %s (ID: %s), enabled=%d", i, out->getName().toRawUTF8(),
                                out->getDeviceID().toRawUTF8(), out->isEnabled() ? 1 : 0);
    }

    DelayedCall::start (saveDelayMs, [this, token = std::weak_ptr<int> (aliveToken)]
    {
        if (token.expired() || deviceManager().getCurrentAudioDevice() == nullptr)
            return;
        saveAudioDeviceState();
    });
}

KnownPluginStore::LoadResult OrvelEngine::getKnownPluginListResult() const noexcept
{
    return knownPlugins != nullptr ? knownPlugins->getLoadResult() : KnownPluginStore::LoadResult::noFile;
}

OrvelPluginScanner& OrvelEngine::installPluginScanner (OrvelPluginScanner::Options options)
{
    auto& scanner = OrvelPluginScanner::installOn (engine->getPluginManager(), std::move (options));
    scanner.onScanFinished = [this]
    {
        if (knownPlugins != nullptr)
            knownPlugins->scanFinished();
    };
    ORVEL_LOG_INFO ("Installed plugin scanner (VST3/AU/CLAP/LV2 out-of-process)");
    return scanner;
}

juce::DialogWindow* OrvelEngine::showAudioSettings()
{
    return dialogs->showAudioSettings();
}

juce::DialogWindow* OrvelEngine::showPluginList (const juce::String& formatToScan)
{
    return dialogs->showPluginList (formatToScan);
}

} // namespace orvel

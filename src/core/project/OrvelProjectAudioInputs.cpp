// Audio Input nodes in the engine: each gets an audio track of its own that the chosen wave input
// device feeds (monitored), a mono duplicator when its input is one channel heard on both sides,
// and routing into the effect its cables lead to or to the output, muted while nothing it feeds
// reaches the Mixer. A saved device is found by its name, or by the name earlier versions gave
// the same channels; a device that is gone is never replaced by another one.

#include "core/project/OrvelProject.h"

#include "audio/MonoDuplicatorPlugin.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/PluginNode.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/InputDeviceInstance.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"

#include <set>

namespace orvel
{

namespace
{
/** Monitors the device into the track through the context's instance of it; the instance's
    result, or an error when the context has no instance after adding one. */
juce::Result targetInputAtTrack (engine::EditPlaybackContext& context, engine::WaveInputDevice& device,
                                 engine::AudioTrack& track, bool& hadInstance)
{
    auto* instance = context.addWaveInputDeviceInstance (device);
    // The flag lets the caller tell a missing instance from a target the instance refused, since
    // both come back as a failed result.
    hadInstance = instance != nullptr;
    if (instance == nullptr)
        return juce::Result::fail ("no instance");
    return instance->setTarget (track.getItemID(), true, nullptr, -1);
}

// Both steps are needed each time a node takes a device, because disableEngineAudioInputs may have
// switched it off before.
void enableAndMonitor (engine::WaveInputDevice& device)
{
    device.setEnabled (true);
    device.setMonitorMode (engine::WaveInputDevice::MonitorMode::on);
}
} // namespace

//==============================================================================
juce::String OrvelProject::olderInputDeviceName (const juce::Array<int>& channels, juce::StringArray inputChannelNames)
{
    // With exactly two channels the device's own channel names are set aside for fixed ones, so
    // channel index 1 gives "Input 2" whatever the driver calls it. The array is taken by value,
    // so the caller's names stay as they were.
    if (inputChannelNames.size() == 2)
        inputChannelNames = { "Input 1", "Input 2" };

    // An index outside the name list gives an empty string.
    const auto nameOf = [&inputChannelNames] (int channel)
    { return juce::isPositiveAndBelow (channel, inputChannelNames.size()) ? inputChannelNames[channel] : juce::String(); };

    if (channels.size() == 1)
        return nameOf (channels[0]);
    if (channels.size() == 2)
        return engine::DeviceManager::mergeChannelNames (nameOf (channels[0]), nameOf (channels[1]));
    // No channels, or more than two, have no older name. The empty result cannot match by
    // accident, because wireUpAudioInput compares it only with a saved name that is not empty.
    return {};
}

// Switches off every wave input, including any that a node is using, so it has to run before nodes
// are wired. Wiring then enables just the devices that the nodes choose.
void OrvelProject::disableEngineAudioInputs()
{
    auto& devices = engine.getDeviceManager();
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* input = devices.getWaveInputDevice (i))
            input->setEnabled (false);
}

//==============================================================================
engine::AudioTrack* OrvelProject::findSavedInputTrack (const AudioInputNode& input) const
{
    if (edit == nullptr || input.name.isEmpty())
        return nullptr;

    // Tracks that already have an owner must not be handed out again, even if their name fits.
    // Null entries do no harm, as the set is only asked about tracks that exist in the edit.
    std::set<const engine::AudioTrack*> taken { getMasterTrack(), getBusReturnTrack (0), getBusReturnTrack (1) };
    for (const auto& node : nodes)
    {
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            taken.insert (pluginNode->getTrack());
            taken.insert (pluginNode->holdingTrack.get());
        }
        else if (auto* other = dynamic_cast<AudioInputNode*> (node.get()))
        {
            // This keeps two inputs with the same name apart: the first one wired takes the first
            // matching track, and the second finds that track taken and goes on to the next.
            taken.insert (other->getTrack());
        }
    }

    for (auto* track : edit->getAudioTracks())
        if (track->getName() == input.name && ! isSplitTrack (track) && taken.count (track) == 0)
            return track;
    return nullptr;
}

void OrvelProject::wireUpAudioInput (CompositionNode* node)
{
    auto* input = dynamic_cast<AudioInputNode*> (node);
    if (input == nullptr || edit == nullptr)
        return;

    // A project being opened gives the input the track its file saved for it, so opening adds
    // no track beside the saved one.
    auto* track = reconnecting ? findSavedInputTrack (*input) : nullptr;
    if (track == nullptr)
        track = edit->insertNewAudioTrack();
    if (track == nullptr)
    {
        // Nothing has been changed on the node yet, so it simply stays without a track, and the
        // routing, device and unwire methods return early for it.
        reportTrackLimit (input->name);
        return;
    }

    // The name is what findSavedInputTrack searches by when the project is opened again, so it has
    // to match the node's name.
    track->setName (input->name);
    {
        // The lock is held only while the node's track pointer changes, not during the slower
        // device and routing work below.
        const juce::ScopedLock lock (getGraphLock());
        input->setTrack (track);
    }

    // The device: the first one for an empty name, else the one of that name, else the one whose
    // earlier name it is; never a different device.
    auto& devices = engine.getDeviceManager();
    juce::Array<engine::WaveInputDevice*> available;
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* device = devices.getWaveInputDevice (i))
            available.add (device);

    engine::WaveInputDevice* chosen = nullptr;
    const bool wasEmpty = input->inputDevice.isEmpty();
    if (wasEmpty)
    {
        // With no devices at all getFirst gives null, and the node is still wired, only without a
        // source.
        chosen = available.getFirst();
    }
    else
    {
        for (auto* device : available)
            if (device->getName() == input->inputDevice)
            {
                chosen = device;
                break;
            }

        // Older names are built from the open device's channel names, so without an open device
        // only an exact match can succeed.
        auto* openDevice = devices.getAudioDeviceManager().getCurrentAudioDevice();
        if (chosen == nullptr && ! available.isEmpty() && openDevice != nullptr)
        {
            const auto channelNames = openDevice->getInputChannelNames();
            for (auto* device : available)
                if (olderInputDeviceName (device->getChannelIndices(), channelNames) == input->inputDevice)
                {
                    chosen = device;
                    ORVEL_LOG_INFO ("Audio input '%s' is now called '%s'", input->inputDevice.toRawUTF8(),
                                    device->getName().toRawUTF8());
                    // The node takes over the current name, so the exact comparison above finds
                    // the device next time.
                    input->inputDevice = device->getName();
                    break;
                }
        }

        if (chosen == nullptr && ! available.isEmpty())
            ORVEL_LOG_WARN ("Saved audio input '%s' not found; leaving AudioInput node unconfigured instead of recording a "
                            "different device",
                            input->inputDevice.toRawUTF8());
    }

    if (chosen != nullptr)
    {
        enableAndMonitor (*chosen);
        if (wasEmpty)
            input->inputDevice = chosen->getName();
    }

    auto& transport = edit->getTransport();
    // The target is set through the playback context, so one is requested first; the check below
    // still covers the case where there is none.
    transport.ensureContextAllocated (false);

    if (auto* context = transport.getCurrentPlaybackContext(); chosen != nullptr && context != nullptr)
    {
        bool hadInstance = false;
        const auto result = targetInputAtTrack (*context, *chosen, *track, hadInstance);
        if (! hadInstance)
            ORVEL_LOG_ERROR ("wireUpAudioInput: no input device instance after addWaveInputDeviceInstance");
        else if (result.wasOk())
            ORVEL_LOG_INFO ("wireUpAudioInput: setTarget SUCCESS for track '%s'", track->getName().toRawUTF8());
        else
            ORVEL_LOG_ERROR ("wireUpAudioInput: setTarget FAILED: %s", result.getErrorMessage().toRawUTF8());
    }

    // These run even if no device was found, so the node's track is routed and muted correctly in
    // that case too.
    updateMonoDuplicator (track, input->monoInput);
    updateAudioInputRouting (input);

    ORVEL_LOG_INFO ("AudioInputNode wired: '%s' device='%s' mono=%d", input->name.toRawUTF8(),
                    input->inputDevice.toRawUTF8(), input->monoInput ? 1 : 0);
}

// Goes through the cables in order and lets the first one that leads to a loaded effect decide the
// route; later cables are not looked at. It can be called again whenever cables change, as it sets
// the mute state afresh each time.
void OrvelProject::updateAudioInputRouting (CompositionNode* node)
{
    auto* input = dynamic_cast<AudioInputNode*> (node);
    if (input == nullptr || edit == nullptr || input->getTrack() == nullptr)
        return;

    auto* track = input->getTrack();
    bool decided = false;
    for (const auto& c : input->getOutputs())
    {
        // Sidechain and MIDI cables do not carry the input's main signal, so they must not choose
        // its route.
        if (isSidechainConnection (c) || isMidiInputConnection (c))
            continue;
        auto* effect = dynamic_cast<PluginNode*> (findNode (c.targetId));
        if (effect == nullptr || ! effect->effect)
            continue;

        if (auto* effectTrack = effect->getTrack())
        {
            routeTrackToTrack (track, effectTrack);
            // The effect's track is muted by its own path to the Mixer, and the input's track
            // below by the input's path, which may also run through other cables.
            effectTrack->setMute (! reachesMixer (effect, 0));
        }
        track->setMute (! reachesMixer (input, 0));
        decided = true;
        break;
    }

    if (! decided)
    {
        // Cables exist but none leads to a loaded effect. For example, an input with only a
        // sidechain cable is routed to the output here, and stays muted unless reachesMixer finds
        // a path.
        if (! input->getOutputs().empty())
        {
            routeTrackToOutput (track);
            track->setMute (! reachesMixer (input, 0));
        }
        else
        {
            track->setMute (true);
        }
    }

    syncMixerChannels();
    // Left out while a project is reconnecting, so the context is not allocated again for each
    // input being wired.
    if (! reconnecting)
        edit->getTransport().ensureContextAllocated (true);
}

// Expects the node's inputDevice to hold the new choice already. Only an exact name counts here,
// with no search by older name and no fallback to the first device.
void OrvelProject::updateAudioInputDevice (CompositionNode* node)
{
    auto* input = dynamic_cast<AudioInputNode*> (node);
    if (input == nullptr || edit == nullptr || input->getTrack() == nullptr)
        return;

    auto& devices = engine.getDeviceManager();
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
    {
        auto* device = devices.getWaveInputDevice (i);
        if (device == nullptr || device->getName() != input->inputDevice)
            continue;

        enableAndMonitor (*device);
        if (auto* context = edit->getTransport().getCurrentPlaybackContext())
        {
            bool hadInstance = false;
            targetInputAtTrack (*context, *device, *input->getTrack(), hadInstance);
        }
        updateMonoDuplicator (input->getTrack(), input->monoInput);
        updateAudioInputRouting (input);
        ORVEL_LOG_INFO ("AudioInputNode device updated: '%s' device='%s' mono=%d", input->name.toRawUTF8(),
                        input->inputDevice.toRawUTF8(), input->monoInput ? 1 : 0);
        return;
    }
}

void OrvelProject::unwireAudioInput (CompositionNode* node)
{
    auto* input = dynamic_cast<AudioInputNode*> (node);
    if (input == nullptr || edit == nullptr || input->getTrack() == nullptr)
        return;

    // The counted reference keeps the track alive after the node lets go of it, until the method
    // ends.
    const engine::AudioTrack::Ptr track (input->getTrack());
    {
        // The node drops its pointer before the track is deleted, so code that reads it under the
        // graph lock cannot reach a deleted track.
        const juce::ScopedLock lock (getGraphLock());
        input->setTrack (nullptr);
    }
    // Has to come before the deletion, while the track that the sidechains are keyed from is still
    // part of the edit.
    clearSidechainsKeyedFromTrack (track.get());
    edit->deleteTrack (track.get());
}

// Keeps at most one duplicator per track by reusing the one it finds. Turning mono on, off and on
// again inserts a plugin the first time and then only switches that same plugin.
void OrvelProject::updateMonoDuplicator (engine::AudioTrack* track, bool mono)
{
    if (track == nullptr || edit == nullptr)
        return;

    for (auto* plugin : track->getPluginList())
        if (auto* duplicator = dynamic_cast<MonoDuplicatorPlugin*> (plugin))
        {
            duplicator->setDuplicating (mono);
            return;
        }

    // A stereo input that never had a duplicator needs none, so its plugin list is left alone.
    if (! mono)
        return;

    // Index 0 puts it ahead of the track's other plugins, so they already receive the signal on
    // both sides.
    if (auto duplicator = edit->getPluginCache().createNewPlugin (MonoDuplicatorPlugin::xmlTypeName))
        track->getPluginList().insertPlugin (duplicator, 0);
}

} // namespace orvel

// The playback-graph rebuild: plug-ins still loading asynchronously are polled, lone effect
// tracks stay muted, instrument and effect tracks that reach the Mixer are unmuted, sidechains
// are re-keyed, and the engine's graph is rebuilt once nothing is waited for.

#include "core/project/OrvelProject.h"
#include "base/TextFormat.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "base/Logger.h"
#include "core/plugins/hosting/MidiEffectHolding.h"
#include "core/project/OrvelProjectTimers.h"
#include "engine/model/AudioTrack.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"

namespace orvel
{

namespace
{
} // namespace

bool OrvelProject::isPollTimerRunning() const noexcept
{
    return pollTimer != nullptr && pollTimer->isRunning();
}

// Counts the poll and then runs the whole rebuild again, which either returns to keep waiting or
// finishes and stops the timer. The plug-in wait and the device wait share this timer and count.
void OrvelProject::timerCallback()
{
    ++pollCount;
    rebuildPlaybackGraph();
}

// May return before finishing; the poll timer then calls it again from the top, so its steps must
// bear being repeated. It waits first for hosted plug-ins, then sets mutes, outputs and
// sidechains, and last waits for the audio device.
void OrvelProject::rebuildPlaybackGraph()
{
    // While a load is reconnected, its own rebuild at the end is the only one.
    if (edit == nullptr || reconnecting)
        return;

    const char* asyncStillPending = "no";

    // Plug-in pass: wait for hosted plug-ins that are still being created.
    for (const auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr)
            continue;
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin());
        if (hosted == nullptr)
            continue;

        if (hosted->isInitialisingAsync())
        {
            // The count is reset only when the timer is idle. Resetting it on each pass would keep
            // it from ever reaching maxPolls.
            if (! isPollTimerRunning())
            {
                pollCount = 0;
                ORVEL_LOG_INFO ("Plugin '%s' still loading async  -  polling for completion", pluginNode->name.toRawUTF8());
                pollTimer->start();
            }

            // Below the limit everything further down is put off, so mutes and sidechains stay as
            // they were while a plug-in loads.
            if (pollCount < maxPolls)
                return;

            ORVEL_LOG_WARN ("Plugin '%s' async init timed out after %d polls  -  forcing graph rebuild",
                            pluginNode->name.toRawUTF8(), pollCount);
            asyncStillPending = "yes";
            // After a timeout the rebuild goes ahead without checking the remaining plug-ins in
            // this pass.
            break;
        }

        // Done here because the plug-in has finished initialising by this point.
        pluginNode->updateMidiCapabilities();
        if (hosted->getAudioPluginInstance() == nullptr)
            ORVEL_LOG_WARN ("Plugin '%s' async init completed but instance is null", pluginNode->name.toRawUTF8());
    }

    // A device wait from an earlier pass still needs the timer and its count. Resetting them here
    // would restart that wait on every poll, and it would never time out.
    if (! deviceWaitInProgress)
    {
        pollTimer->stop();
        pollCount = 0;
    }

    // Mute pass: a track whose audio cannot reach the Mixer stays silent. Instrument tracks are
    // never muted here, only unmuted once a path exists.
    for (const auto& node : nodes)
    {
        if (auto* input = dynamic_cast<AudioInputNode*> (node.get()))
        {
            if (auto* track = input->getTrack())
                track->setMute (! reachesMixer (input, 0));
            continue;
        }

        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr)
            continue;
        if (pluginNode->midiEffect)
        {
            // A holding track passes MIDI, never audio.
            auto* holding = pluginNode->holdingTrack.get();
            // The holding track is left alone only when the effect has a host instrument and this
            // is also the node's current track.
            if (holding != nullptr && (pluginNode->hostInstrumentNodeId.isNull() || holding != pluginNode->getTrack()))
                silenceHoldingTrack (holding);
            continue;
        }
        auto* track = pluginNode->getTrack();
        if (track == nullptr)
            continue;

        if (pluginNode->effect)
        {
            // On the main mix an effect plays into "~Master" as an instrument does; an empty
            // output (the default device, all a track made before "~Master" could get) means the
            // main mix as well.
            if (track->getOutput().getOutputName().isEmpty() && reachesMixer (pluginNode, 0))
                routeTrackToOutput (track);

            // An effect with inputs is unmuted once it reaches the Mixer, but is not muted here
            // when it does not.
            if (! pluginNode->getInputs().empty())
            {
                if (reachesMixer (pluginNode, 0))
                    track->setMute (false);
                continue;
            }

            bool feedsMixer = false;
            for (const auto& connection : pluginNode->getOutputs())
                if (dynamic_cast<MixerNode*> (findNode (connection.targetId)) != nullptr)
                    feedsMixer = true;

            // Without inputs, only a direct connection to a Mixer node spares the track; its mute
            // state is then left as it is.
            if (! feedsMixer && ! track->isMuted (false))
            {
                ORVEL_LOG_WARN ("Effect '%s' track was unexpectedly unmuted with no connections  -  re-muting",
                                pluginNode->name.toRawUTF8());
                track->setMute (true);
            }
            continue;
        }

        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin());
        // Applies to the first full pass after a reconnect; later rebuilds leave the plug-in's
        // enabled state alone.
        if (justReconnected && hosted != nullptr)
            hosted->setEnabled (true);

        bool feedsEffect = false;
        for (const auto& connection : pluginNode->getOutputs())
        {
            // Sidechain and MIDI links do not carry the instrument's main audio into the effect,
            // so they do not count as feeding it.
            if (isSidechainConnection (connection) || isMidiInputConnection (connection))
                continue;
            auto* target = dynamic_cast<PluginNode*> (findNode (connection.targetId));
            if (target != nullptr && target->effect)
            {
                // Set even when the Mixer is not reached, so the block below does not change the
                // output of an instrument that plays into an effect.
                feedsEffect = true;
                if (reachesMixer (pluginNode, 0))
                    track->setMute (false);
                break;
            }
        }

        if (! feedsEffect && reachesMixer (pluginNode, 0))
        {
            if (track->getOutput().getOutputName().isEmpty())
                routeTrackToOutput (track);
            // Outside a reconnect, a muted instrument that feeds no effect stays muted.
            if (justReconnected && track->isMuted (false))
            {
                ORVEL_LOG_WARN ("Plugin '%s' track was muted  -  unmuting", pluginNode->name.toRawUTF8());
                track->setMute (false);
            }
        }
    }

    // Cleared only after the mute pass, so the flag survives the early returns of the plug-in wait
    // and is used exactly once.
    justReconnected = false;
    reapplySidechains();

    // Avoids walking the nodes when info messages would not be logged.
    if (Logger::instance().isLoggable (Logger::info))
    {
        for (const auto& node : nodes)
        {
            auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
            if (pluginNode == nullptr)
                continue;
            auto* plugin = pluginNode->getPlugin();
            auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin);
            auto* instance = hosted != nullptr ? hosted->getAudioPluginInstance() : nullptr;
            auto* track = pluginNode->getTrack();

            ORVEL_LOG_INFO ("  Plugin '%s': track=%s, hasInstance=%s, enabled=%s, isSynth=%s, muted=%s, output='%s'",
                            pluginNode->name.toRawUTF8(), track != nullptr ? track->getName().toRawUTF8() : "null",
                            yesNo (instance != nullptr), yesNo (plugin != nullptr && plugin->isEnabled()),
                            yesNo (hosted != nullptr && hosted->isSynth()), yesNo (track != nullptr && track->isMuted (false)),
                            track != nullptr ? track->getOutput().getOutputName().toRawUTF8() : "n/a");
            if (instance != nullptr)
                ORVEL_LOG_INFO ("    Plugin instance: acceptsMidi=%s, producesMidi=%s, outCh=%d, sampleRate=%.0f, latency=%d",
                                yesNo (instance->acceptsMidi()), yesNo (instance->producesMidi()),
                                instance->getTotalNumOutputChannels(), instance->getSampleRate(),
                                instance->getLatencySamples());
        }
    }

    // The audio device must be ready.
    auto& devices = engine.getDeviceManager();
    if (devices.getSampleRate() <= 0.0 || devices.getBlockSize() < 1)
    {
        // The flag marks the wait as begun, so later polls do not reset the count and the plug-in
        // pass above leaves the timer running.
        if (! deviceWaitInProgress)
        {
            deviceWaitInProgress = true;
            pollCount = 0;
            ORVEL_LOG_WARN ("Audio device not ready (sampleRate=0)  -  deferring graph rebuild");
            pollTimer->start();
        }

        if (pollCount < maxPolls)
            return;

        ORVEL_LOG_WARN ("Audio device wait timed out  -  forcing graph rebuild");
        // The wait ends here as if the device were ready. If it still is not, the next rebuild
        // starts a new wait from zero.
        deviceWaitInProgress = false;
        pollTimer->stop();
        pollCount = 0;
    }
    else if (deviceWaitInProgress)
    {
        deviceWaitInProgress = false;
        pollTimer->stop();
        pollCount = 0;
    }

    // Reached only when no wait is left or the one that remained has timed out.
    edit->getTransport().ensureContextAllocated (true);
    ORVEL_LOG_INFO ("Playback graph rebuilt (asyncStillPending=%s)", asyncStillPending);
}

} // namespace orvel

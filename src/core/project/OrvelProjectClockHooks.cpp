// The clock hooks (before and after the nodes tick) and the project's 60 Hz pass.

#include "core/project/OrvelProject.h"

#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/NodeKinds.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "core/project/OrvelProjectTimers.h"

#include <cmath>
#include <utility>

namespace orvel
{

void OrvelProject::installClockHooks()
{
    tempoUpdater = std::make_unique<TempoUpdater> (*this);
    pollTimer = std::make_unique<PollTimer> (*this);

    {
        const juce::ScopedLock lock (getGraphLock());
        clock.onPreTick = [this] (double beat, double seconds) { preTick (beat, seconds); };
        clock.onPostTick = [this] (double beat) { postTick (beat); };
        clock.beatsUntilHooksDue = [this] (double beat)
        {
            return hooksNeedEveryStep (beat) ? CompositionNode::dueUnknown : CompositionNode::dueNever;
        };
        // The clock stops itself at its end beat; the rest of the transport (engine, metronome,
        // sounding notes) stops with it. The clock is a member, so its guarded message never
        // outlives the project.
        clock.onStoppedAtEnd = [this] { stop(); };
    }

    callbackTimer = std::make_unique<CallbackTimer> (*this);
}

bool OrvelProject::CallbackTimer::projectRests (const OrvelProject& project)
{
    if (project.clock.isRunning())
        return false;
    if (const auto* song = project.hosts.song; song != nullptr && (song->isSongPlaybackEnabled() || song->isRecordingToSong()))
        return false;
    if (! project.midiTaps.empty())
        return false;
    // Sources move parameters while stopped too (a macro, live MIDI or OSC); without any, the
    // stopped evaluation changes nothing.
    if (project.modulationMatrix != nullptr && project.modulationMatrix->getNumSources() > 0)
        return false;
    // MIDI outputs take their stopped clock.
    for (const auto& node : project.nodes)
        if (node->getNodeType() == toInt (NodeType::midiOutput))
            return false;
    return true;
}

bool OrvelProject::isCallbackPassResting() const noexcept
{
    return callbackTimer != nullptr && callbackTimer->isResting();
}

void OrvelProject::takeRestingPassIntoTick()
{
    if (callbackTimer != nullptr)
        callbackTimer->handRestToOutsideTick();
}

void OrvelProject::restingPassTick()
{
    if (callbackTimer != nullptr)
        callbackTimer->outsideTick();
}

void OrvelProject::stopProjectTimers()
{
    if (callbackTimer != nullptr)
        callbackTimer->stop();
    if (tempoUpdater != nullptr)
        tempoUpdater->cancelPendingUpdate();
    if (pollTimer != nullptr)
        pollTimer->stop();
}

//==============================================================================
void OrvelProject::preTick (double beat, double elapsedSeconds)
{
    if (hosts.midi != nullptr)
        hosts.midi->processMidiTaps();

    const bool songPlays = hosts.song != nullptr && hosts.song->isSongPlaybackEnabled();

    if (! songPlays && hosts.arrangement != nullptr && hosts.arrangement->isEnabled()
        && hosts.arrangement->getNumSections() > 0)
        hosts.arrangement->stepTo (beat);

    if (songPlays)
    {
        tempoDrifting.store (false);
        // The song drives the plug-in parameters itself.
        if (auto* modulation = hosts.modulation)
            modulation->clearPluginParamModulation();
        followSongTempo (beat);
        // A scene recall waiting for its bar line, and a crossfade, go on while the Song plays.
        if (hosts.scenes != nullptr)
            hosts.scenes->advanceTransitions (elapsedSeconds, clock.getTempo());
        return;
    }

    const double clockTempo = clock.getTempo();

    if (hosts.conductor != nullptr)
        hosts.conductor->advanceConductor (elapsedSeconds);
    if (hosts.scenes != nullptr)
        hosts.scenes->advanceTransitions (elapsedSeconds, clockTempo);

    for (const auto& node : nodes)
        node->clearModulation();

    if (auto* modulation = hosts.modulation)
    {
        modulation->syncNodeParamTargetBases();
        modulation->syncSourceParamTargets();
        modulation->setTempoTargetBase (tempo.load());
        modulation->processAutomationSources (beat, clockTempo);
        modulation->process (elapsedSeconds, beat, clock.getTempo());
        modulation->applyNodeParamModulation();
        modulation->applyPluginParamModulation();
        modulation->applyMixModulation();
        modulation->applyGranularModulation();
    }

    updateTempoDrift (true);
    setPlaybackSpeedRatio (computePlaybackSpeedRatio());
}

bool OrvelProject::isSongPlaybackOn() const
{
    return hosts.song != nullptr && hosts.song->isSongPlaybackEnabled();
}

void OrvelProject::updateTempoDrift (bool applyToClock)
{
    const bool driven = hosts.modulation != nullptr && hosts.modulation->isTempoDriven();
    tempoDrifting.store (driven);

    if (! applyToClock || isLinkDrivingTempo())
        return;

    const double wanted = driven ? hosts.modulation->getTempoTargetValue() : tempo.load();
    if (std::isfinite (wanted) && std::abs (wanted - clock.getTempo()) > tempoDriftThreshold)
        clock.setTempo (wanted);
}

bool OrvelProject::isLinkDrivingTempo() const
{
    return linkMode.load() != 0 || (hosts.link != nullptr && hosts.link->isLinkOn());
}

void OrvelProject::postTick (double beat)
{
    if (metronome != nullptr)
    {
        const double clockTempo = clock.getTempo();
        metronome->setBeat (beat);
        metronome->setTempo (clockTempo > 0.0 ? clockTempo : defaultTempo);
        metronome->setPlaying (true);
    }

    if (hosts.midi != nullptr)
        hosts.midi->updateMidiClockOutputs (true, beat);
}

bool OrvelProject::hooksNeedEveryStep (double beat) const
{
    if (beat < 0.0 || (metronome != nullptr && metronome->isEnabled()))
        return true;   // clicks are placed from the clock's latest beat
    if (! midiTaps.empty())
        return true;
    if (const auto* song = hosts.song; song != nullptr && (song->isSongPlaybackEnabled() || song->isRecordingToSong()))
        return true;
    if (hosts.arrangement != nullptr && hosts.arrangement->isEnabled() && hosts.arrangement->getNumSections() > 0)
        return true;
    if ((hosts.conductor != nullptr && hosts.conductor->needsEveryStep()) || (hosts.scenes != nullptr && hosts.scenes->needsEveryStep()))
        return true;
    // Another modulation or MIDI service than the project's own cannot say what it does.
    if (hosts.modulation != nullptr
        && (hosts.modulation != modulationGlue.get() || modulationMatrix == nullptr || modulationMatrix->getNumSources() > 0
            || hosts.modulation->isTempoDriven()))
        return true;
    if (hosts.midi != nullptr && hosts.midi != &ownMidiPass)
        return true;
    if (isLinkDrivingTempo())
        return true;
    if (hosts.midi != nullptr)
        for (const auto& node : nodes)
            if (node->getNodeType() == toInt (NodeType::midiOutput))
                return true;   // its MIDI clock
    return false;
}

void OrvelProject::callbackTimerTick()
{
    // A change the graph lock's guard did not report (a new modulation source, the metronome
    // switched on, a tap) wakes a clock that sleeps to its next note.
    if (clock.isRunning())
    {
        const juce::ScopedLock lock (getGraphLock());
        const bool needed = hooksNeedEveryStep (clock.getBeat());
        if (needed != std::exchange (hooksNeededEveryStep, needed))
            clock.wake();
    }

    const bool songPlays = hosts.song != nullptr && hosts.song->isSongPlaybackEnabled();

    // Bound here, where the edit's tracks and plug-in parameters change; the clock's steps (and
    // the stopped pass below) write the values, plug-in parameters' and track volumes' as offsets.
    if (hosts.modulation != nullptr)
        hosts.modulation->refreshPluginParamBindings();

    if (! clock.isRunning() && ! songPlays)
    {
        const juce::ScopedLock lock (getGraphLock());
        // As in a step: a parameter whose route went plays its own value again.
        for (const auto& node : nodes)
            node->clearModulation();
        if (auto* modulation = hosts.modulation)
        {
            modulation->syncNodeParamTargetBases();
            modulation->syncSourceParamTargets();
            modulation->process (0.0, clock.getBeat(), clock.getTempo());
        }
        updateTempoDrift (false);
        if (auto* modulation = hosts.modulation)
        {
            modulation->applyNodeParamModulation();
            modulation->applyPluginParamModulation();
            modulation->applyMixModulation();
            modulation->applyGranularModulation();
        }
    }
    else if (songPlays && hosts.modulation != nullptr)
    {
        const juce::ScopedLock lock (getGraphLock());
        hosts.modulation->clearPluginParamModulation();
    }

    if (hosts.song != nullptr && hosts.song->isRecordingToSong())
        hosts.song->captureMixControls();

    {
        const juce::ScopedLock lock (getGraphLock());
        if (! clock.isRunning() && hosts.midi != nullptr)
        {
            hosts.midi->processMidiTaps();
            hosts.midi->updateMidiClockOutputs (false, clock.getBeat());
        }
    }
}

} // namespace orvel

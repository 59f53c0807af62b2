// Transport and tempo of the project: play, stop, positioning, count-in, the project tempo and
// how it reaches the clock, the edit's tempo sequence and the engine's playback speed ratio.

#include "core/project/OrvelProject.h"

#include "composition/nodes/samples/Waveform.h"

#include "base/Logger.h"
#include "core/project/OrvelProjectTimers.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "core/scenes/SceneManager.h"
#include "core/project/playback/ProjectLinkHost.h"
#include "core/project/playback/SectionArrangementPlayer.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/SongTempoMap.h"
#include "song/controller/SongController.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr double minSpeedRatio = 0.25, maxSpeedRatio = 4.0;

/** False for NaN and infinities; otherwise the tempo clamped to 20..999 BPM. */
bool clampTempo (double bpm, double& out) noexcept
{
    if (! std::isfinite (bpm))
        return false;
    out = juce::jlimit (PolyrhythmClock::minTempo, PolyrhythmClock::maxTempo, bpm);
    return true;
}
} // namespace

//==============================================================================
void OrvelProject::setTransportHosts (const TransportHosts& newHosts)
{
    const juce::ScopedLock lock (getGraphLock());
    hosts = newHosts;
    if (hosts.song == nullptr)
        hosts.song = songController.get();
    if (hosts.midi == nullptr)
        hosts.midi = &ownMidiPass;
    if (hosts.modulation == nullptr)
        hosts.modulation = modulationGlue.get();
    if (hosts.scenes == nullptr)
        hosts.scenes = sceneManager.get();
    if (hosts.conductor == nullptr)
        hosts.conductor = &conductor;
    if (hosts.arrangement == nullptr)
        hosts.arrangement = arrangementPlayer.get();
    if (hosts.link == nullptr)
        hosts.link = linkHost.get();
}

void OrvelProject::addActivityListener (ActivityListener* listener)
{
    if (listener != nullptr)
        activityListeners.addIfNotAlreadyThere (listener);
}

void OrvelProject::removeActivityListener (ActivityListener* listener)
{
    activityListeners.removeFirstMatchingValue (listener);
}

void OrvelProject::notifyActivityStarted()
{
    // A listener may remove itself or others while being told.
    const auto snapshot = activityListeners;
    for (auto* listener : snapshot)
        if (activityListeners.contains (listener))
            listener->projectActivityStarted();
}

void OrvelProject::prepareForStart()
{
    notifyActivityStarted();

    // The message-thread pass serves a playing project at its full rate from the first beat.
    if (callbackTimer != nullptr)
        callbackTimer->wake();

    // Playback goes out through "~Master": make sure it and its mastering chain exist, and that
    // the chain renders this project's clicks. Then build the clicks for the device's rate.
    ensureMasterTrack();
    if (auto* chain = getMasteringChainPlugin())
        chain->setMetronome (metronome.get());

    if (metronome != nullptr)
        if (const double rate = engine.getDeviceManager().getSampleRate(); rate > 0.0)
            metronome->prepare (rate);
}

void OrvelProject::armMetronomeAt (double beat)
{
    // What the post-tick hook writes, written once before the clock starts: an audio block that
    // comes before the clock's first step then already clicks the start beat (beat 0, or the
    // first count-in beat) instead of finding the beat behind it.
    if (metronome == nullptr)
        return;
    const double clockTempo = clock.getTempo();
    metronome->setBeat (beat);
    metronome->setTempo (clockTempo > 0.0 ? clockTempo : defaultTempo);
    metronome->setPlaying (true);
}

void OrvelProject::play()
{
    if (hosts.song != nullptr && hosts.song->isSongPlaybackEnabled())
    {
        const auto message = hosts.song->startPlayback (0.0);
        if (message.isNotEmpty() && onPlaybackMessage)
            onPlaybackMessage (message);
        return;
    }

    if (hosts.link != nullptr && hosts.link->isLinkOn() && hosts.link->isStartStopSyncOn() && edit != nullptr)
    {
        hosts.link->requestStartStop (true);
        return;
    }

    startPlayback();
}

void OrvelProject::startPlayback()
{
    ORVEL_LOG_INFO ("Play");
    prepareForStart();
    setTransportPosition (0.0);
    armMetronomeAt (clock.getBeat());
    clock.start();

    if (edit != nullptr)
        edit->getTransport().play (false);
}

void OrvelProject::playHostAligned (double beat)
{
    if (! std::isfinite (beat))
        return;

    if (hosts.song == nullptr || ! hosts.song->isSongPlaybackEnabled() || hosts.song->isStartingPlayback())
    {
        // The engine transport cannot stand before its start; an earlier beat starts at 0.
        beat = std::max (0.0, beat);
        ORVEL_LOG_INFO ("Play (host-aligned at beat %.3f)", beat);
        prepareForStart();
        setTransportPosition (beat);
        armMetronomeAt (clock.getBeat());
        clock.start();
        if (edit != nullptr)
            edit->getTransport().play (false);
        return;
    }

    const auto message = hosts.song->startPlayback (beat);
    if (message.isNotEmpty() && onPlaybackMessage)
        onPlaybackMessage (message);
}

void OrvelProject::playWithCountIn (double beats)
{
    // NaN, infinities and counts of 0 or less play without a count-in.
    if (! std::isfinite (beats) || beats <= 0.0
        || (hosts.link != nullptr && hosts.link->isLinkOn() && hosts.link->isStartStopSyncOn() && edit != nullptr))
    {
        play();
        return;
    }

    ORVEL_LOG_INFO ("Play (count-in)");
    prepareForStart();
    if (metronome != nullptr)
        metronome->setBeatsPerBar (std::max (1, clock.getBeatsPerBar()));

    setTransportPosition (0.0);
    armMetronomeAt (-beats);
    clock.startFrom (-beats);

    if (edit != nullptr)
        edit->getTransport().play (false);
}

void OrvelProject::stop()
{
    if (hosts.song != nullptr && (hosts.song->isSongPlaybackEnabled() || hosts.song->isRecordingToSong())
        && ! hosts.song->isStoppingPlayback())
    {
        hosts.song->stopPlayback();
        return;
    }

    if (hosts.link != nullptr && hosts.link->isLinkOn() && hosts.link->isStartStopSyncOn() && edit != nullptr)
    {
        hosts.link->requestStartStop (false);
        return;
    }

    stopPlayback();
}

void OrvelProject::resetAllNodes()
{
    const juce::ScopedLock lock (getGraphLock());
    for (const auto& node : nodes)
        node->reset();
}

void OrvelProject::stopPlayback()
{
    ORVEL_LOG_INFO ("Stop");

    if (edit != nullptr)
        edit->getTransport().stop (false, false, true);

    clock.stop();

    {
        const juce::ScopedLock lock (getGraphLock());
        if (hosts.midi != nullptr)
            hosts.midi->updateMidiClockOutputs (false, clock.getBeat());
    }

    if (metronome != nullptr)
        metronome->setPlaying (false);

    if (hosts.scenes != nullptr)
    {
        hosts.scenes->cancelPendingRecalls();
        hosts.scenes->cancelCrossfade();
    }

    if (tempoUpdater != nullptr)
        tempoUpdater->cancelPendingUpdate();

    // Every node ends what it holds: sources release their notes, instruments get all notes off;
    // the Song's queue drops what it still holds and releases every channel.
    resetAllNodes();
    sendAllNotesOffToSongQueue();

    if (hosts.modulation != nullptr)
        hosts.modulation->stopAutomationRecording();
}

void OrvelProject::setTransportPosition (double beat)
{
    if (! std::isfinite (beat))
        return;

    clock.setPosition (beat);

    {
        const juce::ScopedLock lock (getGraphLock());
        if (hosts.arrangement != nullptr)
            hosts.arrangement->resetPlayback();
        if (hosts.conductor != nullptr)
            hosts.conductor->resetHarmonicBoundary();
        for (const auto& node : nodes)
            node->reset();
    }
    sendAllNotesOffToSongQueue();

    if (hosts.modulation != nullptr)
    {
        hosts.modulation->syncToTransport (std::max (beat, 0.0), clock.getTempo());
        if (beat == 0.0)
            hosts.modulation->resetAutomationSources();
    }

    if (edit != nullptr)
        edit->getTransport().setPosition (edit->getTempoSequence().toTime (std::max (beat, 0.0)));
}

void OrvelProject::returnToStart()
{
    setTransportPosition (0.0);
}

void OrvelProject::updateArrangementEndBeat()
{
    double end = -1.0;

    if (hosts.song != nullptr && hosts.song->isSongPlaybackEnabled())
    {
        if (! hosts.song->isDocumentLooping())
        {
            const double endBeat = hosts.song->getDocumentEndBeat();
            end = std::isfinite (endBeat) && endBeat > 0.0 ? endBeat : hosts.song->getDocumentContentEndBeat();
        }
    }
    else if (hosts.arrangement != nullptr && hosts.arrangement->isEnabled() && hosts.arrangement->getNumSections() > 0
             && hosts.arrangement->isPlainSequence())
    {
        end = hosts.arrangement->getTotalBeats (clock.getBeatsPerBar());
    }

    // An end that is not a finite beat after the start means no end at all.
    if (! std::isfinite (end) || end <= 0.0)
        end = -1.0;

    clock.setEndBeat (end);
}

//==============================================================================
void OrvelProject::setTempo (double bpm)
{
    double clamped = tempo.load();
    if (clampTempo (bpm, clamped))
        tempo.exchange (clamped);

    if (hosts.link != nullptr && hosts.link->isLinkOn() && edit != nullptr)
    {
        hosts.link->requestTempo (tempo.load());
        return;
    }

    clock.setTempo (tempo.load());
    applyTempoToEdit (tempo.load());
    updateWaveformsForTempo();
}

void OrvelProject::updateWaveformsForTempo()
{
    for (const auto& node : nodes)
        if (auto* waveform = dynamic_cast<Waveform*> (node.get()))
        {
            waveform->updateLengthForTempo (tempo.load());
            updateWaveformClips (waveform);
        }
}

void OrvelProject::setTempoFromClockThread (double bpm)
{
    double clamped = tempo.load();
    if (clampTempo (bpm, clamped))
        tempo.exchange (clamped);

    if (hosts.link != nullptr && hosts.link->isLinkOn() && edit != nullptr)
    {
        hosts.link->requestTempo (tempo.load());
        return;
    }

    clock.setTempo (tempo.load());
    if (tempoUpdater != nullptr)
        tempoUpdater->triggerAsyncUpdate();
}

void OrvelProject::handleAsyncUpdate()
{
    if (edit == nullptr)
        return;

    applyTempoToEdit (tempo.load());
    updateWaveformsForTempo();
}

void OrvelProject::applyTempoToEdit (double bpm)
{
    if (edit == nullptr)
        return;

    double toWrite = 0.0;
    if (! clampTempo (bpm, toWrite))
        toWrite = tempo.load() > 0.0 ? tempo.load() : defaultTempo;

    // The engine's tempo sequence is left with exactly one point, nothing remapped; setting it
    // refreshes its timing at once.
    auto& sequence = edit->getTempoSequence();
    if (sequence.getNumTempos() > 1)
        sequence.replaceTempos ({ { 0.0, toWrite, sequence.getStartCurve() } });
    else
        sequence.setStartBpm (toWrite);
    editTempo.store (sequence.getStartBpm());

    setPlaybackSpeedRatio (computePlaybackSpeedRatio());

    if (hosts.song != nullptr && hosts.song->isSongPlaybackEnabled())
        hosts.song->invalidateTempoMap();
}

double OrvelProject::computePlaybackSpeedRatio() const
{
    if (hosts.link != nullptr && hosts.link->isLinkOn())
        return 1.0;
    if (hosts.song != nullptr && hosts.song->isSongPlaybackEnabled())
        return 1.0;

    const double clockTempo = clock.getTempo();
    const double editBpm = editTempo.load();
    if (! std::isfinite (clockTempo) || clockTempo <= 0.0 || ! std::isfinite (editBpm) || editBpm <= 0.0)
        return 1.0;

    return juce::jlimit (minSpeedRatio, maxSpeedRatio, clockTempo / editBpm);
}

void OrvelProject::setPlaybackSpeedRatio (double ratio)
{
    if (auto* transport = cachedTransport.load())
        transport->setPlaybackSpeedRatio (std::isfinite (ratio) && ratio > 0.0 ? ratio : 1.0);
}

void OrvelProject::refreshTransportCache()
{
    const juce::ScopedLock lock (getGraphLock());

    if (edit != nullptr)
    {
        cachedTransport.store (&edit->getTransport());
        editTempo.store (edit->getTempoSequence().getStartBpm());
    }
    else
    {
        cachedTransport.store (nullptr);
    }

    setPlaybackSpeedRatio (computePlaybackSpeedRatio());
}

void OrvelProject::setSongTempoMap (std::shared_ptr<const song::SongTempoMap> map)
{
    std::shared_ptr<const song::SongTempoMap> old;
    {
        const juce::SpinLock::ScopedLockType lock (songTempoMapLock);
        old = std::move (songTempoMap);
        songTempoMap = std::move (map);
    }
    // The old map is released here, outside the lock.
}

void OrvelProject::followSongTempo (double beat)
{
    setPlaybackSpeedRatio (1.0);
    if (hosts.link != nullptr && hosts.link->isLinkOn())
        return;

    double target = clock.getTempo();
    {
        const juce::SpinLock::ScopedTryLockType lock (songTempoMapLock);
        if (! lock.isLocked())
            return; // busy: keep the clock's tempo for this step
        target = songTempoMap != nullptr ? songTempoMap->getBpmAtBeat (beat) : tempo.load();
    }

    if (std::isfinite (target) && std::abs (target - clock.getTempo()) > songTempoThreshold)
        clock.setTempo (target);
}

} // namespace orvel

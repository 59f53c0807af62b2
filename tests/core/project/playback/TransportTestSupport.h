#pragma once

// Recording stand-ins for the services the transport and the clock hooks call, all writing into
// one call log so that the order of calls across services can be checked.

#include "core/project/ProjectTestSupport.h"
#include "core/seams/TransportHosts.h"
#include "song/SongTempoMap.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvel::test
{

using CallLog = std::vector<std::string>;

// The state queries return plain fields that the test sets; starting or stopping does not change
// them. A test that needs the stopping flag during a stop has to set it from onStop.
struct RecordingSong : SongTransportHost
{
    explicit RecordingSong (CallLog& l) : log (l) {}
    bool isSongPlaybackEnabled() const override { return enabled; }
    bool isRecordingToSong() const override { return recording; }
    bool isStartingPlayback() const override { return starting; }
    bool isStoppingPlayback() const override { return stopping; }
    // The beat is logged with one decimal, so beat 0 reads "song.start 0.0". The returned text is
    // what the project passes on as its playback message.
    juce::String startPlayback (double beat) override
    {
        log.push_back ("song.start " + juce::String (beat, 1).toStdString());
        return startMessage;
    }
    void stopPlayback() override
    {
        log.push_back ("song.stop");
        // Logged first, so entries made by the callback come after "song.stop". The check is
        // needed because calling an empty std::function throws.
        if (onStop)
            onStop();
    }
    void invalidateTempoMap() override { log.push_back ("song.invalidateTempoMap"); }
    void captureMixControls() override { log.push_back ("song.captureMixControls"); }
    bool isDocumentLooping() const override { return looping; }
    double getDocumentEndBeat() const override { return endBeat; }
    double getDocumentContentEndBeat() const override { return contentEnd; }

    CallLog& log;
    bool enabled = false, recording = false, starting = false, stopping = false, looping = false;
    double endBeat = 0.0, contentEnd = 0.0;
    juce::String startMessage;
    std::function<void()> onStop;
};

struct RecordingArrangement : SectionArrangementHost
{
    explicit RecordingArrangement (CallLog& l) : log (l) {}
    bool isEnabled() const override { return enabled; }
    int getNumSections() const override { return sections; }
    bool isPlainSequence() const override { return plain; }
    // Depends on bars alone and not on sections: the default 2 bars give 8 beats at 4 beats per
    // bar, even with sections set to 3 or 0.
    double getTotalBeats (int beatsPerBar) const override { return bars * beatsPerBar; }
    void stepTo (double) override { log.push_back ("arrangement.step"); }
    void resetPlayback() override { log.push_back ("arrangement.reset"); }

    CallLog& log;
    bool enabled = true, plain = true;
    int sections = 1;
    double bars = 2.0;
};

// Logs the name of each step and drops most arguments. The tempo base, the seconds of the last
// process call and the last synced beat are kept in fields, where a test can compare them as
// numbers.
struct RecordingModulation : ModulationHost
{
    explicit RecordingModulation (CallLog& l) : log (l) {}
    void syncNodeParamTargetBases() override { log.push_back ("mod.syncNodeBases"); }
    void syncSourceParamTargets() override { log.push_back ("mod.syncSources"); }
    void setTempoTargetBase (double bpm) override
    {
        tempoBase = bpm;
        log.push_back ("mod.tempoBase");
    }
    void processAutomationSources (double, double) override { log.push_back ("mod.automation"); }
    void process (double seconds, double, double) override
    {
        lastProcessSeconds = seconds;
        log.push_back ("mod.process");
    }
    void applyNodeParamModulation() override { log.push_back ("mod.applyNodes"); }
    void applyGranularModulation() override { log.push_back ("mod.applyGranular"); }
    void applyPluginParamModulation() override { log.push_back ("mod.applyPlugins"); }
    void clearPluginParamModulation() override { log.push_back ("mod.clearPlugins"); }
    void refreshPluginParamBindings() override { log.push_back ("mod.refreshPlugins"); }
    void applyMixModulation() override { log.push_back ("mod.applyMix"); }
    bool isTempoDriven() const override { return tempoDriven; }
    double getTempoTargetValue() const override { return tempoTarget; }
    void syncToTransport (double beat, double) override
    {
        syncedBeat = beat;
        log.push_back ("mod.syncToTransport");
    }
    void resetAutomationSources() override { log.push_back ("mod.resetAutomation"); }
    void stopAutomationRecording() override { log.push_back ("mod.stopRecording"); }

    CallLog& log;
    bool tempoDriven = false;
    // The two -1 values mark that process or syncToTransport has not been called, as a real call
    // may well pass 0.
    double tempoTarget = 120.0, tempoBase = 0.0, lastProcessSeconds = -1.0, syncedBeat = -1.0;
};

struct RecordingConductor : ConductorHost
{
    explicit RecordingConductor (CallLog& l) : log (l) {}
    void advanceConductor (double) override { log.push_back ("conductor.advance"); }
    void resetHarmonicBoundary() override { log.push_back ("conductor.resetBoundary"); }
    CallLog& log;
};

struct RecordingScenes : SceneTransitionHost
{
    explicit RecordingScenes (CallLog& l) : log (l) {}
    void advanceTransitions (double, double) override { log.push_back ("scenes.advance"); }
    void cancelPendingRecalls() override { log.push_back ("scenes.cancelRecalls"); }
    void cancelCrossfade() override { log.push_back ("scenes.cancelCrossfade"); }
    CallLog& log;
};

struct RecordingLink : LinkTransportHost
{
    explicit RecordingLink (CallLog& l) : log (l) {}
    bool isLinkOn() const override { return on; }
    bool isStartStopSyncOn() const override { return startStopSync; }
    void requestStartStop (bool play) override { log.push_back (play ? "link.start" : "link.stop"); }
    // One decimal again, so 130 reads "link.tempo 130.0" and a difference of a few hundredths does
    // not show in the log.
    void requestTempo (double bpm) override { log.push_back ("link.tempo " + juce::String (bpm, 1).toStdString()); }
    CallLog& log;
    bool on = false, startStopSync = false;
};

struct RecordingMidi : MidiClockPassHost
{
    explicit RecordingMidi (CallLog& l) : log (l) {}
    void processMidiTaps() override { log.push_back ("midi.taps"); }
    // The running flag picks the entry, which lets a test tell a clock pass during playback from
    // the one that reports the stop.
    void updateMidiClockOutputs (bool running, double) override { log.push_back (running ? "midi.clock.run" : "midi.clock.stopped"); }
    CallLog& log;
};

// Gives the same BPM at whatever beat it is asked for, and writes nothing to a log.
struct FixedTempoMap : song::SongTempoMap
{
    explicit FixedTempoMap (double b) : bpm (b) {}
    double getBpmAtBeat (double) const override { return bpm; }
    double bpm;
};

/** One of every service, recording into one log, installed on a project. */
struct RecordingHosts
{
    CallLog log;
    RecordingSong song { log };
    RecordingArrangement arrangement { log };
    RecordingModulation modulation { log };
    RecordingConductor conductor { log };
    RecordingScenes scenes { log };
    RecordingLink link { log };
    RecordingMidi midi { log };

    TransportHosts all() { return { &song, &arrangement, &modulation, &conductor, &scenes, &link, &midi }; }
};

/** Runs what the clock posts to the message thread when the test asks. */
struct QueuedPoster
{
    std::deque<std::function<void()>> queue;
    // The returned function keeps a pointer to this object, so the queue must not move or go away
    // while a clock still holds it.
    PolyrhythmClock::MessagePoster poster() { return [this] (std::function<void()> f) { queue.push_back (std::move (f)); }; }
    void runAll()
    {
        while (! queue.empty())
        {
            // Taken out of the queue before it runs, so a message may post further ones. Those are
            // run in the same call, after the ones already waiting.
            auto f = std::move (queue.front());
            queue.pop_front();
            f();
        }
    }
};

/** A project whose clock the test steps itself, with recording services at hand and the clock's
    messages queued until the test runs them. */
struct SteppedProjectTest : ::testing::Test
{
    ProjectEngine env;
    RecordingHosts hosts;
    QueuedPoster poster;
    // Stays the last member: makeProject needs the engine and the poster to exist, and members are
    // destroyed in reverse order, so the project goes before the hosts and queue it points to.
    std::unique_ptr<OrvelProject> project = makeProject();

    // A function of its own so that a test can build a second project with the same clock setup.
    // It does not install the recording hosts; tests that want them call setTransportHosts.
    std::unique_ptr<OrvelProject> makeProject()
    {
        auto p = std::make_unique<OrvelProject> (env.engine);
        p->getClock().setUsesTimerThread (false);
        p->getClock().setMessagePoster (poster.poster());
        return p;
    }
};

} // namespace orvel::test

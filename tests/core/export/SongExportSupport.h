#pragma once

// A project with a two-section song: a Pattern playing a note on every beat into "Keys" in the
// first section (beats 0 to 8, at 120 BPM) and a Pattern playing on every other beat into "Bass"
// in the second (beats 8 to 16, at 90 BPM from the song's tempo lane), built and ready to play.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "support/PostedMessages.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/InternalPluginHelpers.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/model/SongTempoLane.h"

#include <gtest/gtest.h>

namespace orvel::test
{

struct SongExportProject : ConnectionTest
{
    static constexpr double firstTempo = 120.0, secondTempo = 90.0;
    static constexpr double sectionBeats = 8.0;

    song::SongController& controller() { return project->getSongController(); }
    song::SongController::Impl& impl() { return controller().getImpl(); }

    /** The song's beat in seconds through its tempo lane. */
    static double secondsAt (double beat)
    {
        return beat <= sectionBeats ? beat * 60.0 / firstTempo : sectionBeats * 60.0 / firstTempo + (beat - sectionBeats) * 60.0 / secondTempo;
    }

    /** Beats at which a note starts: every beat of the first section, every other beat of the second. */
    static std::vector<double> noteBeats()
    {
        std::vector<double> beats;
        for (int b = 0; b < 8; ++b)
            beats.push_back (b);
        for (int b = 8; b < 16; b += 2)
            beats.push_back (b);
        return beats;
    }

    song::SongLibraryEntry entryFor (const Pattern& source)
    {
        controller().refreshLibrary();
        for (const auto& e : controller().getLibraryEntries())
            if (e.sourceNodeId == source.getId() && e.stateIndex == 0)
                return e;
        return {};
    }

    /** A Tidwel with a fast attack and release, cabled into the Mixer as the window cables it. */
    PluginNode* addSynth (const juce::String& name)
    {
        auto* node = project->loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (node, nullptr);
        if (node == nullptr)
            return nullptr;
        node->name = name;
        applyTidwelPreset (node->getPlugin(), 2); // warm bass: fast attack, no chorus, no reverb
        dynamic_cast<TidwelPlugin&> (*node->getPlugin()).setSettingValue ("ampRelease", 0.005f);
        if (mixer == nullptr)
            mixer = addMixer();
        EXPECT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
        return node;
    }

    /** Builds the song and waits until it is ready to play. */
    void buildSong()
    {
        project->setTempo (firstTempo);
        keysPattern = add<Pattern> ("Keys Pattern");
        for (int i = 0; i < 4; ++i)
            keysPattern->addNote (compiler::note (i, 60 + 2 * i, 0.1));
        bassPattern = add<Pattern> ("Bass Pattern");
        for (int i = 0; i < 4; i += 2)
            bassPattern->addNote (compiler::note (i, 40, 0.1));
        keys = addSynth ("Keys");
        bass = addSynth ("Bass");
        ASSERT_NE (keys, nullptr);
        ASSERT_NE (bass, nullptr);
        EXPECT_EQ (project->addConnection (keysPattern, 0, keys, 0), OrvelProject::ConnectionResult::connected);
        EXPECT_EQ (project->addConnection (bassPattern, 0, bass, 0), OrvelProject::ConnectionResult::connected);
        impl().nowMs = [this] { return controllerMs; };

        keysClip = controller().placeState (entryFor (*keysPattern), 0.0, sectionBeats);
        bassClip = controller().placeState (entryFor (*bassPattern), sectionBeats, sectionBeats);
        ASSERT_FALSE (keysClip.isNull());
        ASSERT_FALSE (bassClip.isNull());

        auto& document = controller().getDocument();
        document.sections.clear();
        document.sections.push_back (song::SongSection::over ("Verse", 0.0, sectionBeats));
        document.sections.push_back (song::SongSection::over ("Chorus", sectionBeats, sectionBeats));
        song::SongAutomationLane tempo;
        tempo.address = song::songTempoAddress();
        song::AutomationEnvelope change;
        change.startBeat = 0.0;
        change.lengthBeats = 2.0 * sectionBeats;
        change.points = { { 0.0, tempoLaneValue (firstTempo), song::AutomationPoint::step },
                          { sectionBeats, tempoLaneValue (secondTempo), song::AutomationPoint::step } };
        tempo.envelopes = { change };
        document.automationLanes.push_back (tempo);
        controller().commitEdit (false);
        waitUntilReady();
    }

    /** Runs the build pass due and waits for the song's builds and its automation. */
    void waitForBuilds()
    {
        controllerMs += 101.0;
        impl().tick();
        ASSERT_TRUE (pumpPostedMessagesUntil ([this] { return ! controller().isBusy(); }));
    }

    /** The same, for a song that must then be ready to play. */
    void waitUntilReady()
    {
        waitForBuilds();
        ASSERT_EQ (controller().getPlaybackProblem(), "");
    }

    static float tempoLaneValue (double bpm) { return (float) ((bpm - 20.0) / 280.0); }

    ProjectAudioExport::Options songOptions (const juce::File& destination, double tail = 0.5)
    {
        ProjectAudioExport::Options o;
        o.range = ProjectAudioExport::Range::song;
        o.sampleRate = 48000.0;
        o.format = ProjectAudioExport::Format::wav32f;
        o.tailSeconds = tail;
        o.destination = destination;
        return o;
    }

    double controllerMs = 1000.0;
    Pattern* keysPattern = nullptr;
    Pattern* bassPattern = nullptr;
    PluginNode* keys = nullptr;
    PluginNode* bass = nullptr;
    MixerNode* mixer = nullptr;
    juce::Uuid keysClip, bassClip;
};

} // namespace orvel::test

// Songs made with "Generate Song Structure", played through Song playback: every template at
// several seeds gives a song that starts without a problem and is heard in every section, its
// fades and sweeps playing as song lanes; a part whose section weight is 0 is at least 40 dB
// below its level where it plays fully, also when its chain ends in an effect; and what the
// dialog refuses (no instruments, a song too long to hold) leaves the song as it was.

#include "core/project/ConnectionTestSupport.h"
#include "support/PostedMessages.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "core/scenes/SceneManager.h"
#include "engine/model/TempoSequence.h"
#include "song/SongArrangement.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "ui/song/structure/SongStructureDialog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::generatedSongPlaybackTest
{
using namespace orvel::song;

namespace
{
struct GeneratedSong : ConnectionTest
{
    GeneratedSong() { project->ensureMasterTrack(); }

    ~GeneratedSong() override
    {
        if (project->isPlaying())
            project->stop();
    }

    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }
    SongDocument& document() { return controller().getDocument(); }

    /** A built-in instrument for the source, on the Mixer. */
    PluginNode* playThrough (CompositionNode& source, const juce::String& instrument)
    {
        auto* node = project->loadInternalPluginAsNode (instrument);
        EXPECT_NE (node, nullptr) << instrument;
        if (node == nullptr)
            return nullptr;
        cable (source, 0, *node, 0);
        return node;
    }

    void toMixer (CompositionNode& output)
    {
        if (mixer == nullptr)
            mixer = addMixer();
        cable (output, 0, *mixer, nextPort++);
    }

    /** A Pattern of back-to-back notes, each `step` beats long, stepping through a span of
        pitches above `lowest`. */
    Pattern* addRun (const juce::String& name, int count, double step, int lowest, int pitchStep, int span, float velocity)
    {
        auto* pattern = add<Pattern> (name);
        std::vector<PatternNote> notes ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            auto& note = notes[(size_t) i];
            note.start = i * step;
            note.duration = step;
            note.pitch = lowest + (i * pitchStep) % span;
            note.velocity = velocity;
        }
        pattern->replaceNotes (std::move (notes));
        return pattern;
    }

    /** A beat on every beat and a tune in half beats, each on an instrument of its own on the
        Mixer: the bass line and the pad are left for the generator to make. */
    void addBeatAndTune()
    {
        auto* beat = add<Rhythm> ("Beat");
        for (int b = 0; b < 16; ++b)
            beat->setHit (0, b, 0.8f);
        auto* tune = addRun ("Tune", 8, 0.5, 62, 3, 12, 0.8f);
        for (auto* source : std::initializer_list<CompositionNode*> { beat, tune })
            if (auto* instrument = playThrough (*source, "ambrel"))
                toMixer (*instrument);
    }

    /** Generates through the dialog as a user does; true when the dialog took the song. */
    bool generate (int templateIndex, const juce::String& seed, bool autoCreate = true)
    {
        SongStructureDialog dialog (*project, [this] (bool converted) { told.push_back (converted); });
        dialog.getTemplateChoice().setSelectedId (templateIndex + 1, juce::sendNotificationSync);
        dialog.getDurationSlider().setValue (2.0, juce::sendNotificationSync);
        dialog.getSeedField().setText (seed, false);
        dialog.getAutoCreateToggle().setToggleState (autoCreate, juce::dontSendNotification);
        dialog.generateClicked();
        message = dialog.getMessagesField().getText();
        return ! told.empty() && told.back();
    }

    /** Lets the song's builds and its automation preparation run to their end. */
    bool settle()
    {
        impl().nowMs = [this] { return nowMs; };
        return pumpPostedMessagesUntil ([this]
        {
            nowMs += 50.0;
            impl().tick();
            return ! impl().isBusy();
        }, std::chrono::seconds (60));
    }

    double secondsAt (double beat) { return edit().getTempoSequence().toTime (beat); }

    /** Song playback started at a beat, rendered offline for that long. */
    juce::AudioBuffer<float> renderFrom (double beat, double seconds)
    {
        EXPECT_EQ (controller().startPlayback (beat), "");
        auto options = engine::test::renderOptions (seconds, rate, 64);
        options.timeRange = { secondsAt (beat), secondsAt (beat) + seconds };
        engine::OfflineRenderer renderer (edit(), options);
        EXPECT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        out.clear();
        while (! renderer.isFinished())
            renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
        controller().stopPlayback();
        return out;
    }

    static float rmsOf (const juce::AudioBuffer<float>& b)
    {
        return std::sqrt (0.5f * (juce::square (b.getRMSLevel (0, 0, b.getNumSamples()))
                                  + juce::square (b.getRMSLevel (1, 0, b.getNumSamples()))));
    }

    const SongSection* findSection (const juce::String& name) const
    {
        for (const auto& section : project->getSongController().getDocument().sections)
            if (section.name == name)
                return &section;
        return nullptr;
    }

    /** Plays only the part whose endpoint is the node. */
    void soloPartOf (const CompositionNode& endpoint)
    {
        for (auto& part : document().parts)
            part.solo = part.endpointNodeId == endpoint.getId();
        controller().commitEdit (false);
        settle();
    }

    /** The node a source's first cable leads to. */
    CompositionNode* instrumentOf (const juce::String& sourceName)
    {
        for (const auto& node : project->getNodes())
            if (node->name.startsWith (sourceName) && ! node->getOutputs().empty())
                return project->findNode (node->getOutputs().front().targetId);
        return nullptr;
    }

    int countAutomationSources()
    {
        auto& matrix = project->getModulationMatrix();
        int n = 0;
        for (int i = 0; i < matrix.getNumSources(); ++i)
            n += dynamic_cast<AutomationSource*> (matrix.getSource (i)) != nullptr ? 1 : 0;
        return n;
    }

    static constexpr double rate = 48000.0;
    MixerNode* mixer = nullptr;
    int nextPort = 0;
    std::vector<bool> told;
    juce::String message;
    double nowMs = 1000.0;
};

struct EveryTemplate : GeneratedSong, ::testing::WithParamInterface<std::tuple<int, int>>
{
};
} // namespace

TEST_P (EveryTemplate, PlaysWithoutAProblemAndIsHeardInEverySection)
{
    const auto [templateIndex, seed] = GetParam();
    addBeatAndTune();
    ASSERT_TRUE (generate (templateIndex, juce::String (seed))) << message;
    ASSERT_TRUE (settle());
    EXPECT_EQ (impl().getPlaybackProblem(), "");

    // The fades and sweeps are song lanes now; no Automation source is left to hold playback.
    EXPECT_EQ (countAutomationSources(), 0);
    const auto& sections = document().sections;
    ASSERT_EQ ((int) sections.size(), (int) ArrangementGenerator::getTemplates()[(size_t) templateIndex].sections.size());
    for (const auto& section : sections)
    {
        SCOPED_TRACE (section.name + " at beat " + juce::String (section.startBeat));
        // A second a quarter in and one three quarters in: a fade is heard in one of them.
        const auto heard = std::max (rmsOf (renderFrom (section.startBeat + 0.25 * section.lengthBeats, 1.0)),
                                     rmsOf (renderFrom (section.startBeat + 0.75 * section.lengthBeats, 1.0)));
        // -80 dBFS: far above what a song that does not play gives (nothing), below the quietest
        // fade of these few instruments.
        EXPECT_GT (heard, 1.0e-4f) << "the section is heard";
    }
}

INSTANTIATE_TEST_SUITE_P (GeneratedSongs, EveryTemplate,
                          ::testing::Combine (::testing::Range (0, 10), ::testing::Values (1, 2, 42)),
                          [] (const ::testing::TestParamInfo<std::tuple<int, int>>& param)
                          {
                              return "Template" + std::to_string (std::get<0> (param.param)) + "Seed"
                                     + std::to_string (std::get<1> (param.param));
                          });

TEST_F (GeneratedSong, FadesAndSweepsBecomeSongLanesOverTheirSections)
{
    addBeatAndTune();
    ASSERT_TRUE (generate (1, "7")) << message; // EDM: fades over the Intro and the Outro, sweeps over the rest
    ASSERT_TRUE (settle());

    const auto* intro = findSection ("Intro");
    const auto* outro = findSection ("Outro");
    ASSERT_NE (intro, nullptr);
    ASSERT_NE (outro, nullptr);
    int fadesIn = 0, fadesOut = 0, sweeps = 0;
    for (const auto& lane : document().automationLanes)
    {
        ASSERT_EQ (lane.envelopes.size(), 1u) << lane.name;
        const auto& envelope = lane.envelopes.front();
        const auto first = envelope.points.front().value, last = envelope.points.back().value;
        if (lane.name.startsWith ("Fade In"))
        {
            ++fadesIn;
            EXPECT_EQ (lane.address.parameterId, "gain");
            EXPECT_DOUBLE_EQ (envelope.startBeat, intro->startBeat);
            EXPECT_DOUBLE_EQ (envelope.lengthBeats, intro->lengthBeats);
            EXPECT_FLOAT_EQ (first, 0.0f) << "from silence";
            EXPECT_GT (last, first);
        }
        else if (lane.name.startsWith ("Fade Out"))
        {
            ++fadesOut;
            EXPECT_DOUBLE_EQ (envelope.startBeat, outro->startBeat);
            EXPECT_DOUBLE_EQ (envelope.lengthBeats, outro->lengthBeats);
            EXPECT_FLOAT_EQ (last, 0.0f) << "to silence";
        }
        else if (lane.name.startsWith ("Filter Sweep"))
        {
            ++sweeps;
            EXPECT_EQ (lane.address.parameterId, "plugin:filterFreq");
            // Through the filter's range, from nearly closed to nearly open or back.
            const auto low = std::min (first, last), high = std::max (first, last);
            EXPECT_EQ (lane.name.endsWith ("Up"), last > first);
            EXPECT_LT (low, 0.5f);
            EXPECT_GT (high - low, 0.25f);
        }
    }
    EXPECT_EQ (fadesIn, 2) << "the beat and the pad; the Intro keeps the tune and the bass silent anyway";
    EXPECT_EQ (fadesOut, 4) << "one per chain: beat, tune, bass and pad";
    EXPECT_EQ (sweeps, 3) << "two Buildups and a Breakdown";

    // The fade is heard: the Intro's first bar is far quieter than its last.
    const auto start = rmsOf (renderFrom (intro->startBeat, 1.0));
    const auto end = rmsOf (renderFrom (intro->startBeat + intro->lengthBeats - 2.0, 1.0));
    EXPECT_GT (20.0f * std::log10 (end / std::max (start, 1.0e-9f)), 12.0f);
}

TEST_F (GeneratedSong, APartWhoseSectionWeightIsZeroIsFortyDecibelsDownThere)
{
    // A lead through an effect on a track of its own, besides the beat and the tune; the bass and
    // the pad the generator makes end in an effect on their instrument's track.
    addBeatAndTune();
    auto* lead = addRun ("Lead", 16, 0.25, 76, 5, 7, 0.9f);
    auto* leadSynth = playThrough (*lead, "ambrel");
    ASSERT_NE (leadSynth, nullptr);
    auto* delay = addPluginNode ("Lead Delay", "delay", true);
    cable (*leadSynth, 0, *delay, 0);
    toMixer (*delay);

    struct Case
    {
        const char* name;
        int templateIndex;
        juce::String source, silent, full;
    };
    const Case cases[] = {
        { "the lead in a Verse, against a Chorus", 0, "Lead", "Verse", "Chorus" },
        { "the made bass in a Breakdown, against a Drop", 1, "Bass Pattern", "Breakdown", "Drop" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (generate (c.templateIndex, "3")) << message;
        ASSERT_TRUE (settle());
        auto* endpoint = instrumentOf (c.source);
        ASSERT_NE (endpoint, nullptr);
        soloPartOf (*endpoint);

        const auto* silent = findSection (c.silent);
        const auto* full = findSection (c.full);
        ASSERT_NE (silent, nullptr);
        ASSERT_NE (full, nullptr);

        // The quiet section's clip does play notes, so its silence is its level.
        bool notesPlay = false;
        for (const auto& clip : document().clips)
            if (clip.sectionId == silent->id && clip.performance != nullptr
                && document().findPart (clip.partId)->endpointNodeId == endpoint->getId())
                for (const auto& e : clip.performance->events)
                    notesPlay = notesPlay || e.message.isNoteOn();
        ASSERT_TRUE (notesPlay);

        const auto seconds = [this] (const SongSection& section) { return std::min (8.0, secondsAt (section.lengthBeats)); };
        const auto quiet = rmsOf (renderFrom (silent->startBeat, seconds (*silent)));
        const auto loud = rmsOf (renderFrom (full->startBeat, seconds (*full)));
        ASSERT_GT (loud, 1.0e-3f);
        EXPECT_GE (20.0f * std::log10 (loud / std::max (quiet, 1.0e-12f)), 40.0f);
    }
}

TEST_F (GeneratedSong, ASongMadeTwiceKeepsOneCopyOfItsScenes)
{
    addBeatAndTune();
    ASSERT_TRUE (generate (0, "11")) << message;
    const auto saved = project->saveToValueTree();
    const auto songTree = saved.getChildWithName ("SongDocument");
    ASSERT_TRUE (songTree.isValid());
    EXPECT_FALSE (songTree.getChildWithName ("LegacyBackup").isValid()) << "the scenes and arrangement are in the project";
    const auto xml = saved.toXmlString();
    int sceneTrees = 0;
    for (int at = xml.indexOf ("<Scene "); at >= 0; at = xml.indexOf (at + 1, "<Scene "))
        ++sceneTrees;
    EXPECT_EQ (sceneTrees, (int) saved.getChildWithName ("SceneManager").getNumChildren());
}

TEST_F (GeneratedSong, WhatTheDialogRefusesLeavesTheSongAsItWas)
{
    // Sources without any instrument, and nothing to make one from.
    auto* beat = add<Rhythm> ("Beat");
    beat->setHit (0, 0.0, 0.8f);
    controller().addSection ("Mine", 8.0);
    const auto before = controller().toValueTree().toXmlString();

    EXPECT_FALSE (generate (0, "5"));
    EXPECT_TRUE (message.endsWith ("Nothing in this project can play the arrangement. Connect its sources to an instrument and try again."))
        << message;
    EXPECT_EQ (controller().toValueTree().toXmlString(), before);

    // An arrangement longer than a song can hold: the song and the transitions stay as they were.
    addBeatAndTune();
    ProjectArrangementAccess access (*project);
    ArrangementGenerator::Options options;
    options.templateIndex = 1;
    options.seed = 5;
    std::vector<ArrangementTransition> transitions;
    ArrangementGenerator::generate (access, options, &ArrangementRandom::readSystemSeed, &transitions);
    ASSERT_FALSE (transitions.empty());
    SongArrangement::Section endless;
    endless.id = juce::Uuid();
    endless.name = "Endless";
    endless.sceneIndex = 0;
    endless.lengthBars = 10000;
    endless.repeats = 1024;
    project->getSongArrangement()->addSection (endless);
    const auto sources = countAutomationSources();
    EXPECT_EQ (controller().convertGeneratedArrangement (transitions), "This arrangement is longer than a song can hold.");
    EXPECT_EQ (controller().toValueTree().toXmlString(), before);
    EXPECT_EQ (countAutomationSources(), sources);
}

} // namespace orvel::test::generatedSongPlaybackTest

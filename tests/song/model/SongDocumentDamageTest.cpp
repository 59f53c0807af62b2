// A song whose saved form is damaged in one place, or whose audio is not in this machine's sample
// store, loses only that place: the rest reads, the user is told which clips, and writing the
// song again gives back what was read.

#include "song/model/SongDocument.h"

#include "TestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TestTone.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace songDocumentDamageTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::PerformanceRevision;
using orvel::song::SongAutomationLane;
using orvel::song::SongClip;
using orvel::song::SongDocument;
using orvel::song::SongPart;
using orvel::song::SongRecipe;
using orvel::song::SongSection;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
/** Two sections, two parts, two recipes; "Hook A" and "Hook B" share a MIDI performance on the
    first part, "Pad C" plays recorded audio from the sample store on the second; a song lane and
    a lane of "Hook B". */
struct SongDocumentDamage : testing::Test
{
    TempFolder folder;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    SongDocument song;

    SongDocumentDamage()
    {
        for (double start : { 0.0, 16.0 })
        {
            SongSection s;
            s.name = start == 0.0 ? "Verse" : "Chorus";
            s.startBeat = start;
            s.lengthBeats = 16.0;
            song.sections.push_back (s);
        }
        for (const char* name : { "Keys", "Pads" })
        {
            SongPart p;
            p.name = name;
            p.endpointNodeId = juce::Uuid();
            song.parts.push_back (p);
        }
        for (const char* name : { "Riff", "Take" })
        {
            SongRecipe r;
            r.name = name;
            r.graph.appendChild (juce::ValueTree ("CompositionNode").setProperty ("name", name, nullptr), nullptr);
            song.recipes.push_back (r);
        }

        auto midi = std::make_shared<PerformanceRevision>();
        midi->lengthBeats = 8.0;
        for (int i = 0; i < 8; ++i)
            midi->events.push_back ({ (double) i, juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100) });

        auto audio = std::make_shared<PerformanceRevision>();
        audio->lengthBeats = 16.0;
        EXPECT_TRUE (audio->setAudioAsset (orvel::test::writeTestTone (folder / "take.wav"), 4410, 44100.0));

        auto addClip = [this] (const char* name, int part, int recipe, double start, std::shared_ptr<const PerformanceRevision> p)
        {
            SongClip c;
            c.name = name;
            c.partId = song.parts[(size_t) part].id;
            c.recipeId = song.recipes[(size_t) recipe].id;
            c.startBeat = start;
            c.lengthBeats = 8.0;
            c.lockedNotes = recipe == 1;
            c.status = SongClip::Status::Ready;
            c.performance = std::move (p);
            song.clips.push_back (c);
        };
        addClip ("Hook A", 0, 0, 0.0, midi);
        addClip ("Hook B", 0, 0, 16.0, midi);
        addClip ("Pad C", 1, 1, 0.0, audio);

        for (const auto& occurrence : { juce::Uuid::null(), song.clips[1].id })
        {
            SongAutomationLane lane;
            lane.address.ownerId = song.parts[0].endpointNodeId;
            lane.address.parameterId = "gain";
            lane.address.occurrenceId = occurrence;
            AutomationEnvelope e;
            e.startBeat = occurrence.isNull() ? 0.0 : 16.0;
            AutomationPoint a;
            a.value = 0.5f;
            e.points = { a };
            lane.envelopes = { e };
            song.automationLanes.push_back (lane);
        }
        song.normalise();
    }

    juce::ValueTree clipTree (juce::ValueTree& tree, int index) { return tree.getChildWithName ("Clips").getChild (index); }
    juce::ValueTree performanceTree (juce::ValueTree& tree, int index) { return tree.getChildWithName ("Performances").getChild (index); }
};

const SongClip* findClipNamed (const SongDocument& d, const juce::String& name)
{
    for (const auto& c : d.clips)
        if (c.name == name)
            return &c;
    return nullptr;
}
} // namespace

TEST_F (SongDocumentDamage, ADamagedOrMissingPerformanceOrRecipeSampleSilencesOnlyItsClipsAndIsWrittenBackAsRead)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> damage;
        juce::StringArray silent;
        const char* why;
    };
    const Case cases[] = {
        { "recorded audio not in this machine's sample store",
          [this] (juce::ValueTree&) { (folder / "store").deleteRecursively(); }, { "Pad C" }, "the audio is not in the sample store" },
        { "audio named as /dev/zero with a NaN rate and -1 samples",
          [this] (juce::ValueTree& t)
          {
              auto p = performanceTree (t, 1);
              p.setProperty ("audioFile", "/dev/zero", nullptr).setProperty ("sampleRate", "nan", nullptr);
              p.setProperty ("numSamples", -1, nullptr);
          },
          { "Pad C" }, "no usable sample rate" },
        { "MIDI data that is not Base64",
          [this] (juce::ValueTree& t) { performanceTree (t, 0).getChildWithName ("MidiData").setProperty ("data", "#not Base64#", nullptr); },
          { "Hook A", "Hook B" }, "the MIDI data is damaged" },
        { "a recipe sample whose embedded audio is not Base64",
          [] (juce::ValueTree& t)
          {
              auto node = t.getChildWithName ("Recipes").getChild (0).getChildWithName ("Graph").getChild (0).getChild (0);
              node.setProperty ("sampleHash", juce::String::repeatedString ("ab", 32), nullptr);
              node.setProperty ("embeddedAudio", "12.#not Base64#", nullptr);
          },
          { "Hook A", "Hook B" }, "captured with" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The store holds the recorded audio when the case begins.
        auto audio = std::make_shared<PerformanceRevision>();
        ASSERT_TRUE (audio->setAudioAsset (folder / "take.wav", 4410, 44100.0));

        auto tree = song.toValueTree();
        c.damage (tree);
        const auto damaged = tree.createCopy();

        SongDocument read;
        juce::StringArray notices;
        ASSERT_EQ (SongDocument::fromValueTree (read, tree, &notices), "");

        // The rest of the song is all there.
        EXPECT_EQ (read.sections.size(), 2u);
        EXPECT_EQ (read.parts.size(), 2u);
        EXPECT_EQ (read.recipes.size(), 2u);
        ASSERT_EQ (read.clips.size(), 3u);
        EXPECT_EQ (read.automationLanes.size(), 2u);

        for (const auto& clip : read.clips)
        {
            SCOPED_TRACE (clip.name);
            const bool silent = c.silent.contains (clip.name);
            EXPECT_EQ (clip.unrestored != nullptr, silent);
            if (silent)
            {
                EXPECT_EQ (clip.status, SongClip::Status::UpdateFailed);
                EXPECT_TRUE (clip.diagnostic.isNotEmpty());
            }
            else
            {
                EXPECT_EQ (clip.status, SongClip::Status::Ready);
                EXPECT_NE (clip.performance, nullptr);
            }
        }

        // One notice names the silent clips and says why.
        ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
        for (const auto& name : c.silent)
            EXPECT_TRUE (notices[0].contains ("\"" + name + "\"")) << notices[0];
        EXPECT_TRUE (notices[0].contains (c.why)) << notices[0];

        // Written again it is the song as it was read, and stays so.
        const auto written = read.toValueTree();
        EXPECT_TRUE (written.isEquivalentTo (damaged)) << written.toXmlString() << "\n---\n" << damaged.toXmlString();
        SongDocument again;
        ASSERT_EQ (SongDocument::fromValueTree (again, written), "");
        EXPECT_TRUE (again.toValueTree().isEquivalentTo (written));
    }
}

TEST_F (SongDocumentDamage, AClipOutsideTheSongOrOverlappingAnotherIsLeftOutAndKeptWithItsLaneAndPerformance)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> damage;
        const char* why;
    };
    const Case cases[] = {
        { "1e308 beats long", [this] (juce::ValueTree& t) { clipTree (t, 1).setProperty ("lengthBeats", 1.0e308, nullptr); },
          "outside the song" },
        { "a start that is not a number",
          [this] (juce::ValueTree& t) { clipTree (t, 1).setProperty ("startBeat", std::numeric_limits<double>::quiet_NaN(), nullptr); },
          "outside the song" },
        { "overlapping the clip before it", [this] (juce::ValueTree& t) { clipTree (t, 1).setProperty ("startBeat", 4.0, nullptr); },
          "overlaps an earlier clip" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto tree = song.toValueTree();
        c.damage (tree);
        const auto refusedClip = clipTree (tree, 1).createCopy();
        const auto laneOfRefusedClip = tree.getChildWithName ("SongAutomation").getChild (1).createCopy();

        SongDocument read;
        juce::StringArray notices;
        ASSERT_EQ (SongDocument::fromValueTree (read, tree, &notices), "");
        EXPECT_EQ (findClipNamed (read, "Hook B"), nullptr);
        ASSERT_NE (findClipNamed (read, "Hook A"), nullptr);
        EXPECT_EQ (findClipNamed (read, "Hook A")->status, SongClip::Status::Ready);
        ASSERT_NE (findClipNamed (read, "Pad C"), nullptr);
        EXPECT_EQ (read.automationLanes.size(), 1u);
        EXPECT_LE (read.getContentEndBeat(), 32.0);
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].contains ("\"Hook B\"") && notices[0].contains (c.why)) << notices[0];

        // The refused clip and its lane go back to the file as they were, its performance with it
        // even when no clip that plays still uses it.
        read.removeClip (findClipNamed (read, "Hook A")->id);
        auto written = read.toValueTree();
        const auto clips = written.getChildWithName ("Clips");
        bool clipKept = false;
        // Compared as text: a kept value that is not a number equals nothing, itself included.
        for (const auto& t : clips)
            clipKept = clipKept || t.toXmlString() == refusedClip.toXmlString();
        EXPECT_TRUE (clipKept) << clips.toXmlString();
        bool laneKept = false;
        for (const auto& t : written.getChildWithName ("SongAutomation"))
            laneKept = laneKept || t.toXmlString() == laneOfRefusedClip.toXmlString();
        EXPECT_TRUE (laneKept);
        EXPECT_EQ (written.getChildWithName ("Performances").getNumChildren(), 2);

        SongDocument again;
        ASSERT_EQ (SongDocument::fromValueTree (again, written), "");
        EXPECT_EQ (again.toValueTree().toXmlString(), written.toXmlString());
    }
}

TEST_F (SongDocumentDamage, ANewVariationReplacesWhatAClipCouldNotRestore)
{
    auto tree = song.toValueTree();
    performanceTree (tree, 0).getChildWithName ("MidiData").setProperty ("data", "#", nullptr);
    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    ASSERT_NE (read.clips[0].unrestored, nullptr);

    read.markRecipeChanged (read.clips[0].recipeId);
    for (int i : { 0, 1 })
    {
        EXPECT_EQ (read.clips[(size_t) i].unrestored, nullptr);
        EXPECT_EQ (read.clips[(size_t) i].status, SongClip::Status::Preparing);
    }
    // The damaged performance no longer belongs to the song.
    const auto written = read.toValueTree();
    EXPECT_EQ (written.getChildWithName ("Performances").getNumChildren(), 1);
    EXPECT_FALSE (written.getChildWithName ("Clips").getChild (0).hasProperty ("performanceId"));
}

TEST_F (SongDocumentDamage, DuplicateIdsAreMadeUniqueAndALaneWithoutAnAddressIsDropped)
{
    auto tree = song.toValueTree();
    for (const auto* list : { "Sections", "Parts", "Recipes", "Clips" })
    {
        auto entries = tree.getChildWithName (list);
        entries.getChild (1).setProperty ("id", entries.getChild (0)["id"], nullptr);
    }
    auto lanes = tree.getChildWithName ("SongAutomation");
    lanes.getChild (0).getChildWithName ("ParameterAddress").removeProperty ("ownerId", nullptr);
    lanes.getChild (1).getChildWithName ("ParameterAddress").setProperty ("occurrenceId", song.clips[0].id.toString(), nullptr);

    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    EXPECT_NE (read.sections[0].id, read.sections[1].id);
    EXPECT_NE (read.parts[0].id, read.parts[1].id);
    EXPECT_NE (read.recipes[0].id, read.recipes[1].id);
    ASSERT_EQ (read.clips.size(), 3u);
    EXPECT_NE (read.clips[0].id, read.clips[1].id);
    // The first holder keeps each id.
    EXPECT_EQ (read.clips[0].id, song.clips[0].id);
    EXPECT_EQ (read.parts[0].id, song.parts[0].id);
    // The clip lane stays with the first holder of its clip's id; the song lane without an owner
    // is gone.
    ASSERT_EQ (read.automationLanes.size(), 1u);
    EXPECT_EQ (read.automationLanes[0].address.occurrenceId, read.clips[0].id);
}

// Ids that point at each other in a circle (a recipe graph whose nodes feed each other, a clip
// filed under a section that the clips of another part name, lanes of clips that name each
// other's recipes) are only references: the reader follows none, and the song reads and writes
// back whole. The compiler refuses the feedback route when the clip is prepared.
TEST_F (SongDocumentDamage, ElementsThatReferToEachOtherInALoopReadAndWriteBackWhole)
{
    auto& graph = song.recipes[0].graph;
    juce::ValueTree nodes ("Nodes");
    const juce::Uuid a, b;
    for (const auto& [from, to] : { std::pair { a, b }, std::pair { b, a } })
    {
        juce::ValueTree node ("CompositionNode");
        node.setProperty ("id", from.toString(), nullptr).setProperty ("type", 20, nullptr);
        juce::ValueTree outputs ("Outputs");
        outputs.appendChild (juce::ValueTree ("Connection").setProperty ("targetId", to.toString(), nullptr), nullptr);
        node.appendChild (outputs, nullptr);
        nodes.appendChild (node, nullptr);
    }
    graph.appendChild (nodes, nullptr);
    song.clips[2].sectionId = song.sections[0].id;
    song.clips[0].sectionId = song.sections[0].id;
    song.recipes[1].automationLanes = song.automationLanes;
    const auto tree = song.toValueTree();

    SongDocument read;
    juce::StringArray notices;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree, &notices), "");
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_EQ (read.clips.size(), 3u);
    EXPECT_TRUE (read.toValueTree().isEquivalentTo (tree));
}

TEST (SongDocumentBudgets, TheWholeDocumentMidiBudgetCountsThePerformancesData)
{
    SongDocument song;
    juce::ValueTree tree = song.toValueTree();
    auto performances = tree.getChildWithName ("Performances");
    // Four performances of 70 million characters each: each within its own bound, together over
    // the document's.
    const auto data = juce::String::repeatedString ("AAAA", 70 * 1000 * 1000 / 4);
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree midi ("MidiData");
        midi.setProperty ("encoding", 1, nullptr).setProperty ("count", 0, nullptr).setProperty ("data", data, nullptr);
        performances.appendChild (juce::ValueTree ("Performance").setProperty ("id", juce::Uuid().toString(), nullptr), nullptr);
        performances.getChild (i).appendChild (midi, nullptr);
    }
    EXPECT_TRUE (SongDocument::checkTreeLimits (tree).contains ("MB of performance MIDI")) << SongDocument::checkTreeLimits (tree);
    SongDocument read;
    EXPECT_EQ (SongDocument::fromValueTree (read, tree), "Song document exceeds item limit");

    performances.removeChild (0, nullptr);
    EXPECT_EQ (SongDocument::checkTreeLimits (tree), "");
}

} // namespace songDocumentDamageTest

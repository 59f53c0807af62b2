// The song controller's library and clip editing commands on a real project: which states the
// library offers, placing them as clips, sections, locking, variations, recipe node edits,
// automation lanes and part mute and solo.

#include "core/project/ConnectionTestSupport.h"
#include "support/PostedMessages.h"

#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "song/automation/ParameterBinding.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::test::songControllerEditTest
{
using namespace orvel::song;

namespace
{
/** A Pattern of three states → Transpose → 4osc, a lone Waveform, an audio effect and a MIDI
    effect that the Pattern also feeds. */
struct SongControllerEditing : ConnectionTest
{
    // The library is refreshed last, once the nodes, connections and callbacks are in place,
    // because it is from this refresh that the tests take their entries. A node or connection that
    // a test adds or changes later needs another refreshLibrary before the entries are read again.
    SongControllerEditing()
    {
        pattern = add<Pattern> ("Pattern");
        // Tops the Pattern up to three states, as the tests place and list the indices 0 to 2. A
        // Pattern that already has three gets no more.
        while (pattern->getNumStates() < 3)
            pattern->addState();
        transpose = add<TransposeTransformer> ("Transpose");
        keys = addPluginNode ("Keys", "4osc");
        wave = add<Waveform> ("Wave");
        echo = addPluginNode ("Echo", "4osc", true);
        arp = addPluginNode ("Arp", "4osc");
        // Set by hand on an ordinary plugin node. The Pattern feeds Arp and Echo as well as
        // Transpose, yet the library test expects rows for Keys alone, so neither effect may count
        // as an instrument.
        arp->midiEffect = true;
        connect (*pattern, 0, *transpose, 0);
        connect (*transpose, 0, *keys, 0);
        connect (*pattern, 0, *arp, 0);
        connect (*pattern, 0, *echo, 0);

        // Both callbacks only record. The tests then compare which lanes were shown, in what order
        // and how often, and how many changes were reported.
        controller().onShowAutomationLane = [this] (const juce::Uuid& lane) { shownLanes.push_back (lane); };
        controller().onSongModified = [this] { ++modifications; };
        controller().refreshLibrary();
    }

    SongController& controller() { return project->getSongController(); }
    // This is the controller's own document and not a copy, so a test can set up a state directly,
    // such as giving a clip a performance without running a build.
    SongDocument& document() { return controller().getDocument(); }

    // Matches on source and state but not on the endpoint, so the first row wins if a source
    // reaches several instruments. When nothing matches, the failure is recorded without stopping
    // the test, and the default entry that comes back will most likely fail the caller's next
    // check too.
    SongLibraryEntry entryFor (const CompositionNode& source, int state)
    {
        for (const auto& entry : controller().getLibraryEntries())
            if (entry.sourceNodeId == source.getId() && entry.stateIndex == state)
                return entry;
        ADD_FAILURE() << "no library entry";
        return {};
    }

    Pattern* pattern = nullptr;
    TransposeTransformer* transpose = nullptr;
    PluginNode* keys = nullptr;
    Waveform* wave = nullptr;
    PluginNode* echo = nullptr;
    PluginNode* arp = nullptr;
    std::vector<juce::Uuid> shownLanes;
    int modifications = 0;
};
} // namespace

TEST_F (SongControllerEditing, TheLibraryListsSourceStatesPerInstrumentAndALoneWaveformsOwnStates)
{
    struct Row
    {
        juce::Uuid source, endpoint;
        int state;
        juce::String title;
        juce::uint32 colour;
    };
    // The rows are compared by index, so the order counts as well as the content: the Pattern's
    // states in sequence, then the Waveform's.
    std::vector<Row> expected;
    for (int i = 0; i < 3; ++i)
        expected.push_back ({ pattern->getId(), keys->getId(), i, pattern->name + " " + juce::String::charToString ('A' + i),
                              0xff6bbab0 });
    ASSERT_GE (wave->getNumStates(), 1);
    // A Waveform with nothing connected stands for itself, so its id is expected both as source
    // and as endpoint. State 0 gives the title suffix A, state 1 gives B.
    for (int i = 0; i < wave->getNumStates(); ++i)
        expected.push_back ({ wave->getId(), wave->getId(), i, wave->name + " " + juce::String::charToString ('A' + i),
                              0xff89a9df });

    const auto entries = controller().getLibraryEntries();
    // Must be an ASSERT: with unequal sizes the loop below would read past the end of the shorter
    // list.
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        EXPECT_EQ (entries[i].sourceNodeId, expected[i].source);
        EXPECT_EQ (entries[i].endpointNodeId, expected[i].endpoint);
        EXPECT_EQ (entries[i].stateIndex, expected[i].state);
        EXPECT_EQ (entries[i].title, expected[i].title);
        EXPECT_EQ (entries[i].colour, expected[i].colour);
        EXPECT_EQ (entries[i].endpointName, entries[i].endpointNodeId == keys->getId() ? keys->name : wave->name);
    }

    // A display name replaces the node name in titles.
    pattern->displayName = "Lead line";
    controller().refreshLibrary();
    EXPECT_EQ (controller().getLibraryEntries().front().title, "Lead line A");
}

TEST_F (SongControllerEditing, PlacingAStateMakesAPartRecipeAndClipAndTurnsSongOn)
{
    ASSERT_FALSE (controller().isSongPlaybackEnabled());
    // On an empty song the section starts at beat 0 and runs to 16. The clip placed at 2 for 8
    // beats ends at 10 and so lies inside it, which is why the clip is expected to carry this
    // section's id.
    const auto section = controller().addSection ("Verse", 16.0);
    const auto id = controller().placeState (entryFor (*pattern, 1), 2.0, 8.0);
    ASSERT_FALSE (id.isNull());
    EXPECT_TRUE (controller().isSongPlaybackEnabled());

    const auto* clip = document().findClip (id);
    ASSERT_NE (clip, nullptr);
    const auto* part = document().findPart (clip->partId);
    const auto* recipe = document().findRecipe (clip->recipeId);
    ASSERT_NE (part, nullptr);
    ASSERT_NE (recipe, nullptr);
    EXPECT_EQ (part->endpointNodeId, keys->getId());
    EXPECT_EQ (part->name, keys->name);
    EXPECT_EQ (part->colour, 0xff6bbab0u);
    EXPECT_EQ (clip->name, pattern->name + " B");
    EXPECT_EQ (clip->sectionId, section);
    EXPECT_DOUBLE_EQ (clip->startBeat, 2.0);
    EXPECT_DOUBLE_EQ (clip->lengthBeats, 8.0);
    EXPECT_TRUE (clip->loop);
    EXPECT_FALSE (clip->lockedNotes || clip->live || clip->muted);
    EXPECT_EQ (clip->status, SongClip::Status::Preparing);
    EXPECT_EQ (recipe->name, clip->name);
    // Seeds are odd, so the lowest bit is set. newVariation has to keep this rule when it draws
    // another seed.
    EXPECT_EQ (recipe->seed & 1, 1);
    EXPECT_DOUBLE_EQ (recipe->lengthBeats, 8.0);
    EXPECT_EQ (juce::Uuid (recipe->graph["primarySourceId"].toString()), pattern->getId());

    // The recipe holds the chosen state; the editor copy of its primary node is that node.
    auto editorNode = controller().createRecipeEditorNode (id);
    ASSERT_NE (editorNode, nullptr);
    EXPECT_EQ (editorNode->getId(), pattern->getId());
    EXPECT_EQ (editorNode->getActiveState(), 1);
    // Choosing state B for the recipe must not switch the Pattern in the project, which stays on
    // its state 0.
    EXPECT_EQ (pattern->getActiveState(), 0);

    // A second state on the same instrument joins the same part.
    const auto second = controller().placeState (entryFor (*pattern, 2), 10.0, 4.0);
    // The first clip covers beats 2 to 10, so this one, placed at 10, touches it without
    // overlapping.
    ASSERT_FALSE (second.isNull());
    EXPECT_EQ (document().parts.size(), 1u);
}

TEST_F (SongControllerEditing, AnOverlappingPlacementIsRefusedAndOneBesideItAccepted)
{
    const auto entry = entryFor (*pattern, 0);
    // Takes beats 12 to 20. The try at 8 for 8 beats would cover 8 to 16 and share 12 to 16 with
    // it, so it is refused. The ranges 4 to 12 and 20 to 24 only meet its ends, and an end beat
    // does not belong to the clip.
    ASSERT_FALSE (controller().placeState (entry, 12.0, 8.0).isNull());
    const auto clipsBefore = document().clips.size();
    const auto recipesBefore = document().recipes.size();

    EXPECT_TRUE (controller().placeState (entry, 8.0, 8.0).isNull());
    EXPECT_EQ (controller().getStatusText(), "That part already contains a clip in this range.");
    // A refused placement must not leave a recipe behind that no clip uses, so the recipes are
    // counted as well as the clips.
    EXPECT_EQ (document().clips.size(), clipsBefore);
    EXPECT_EQ (document().recipes.size(), recipesBefore);

    EXPECT_FALSE (controller().placeState (entry, 4.0, 8.0).isNull()); // ends where the other starts
    EXPECT_FALSE (controller().placeState (entry, 20.0, 4.0).isNull()); // starts where it ends
}

TEST_F (SongControllerEditing, UnusablePlacementsChangeNothing)
{
    const auto entry = entryFor (*pattern, 0);
    auto gone = entry;
    // A default juce::Uuid is a new random id, not the null one, so this entry names an instrument
    // that is not in the project.
    gone.endpointNodeId = juce::Uuid();
    // NaN needs its own cases because every ordering comparison with it is false: a test such as
    // length <= 0 alone would let it through.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        SongLibraryEntry entry;
        double start, length;
    };
    // All cases run on the same song, which has to stay empty and switched off throughout. An
    // infinite start is refused, unlike the finite negative start further down, which is moved to
    // 0.
    for (const auto& c : { Case { entry, nan, 4.0 }, Case { entry, 0.0, nan }, Case { entry, 0.0, 0.0 },
                           Case { entry, 0.0, -4.0 }, Case { entry, inf, 4.0 }, Case { gone, 0.0, 4.0 } })
    {
        EXPECT_TRUE (controller().placeState (c.entry, c.start, c.length).isNull());
        EXPECT_TRUE (document().clips.empty());
        EXPECT_TRUE (document().parts.empty());
        EXPECT_FALSE (controller().isSongPlaybackEnabled());
    }

    // A start before 0 is moved to 0.
    const auto id = controller().placeState (entry, -3.0, 4.0);
    ASSERT_FALSE (id.isNull());
    EXPECT_DOUBLE_EQ (document().findClip (id)->startBeat, 0.0);
}

TEST_F (SongControllerEditing, SectionsGoAtTheEndOfTheContentAndAreNeverShorterThanATick)
{
    const auto first = controller().addSection ("Intro", 0.0);
    ASSERT_NE (document().findSection (first), nullptr);
    EXPECT_DOUBLE_EQ (document().findSection (first)->startBeat, 0.0);
    // The length asked for was 0. A section gets at least one tick, which is 1/960 of a beat.
    EXPECT_DOUBLE_EQ (document().findSection (first)->lengthBeats, 1.0 / 960.0);
    EXPECT_EQ (document().findSection (first)->colour, 0xff68b7d1u);

    ASSERT_FALSE (controller().placeState (entryFor (*pattern, 0), 4.0, 8.0).isNull());
    // The clip runs from 4 to 12, far past the end of the tiny first section, so the content ends
    // at 12 and the new section starts there. Clips count towards the end of the content as well
    // as sections.
    const auto second = controller().addSection ("Verse", 16.0);
    EXPECT_DOUBLE_EQ (document().findSection (second)->startBeat, 12.0);
    EXPECT_DOUBLE_EQ (document().findSection (second)->lengthBeats, 16.0);
    EXPECT_EQ (document().findSection (second)->name, "Verse");
}

TEST_F (SongControllerEditing, LockingWithoutAPerformanceIsRefusedAndAVariationUnlocks)
{
    const auto id = controller().placeState (entryFor (*pattern, 0), 0.0, 4.0);
    ASSERT_FALSE (id.isNull());
    auto* clip = document().findClip (id);

    controller().setClipNotesLocked (id, true);
    EXPECT_FALSE (clip->lockedNotes);
    EXPECT_EQ (controller().getStatusText(), "Prepare this variation before locking its notes.");

    // An empty performance is enough to allow the lock: what matters is that the clip has one, not
    // that it holds any events.
    clip->performance = std::make_shared<PerformanceRevision>();
    controller().setClipNotesLocked (id, true);
    EXPECT_TRUE (clip->lockedNotes);
    // The lock is shown in place of the build status, and so is the live flag at the end of this
    // test.
    EXPECT_EQ (controller().getClipStatusText (id), "Locked notes");

    auto* recipe = document().findRecipe (clip->recipeId);
    // Seed and revision are copied out first, because newVariation changes the same recipe that
    // the pointer refers to.
    const auto seed = recipe->seed;
    const auto revision = recipe->revision;
    controller().newVariation (id);
    EXPECT_FALSE (clip->lockedNotes);
    EXPECT_NE (recipe->seed, seed);
    EXPECT_EQ (recipe->seed & 1, 1);
    // The recipe's revision is part of the build key, so raising it makes the clip's earlier build
    // out of date.
    EXPECT_EQ (recipe->revision, revision + 1);

    controller().setClipLive (id, true);
    EXPECT_EQ (controller().getClipStatusText (id), "Live");
}

TEST_F (SongControllerEditing, ClipStatusTextsFollowTheirTable)
{
    const auto id = controller().placeState (entryFor (*pattern, 0), 0.0, 4.0);
    ASSERT_FALSE (id.isNull());
    auto& clip = *document().findClip (id);
    auto audio = std::make_shared<PerformanceRevision>();
    // Only the path is set and no file is written: a Ready clip reads as frozen audio as soon as
    // its performance names an audio file.
    audio->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clip.wav");

    struct Case
    {
        SongClip::Status status;
        std::shared_ptr<const PerformanceRevision> performance;
        const char* text;
    };
    for (const auto& c : { Case { SongClip::Status::Preparing, nullptr, "Preparing" },
                           Case { SongClip::Status::Ready, std::make_shared<PerformanceRevision>(), "Ready" },
                           Case { SongClip::Status::Ready, audio, "Frozen audio" },
                           Case { SongClip::Status::Updating, nullptr, "Updating - playing previous revision" },
                           Case { SongClip::Status::CaptureRequired, nullptr, "Capture required" },
                           Case { SongClip::Status::UpdateFailed, nullptr, "Update failed" },
                           Case { static_cast<SongClip::Status> (9), nullptr, "" } })
    {
        clip.status = c.status;
        clip.performance = c.performance;
        EXPECT_EQ (controller().getClipStatusText (id), c.text);
    }
    // A fresh random id belongs to no clip, which also gives an empty text.
    EXPECT_EQ (controller().getClipStatusText (juce::Uuid()), "");
}

TEST_F (SongControllerEditing, SavingAnEditedRecipeNodeReplacesItAndMarksTheRecipeChanged)
{
    const auto id = controller().placeState (entryFor (*pattern, 0), 0.0, 4.0);
    ASSERT_FALSE (id.isNull());
    auto node = controller().createRecipeEditorNode (id);
    ASSERT_NE (node, nullptr);
    node->setActiveState (2);
    auto* recipe = document().findRecipe (document().findClip (id)->recipeId);
    const auto revision = recipe->revision;
    // The node's index is noted before saving, so the check below shows that the edited node takes
    // the old one's place in the list and is not appended at the end.
    const auto position = recipe->graph.getChildWithName ("Nodes").indexOf (
        recipe->graph.getChildWithName ("Nodes").getChildWithProperty ("id", pattern->getId().toString()));

    controller().saveRecipeNodeState (id, *node);
    const auto nodes = recipe->graph.getChildWithName ("Nodes");
    EXPECT_EQ (recipe->revision, revision + 1);
    // Compares the whole tree by content, so every property and child of the edited node must have
    // reached the recipe.
    EXPECT_TRUE (nodes.getChild (position).isEquivalentTo (node->saveState()));
    EXPECT_EQ (controller().createRecipeEditorNode (id)->getActiveState(), 2);
    EXPECT_EQ (pattern->getActiveState(), 0);
}

TEST_F (SongControllerEditing, AnAutomationLaneIsMadeOncePerAddressAndOncePerClip)
{
    auto& registry = controller().getParameterRegistry();
    const ParameterDescriptor* descriptor = nullptr;
    // There is no early exit, so the last matching parameter is used. Any parameter of the
    // Transpose node will do for this test.
    for (const auto& d : registry.getDescriptors())
        if (d.address.ownerId == transpose->getId())
            descriptor = &d;
    ASSERT_NE (descriptor, nullptr);
    const auto address = descriptor->address;
    const auto clipId = controller().placeState (entryFor (*pattern, 0), 4.0, 8.0);
    ASSERT_FALSE (clipId.isNull());
    // Counted just before the calls, so that the indices lanesBefore and lanesBefore + 1 are the
    // two new lanes, whatever the document already held.
    const auto lanesBefore = document().automationLanes.size();

    const auto lane = controller().addAutomationLane (address, juce::Uuid::null());
    // Asking again for the same address and no clip returns the existing lane. It is still shown a
    // second time, which is why its id appears twice in shownLanes.
    EXPECT_EQ (controller().addAutomationLane (address, juce::Uuid::null()), lane);
    const auto clipLane = controller().addAutomationLane (address, clipId);
    EXPECT_NE (clipLane, lane);
    ASSERT_EQ (document().automationLanes.size(), lanesBefore + 2);
    EXPECT_EQ (modifications, 2);
    EXPECT_EQ (shownLanes, (std::vector<juce::Uuid> { lane, lane, clipLane }));

    const auto& made = document().automationLanes[lanesBefore];
    EXPECT_EQ (made.name, descriptor->group + " / " + descriptor->label);
    EXPECT_TRUE (made.address.occurrenceId.isNull());
    ASSERT_EQ (made.envelopes.size(), 1u);
    const auto& envelope = made.envelopes.front();
    EXPECT_DOUBLE_EQ (envelope.startBeat, 0.0);
    EXPECT_DOUBLE_EQ (envelope.lengthBeats, 12.0); // the content's end
    ASSERT_EQ (envelope.points.size(), 2u);
    const auto binding = registry.findBinding (address);
    ASSERT_NE (binding, nullptr);
    // The expected start value is the control's present one, from the live getter if there is one
    // and otherwise from the cached value. It is in plain units, so it goes through toNormalised
    // before the comparison.
    const auto plain = binding->liveGetter ? binding->liveGetter() : binding->cachedValue.load();
    EXPECT_FLOAT_EQ (envelope.points[0].value, descriptor->toNormalised (plain));
    // Both points hold the same value, so a new lane is a flat line that keeps the control where
    // it was until someone edits it.
    EXPECT_FLOAT_EQ (envelope.points[1].value, envelope.points[0].value);
    EXPECT_DOUBLE_EQ (envelope.points[1].beat, 12.0);
    // A control that is not continuous has no values in between, so its points hold until the next
    // one instead of ramping.
    EXPECT_EQ (envelope.points[0].interpolation,
               descriptor->kind == ParameterKind::Continuous ? AutomationPoint::linear : AutomationPoint::step);

    const auto& owned = document().automationLanes[lanesBefore + 1];
    // The clip's id in the address is what sets this lane apart from the song-wide one for the
    // same parameter. Its envelope covers only the clip, 8 beats from beat 4.
    EXPECT_EQ (owned.address.occurrenceId, clipId);
    EXPECT_DOUBLE_EQ (owned.envelopes.front().startBeat, 4.0);
    EXPECT_DOUBLE_EQ (owned.envelopes.front().lengthBeats, 8.0);

    // An unregistered control gets a lane named by its parameter id, at the middle value.
    const auto loose = controller().addAutomationLane ({ juce::Uuid(), "gain", juce::Uuid::null() }, juce::Uuid::null());
    EXPECT_EQ (document().automationLanes.back().id, loose);
    EXPECT_EQ (document().automationLanes.back().name, "gain");
    EXPECT_FLOAT_EQ (document().automationLanes.back().envelopes.front().points.front().value, 0.5f);
}

TEST_F (SongControllerEditing, AControlAskingForItsAutomationGetsItsLane)
{
    auto& registry = controller().getParameterRegistry();
    ASSERT_FALSE (registry.getDescriptors().empty());
    const auto address = registry.getDescriptors().front().address;

    // The request goes to the registry and not to the controller, so this also checks that the
    // controller listens to it, makes the missing lane and asks for it to be shown.
    registry.requestShowAutomation (address);
    ASSERT_EQ (shownLanes.size(), 1u);
    const auto* lane = [&]() -> const SongAutomationLane*
    {
        for (const auto& l : document().automationLanes)
            if (l.id == shownLanes.front())
                return &l;
        return nullptr;
    }();
    ASSERT_NE (lane, nullptr);
    EXPECT_EQ (lane->address, address);

    // An unregistered address asks for nothing.
    registry.requestShowAutomation ({ juce::Uuid(), "nothing", juce::Uuid::null() });
    EXPECT_EQ (shownLanes.size(), 1u);
}

TEST_F (SongControllerEditing, MuteAndSoloChangeOnlyWhenTheFlagDiffersAndUnmutingRebuildsUnpreparedClips)
{
    const auto id = controller().placeState (entryFor (*pattern, 0), 0.0, 4.0);
    ASSERT_FALSE (id.isNull());
    auto& impl = controller().getImpl();
    const auto partId = document().findClip (id)->partId;

    // Setting a flag to the value it already has must not raise the document's revision, while a
    // real change raises it by exactly one.
    const auto revision = document().revision;
    controller().setPartMuted (partId, false); // already unmuted
    EXPECT_EQ (document().revision, revision);
    controller().setPartMuted (partId, true);
    EXPECT_TRUE (document().findPart (partId)->muted);
    EXPECT_EQ (document().revision, revision + 1);

    // Zero stands for no build pass due. It is put back by hand before each step, so that a value
    // above zero can only come from the call that follows.
    impl.buildDueMs = 0.0;
    controller().setPartMuted (partId, false);
    EXPECT_GT (impl.buildDueMs, 0.0); // its clip has no performance yet

    impl.buildDueMs = 0.0;
    controller().setPartSolo (partId, true);
    EXPECT_TRUE (document().findPart (partId)->solo);
    // The clip still has no performance here, yet soloing its part schedules no build, unlike
    // unmuting.
    EXPECT_DOUBLE_EQ (impl.buildDueMs, 0.0);
    controller().setPartSolo (juce::Uuid(), true); // no such part: nothing
}

TEST_F (SongControllerEditing, APlacedStateIsBuiltOneHundredMillisecondsLaterAndTheSongIsReady)
{
    for (const auto& [beat, pitch] : { std::pair { 0.0, 60 }, { 1.0, 62 }, { 2.0, 64 }, { 3.0, 67 } })
    {
        PatternNote note;
        note.start = beat;
        note.pitch = pitch;
        note.duration = 0.5;
        note.velocity = 0.8f;
        pattern->addNote (note);
    }
    // The notes are added before the state is placed, since the recipe keeps its own copy of the
    // node and a later edit to the Pattern would not reach it.
    controller().refreshLibrary();

    double nowMs = 1000.0;
    auto& impl = controller().getImpl();
    // The clock is replaced before placing, because the placement sets the due time from it: 1000
    // + 100 = 1100 ms. The tick at 1099 must start nothing and the one at 1100 must start one
    // pass.
    impl.nowMs = [&nowMs] { return nowMs; };

    const auto id = controller().placeState (entryFor (*pattern, 0), 0.0, 8.0);
    ASSERT_FALSE (id.isNull());
    EXPECT_TRUE (controller().isSongPlaybackEnabled());

    const auto passes = impl.buildPassCount;
    nowMs += 99.0;
    impl.tick();
    EXPECT_EQ (impl.buildPassCount, passes);
    nowMs += 1.0;
    impl.tick();
    EXPECT_EQ (impl.buildPassCount, passes + 1);
    EXPECT_EQ (controller().getStatusText(), "Preparing 1 song variations");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // Build results arrive as posted messages, so this thread has to pump them or pendingBuilds
    // would not empty. The deadline keeps a stuck build from hanging the run; the status check
    // below then fails and prints the clip's diagnostic.
    while (! impl.pendingBuilds.empty() && std::chrono::steady_clock::now() < deadline)
    {
        pumpPostedMessages();
        std::this_thread::yield();
    }
    const auto* clip = document().findClip (id);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;
    ASSERT_NE (clip->performance, nullptr);
    std::vector<double> onsets;
    for (const auto& event : clip->performance->events)
        if (event.message.isNoteOn())
            onsets.push_back (event.beat);
    // The pattern's notes at their beats, nothing past the clip's length.
    ASSERT_GE (onsets.size(), 4u);
    // Only the first four onsets are compared, because the clip is 8 beats long and loops, so
    // further notes may follow the pattern's own four.
    EXPECT_EQ (std::vector<double> (onsets.begin(), onsets.begin() + 4), (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));
    EXPECT_LT (onsets.back(), 8.0);
    EXPECT_EQ (controller().getStatusText(), "Song ready");
}

} // namespace orvel::test::songControllerEditTest

// A whole generation on a real project: templates fitted to a duration, the refusals that change
// nothing, the scenes, sections and transitions written, the sources and outputs left on their
// first state at 0 dB, the summary, and the same project from the same seed.

#include "core/project/ConnectionTestSupport.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "core/scenes/SceneManager.h"
#include "song/SongArrangement.h"
#include "song/arrangement/ArrangementGenerator.h"

#include <cmath>

namespace orvel::test::arrangementDriverTest
{
namespace
{

using AG = ArrangementGenerator;

/** A drum beat and a tune, each on an instrument of its own, the instruments turned down by
    6 dB so that the gains the scenes hold differ from the 0 dB the generation ends on. */
struct Band
{
    // These are borrowed pointers: the nodes belong to the project given to addBand, so a Band
    // must not be used after that project is gone.
    Rhythm* beat = nullptr;
    Pattern* tune = nullptr;
    PluginNode* kit = nullptr;
    PluginNode* keys = nullptr;
};

// Generation runs through access on the fixture's project, and the tests then read the sections,
// scenes and nodes it wrote through the helpers below. A test that needs another project repeats
// the constructor's step on it, adds its own band and makes its own access.
struct ArrangementDriver : ConnectionTest
{
    // The other projects built in these tests get their master track the same way, so that
    // compared projects start from the same setup.
    ArrangementDriver() { project->ensureMasterTrack(); }

    /** Builds the band in a project; the same calls give the same band in any project. */
    Band addBand (OrvelProject& into)
    {
        // The project takes ownership and hands back a plain base pointer, so the callers cast it
        // back to Rhythm or Pattern. Those casts are unchecked, so each must name the type that
        // was made just above it.
        auto makeNode = [&into] (std::unique_ptr<CompositionNode> node) { return into.addNode (std::move (node)); };

        Band band;
        auto beat = std::make_unique<Rhythm>();
        beat->name = uniqueName ("Beat");
        beat->states[0].length = 16.0;
        // Kicks fall on beats 0 to 15 and snares half a beat later, from 0.5 to 15.5. The state is
        // therefore busy to its very end, which lets the build-up test see old hits give way to a
        // fill.
        for (int b = 0; b < 16; ++b)
        {
            beat->setHit (0, b, 0.8f);          // kick 36
            beat->setHit (1, b + 0.5, 0.6f);    // snare 38
        }
        band.beat = static_cast<Rhythm*> (makeNode (std::move (beat)));
        band.kit = addInstrument (into, uniqueName ("Kit"));

        auto tune = std::make_unique<Pattern>();
        tune->name = uniqueName ("Tune");
        tune->states[0].length = 16.0;
        std::vector<PatternNote> notes;
        for (int i = 0; i < 16; ++i)
        {
            PatternNote note;
            note.start = i;
            note.duration = 0.5;
            // Steps of 5 taken modulo 12 give 60, 65, 70, 63 and so on. As 5 and 12 share no
            // factor, the first twelve notes use twelve different pitches, and the last four
            // repeat the first four.
            note.pitch = 60 + (i * 5) % 12;
            note.velocity = 0.7f;
            notes.push_back (note);
        }
        tune->replaceNotes (std::move (notes));
        band.tune = static_cast<Pattern*> (makeNode (std::move (tune)));
        band.keys = addInstrument (into, uniqueName ("Keys"));

        // Each source gets exactly one instrument, and these pairs are what the summary prints as
        // "Beat -> Kit" and "Tune -> Keys". The scene gains are also checked on these instruments,
        // not on the sources.
        connect (*band.beat, 0, *band.kit, 0);
        into.connectNodes (band.beat, band.kit, 0);
        connect (*band.tune, 0, *band.keys, 0);
        into.connectNodes (band.tune, band.keys, 0);
        band.kit->setGainDb (-6.0f);
        band.keys->setGainDb (-6.0f);
        return band;
    }

    // The default seed is fixed, so a test that does not care about the seed still gets the same
    // arrangement on every run.
    static AG::Options optionsFor (int templateIndex, float minutes, std::uint64_t seed = 7)
    {
        AG::Options options;
        options.templateIndex = templateIndex;
        options.targetMinutes = minutes;
        options.seed = seed;
        // With this off, a test can count on the band being the only elements in the result. The
        // seed comparison turns it on, so that created nodes are compared as well.
        options.autoCreateMissing = false;
        return options;
    }

    // This works on the project that access was made for. A test that replaces project must call
    // AG::generate with a new access instead.
    juce::String generate (const AG::Options& options) { return AG::generate (access, options); }

    SongArrangement& arrangement() { return *project->getSongArrangement(); }
    SceneManager& scenes() { return project->getSceneManager(); }

    // The matrix holds sources of several types, so the cast picks out the automation ones. A null
    // entry also fails the cast and counts as 0.
    int automationSourceCount()
    {
        int count = 0;
        auto& matrix = project->getModulationMatrix();
        for (int i = 0; i < matrix.getNumSources(); ++i)
            count += dynamic_cast<AutomationSource*> (matrix.getSource (i)) != nullptr ? 1 : 0;
        return count;
    }

    /** What a generation writes, without the fresh ids: every section's fields, every slot's name
        and occupation, every node's name, gain and the notes of each of its states. */
    static juce::String fingerprint (OrvelProject& of)
    {
        juce::String text;
        const auto& sections = *of.getSongArrangement();
        for (int i = 0; i < sections.getNumSections(); ++i)
        {
            const auto& s = *sections.getSection (i);
            text << s.name << " " << s.lengthBars << " " << s.sceneIndex << " " << s.crossfadeBeats << " "
                 << (juce::int64) s.randomSeed << " " << s.energy << " " << s.roleId << "\n";
        }
        // Empty slots are written too, so a scene that is present in one project and absent in the
        // other shows up as a difference.
        for (int slot = 0; slot < SceneManager::numSlots; ++slot)
            text << slot << ":" << of.getSceneManager().getScene (slot).name << ":"
                 << (int) of.getSceneManager().hasScene (slot) << "\n";
        // Nodes are written in the project's own order, so two projects match only if their nodes
        // were also added in the same order. Since each state index is written with its notes or
        // hits, the same notes in another state also count as a difference.
        for (const auto& node : of.getNodes())
        {
            text << node->name << " states " << node->getNumStates();
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
                text << " gain " << plugin->getGainDb();
            text << "\n";
            if (auto* pattern = dynamic_cast<Pattern*> (node.get()))
                for (int s = 0; s < pattern->getNumStates(); ++s)
                    for (const auto& n : pattern->copyNotes (s))
                        text << s << " " << n.start << " " << n.pitch << " " << n.duration << " " << n.velocity << "\n";
            if (auto* rhythm = dynamic_cast<Rhythm*> (node.get()))
                for (int s = 0; s < rhythm->getNumStates(); ++s)
                    for (size_t lane = 0; lane < rhythm->states[(size_t) s].lanes.size(); ++lane)
                        for (const auto& hit : rhythm->states[(size_t) s].lanes[lane].hits)
                            text << s << " " << (int) lane << " " << hit.start << " " << hit.velocity << "\n";
        }
        return text;
    }

    // This is tied to the project that exists when the fixture is built and does not follow a
    // later assignment to project.
    ProjectArrangementAccess access { *project };
};

std::vector<int> barsOf (const std::vector<AG::TemplateSection>& sections)
{
    std::vector<int> bars;
    for (const auto& s : sections)
        bars.push_back (s.bars);
    return bars;
}

std::vector<int> maxBarsOf (const std::vector<AG::TemplateSection>& sections)
{
    std::vector<int> bars;
    for (const auto& s : sections)
        bars.push_back (s.maxBars);
    return bars;
}
} // namespace

//==============================================================================
TEST (ArrangementTemplates, FittingGrowsTowardTheTargetAndNeverShrinks)
{
    // The sections are copied out by value, because the table returned by getTemplates() is a
    // temporary that ends with this statement.
    const auto pop = AG::getTemplates()[0].sections;
    ASSERT_EQ (pop.size(), 10u);
    const auto base = barsOf (pop);
    const auto longest = maxBarsOf (pop);

    struct Case
    {
        float minutes;
        int beatsPerBar;
        double tempo;
        std::vector<int> bars;
    };
    // The target in bars is minutes * tempo / beats per bar. Three minutes at 120 BPM in four give
    // 3 * 120 / 4 = 90 bars, which is the sum of the third row. Five minutes would need 150 bars,
    // more than the sections' maxima allow, so each section stops at its maxBars. One minute needs
    // only 30 bars, and the lengths stay at their base.
    const Case cases[] = {
        { 2.0f, 4, 120.0, base },   // 60 bars are already 2 minutes
        { 1.0f, 4, 120.0, base },   // shorter targets never shorten
        { 3.0f, 4, 120.0, { 7, 13, 4, 13, 13, 4, 12, 6, 12, 6 } },
        { 5.0f, 4, 120.0, longest },
        { 1000000.0f, 4, 120.0, longest },
        { 5.0f, 0, 120.0, base },   // no metre: unchanged
        { 5.0f, 4, 0.0, base },     // no tempo: unchanged
        { 5.0f, 4, -90.0, base },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minutes) + " min, " + juce::String (c.beatsPerBar) + " beats, "
                      + juce::String (c.tempo) + " BPM");
        // fitSectionLengths changes the vector it is given, so each case starts from its own copy
        // of the base lengths.
        auto sections = pop;
        AG::fitSectionLengths (sections, c.minutes, c.beatsPerBar, c.tempo);
        EXPECT_EQ (barsOf (sections), c.bars);
    }

    // At 120 BPM in four, 112 bars last 224 seconds, or 3:44. The template cannot grow beyond
    // that, so the five-minute and the huge target end on the same lengths.
    int total = 0;
    for (const auto bars : longest)
        total += bars;
    EXPECT_EQ (total, 112);
}

TEST (ArrangementTemplates, TheTableHoldsTenNamedTemplatesAndBuildsThemAnew)
{
    auto first = AG::getTemplates();
    const juce::StringArray names { "Pop Verse-Chorus", "EDM Build-Drop", "Progressive", "AABA", "Through-Composed",
                                    "Rondo", "Minimal Techno", "Ambient", "Hip-Hop", "Drum & Bass" };
    // This stops the test on a mismatch, since the loop below uses the template index to read
    // names as well.
    ASSERT_EQ ((int) first.size(), names.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (first[i].name, names[(int) i]);
        EXPECT_FALSE (first[i].sections.empty()) << first[i].name;
    }
    // Emptying the caller's table must not reach the next call, so the Pop template is fetched
    // again and still has its ten sections.
    first[0].sections.clear();
    EXPECT_EQ (AG::getTemplates()[0].sections.size(), 10u) << "every call builds its own table";
    EXPECT_EQ (barsOf (AG::getTemplates()[9].sections), (std::vector<int> { 8, 4, 16, 8, 4, 16, 4 }));
}

//==============================================================================
TEST_F (ArrangementDriver, TheSummaryListsTheTemplateElementsLengthAndKey)
{
    const auto band = addBand (*project);
    auto options = optionsFor (0, 3.0f);
    // Root note 2 counts semitones up from C, so the summary names the key as D.
    options.scaleName = "Dorian";
    options.rootNote = 2;

    const auto summary = generate (options);

    // The ten sections share six roles, and each role gets one scene, hence six scenes. The 90
    // bars of four beats are 360 beats, which take 180 seconds at 120 BPM and print as 3:00. Node
    // names come from the band because uniqueName chooses them.
    const juce::String expected = "Generated \"Pop Verse-Chorus\" arrangement:\n"
                                  "10 sections, 6 unique roles\n"
                                  "6 scenes captured\n"
                                  "\n"
                                  "Elements:\n"
                                  "  Drums: " + band.beat->name + " -> " + band.kit->name + "\n"
                                  "  Melody: " + band.tune->name + " -> " + band.keys->name + "\n"
                                  "90 bars total (3:00)\n"
                                  "Key: Dorian D\n";
    EXPECT_EQ (summary, expected);
    EXPECT_EQ (arrangement().getTotalBars(), 90);
}

TEST_F (ArrangementDriver, RefusedRequestsLeaveTheProjectAsItWas)
{
    struct Case
    {
        int templateIndex;
        bool withSources;
        juce::String text;
        bool stopsTransport;
    };
    // The ten templates have indices 0 to 9, so 10 is the first one past the end. A bad index is
    // turned down while the transport keeps running, but the lack of sources is reported only
    // after playback has been stopped.
    const Case cases[] = {
        { 10, true, "Invalid template index.", false },
        { -1, true, "Invalid template index.", false },
        { 0, false, "No Pattern or Rhythm nodes found.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.templateIndex) + (c.withSources ? " with sources" : " without sources"));
        // Each case gets a new project, so nothing carries over from the case before. The
        // fixture's access still belongs to the replaced project, which is why fresh is made and
        // used here.
        project = std::make_unique<OrvelProject> (env.engine);
        project->ensureMasterTrack();
        ProjectArrangementAccess fresh { *project };
        addMixer();
        if (c.withSources)
            addBand (*project);
        // A stored scene gives the comparison something to lose: a generation that cleared the
        // scenes before refusing would change the saved tree.
        project->getSceneManager().saveScene (3, *project);
        // The tree is saved before playback starts and again after it stops, so the two texts
        // differ only if the request changed the project, not because of the transport.
        const auto before = project->saveToValueTree().toXmlString();
        project->startPlayback();
        ASSERT_TRUE (project->isPlaying());

        EXPECT_EQ (AG::generate (fresh, optionsFor (c.templateIndex, 5.0f)), c.text);

        EXPECT_EQ (project->isPlaying(), ! c.stopsTransport);
        project->stopPlayback();
        EXPECT_EQ (project->saveToValueTree().toXmlString(), before);
        EXPECT_EQ (project->getSongArrangement()->getNumSections(), 0);
    }
}

TEST_F (ArrangementDriver, AabaCapturesTwoScenesAndLeavesHigherSlotsAlone)
{
    const auto band = addBand (*project);
    // The beat is moved to its second state, index 1, before slot 5 is saved. Generation ends with
    // the beat on state 0, so an overwritten slot 5 would be recognised by its state index.
    band.beat->setActiveState (band.beat->addState());
    band.kit->setGainDb (-6.0f);
    scenes().saveScene (5, *project);
    scenes().setSceneName (5, "Mine");
    const auto mineNodes = scenes().getScene (5).nodeSnapshots.size();

    generate (optionsFor (3, 2.0f));

    EXPECT_EQ (scenes().getScene (0).name, "A");
    EXPECT_EQ (scenes().getScene (1).name, "B");
    EXPECT_TRUE (scenes().hasScene (0));
    EXPECT_TRUE (scenes().hasScene (1));
    for (int slot = 2; slot < SceneManager::numSlots; ++slot)
        EXPECT_EQ (scenes().hasScene (slot), slot == 5) << slot;
    EXPECT_EQ (scenes().getScene (5).name, "Mine");
    EXPECT_EQ (scenes().getScene (5).nodeSnapshots.size(), mineNodes);
    for (const auto& snapshot : scenes().getScene (5).nodeSnapshots)
    {
        if (snapshot.nodeId == band.beat->getId())
        {
            EXPECT_EQ (snapshot.activeStateIndex, 1) << "slot 5 keeps what it held";
        }
    }

    ASSERT_EQ (arrangement().getNumSections(), 4);
    // The four sections are A, A, B, A. Sections of one role share that role's scene, so the three
    // A sections point to slot 0 and only the third section points to slot 1.
    const int expectedScenes[] = { 0, 0, 1, 0 };
    // The first section has nothing before it to fade from, so its crossfade is 0.
    const double expectedFades[] = { 0.0, 4.0, 4.0, 4.0 };
    for (int i = 0; i < 4; ++i)
    {
        const auto& section = *arrangement().getSection (i);
        EXPECT_EQ (section.sceneIndex, expectedScenes[i]) << i;
        EXPECT_EQ (section.crossfadeBeats, expectedFades[i]) << i;
        EXPECT_EQ (section.name, i == 2 ? "B" : "A");
        EXPECT_EQ (section.roleId, i == 2 ? (int) AG::b : (int) AG::a);
        EXPECT_EQ (section.repeats, 1);
        EXPECT_FALSE (section.muted);
        EXPECT_EQ (section.followMode, 0);
    }
    EXPECT_TRUE (arrangement().isEnabled());
    EXPECT_EQ (automationSourceCount(), 0) << "no fades or sweeps for A and B sections";
    EXPECT_EQ (band.tune->getNumStates(), 2) << "one state per role and no fill states";

    // Each scene holds the role's balance on the base gain; afterwards every source plays its
    // first state and every output is back at 0 dB.
    auto snapshotOf = [this] (int slot, const CompositionNode& node) -> const SceneManager::NodeSnapshot*
    {
        for (const auto& snapshot : scenes().getScene (slot).nodeSnapshots)
            if (snapshot.nodeId == node.getId())
                return &snapshot;
        return nullptr;
    };
    for (const auto& [slot, type] : { std::pair { 0, AG::a }, std::pair { 1, AG::b } })
    {
        // Role weights are linear factors while gains are in decibels, so a weight is converted
        // with 20 * log10 and added to the base gain. A weight of 1 leaves -6 dB, and a weight of
        // 0.5 gives about -6.02 - 6 = -12.02 dB.
        const auto weights = AG::getRoleWeights (type);
        const auto* kit = snapshotOf (slot, *band.kit);
        const auto* keys = snapshotOf (slot, *band.keys);
        const auto* tune = snapshotOf (slot, *band.tune);
        ASSERT_TRUE (kit != nullptr && keys != nullptr && tune != nullptr);
        EXPECT_NEAR (kit->gainDb, 20.0f * std::log10 (weights.at (AG::drums)) - 6.0f, 1.0e-4f) << slot;
        EXPECT_NEAR (keys->gainDb, 20.0f * std::log10 (weights.at (AG::melody)) - 6.0f, 1.0e-4f) << slot;
        // States and scenes follow the same role order, so the scene in slot 0 recalls state 0 and
        // the one in slot 1 recalls state 1.
        EXPECT_EQ (tune->activeStateIndex, slot);
    }
    // The element type is spelled out because a Rhythm pointer and a Pattern pointer do not give
    // the list a common type by themselves.
    for (auto* source : std::initializer_list<CompositionNode*> { band.beat, band.tune })
        EXPECT_EQ (source->getActiveState(), 0) << source->name;
    EXPECT_EQ (band.kit->getGainDb(), 0.0f);
    EXPECT_EQ (band.keys->getGainDb(), 0.0f);
}

TEST_F (ArrangementDriver, BuildDropRunsStraightIntoItsDropsAndFillsItsBuildups)
{
    const auto band = addBand (*project);
    generate (optionsFor (1, 5.0f));

    ASSERT_EQ (arrangement().getNumSections(), 7);
    // Entries 2 and 5 are the drops: a crossfade of 0 makes them start at once, without blending
    // in the build-up before them.
    const double expectedFades[] = { 0.0, 4.0, 0.0, 6.0, 4.0, 0.0, 8.0 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (arrangement().getSection (i)->crossfadeBeats, expectedFades[i]) << i;
    const auto& drop = *arrangement().getSection (2);
    EXPECT_EQ (drop.name, "Drop");
    EXPECT_EQ (drop.energy, 1.0f);
    EXPECT_EQ (drop.lengthBars, 32);

    // Five roles, then one fill state per Buildup: the last two bars of a 16-beat state give way
    // to the Kick Roll, its kicks at 12, 13, 14 and 14.5 and its snares at 15 and 15.5.
    ASSERT_EQ (band.beat->getNumStates(), 7);
    // States 0 to 4 belong to the five roles, so the two fills are at 5 and 6.
    for (int state = 5; state < 7; ++state)
    {
        std::vector<double> kicks, snares;
        // Only hits from beat 8 on are collected, as the fill covers beats 8 to 16. The band's own
        // kicks stood on every beat there, so the exact match also shows that those at 8 to 11
        // were removed. The comparison depends on the hits being stored in time order.
        for (const auto& hit : band.beat->states[(size_t) state].lanes[0].hits)
            if (hit.start >= 8.0)
                kicks.push_back (hit.start);
        for (const auto& hit : band.beat->states[(size_t) state].lanes[1].hits)
            if (hit.start >= 8.0)
                snares.push_back (hit.start);
        EXPECT_EQ (kicks, (std::vector<double> { 12.0, 13.0, 14.0, 14.5 })) << state;
        EXPECT_EQ (snares, (std::vector<double> { 15.0, 15.5 })) << state;
    }
    EXPECT_GT (automationSourceCount(), 0) << "the Intro and Outro fade";
}

TEST_F (ArrangementDriver, OneSeedOnTheSameProjectGivesTheSameProject)
{
    addBand (*project);
    // The twin goes through the same steps in the same order as the fixture's project. The
    // fingerprint depends on node order and names, so a step added to one must be added to the
    // other.
    auto twin = std::make_unique<OrvelProject> (env.engine);
    twin->ensureMasterTrack();
    addBand (*twin);
    ProjectArrangementAccess twinAccess { *twin };

    auto options = optionsFor (6, 4.0f, 0x9e3779b97f4a7c15ull);
    options.autoCreateMissing = true;
    generate (options);
    AG::generate (twinAccess, options);

    EXPECT_EQ (fingerprint (*project), fingerprint (*twin));
    EXPECT_EQ (arrangement().getSection (0)->randomSeed, twin->getSongArrangement()->getSection (0)->randomSeed);

    // Another seed draws other section seeds.
    auto third = std::make_unique<OrvelProject> (env.engine);
    third->ensureMasterTrack();
    addBand (*third);
    ProjectArrangementAccess thirdAccess { *third };
    options.seed = 12345;
    AG::generate (thirdAccess, options);
    EXPECT_NE (third->getSongArrangement()->getSection (0)->randomSeed, arrangement().getSection (0)->randomSeed);
}

TEST_F (ArrangementDriver, SourcesThatAreFullKeepTheirStatesAndStillGetScenes)
{
    const auto band = addBand (*project);
    // The tune is filled up to 16 states, the number at which generation adds no more. The
    // template's six roles would otherwise each want a state of their own.
    while (band.tune->getNumStates() < 16)
        band.tune->addState();
    const auto before = band.tune->copyNotes (15);

    generate (optionsFor (0, 2.0f));

    EXPECT_EQ (band.tune->getNumStates(), 16);
    EXPECT_EQ (band.tune->copyNotes (15).size(), before.size());
    // Slots 0 to 5 are the six roles of the Pop template. Their scenes must be captured even
    // though the tune had no room for new states.
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE (scenes().hasScene (slot)) << slot;
    EXPECT_EQ (band.tune->getActiveState(), 0);
}

} // namespace orvel::test::arrangementDriverTest

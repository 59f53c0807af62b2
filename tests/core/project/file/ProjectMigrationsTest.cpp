#include "base/Logger.h"
#include "core/project/file/ProjectMigrations.h"
#include "mastering/MasteringChainTree.h"
#include "mastering/MasteringState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace projectMigrationsTest
{

using namespace orvel;

namespace
{
/** The log lines written between construction and lines(). */
class LogTail
{
public:
    LogTail()
    {
        Logger::instance().flush();
        start = Logger::instance().getLogFile().getSize();
    }

    juce::StringArray lines() const
    {
        auto& logger = Logger::instance();
        logger.flush();
        juce::FileInputStream in (logger.getLogFile());
        juce::StringArray result;
        if (! in.openedOk())
            return result;
        in.setPosition (start);
        result.addLines (in.readEntireStreamAsString());
        result.removeEmptyStrings();
        return result;
    }

    /** The lines holding `text`, at the given level name ("ERROR", " INFO"). */
    juce::StringArray linesWith (const juce::String& level, const juce::String& text) const
    {
        juce::StringArray found;
        for (const auto& line : lines())
            if (line.contains (level + " [") && line.contains (text))
                found.add (line);
        return found;
    }

private:
    juce::int64 start = 0;
};

juce::ValueTree makeNode (int type)
{
    juce::ValueTree node ("CompositionNode");
    node.setProperty ("type", type, nullptr);
    node.setProperty ("id", juce::Uuid().toString(), nullptr);
    return node;
}

/** A project of the given schema (none when `schema` is void) with one Mixer node without a
    chain and one Plugin node. */
juce::ValueTree makeProject (const juce::var& schema)
{
    juce::ValueTree project ("OrvelProject");
    if (! schema.isVoid())
        project.setProperty ("schemaVersion", schema, nullptr);
    project.setProperty ("tempo", 97.0, nullptr);

    juce::ValueTree nodes ("Nodes");
    nodes.appendChild (makeNode (5), nullptr);
    nodes.appendChild (makeNode (4), nullptr);
    project.appendChild (nodes, nullptr);
    return project;
}

juce::ValueTree makeSongDocument (const juce::var& schema, const juce::String& list, int children)
{
    juce::ValueTree document ("SongDocument");
    if (! schema.isVoid())
        document.setProperty ("schemaVersion", schema, nullptr);
    juce::ValueTree holder (list);
    for (int i = 0; i < children; ++i)
        holder.appendChild (juce::ValueTree ("Item"), nullptr);
    document.appendChild (holder, nullptr);
    return document;
}

mastering::MasteringState readChain (const juce::ValueTree& chain)
{
    mastering::MasteringState state;
    state.inputGainDb = std::numeric_limits<float>::quiet_NaN(); // a failed read never compares equal
    EXPECT_TRUE (mastering::stateFromValueTree (chain, state)) << chain.toXmlString();
    return state;
}

mastering::MasteringState defaultsWithBypass (bool bypassed)
{
    auto state = mastering::defaultState();
    state.globalBypassed = bypassed;
    return state;
}

/** A chain in the legacy layout: no current module children, the old stage switches. */
juce::ValueTree makeLegacyChain (const juce::var& engineVersion, bool globalBypassed, int stagesBypassed)
{
    juce::ValueTree chain ("MasteringChain");
    if (! engineVersion.isVoid())
        chain.setProperty ("engineVersion", engineVersion, nullptr);
    chain.setProperty ("globalBypassed", globalBypassed, nullptr);
    chain.setProperty ("inputGainDb", 7.5, nullptr);
    for (int i = 0; i < 4; ++i)
        chain.setProperty ("stageBypassed_" + juce::String (i), i < stagesBypassed, nullptr);
    chain.appendChild (juce::ValueTree ("LegacyStage"), nullptr);
    return chain;
}

juce::ValueTree firstMixer (const juce::ValueTree& project)
{
    return project.getChildWithName ("Nodes").getChild (0);
}
} // namespace

//==============================================================================
// Older schemas run exactly the steps from their number on, logged in order, and always end at 4.

struct StepCase
{
    const char* what;
    juce::var schema;
    int firstStep; // the first step that runs (0..3)
};

TEST (ProjectMigrations, OlderSchemasRunTheirStepsInOrder)
{
    const std::vector<StepCase> cases {
        { "missing", juce::var(), 0 },
        { "negative", -3, 0 },
        { "zero", 0, 0 },
        { "one", 1, 1 },
        { "two as text, as read from a file", "2", 2 },
        { "three", 3, 3 },
        { "two written with a fraction part", "2.0", 2 },
        { "far below zero", "-99999999999999999999", 0 },
    };

    const char* const stepTexts[] = { "stamp pre-versioning project as schema 1", "preserve legacy mastering engine",
                                      "retain legacy arranger; add independent song document",
                                      "use current mastering for all projects and scenes" };

    for (const auto& c : cases)
    {
        auto project = makeProject (c.schema);
        const LogTail log;

        ASSERT_TRUE (migrateProjectState (project)) << c.what;

        EXPECT_EQ (static_cast<int> (project.getProperty ("schemaVersion")), 4) << c.what;
        EXPECT_FALSE (project.hasProperty ("defaultMasteringEngineVersion")) << c.what;
        EXPECT_EQ (project.hasProperty ("arrangerEngineVersion"), c.firstStep <= 2) << c.what;
        if (c.firstStep <= 2)
        {
            EXPECT_EQ (static_cast<int> (project.getProperty ("arrangerEngineVersion")), 1) << c.what;
        }
        EXPECT_EQ (static_cast<double> (project.getProperty ("tempo")), 97.0) << c.what;

        juce::StringArray expected;
        for (int step = c.firstStep; step < 4; ++step)
            expected.add ("Migrating project schema " + juce::String (step) + " -> " + juce::String (step + 1) + ": "
                          + stepTexts[step]);

        juce::StringArray logged;
        for (const auto& line : log.lines())
            if (line.contains ("Migrating project schema"))
                logged.add (line.fromFirstOccurrenceOf ("] ", false, false).trim());

        ASSERT_EQ (logged.size(), expected.size()) << c.what << "\n" << logged.joinIntoString ("\n");
        for (int i = 0; i < expected.size(); ++i)
        {
            EXPECT_TRUE (logged[i].endsWith (expected[i])) << c.what << ": " << logged[i];
            EXPECT_EQ (log.linesWith (" INFO", expected[i]).size(), 1) << c.what;
        }
    }
}

TEST (ProjectMigrations, CurrentSchemaIsLeftAlone)
{
    auto project = makeProject (4);
    project.appendChild (makeSongDocument (1, "Clips", maxSongDocumentListSize), nullptr);
    const auto before = project.createCopy();
    const LogTail log;

    EXPECT_TRUE (migrateProjectState (project));

    EXPECT_TRUE (project.isEquivalentTo (before));
    EXPECT_FALSE (firstMixer (project).getChildWithName ("MasteringChain").isValid());
    EXPECT_TRUE (log.linesWith (" INFO", "Migrating project schema").isEmpty());
}

//==============================================================================
// Refusals: a clear ERROR line, false, and not one change to the tree, whatever its schema.

struct RefusalCase
{
    const char* what;
    juce::var schema;
    juce::ValueTree songDocument; // appended when valid
    const char* errorText;
};

TEST (ProjectMigrations, RefusedTreesStayUntouched)
{
    std::vector<RefusalCase> cases {
        { "schema 5", 5, {}, "Refusing to load project: schema version 5 newer than supported 4" },
        { "schema 5 as text", "5", {}, "Refusing to load project: schema version 5 newer than supported 4" },
        { "schema beyond int", "99999999999", {}, "Refusing to load project: schema version 99999999999 newer than supported 4" },
        { "schema beyond 64 bits", 1.0e300, {}, "newer than supported 4" },
        { "schema not a number", "four", {}, "Refusing to load project: unreadable schema version \"four\"" },
        { "schema NaN", std::numeric_limits<double>::quiet_NaN(), {}, "Refusing to load project: unreadable schema version" },
        { "schema with a fraction", 3.5, {}, "Refusing to load project: unreadable schema version" },
        { "current project, song document version 2", 4, makeSongDocument (2, "Sections", 0),
          "Refusing to load an unsupported Song document version" },
        { "old project, song document version 0", 1, makeSongDocument (0, "Sections", 0),
          "Refusing to load an unsupported Song document version" },
        { "song document version not a number", 4, makeSongDocument ("one", "Sections", 0),
          "Refusing to load an unsupported Song document version" },
        { "song document newer than a newer project", 7, makeSongDocument (3, "Sections", 0),
          "Refusing to load an unsupported Song document version" },
    };

    for (const char* list : { "Sections", "Parts", "Recipes", "Clips", "Performances", "SongAutomation" })
        cases.push_back ({ list, 2, makeSongDocument (juce::var(), list, maxSongDocumentListSize + 1),
                           "Refusing to load an oversized Song document" });

    for (const auto& c : cases)
    {
        auto project = makeProject (c.schema);
        if (c.songDocument.isValid())
            project.appendChild (c.songDocument, nullptr);
        const auto before = project.createCopy();
        const LogTail log;

        EXPECT_FALSE (migrateProjectState (project)) << c.what;

        // Compared as text: a NaN property never equals itself as a value.
        EXPECT_EQ (project.toXmlString(), before.toXmlString()) << c.what;
        EXPECT_EQ (log.linesWith ("ERROR", c.errorText).size(), 1) << c.what;
        EXPECT_TRUE (log.linesWith (" INFO", "Migrating project schema").isEmpty()) << c.what;
    }
}

TEST (ProjectMigrations, NoTreeIsRefused)
{
    juce::ValueTree none;
    const LogTail log;

    EXPECT_FALSE (migrateProjectState (none));
    EXPECT_EQ (log.linesWith ("ERROR", "Refusing to load project").size(), 1);
}

TEST (ProjectMigrations, SongDocumentAtTheLimitLoads)
{
    // Every list at its limit, in an old project that still migrates.
    auto project = makeProject (2);
    juce::ValueTree document ("SongDocument");
    for (const char* list : { "Sections", "Parts", "Recipes", "Clips", "Performances", "SongAutomation" })
        document.appendChild (makeSongDocument (juce::var(), list, maxSongDocumentListSize).getChild (0), nullptr);
    project.appendChild (document, nullptr);

    EXPECT_TRUE (migrateProjectState (project));
    EXPECT_EQ (static_cast<int> (project.getProperty ("schemaVersion")), 4);
    EXPECT_EQ (project.getChildWithName ("SongDocument").getChildWithName ("Clips").getNumChildren(),
               maxSongDocumentListSize);
}

//==============================================================================
// The mastering chain: legacy chains become the defaults, current ones keep their settings, and a
// Mixer without a chain gains a bypassed one, wherever they sit in the project.

struct ChainCase
{
    const char* what;
    juce::var schema;
    juce::ValueTree chain; // the Mixer's chain before; invalid for none
    mastering::MasteringState expected;
};

TEST (ProjectMigrations, MixerChainsEndOnTheCurrentEngine)
{
    auto custom = mastering::defaultState();
    custom.inputGainDb = -4.5f;
    custom.maximizer.ceiling = -0.3f;
    custom.enabled[mastering::moduleColor] = true;
    auto currentWithSnapshot = mastering::stateToValueTree (custom);
    juce::ValueTree legacySnapshot ("LegacySnapshot");
    legacySnapshot.setProperty ("inputGainDb", 11.0, nullptr);
    currentWithSnapshot.appendChild (legacySnapshot, nullptr);

    const std::vector<ChainCase> cases {
        { "schema 1, no chain", 1, {}, defaultsWithBypass (true) },
        { "schema 0, no chain", 0, {}, defaultsWithBypass (true) },
        { "schema 3, no chain", 3, {}, defaultsWithBypass (true) },
        { "schema 1, chain without engineVersion", 1, makeLegacyChain (juce::var(), false, 2), defaultsWithBypass (false) },
        { "schema 3, chain without engineVersion", 3, makeLegacyChain (juce::var(), false, 0), defaultsWithBypass (false) },
        { "legacy chain globally bypassed", 1, makeLegacyChain (1, true, 0), defaultsWithBypass (true) },
        { "legacy chain with all four stages bypassed", 2, makeLegacyChain ("1", false, 4), defaultsWithBypass (true) },
        { "legacy chain with three stages bypassed", 2, makeLegacyChain (1, false, 3), defaultsWithBypass (false) },
        { "current chain with a legacy snapshot", 3, currentWithSnapshot, custom },
        { "current chain in a pre-versioning file", 0, mastering::stateToValueTree (custom), custom },
    };

    for (const auto& c : cases)
    {
        auto project = makeProject (c.schema);
        if (c.chain.isValid())
            firstMixer (project).appendChild (c.chain.createCopy(), nullptr);

        ASSERT_TRUE (migrateProjectState (project)) << c.what;

        const auto mixer = firstMixer (project);
        ASSERT_EQ (mixer.getNumChildren(), 1) << c.what;
        const auto chain = mixer.getChild (0);
        EXPECT_TRUE (chain.hasType ("MasteringChain")) << c.what;
        EXPECT_EQ (static_cast<int> (chain.getProperty ("engineVersion")), 2) << c.what;
        EXPECT_FALSE (chain.getChildWithName ("LegacySnapshot").isValid()) << c.what;
        EXPECT_FALSE (chain.getChildWithName ("LegacyStage").isValid()) << c.what;
        EXPECT_TRUE (readChain (chain) == c.expected) << c.what << "\n" << chain.toXmlString();

        // The Plugin node next to it never gains a chain.
        EXPECT_EQ (project.getChildWithName ("Nodes").getChild (1).getNumChildren(), 0) << c.what;
    }
}

TEST (ProjectMigrations, ChainsInsideScenesAndNestedTreesAreMigrated)
{
    // A project as read from XML: every property is text.
    const auto xml = juce::parseXML (R"(
        <OrvelProject schemaVersion="1">
          <Nodes>
            <CompositionNode type="5" id="a"><MasteringChain globalBypassed="1" stageBypassed_0="0"/></CompositionNode>
            <CompositionNode type="12" id="g">
              <Children><CompositionNode type="5" id="inner"/></Children>
            </CompositionNode>
          </Nodes>
          <SceneManager>
            <Scene index="0">
              <NodeSnapshots>
                <Snapshot nodeId="a"><CompositionNode type="5" id="a"/></Snapshot>
              </NodeSnapshots>
              <MasteringChain engineVersion="1" inputGainDb="9"/>
            </Scene>
          </SceneManager>
        </OrvelProject>)");
    ASSERT_NE (xml, nullptr);
    auto project = juce::ValueTree::fromXml (*xml);

    ASSERT_TRUE (migrateProjectState (project));

    const auto nodes = project.getChildWithName ("Nodes");
    const auto scene = project.getChildWithName ("SceneManager").getChild (0);
    const struct
    {
        const char* what;
        juce::ValueTree chain;
        mastering::MasteringState expected;
    } chains[] {
        { "legacy chain of the Mixer, globally bypassed", nodes.getChild (0).getChildWithName ("MasteringChain"),
          defaultsWithBypass (true) },
        { "Mixer inside a group", nodes.getChild (1).getChild (0).getChild (0).getChildWithName ("MasteringChain"),
          defaultsWithBypass (true) },
        { "Mixer state inside a scene snapshot", scene.getChild (0).getChild (0).getChild (0).getChildWithName ("MasteringChain"),
          defaultsWithBypass (true) },
        { "chain kept by the scene itself", scene.getChildWithName ("MasteringChain"), defaultsWithBypass (false) },
    };

    for (const auto& c : chains)
    {
        ASSERT_TRUE (c.chain.isValid()) << c.what << "\n" << project.toXmlString();
        EXPECT_TRUE (readChain (c.chain) == c.expected) << c.what;
    }
    EXPECT_EQ (nodes.getChild (0).getNumChildren(), 1);
    EXPECT_EQ (nodes.getChild (1).getNumChildren(), 1); // the group itself gains nothing
}

TEST (ProjectMigrations, LegacyEngineStepMarksOnlyUnversionedChains)
{
    juce::ValueTree project ("OrvelProject");
    juce::ValueTree outer ("MasteringChain");
    juce::ValueTree inner ("MasteringChain");
    outer.appendChild (inner, nullptr);
    juce::ValueTree versioned ("MasteringChain");
    versioned.setProperty ("engineVersion", 2, nullptr);
    juce::ValueTree holder ("Anything");
    holder.appendChild (versioned, nullptr);
    holder.appendChild (outer, nullptr);
    project.appendChild (holder, nullptr);

    preserveLegacyMasteringEngine (project);

    EXPECT_EQ (static_cast<int> (project.getProperty ("defaultMasteringEngineVersion")), 1);
    EXPECT_EQ (static_cast<int> (versioned.getProperty ("engineVersion")), 2);
    EXPECT_EQ (static_cast<int> (outer.getProperty ("engineVersion")), 1);
    EXPECT_EQ (static_cast<int> (inner.getProperty ("engineVersion")), 1); // the walk enters chains
}

} // namespace projectMigrationsTest

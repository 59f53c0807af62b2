/*
 * Checks how a project's master key is stored and pushed to its nodes. Setting an enabled key
 * wraps the root into 0..11, stores it and writes it once into the generators and quantizers
 * present at that moment; nodes added later, a cleared key and a loaded project cause no push.
 * Generators hold the root as a note number from 60 up, quantizers as the bare pitch class, so the
 * same key is checked in two forms. A last test covers the MIDI output and microtuning defaults.
 */
#include "core/project/ProjectTestSupport.h"

#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"

#include <gtest/gtest.h>

namespace orvel::test::projectMasterKeyTest
{

struct ProjectMasterKeyTest : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    // addNode takes ownership, so these pointers are valid only while the project keeps the nodes.
    // The project must be declared above them because their initialisers call it.
    Generator* generator = static_cast<Generator*> (project->addNode (std::make_unique<Generator>()));
    ScaleQuantizer* quantizer = static_cast<ScaleQuantizer*> (project->addNode (std::make_unique<ScaleQuantizer>()));
    Pattern* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));

    void expectGeneratorKey (const juce::String& scale, int rootNote)
    {
        // Without at least one state the loop would check nothing and pass.
        ASSERT_GE (generator->getNumStates(), 1);
        for (int i = 0; i < generator->getNumStates(); ++i) // the states in use
        {
            EXPECT_EQ (generator->getState (i).scale.scaleName, scale) << "state " << i;
            EXPECT_EQ (generator->getState (i).scale.rootNote, rootNote) << "state " << i;
        }
    }
};

TEST_F (ProjectMasterKeyTest, TheKeyReachesGeneratorsAndQuantizers)
{
    project->setMasterKey (9, "Minor");
    EXPECT_TRUE (project->getMasterKey().enabled);
    EXPECT_EQ (project->getMasterKey().root, 9);
    EXPECT_TRUE (project->isMasterKeyMinor());
    // Pitch class 9 becomes note 60 + 9 = 69 in the generator.
    expectGeneratorKey ("Minor", 69);
    EXPECT_EQ (quantizer->scaleName, "Minor");
    EXPECT_EQ (quantizer->rootNote, 9);

    // A node added afterwards keeps its own key until the key is set again.
    auto* later = static_cast<ScaleQuantizer*> (project->addNode (std::make_unique<ScaleQuantizer>()));
    EXPECT_EQ (later->scaleName, "Major");
    EXPECT_EQ (later->rootNote, 0);
}

TEST_F (ProjectMasterKeyTest, RootsWrapIntoOneOctaveBeforeThePush)
{
    struct Case
    {
        int root, pitchClass;
    };
    // Negative roots wrap upwards: -3 gives 9 and -12 gives 0. 1200007 is 100000 octaves plus 7,
    // so it gives 7.
    for (const auto c : { Case { 14, 2 }, Case { -3, 9 }, Case { -12, 0 }, Case { 11, 11 }, Case { 1200007, 7 } })
    {
        project->setMasterKey (c.root, "Dorian");
        EXPECT_EQ (project->getMasterKey().root, c.pitchClass) << c.root;
        expectGeneratorKey ("Dorian", 60 + c.pitchClass);
        EXPECT_EQ (quantizer->rootNote, c.pitchClass) << c.root;
    }
}

TEST_F (ProjectMasterKeyTest, OnlyMajorInAnyCaseCountsAsMajor)
{
    struct Case
    {
        const char* scale;
        bool minor;
    };
    // The minor flag really means "not major": Dorian and an empty name both count as minor.
    for (const auto c : { Case { "major", false }, Case { "MAJOR", false }, Case { "Major", false }, Case { "Minor", true },
                          Case { "Dorian", true }, Case { "", true } })
    {
        project->setMasterKey (0, c.scale);
        EXPECT_EQ (project->isMasterKeyMinor(), c.minor) << c.scale;
    }
}

TEST_F (ProjectMasterKeyTest, ClearingTheKeyLeavesTheNodesAlone)
{
    project->setMasterKey (4, "Lydian");
    project->clearMasterKey();
    EXPECT_FALSE (project->getMasterKey().enabled);
    // Only the enabled flag is dropped; the generator keeps root 60 + 4 = 64.
    expectGeneratorKey ("Lydian", 64);
    EXPECT_EQ (quantizer->scaleName, "Lydian");
    EXPECT_EQ (quantizer->rootNote, 4);

    // The menu's form: disabling keeps the nodes' key too, enabling pushes.
    project->setMasterKey (false, 7, "Minor");
    // The disabled call names root 7 and Minor, yet the generator still has 64 and Lydian.
    expectGeneratorKey ("Lydian", 64);
    project->setMasterKey (true, 7, "Minor");
    expectGeneratorKey ("Minor", 67);
}

TEST_F (ProjectMasterKeyTest, AReadProjectStoresTheKeyWithoutPushingIt)
{
    project->setMasterKey (2, "Minor");
    auto tree = project->saveToValueTree();
    // Root and scale are changed in the saved tree, so the values found after loading can only
    // come from the tree and not from the earlier setMasterKey call.
    tree.setProperty ("masterKeyRoot", 5, nullptr);
    tree.setProperty ("masterKeyScale", "major", nullptr);
    ASSERT_TRUE (project->loadFromValueTree (tree));
    EXPECT_EQ (project->getMasterKey().root, 5);
    EXPECT_FALSE (project->isMasterKeyMinor());
    EXPECT_TRUE (project->getMasterKey().enabled);
}

TEST_F (ProjectMasterKeyTest, MidiOutputAndMicrotuningSettings)
{
    EXPECT_EQ (project->getMidiOutput(), nullptr);
    project->setMidiOutput (nullptr);
    EXPECT_EQ (project->getMidiOutput(), nullptr);

    // The checks below hold for mode 0, so another starting mode ends the test here.
    ASSERT_EQ (project->getMtsMode(), 0);
    EXPECT_FALSE (project->isMtsActive());
    EXPECT_EQ (project->getMtsScaleName(), "12-TET");
    EXPECT_FALSE (project->loadMtsSclFile (juce::File ("/nonexistent/tuning.scl"))) << "master mode only";
}

} // namespace orvel::test::projectMasterKeyTest

/*
 * Saves a project that holds a song document to a file, loads the file through a second project
 * and compares the two documents as trees. The section object on either side is handed to its
 * project by raw pointer, so it is declared before the project and outlives it.
 */
#include "core/project/file/ProjectFileTestSupport.h"

#include "TestSupport.h"
#include "core/seams/ProjectTreeSection.h"
#include "song/model/SongDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace songDocumentProjectTest
{

using orvel::song::SongClip;
using orvel::song::SongDocument;

namespace
{
/** Stands in for the owner of the project's song document: saves and loads it as its tree. */
struct SongDocumentSection : orvel::ProjectTreeSection
{
    // Mutable because writing a document also updates its performance tree cache, while
    // toValueTree() below is const.
    mutable SongDocument document;
    juce::String lastError;

    juce::ValueTree toValueTree() const override { return document.toValueTree(); }
    void fromValueTree (const juce::ValueTree& tree) override
    {
        // An invalid tree clears the error and leaves the document alone, so an empty lastError
        // does not prove that a document was read. The tree comparison in the test does.
        lastError = tree.isValid() ? SongDocument::fromValueTree (document, tree) : juce::String();
    }
};
} // namespace

TEST (SongDocumentProject, ASavedAndReopenedProjectKeepsAnEqualDocument)
{
    orvel::test::FileProjectEnv files;
    orvel::test::TempFolder folder;

    SongDocumentSection saved;
    saved.document.tempo = 133.0;
    orvel::song::SongPart part;
    saved.document.parts.push_back (part);
    orvel::song::SongRecipe recipe;
    saved.document.recipes.push_back (recipe);
    SongClip clip;
    clip.partId = part.id;
    clip.recipeId = recipe.id;
    clip.name = "Hook & <riff>";
    auto performance = std::make_shared<orvel::song::PerformanceRevision>();
    performance->events.push_back ({ 1.0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90) });
    clip.performance = performance;
    clip.status = SongClip::Status::Ready;
    saved.document.clips.push_back (clip);
    // Reading repairs a document, so the saved one is repaired first. Otherwise the trees could
    // differ after a faultless round trip.
    saved.document.normalise();

    auto project = files.makeProject();
    orvel::ProjectTreeSections sections;
    sections.songDocument = &saved;
    project->setTreeSections (sections);
    const auto file = folder / "song.orvel";
    ASSERT_TRUE (project->saveToFile (file));

    // The name above holds characters that XML must escape. A missing xmllint gives a nonzero
    // result too, just as malformed XML does.
    const auto command = "xmllint --noout '" + file.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0);

    SongDocumentSection reopened;
    auto second = files.makeProject();
    orvel::ProjectTreeSections secondSections;
    secondSections.songDocument = &reopened;
    second->setTreeSections (secondSections);
    juce::String error;
    ASSERT_TRUE (second->loadFromFile (file, &error)) << error;
    EXPECT_EQ (reopened.lastError, "");
    EXPECT_TRUE (reopened.document.toValueTree().isEquivalentTo (saved.document.toValueTree()));
    ASSERT_EQ (reopened.document.clips.size(), 1u);
    EXPECT_EQ (reopened.document.clips[0].name, "Hook & <riff>");
    ASSERT_NE (reopened.document.clips[0].performance, nullptr);
    EXPECT_EQ (reopened.document.clips[0].performance->events.size(), 1u);
}

} // namespace songDocumentProjectTest

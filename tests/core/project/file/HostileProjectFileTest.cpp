/*
 * Feeds damaged, misleading and oversized project files to the loader and checks that each is
 * either refused with a reason or opened in a form that saves the same text twice. A table row
 * holds a function that makes the file's text, the expected result, and then either a piece of the
 * error or checks of the opened project. One parameterised test body runs every row: it makes the
 * text, opens a seed project, loads the text over it and compares. The log's length just before
 * that load is kept in a variable outside the test, because the checks are plain lambdas that get
 * only the project and the outcome.
 */
#include "core/project/file/ProjectFileTestSupport.h"
#include "core/project/file/ProjectFileLimits.h"
#include "support/ProjectFileRoundTrip.h"

#include "composition/sources/SourceStateKeys.h"
#include "engine/model/Edit.h"
#include "engine/model/TrackOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace orvel::test::hostileProjectFileTest
{
namespace
{

// Gives the first match in the edit's order when names repeat, and null when no track has the
// name. Some checks expect that null, so others must assert the result before using it.
engine::AudioTrack* trackNamed (OrvelProject& project, const juce::String& name)
{
    for (auto* track : project.getEdit()->getAudioTracks())
        if (track->getName() == name)
            return track;
    return nullptr;
}

// A failed save is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The function then goes on and returns whatever the file holds.
juce::String savedText (OrvelProject& project, const juce::File& file)
{
    EXPECT_TRUE (project.saveToFile (file));
    return file.loadFileAsString();
}

/** A project with an edit of its own; text around an edit body. */
juce::String projectWithEdit (const juce::String& editBody)
{
    // The body goes in as it is, so callers must pass well-formed, escaped XML. The node list is
    // empty, so no node owns the tracks in the body.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvelProject schemaVersion=\"4\"><Nodes/>"
           "<EDIT orvelEditMarker=\"1\" projectID=\"1/2\">" + editBody + "</EDIT></OrvelProject>";
}

// Calls piece with 0 to count - 1 and joins the results, so callers can derive distinct ids and
// names from the index. A count of 0 gives an empty text.
juce::String repeated (int count, const std::function<juce::String (int)>& piece)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << piece (i);
    return text;
}

/** A project file kept under tests/fixtures/project-files. */
juce::String fixture (const juce::String& name)
{
    // The path starts at the source folder set at compile time, so it does not depend on the
    // working directory. A fixture that cannot be read gives an empty text, which then fails the
    // row's expectation rather than stopping here.
    return juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/project-files").getChildFile (name).loadFileAsString();
}

/** Where the log stood when the hostile file came: checks read only what its load wrote. */
int logLengthBefore = 0;

// Rows fill this by position, so the order of the fields matters. The field a row does not need is
// left as "" or {}.
struct HostileCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold
    // characters gtest accepts there, which rules out spaces and dashes.
    const char* name;
    /** The file's text, made with the round trip's engine and a folder for scratch files. */
    std::function<juce::String (ProjectFileRoundTrip&, const juce::File&)> make;
    // Chooses the path through the test body: false reads reason, true calls check.
    bool loads;
    /** For a refused file, a piece of the reason given; for a loaded one, checks of the project. */
    const char* reason;
    // Must be set when loads is true, since calling an empty std::function throws. An ASSERT that
    // fails inside it leaves just the lambda.
    std::function<void (OrvelProject&, const RoundTripOutcome&)> check;
};

class HostileProjectFileTest : public ::testing::TestWithParam<HostileCase> {};

// The order matters: the text is made first, so any project a row builds in the shared engine is
// destroyed before the seed project is opened and recorded.
TEST_P (HostileProjectFileTest, GivesTheSoundBehaviour)
{
    const auto& c = GetParam();
    TempFolder folder;
    ProjectFileRoundTrip roundTrip;
    const auto text = c.make (roundTrip, folder.get());

    // A project is open before the hostile file comes.
    const auto seeds = roundTrip.makeSeeds();
    // Without an open project the comparison after a refusal would show nothing, so a seed that
    // fails to load ends the test.
    ASSERT_TRUE (roundTrip.run (seeds[0].getData(), seeds[0].getSize()).loaded);
    const auto before = roundTrip.getLoadedProject().saveToValueTree().toXmlString();

    // Counted in characters, as the substring call that later cuts the log expects.
    logLengthBefore = logText().length();
    // The size is in UTF-8 bytes without the terminator. The character count would cut off the end
    // of a text with non-ASCII characters.
    const auto outcome = roundTrip.run (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The limit on load time applies just where timing says something about the loader. The other
    // checks run either way.
    if (loadTimesAreMeaningful())
    {
        EXPECT_LT (outcome.loadSeconds, longestLoadSeconds);
    }

    // Stops on a mismatch, because the two paths below read different fields of the row and of the
    // outcome.
    ASSERT_EQ (outcome.loaded, c.loads) << outcome.error;
    if (! c.loads)
    {
        EXPECT_TRUE (outcome.error.contains (c.reason)) << outcome.error;
        // A refused file must leave the open project as it was, neither emptied nor partly
        // replaced. Comparing the whole saved tree catches both.
        EXPECT_EQ (roundTrip.getLoadedProject().saveToValueTree().toXmlString(), before);
        return;
    }

    ASSERT_TRUE (outcome.reloaded) << outcome.error;
    // Whatever the load mended must already be settled in the first save: opening that save and
    // saving again may change nothing.
    EXPECT_EQ (outcome.firstSave, outcome.secondSave);
    c.check (roundTrip.getLoadedProject(), outcome);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HostileProjectFileTest,
    ::testing::Values (
        // One stray quote in a tag used to hide the nesting that followed from the depth check.
        HostileCase { "StrayQuoteBeforeDeepNesting",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // The second stray quote follows the last <b>, so all 200,000 unclosed
                          // tags lie between the two quotes. The refusal has to come from reading
                          // the XML, not from the depth limit.
                          return "<OrvelProject schemaVersion=\"4\"><Nodes a=\"1\" \">"
                               + juce::String::repeatedString ("<b>", 200000) + "\"</Nodes></OrvelProject>";
                      },
                      false, "not readable XML", {} },
        HostileCase { "StrayQuoteInsideAValueIsText",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // A double quote inside a value in single quotes is legal XML. It must
                          // not count as the start of a value, and it has to survive into the
                          // project's details.
                          return juce::String ("<OrvelProject schemaVersion=\"4\" projectDetails='say \"hi'><Nodes/></OrvelProject>");
                      },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome&) { EXPECT_EQ (project.getProjectDetails(), "say \"hi"); } },
        HostileCase { "DeepNestingAfterAnUnclosedQuote",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // Each apostrophe sits inside a complete double-quoted value and the
                          // tags are balanced, so the text is well formed and depth is the reason
                          // to refuse it. The 100 levels, with the two elements around them, must
                          // all be counted.
                          return "<OrvelProject schemaVersion=\"4\"><Nodes>" + juce::String::repeatedString ("<b c=\"'\">", 100)
                               + juce::String::repeatedString ("</b>", 100) + "</Nodes></OrvelProject>";
                      },
                      false, "too large to open: its structure is nested deeper than", {} },
        // A marked child before the real edit: the real edit is the one read and saved again.
        HostileCase { "FakeEditMarkerBeforeTheEdit",
                      [] (ProjectFileRoundTrip& r, const juce::File& folder)
                      {
                          // The replacement relies on the save writing <Nodes> without attributes;
                          // with no match the text would hold no decoy. The decoy is marked but is
                          // not an EDIT element, so it must not make the real edit ambiguous.
                          OrvelProject project (r.getEngine());
                          fillProject (project);
                          return savedText (project, folder.getChildFile ("good.ovi"))
                              .replace ("<Nodes>", "<Decoy orvelEditMarker=\"1\"/><Nodes>");
                      },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome& outcome)
                      {
                          EXPECT_NE (trackNamed (project, "Pattern 1"), nullptr);
                          // Finding the track in the second save shows that the real edit was
                          // written back, not just read.
                          EXPECT_TRUE (outcome.secondSave.contains ("name=\"Pattern 1\""));
                          EXPECT_FALSE (outcome.secondSave.contains ("Decoy"));
                      } },
        HostileCase { "MarkedElementIsNotAnEdit",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // Here the marked element is the sole candidate. It even holds a track,
                          // yet its element type decides, so the file is refused instead of
                          // opening without tracks.
                          return juce::String ("<OrvelProject schemaVersion=\"4\"><Nodes/><Decoy orvelEditMarker=\"1\"><TRACK name=\"A\"/></Decoy></OrvelProject>");
                      },
                      false, "not an engine edit", {} },
        // A track routed into a track that the orphan cleanup deletes goes to the master track.
        HostileCase { "RoutingIntoADeletedTrack",
                      [] (ProjectFileRoundTrip& r, const juce::File& folder)
                      {
                          OrvelProject project (r.getEngine());
                          project.ensureMasterTrack();
                          auto* synth = addInstrument (project, "Synth");
                          // Inserted straight into the edit, so no node owns it. The cleanup on
                          // load deletes it while the synth's saved output still points at it.
                          auto* gone = project.getEdit()->insertNewAudioTrack();
                          gone->setName ("Gone");
                          EXPECT_TRUE (synth->getTrack()->getOutput().setOutputToTrack (gone));
                          return savedText (project, folder.getChildFile ("routed.ovi"));
                      },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome& outcome)
                      {
                          EXPECT_EQ (trackNamed (project, "Gone"), nullptr);
                          auto* synth = trackNamed (project, "Synth");
                          ASSERT_NE (synth, nullptr);
                          EXPECT_EQ (synth->getOutput().getDestinationTrack(), project.getMasterTrack());
                          EXPECT_EQ (project.getMasterTrack()->getName(), "~Master");
                          EXPECT_FALSE (outcome.secondSave.contains ("name=\"Gone\""));
                          const auto log = logText().substring (logLengthBefore);
                          // The count and the line break after "Synth" pin the list to that one
                          // track.
                          const juce::String warning ("Routed 1 track(s) whose destination track no longer exists to '~Master': Synth\n");
                          EXPECT_TRUE (log.contains (warning));
                          EXPECT_EQ (log.indexOf (warning), log.lastIndexOf (warning));   // the reload finds nothing to mend
                      } },
        // An empty element marked as the edit before the real one: which one holds the tracks
        // cannot be told, so the file is refused rather than opened without them.
        HostileCase { "FakeEmptyEditBeforeTheRealOne",
                      [] (ProjectFileRoundTrip&, const juce::File&) { return fixture ("fake-edit-marker.ovi"); },
                      false, "The project file is damaged: it holds 2 parts marked as its tracks", {} },
        // The track an instrument plays into, and the instrument a MIDI effect was hosted by,
        // belong to nodes no longer in the file.
        HostileCase { "EffectRoutingIntoARemovedNode",
                      [] (ProjectFileRoundTrip&, const juce::File&) { return fixture ("effect-routing-to-removed-node.ovi"); },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome&)
                      {
                          auto* synth = trackNamed (project, "Synth");
                          ASSERT_NE (synth, nullptr);
                          EXPECT_EQ (synth->getOutput().getDestinationTrack(), project.getMasterTrack());
                      } },
        // Repeated, missing and shared item ids: each item gets its own, the same in every save.
        HostileCase { "TangledTrackIds",
                      [] (ProjectFileRoundTrip&, const juce::File&) { return fixture ("tangled-track-ids.ovi"); },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome&)
                      {
                          std::set<juce::String> ids;
                          int items = 0;
                          // A std::function rather than auto, because the lambda calls itself to
                          // reach plug-ins nested inside tracks.
                          std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& tree)
                          {
                              if (tree.hasType ("TRACK") || tree.hasType ("PLUGIN"))
                              {
                                  ++items;
                                  ids.insert (tree["id"].toString());
                              }
                              for (const auto& child : tree)
                                  collect (child);
                          };
                          collect (project.getEdit()->getState());
                          // The set drops repeats, so its size equals the number of items just
                          // when no id occurs twice.
                          EXPECT_EQ ((int) ids.size(), items) << "every track and plug-in has an id of its own";
                          // Needed besides the count: ids 5, 6 and a missing one still make three
                          // different entries for three items.
                          EXPECT_EQ (ids.count ({}), 0u);
                      } },
        // The largest double as a note duration and a state length: kept within the editors' bounds.
        HostileCase { "LargestDoubleAsDurationAndLength",
                      [] (ProjectFileRoundTrip& r, const juce::File& folder)
                      {
                          OrvelProject project (r.getEngine());
                          auto* pattern = addNamed (project, std::make_unique<Pattern>(), "Long", 0.0f, 0.0f);
                          PatternNote note;
                          // An unusual value, so the text replacement below finds this note's
                          // duration. Both replacements depend on the save writing exactly "0.75"
                          // and "4.0".
                          note.duration = 0.75;
                          pattern->addNote (note);
                          return savedText (project, folder.getChildFile ("long.ovi"))
                              .replace ("duration=\"0.75\"", "duration=\"1.7976931348623157e308\"")
                              .replace ("length=\"4.0\"", "length=\"1.7976931348623157e308\"");
                      },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome&)
                      {
                          ASSERT_EQ (project.getNodes().size(), 1u);
                          auto& pattern = dynamic_cast<Pattern&> (*project.getNodes()[0]);
                          const auto notes = pattern.copyNotes (0);
                          ASSERT_EQ (notes.size(), 1u);
                          // The huge value is finite, so a test for infinity would let it through.
                          // It must be cut to the bound exactly, not dropped or reset to a
                          // default.
                          EXPECT_EQ (notes[0].duration, SourceBeats::maxSavedBeats);
                          EXPECT_EQ (pattern.states[0].length, SourceBeats::maxSavedBeats);
                      } },
        // Files that ask for too much are refused before anything is built.
        HostileCase { "ThousandMasteringChainsOnOneTrack",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // The ids run from 10 to 1010. The file also breaks the limit of 16
                          // mastering chains, so the expected text pins that the count per track
                          // is reported first.
                          return projectWithEdit ("<TRACK id=\"2\" name=\"Heavy\">"
                                                  + repeated (1001, [] (int i) { return "<PLUGIN type=\"orvel_mastering_chain\" id=\"" + juce::String (10 + i) + "\"/>"; })
                                                  + "</TRACK>");
                      },
                      false, "The project file is too large to open: it holds 1,001 plug-ins on the track \"Heavy\" (at most 32)", {} },
        // Within the per-track and per-edit plug-in counts, but each chain is heavy to build.
        HostileCase { "SeventeenMasteringChainsOneATrack",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // Track i gets id 10 + 2i and its plug-in 11 + 2i, so the last pair is
                          // 42 and 43 and no id repeats. Seventeen is one above the limit.
                          return projectWithEdit (repeated (17, [] (int i)
                                                            {
                                                                return "<TRACK id=\"" + juce::String (10 + 2 * i) + "\" name=\"M" + juce::String (i)
                                                                     + "\"><PLUGIN type=\"orvel_mastering_chain\" id=\"" + juce::String (11 + 2 * i)
                                                                     + "\"/></TRACK>";
                                                            }));
                      },
                      false, "The project file is too large to open: it holds 17 mastering chains (at most 16)", {} },
        HostileCase { "ThousandTracks",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          return projectWithEdit (repeated (1000, [] (int i) { return "<TRACK id=\"" + juce::String (10 + i) + "\" name=\"T" + juce::String (i) + "\"/>"; }));
                      },
                      false, "The project file is too large to open: it holds 1,000 tracks (at most 256)", {} },
        HostileCase { "DeepUnknownElementsInTheEdit",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // Far beyond the limit for the whole file, so that message is expected
                          // and not the one for the edit's own depth.
                          return projectWithEdit (juce::String::repeatedString ("<x>", 10000) + juce::String::repeatedString ("</x>", 10000));
                      },
                      false, "The project file is too large to open: its structure is nested deeper than 64 levels", {} },
        HostileCase { "ModeratelyDeepUnknownElementsInTheEdit",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // With the project and edit elements around them, the 40 levels make 42:
                          // within the file's 64 but above the 24 allowed in the edit. This shows
                          // that the second limit works by itself.
                          return projectWithEdit (juce::String::repeatedString ("<x>", 40) + juce::String::repeatedString ("</x>", 40));
                      },
                      false, "The project file is too large to open: its engine edit is nested deeper than 24 levels", {} },
        HostileCase { "TracksAtTheLimitLoad",
                      [] (ProjectFileRoundTrip&, const juce::File&)
                      {
                          // Takes the count from the constant, so the row follows a changed limit.
                          // Exactly that many tracks must still load, which pins the limit as
                          // inclusive.
                          return projectWithEdit (repeated (ProjectFileLimits::maxTracks, [] (int i)
                                                            { return "<TRACK id=\"" + juce::String (10 + i) + "\" name=\"~Keep" + juce::String (i) + "\"/>"; }));
                      },
                      true, "",
                      [] (OrvelProject& project, const RoundTripOutcome&)
                      {
                          // Tracks named like lane tracks of no node are orphans: the cleanup removes them.
                          EXPECT_EQ (trackNamed (project, "~Keep0"), nullptr);
                      } }),
    [] (const auto& tc) { return std::string (tc.param.name); });

} // namespace
} // namespace orvel::test::hostileProjectFileTest

// The track limit of a project file holds where tracks are made: a node that would need a track
// beyond it is refused there with a message, so every save stays openable.

#include "core/project/ConnectionTestSupport.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "core/project/file/ProjectFileLimits.h"

#include <gtest/gtest.h>

namespace orvel::test::trackLimitTest
{
namespace
{

struct TrackLimit : ConnectionTest
{
    juce::StringArray refusals;

    TrackLimit()
    {
        project->onRefusal = [this] (const juce::String& text) { refusals.add (text); };
    }

    int tracks() { return edit().getNumAudioTracks(); }

    juce::File fixture (const char* name) const
    {
        return juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/project-files").getChildFile (name);
    }
};

TEST_F (TrackLimit, ANodeThatNeedsATrackBeyondTheLimitIsRefusedWithAMessage)
{
    edit().ensureNumberOfAudioTracks (ProjectFileLimits::maxTracks - 1);
    ASSERT_EQ (tracks(), ProjectFileLimits::maxTracks - 1);
    ASSERT_NE (project->loadInternalPluginAsNode ("tidwel"), nullptr) << "the 256th track is made";
    ASSERT_EQ (tracks(), ProjectFileLimits::maxTracks);
    ASSERT_TRUE (refusals.isEmpty());

    struct Case
    {
        const char* name;
        std::function<bool (OrvelProject&)> madeATrack;
    };
    const Case cases[] = {
        { "an instrument", [] (OrvelProject& p) { return p.loadInternalPluginAsNode ("tidwel") != nullptr; } },
        { "an effect", [] (OrvelProject& p) { return p.loadInternalEffectAsNode ("delay") != nullptr; } },
        { "an Audio Input", [] (OrvelProject& p)
          {
              auto input = std::make_unique<AudioInputNode>();
              input->name = "Mic";
              auto* added = static_cast<AudioInputNode*> (p.addNode (std::move (input)));
              p.wireUpAudioInput (added);
              return added->getTrack() != nullptr;
          } },
        { "a Slicer", [this] (OrvelProject& p)
          {
              auto slicer = std::make_unique<Slicer>();
              slicer->name = "Chops";
              const int before = tracks();
              p.wireUpSlicer (p.addNode (std::move (slicer)));
              return tracks() != before;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int refusedBefore = refusals.size();
        EXPECT_FALSE (c.madeATrack (*project));
        EXPECT_EQ (tracks(), ProjectFileLimits::maxTracks);
        ASSERT_EQ (refusals.size(), refusedBefore + 1);
        EXPECT_TRUE (refusals[refusedBefore].contains ("the project holds 256 tracks, the most a project can hold"))
            << refusals[refusedBefore];
    }

    // What was built saves within the limits: the file opens again.
    TempFolder folder;
    const auto file = folder / "Full.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    juce::ValueTree reread;
    juce::String error;
    EXPECT_TRUE (OrvelProject::readProjectFile (file, reread, &error)) << error;
}

// A file whose nodes would need more tracks than the limit opens with as many as fit, says so,
// and saves a file that opens again with the same tracks: opening reuses the saved tracks.
TEST_F (TrackLimit, AFileWithMoreAudioInputsThanTracksSavesAFileThatOpensAgain)
{
    TempFolder folder;
    const auto first = folder / "first.ovi";
    {
        juce::String error;
        ASSERT_TRUE (project->loadFromFile (fixture ("three-hundred-audio-inputs.ovi"), &error)) << error;
        project->reconnectNodesAfterLoad();
        EXPECT_EQ (project->getNodes().size(), 300u);
        EXPECT_EQ (tracks(), ProjectFileLimits::maxTracks);
        EXPECT_FALSE (refusals.isEmpty());
        ASSERT_TRUE (project->saveToFile (first));
    }

    auto reopened = std::make_unique<OrvelProject> (env.engine);
    juce::String error;
    ASSERT_TRUE (reopened->loadFromFile (first, &error)) << error;
    reopened->reconnectNodesAfterLoad();
    EXPECT_EQ (reopened->getEdit()->getNumAudioTracks(), ProjectFileLimits::maxTracks);
    int withTrack = 0, withTrackBefore = 0;
    for (const auto& node : reopened->getNodes())
        withTrack += dynamic_cast<AudioInputNode&> (*node).getTrack() != nullptr ? 1 : 0;
    for (const auto& node : project->getNodes())
        withTrackBefore += dynamic_cast<AudioInputNode&> (*node).getTrack() != nullptr ? 1 : 0;
    EXPECT_EQ (withTrack, withTrackBefore);
    EXPECT_GT (withTrack, 250);
}

} // namespace
} // namespace orvel::test::trackLimitTest

/*
 * Checks where a track's output may lead: to a device pair or to another track of the same edit.
 * The fixture gives each test four new tracks, which the tests chain together and then query by
 * name, by destination or by following the route onward. The rule they guard is that routes set
 * through the model never form a loop, while a loop loaded from a file must still not trap the
 * code that follows routes.
 */
#include "engine/EngineTestSupport.h"

#include "engine/model/AudioTrack.h"

#include <gtest/gtest.h>

namespace trackOutputTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
class TrackOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs after the members are built, so the edit already exists here.
        edit->ensureNumberOfAudioTracks (4);
        tracks = edit->getAudioTracks();
    }

    // Declared before the edit, whose initialiser uses it; the reverse order of destruction also
    // lets the edit go first.
    TestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    // Plain pointers that own nothing: they stay usable only while something else keeps the tracks
    // alive.
    juce::Array<AudioTrack*> tracks;
};
} // namespace

TEST_F (TrackOutputs, NewTracksPlayToTheDefaultDevice)
{
    auto& out = tracks[0]->getOutput();
    EXPECT_EQ (out.getOutputName(), "");
    EXPECT_TRUE (out.outputsToDefaultDevice());
    EXPECT_TRUE (out.resolvesToDevice());
    EXPECT_FALSE (out.feedsTrack());
    EXPECT_EQ (out.getDescriptiveOutputName(), "default device");
}

TEST_F (TrackOutputs, RoutesToAnotherTrackToAPairAndBack)
{
    auto& out = tracks[1]->getOutput();
    ASSERT_TRUE (out.setOutputToTrack (tracks[0]));
    EXPECT_EQ (out.getDestinationTrack(), tracks[0]);
    // A route to a track is reported as that track's item ID, which is why the ID also works as a
    // name further down.
    EXPECT_EQ (out.getOutputName(), tracks[0]->getItemID().toString());
    EXPECT_FALSE (out.resolvesToDevice());

    // Without an open device only pair 0 exists: pair 1 is stored but does not resolve.
    ASSERT_TRUE (out.setOutputByName ("waveout_1"));
    EXPECT_EQ (out.getOutputName(), "waveout_1");
    EXPECT_FALSE (out.resolvesToDevice());
    // Naming pair 0 explicitly counts as the default device, and it replaces the stored pair 1.
    ASSERT_TRUE (out.setOutputByName ("waveout_0"));
    EXPECT_TRUE (out.outputsToDefaultDevice());

    // A track's id given as a name routes to that track.
    ASSERT_TRUE (out.setOutputByName (tracks[2]->getItemID().toString()));
    EXPECT_EQ (out.getDestinationTrack(), tracks[2]);

    out.setOutputToDefaultDevice();
    EXPECT_EQ (out.getOutputName(), "");
}

TEST_F (TrackOutputs, AnOutputThatWouldCloseALoopIsRefused)
{
    // 3 -> 2 -> 1 -> 0
    ASSERT_TRUE (tracks[3]->getOutput().setOutputToTrack (tracks[2]));
    ASSERT_TRUE (tracks[2]->getOutput().setOutputToTrack (tracks[1]));
    ASSERT_TRUE (tracks[1]->getOutput().setOutputToTrack (tracks[0]));

    struct Case
    {
        int from, to;
    };
    // Two rows point a track at itself; the others close a loop of two, four and three tracks. For
    // example 1 -> 3 would complete 3 -> 2 -> 1 -> 3.
    for (auto c : { Case { 0, 0 }, Case { 0, 1 }, Case { 0, 3 }, Case { 1, 3 }, Case { 2, 2 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        // Both setters must refuse and leave the earlier route in place, not fall back to the
        // default.
        const auto before = tracks[c.from]->getOutput().getOutputName();
        EXPECT_FALSE (tracks[c.from]->getOutput().setOutputToTrack (tracks[c.to]));
        EXPECT_FALSE (tracks[c.from]->getOutput().setOutputByName (tracks[c.to]->getItemID().toString()));
        EXPECT_EQ (tracks[c.from]->getOutput().getOutputName(), before);
    }

    // Not a loop: a second path into the same track.
    EXPECT_TRUE (tracks[3]->getOutput().setOutputToTrack (tracks[0]));
    // Track 0 now has two feeders, 1 and 3. Feeding is one-way, so the reverse question is false.
    EXPECT_TRUE (tracks[3]->getOutput().feedsInto (*tracks[0]));
    EXPECT_FALSE (tracks[0]->getOutput().feedsInto (*tracks[3]));
}

TEST_F (TrackOutputs, RoutingToATrackOutsideTheEditIsRefused)
{
    auto otherEdit = t.newEdit();
    auto* stranger = otherEdit->insertNewAudioTrack();
    EXPECT_FALSE (tracks[0]->getOutput().setOutputToTrack (stranger));

    // This reference keeps the track object alive after the edit drops it, so the pointer passed
    // below is still valid although the track no longer belongs to the edit.
    AudioTrack::Ptr deleted (tracks[3]);
    edit->deleteTrack (tracks[3]);
    EXPECT_FALSE (tracks[0]->getOutput().setOutputToTrack (deleted.get()));
    EXPECT_FALSE (tracks[0]->getOutput().setOutputByName ("99999"));
}

TEST_F (TrackOutputs, MuteOfADestinationCountsWhenAsked)
{
    ASSERT_TRUE (tracks[2]->getOutput().setOutputToTrack (tracks[1]));
    ASSERT_TRUE (tracks[1]->getOutput().setOutputToTrack (tracks[0]));
    tracks[0]->setMute (true);

    // Passing true follows the route 2 -> 1 -> 0 to the muted track; passing false looks at the
    // track's own mute alone. Track 3 is not routed there and stays unmuted.
    EXPECT_TRUE (tracks[2]->isMuted (true));
    EXPECT_FALSE (tracks[2]->isMuted (false));
    EXPECT_FALSE (tracks[3]->isMuted (true));
}

TEST_F (TrackOutputs, ALoopFromADamagedFileDoesNotHangTheWalks)
{
    ASSERT_TRUE (tracks[1]->getOutput().setOutputToTrack (tracks[0]));
    auto xml = toXml (*edit);
    // Make track 0 feed track 1 behind the model's back.
    auto damaged = xml.replace ("<TRACK name=\"Track 1\"",
                                "<TRACK output=\"" + tracks[1]->getItemID().toString() + "\" name=\"Track 1\"");
    // Without a match the file would load without a loop and the checks below would prove nothing.
    ASSERT_NE (damaged, xml);

    auto loaded = t.editFrom (damaged);
    auto loadedTracks = loaded->getAudioTracks();
    EXPECT_FALSE (loadedTracks[2]->isMuted (true));
    EXPECT_TRUE (loadedTracks[0]->getOutput().feedsInto (*loadedTracks[1]));
    // The route runs 0 -> 1 -> 0 and never meets track 2, so a walk that stopped only on a match
    // or at a device would not return.
    EXPECT_FALSE (loadedTracks[0]->getOutput().feedsInto (*loadedTracks[2]));
}

} // namespace trackOutputTest

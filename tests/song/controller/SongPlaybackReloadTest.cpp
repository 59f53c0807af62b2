// A project saved with its song playing reopens ready to play the song: the reconnection after
// the load routes the song once and schedules a build pass; with Song mode off it leaves the song
// alone.

#include "core/project/ConnectionTestSupport.h"

#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

namespace orvel::test::songPlaybackReloadTest
{
using namespace orvel::song;

namespace
{
struct SongReload : ConnectionTest
{
    TempFolder folder;
    double nowMs = 1000.0;

    /** Saves a project whose one part plays a prepared clip, with Song mode as asked. */
    juce::File saveSong (bool songOn)
    {
        auto* keys = project->loadInternalPluginAsNode ("quarro");
        EXPECT_NE (keys, nullptr);
        auto& controller = project->getSongController();
        auto& d = controller.getDocument();
        SongPart part;
        part.name = "Keys";
        part.endpointNodeId = keys->getId();
        d.parts = { part };
        SongRecipe recipe;
        recipe.name = "Keys / Verse";
        d.recipes = { recipe };
        SongClip clip;
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        clip.name = "Verse";
        clip.lengthBeats = 8.0;
        clip.status = SongClip::Status::Ready;
        auto p = std::make_shared<PerformanceRevision>();
        p->lengthBeats = 4.0;
        p->recipeRevision = recipe.revision; // made from the recipe as it is: up to date after the load
        p->events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        p->events.push_back ({ 1.0, juce::MidiMessage::noteOff (1, 60) });
        clip.performance = p;
        d.clips = { clip };
        d.normalise();
        controller.setSongPlaybackEnabled (songOn);

        const auto file = folder.get().getChildFile ("song.ovi");
        EXPECT_TRUE (project->saveToFile (file));
        return file;
    }

    std::unique_ptr<OrvelProject> reopen (const juce::File& file)
    {
        auto reopened = std::make_unique<OrvelProject> (env.engine);
        reopened->getSongController().getImpl().nowMs = [this] { return nowMs; };
        juce::String error;
        EXPECT_TRUE (reopened->loadFromFile (file, &error)) << error;
        reopened->reconnectNodesAfterLoad();
        return reopened;
    }

    static int countSongPlugins (engine::AudioTrack& track, const juce::String& role)
    {
        int n = 0;
        for (auto* plugin : track.getPluginList())
            if (dynamic_cast<SongPlaybackPlugin*> (plugin) != nullptr && plugin->state.getProperty ("songRole", "midi").toString() == role)
                ++n;
        return n;
    }
};
} // namespace

TEST_F (SongReload, AReopenedSongIsRoutedOnceAndPlaysAfterItsRebuild)
{
    const auto file = saveSong (true);
    auto reopened = reopen (file);
    auto& controller = reopened->getSongController();
    auto& impl = controller.getImpl();
    ASSERT_TRUE (controller.isSongPlaybackEnabled());

    EXPECT_EQ (impl.routingPassCount, 1);
    const auto partId = controller.getDocument().parts.front().id;
    ASSERT_EQ (impl.partPlaybackPlugins.count (partId), 1u);

    // The saved song plug-ins came back with the edit and were taken over, not doubled.
    auto* track = impl.partPlaybackPlugins.at (partId)->getOwnerTrack();
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (countSongPlugins (*track, "midi"), 1);
    EXPECT_EQ (countSongPlugins (*track, "audio"), 1);
    EXPECT_EQ (countSongPlugins (*track, "input"), 2); // the node's and, on the first track, the project-wide one

    // The rebuild is due 100 ms after the reconnection.
    EXPECT_TRUE (controller.isBusy());
    const int passes = impl.buildPassCount;
    nowMs += 99.0;
    impl.tick();
    EXPECT_EQ (impl.buildPassCount, passes);
    nowMs += 2.0;
    impl.tick();
    EXPECT_EQ (impl.buildPassCount, passes + 1);
    EXPECT_FALSE (controller.isBusy());
    EXPECT_EQ (impl.routingPassCount, 1) << "the rebuild prepares playback on the routing it found";

    EXPECT_EQ (impl.getPlaybackProblem(), "");
    EXPECT_EQ (controller.startPlayback (0.0), "");
    EXPECT_TRUE (reopened->isPlaying());
    EXPECT_EQ (controller.getStatusText(), "Playing song");
    reopened->stop();
    EXPECT_FALSE (reopened->isPlaying());
}

TEST_F (SongReload, WithSongModeOffTheReconnectionLeavesTheSongAlone)
{
    const auto file = saveSong (false);
    auto reopened = reopen (file);
    auto& controller = reopened->getSongController();
    auto& impl = controller.getImpl();

    EXPECT_FALSE (controller.isSongPlaybackEnabled());
    EXPECT_EQ (impl.routingPassCount, 0);
    EXPECT_TRUE (impl.partPlaybackPlugins.empty());
    EXPECT_FALSE (controller.isBusy());
    EXPECT_DOUBLE_EQ (impl.buildDueMs, 0.0);
}

} // namespace orvel::test::songPlaybackReloadTest

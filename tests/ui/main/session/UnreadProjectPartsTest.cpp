// What a project file holds that this machine or this build cannot use is said when the project
// opens and saved back as it was: song clips whose audio is in another machine's sample store, a
// mastering chain of a newer version.

#include "TestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "support/ScopedEnv.h"
#include "support/TestTone.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::unreadProjectPartsTest
{

namespace
{
using song::PerformanceRevision;
using song::SongClip;

// Gives each test its own home, runtime folder and project folder. The order of the members
// matters: runtimeDir takes its path from runtime, so it is built after it and is destroyed before
// the folder goes.
struct UnreadParts : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder folder;

    static std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        // The recovery question is swallowed and its callback never called, so no dialog waits for
        // an answer during a test.
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        return main;
    }

    /** The first child of that type in a saved project file, as text. */
    static juce::String savedChild (const juce::File& file, const juce::String& type)
    {
        const auto tree = juce::ValueTree::fromXml (file.loadFileAsString());
        return tree.getChildWithName (type).toXmlString();
    }

    /** A song of two parts: "Riff 1" and "Riff 2" play MIDI, "Take" recorded audio. */
    void makeSong (OrvelProject& project)
    {
        // The document is edited in place through this reference; commitEdit at the end hands the
        // finished song over in one go.
        auto& document = project.getSongController().getDocument();
        song::SongSection section;
        section.name = "Verse";
        section.lengthBeats = 32.0;
        document.sections.push_back (section);
        // Each part and its recipe are pushed together and so share an index: 0 for "Keys", 1 for
        // "Voice". The clip helper below relies on that to look up both with one number.
        for (const char* name : { "Keys", "Voice" })
        {
            song::SongPart part;
            part.name = name;
            // A fresh random id, not taken from any node of the project.
            part.endpointNodeId = juce::Uuid();
            document.parts.push_back (part);
            song::SongRecipe recipe;
            recipe.name = name;
            document.recipes.push_back (recipe);
        }

        auto midi = std::make_shared<PerformanceRevision>();
        midi->lengthBeats = 8.0;
        midi->events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        auto audio = std::make_shared<PerformanceRevision>();
        // A failed ASSERT returns from makeSong only, which is why this function has to be void;
        // the calling test carries on.
        ASSERT_TRUE (audio->setAudioAsset (writeTestTone (folder / "take.wav"), 4410, 44100.0));

        // The section in the document is a copy of the local one made after it was filled in, so
        // the local id still names it.
        auto clip = [&] (const char* name, int part, double start, std::shared_ptr<const PerformanceRevision> performance)
        {
            SongClip c;
            c.name = name;
            c.partId = document.parts[(size_t) part].id;
            c.recipeId = document.recipes[(size_t) part].id;
            c.sectionId = section.id;
            c.startBeat = start;
            c.lengthBeats = 8.0;
            c.lockedNotes = part == 1;
            c.status = SongClip::Status::Ready;
            c.performance = std::move (performance);
            document.clips.push_back (c);
        };
        // The two riffs share one revision and lie end to end, beats 0 to 8 and 8 to 16 of the 32
        // in the section. "Take" starts at beat 0 as well, but in the other part.
        clip ("Riff 1", 0, 0.0, midi);
        clip ("Riff 2", 0, 8.0, midi);
        clip ("Take", 1, 0.0, audio);
        project.getSongController().commitEdit (false);
    }
};

// Points into the document's own list of clips, so the result holds only until that list changes
// or the project goes; null when no clip has the name.
const SongClip* clipNamed (OrvelProject& project, const juce::String& name)
{
    for (const auto& c : project.getSongController().getDocument().clips)
        if (c.name == name)
            return &c;
    return nullptr;
}
} // namespace

// One song goes through three windows: saved with its audio at hand, opened and saved again with
// an empty store, then opened once more with the first store. Each block sets the store variable
// before it makes the window, and the window is gone before the variable is restored.
TEST_F (UnreadParts, ASongOpenedWithAnotherSampleStoreKeepsItsClipsNamesTheSilentOneAndSavesItBackWhole)
{
    const auto file = folder / "Song.ovi";
    const auto reopened = folder / "Song again.ovi";
    const auto here = folder / "store here", there = folder / "store there";
    {
        ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", here.getFullPathName() };
        auto main = makeMain();
        makeSong (main->getProject());
        ASSERT_TRUE (main->saveProjectTo (file));
    }

    {
        // Another machine: its sample store does not hold the take.
        ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", there.getFullPathName() };
        auto main = makeMain();
        ASSERT_TRUE (main->loadProject (file));
        const auto status = main->getStatusText();
        EXPECT_TRUE (status.startsWith ("Loaded: Song.ovi")) << status;
        EXPECT_TRUE (status.contains ("the clip \"Take\" stays silent")) << status;
        EXPECT_TRUE (status.contains ("the audio is not in the sample store")) << status;

        auto& project = main->getProject();
        EXPECT_EQ (project.getSongController().getDocument().clips.size(), 3u);
        EXPECT_EQ (project.getSongController().getDocument().sections.size(), 1u);
        ASSERT_NE (clipNamed (project, "Take"), nullptr);
        // Only the clip with recorded audio fails; the riffs carry their notes in the project and
        // stay ready.
        EXPECT_EQ (clipNamed (project, "Take")->status, SongClip::Status::UpdateFailed);
        for (const char* name : { "Riff 1", "Riff 2" })
        {
            ASSERT_NE (clipNamed (project, name), nullptr);
            EXPECT_EQ (clipNamed (project, name)->status, SongClip::Status::Ready);
        }
        ASSERT_TRUE (main->saveProjectTo (reopened));
    }
    // Compared as text, so whatever the failed load changed in memory, such as the clip's status,
    // must not show in the saved song.
    EXPECT_EQ (savedChild (reopened, "SongDocument"), savedChild (file, "SongDocument"));

    {
        // Back where the take's audio is: the song saved on the other machine plays whole.
        ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", here.getFullPathName() };
        auto main = makeMain();
        ASSERT_TRUE (main->loadProject (reopened));
        // An exact match, unlike the checks above: any warning added after the file name would
        // fail it.
        EXPECT_EQ (main->getStatusText(), "Loaded: Song again.ovi");
        ASSERT_NE (clipNamed (main->getProject(), "Take"), nullptr);
        EXPECT_EQ (clipNamed (main->getProject(), "Take")->status, SongClip::Status::Ready);
        EXPECT_NE (clipNamed (main->getProject(), "Take")->performance, nullptr);
    }
}

// The chain is saved, its file is rewritten to look newer, and the result is opened and saved
// twice: once untouched, which must give back the same text, and once after an edit, which must
// give this build's own format.
TEST_F (UnreadParts, AMasteringChainOfANewerEngineIsSavedBackUnchangedUntilItIsEdited)
{
    const auto file = folder / "Mastered.ovi";
    juce::String newerChain;
    {
        auto main = makeMain();
        auto& project = main->getProject();
        project.ensureMasterTrack();
        auto* chain = project.getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        auto settings = chain->getState();
        settings.inputGainDb = 3.5f;
        chain->setState (settings);
        // Session data goes into the chain as well, so the comparison of texts covers nested
        // children and not just plain settings.
        juce::ValueTree session ("MasteringSession"), takes ("Takes");
        takes.appendChild (juce::ValueTree ("MASTERING_TAKE").setProperty ("file", "/takes/one.wav", nullptr), nullptr);
        session.appendChild (takes, nullptr);
        chain->setSessionState (session);
        ASSERT_TRUE (main->saveProjectTo (file));

        // The file as a newer version of Orvel would have written it.
        auto tree = juce::ValueTree::fromXml (file.loadFileAsString());
        // A ValueTree is a handle to shared data, so properties set on the child found here also
        // change tree, which is written back to the file below.
        for (auto node : tree.getChildWithName ("Nodes"))
            if (auto saved = node.getChildWithName ("MasteringChain"); saved.isValid())
            {
                // Version 3 is one above the 2 that this build writes at the end of the test, and
                // futureSetting stands for a property it does not know.
                saved.setProperty ("engineVersion", 3, nullptr).setProperty ("futureSetting", "warm", nullptr);
                newerChain = saved.toXmlString();
            }
        // Without this check a file with no chain would leave the text empty, and the later
        // comparison could pass with nothing saved.
        ASSERT_TRUE (newerChain.isNotEmpty());
        ASSERT_TRUE (file.replaceWithText (tree.toXmlString()));
    }

    // Finds the first node that holds a chain. The returned handle keeps its data alive after the
    // local tree is gone; with no chain it is an invalid tree, whose text is empty.
    auto chainIn = [] (const juce::File& saved)
    {
        const auto tree = juce::ValueTree::fromXml (saved.loadFileAsString());
        for (const auto& node : tree.getChildWithName ("Nodes"))
            if (const auto chain = node.getChildWithName ("MasteringChain"); chain.isValid())
                return chain;
        return juce::ValueTree();
    };

    auto main = makeMain();
    ASSERT_TRUE (main->loadProject (file));
    EXPECT_TRUE (main->getStatusText().contains ("The mastering chain was saved by a newer version of Orvel (engine version 3)"))
        << main->getStatusText();

    const auto saved = folder / "Saved here.ovi";
    ASSERT_TRUE (main->saveProjectTo (saved));
    EXPECT_EQ (chainIn (saved).toXmlString(), newerChain);

    // An edit of the chain here replaces it with what this version makes.
    auto* chain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // Starts from the state the chain reports after loading and changes the gain alone; setState
    // is what counts as the edit.
    auto settings = chain->getState();
    settings.inputGainDb = -2.0f;
    chain->setState (settings);
    ASSERT_TRUE (main->saveProjectTo (saved));
    // Version 2 shows that the kept newer text has given way to a chain written by this build, and
    // the gain that the edit went into it.
    EXPECT_EQ ((int) chainIn (saved)["engineVersion"], 2);
    EXPECT_FLOAT_EQ ((float) chainIn (saved)["inputGainDb"], -2.0f);
}

} // namespace orvel::test::unreadProjectPartsTest

// Deleting, from the canvas, a node that a song part plays through: the window asks first,
// naming the part; Cancel keeps the node; after the delete the song plays its other parts, the
// part without its node is said to have no output, and Undo brings the node back to it.

#include "ui/main/MainWindowFixture.h"

#include "composition/sources/Pattern.h"
#include "core/project/ConnectionTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "support/PostedMessages.h"
#include "ui/song/SongView.h"

namespace orvel::test::songPartNodeDeleteTest
{
using namespace orvel::song;

namespace
{
struct DeletingASongPartsNode : MainWindowFixture
{
    /** A Pattern of a note a beat into a Tidwel on the next Mixer channel; the Tidwel. */
    PluginNode* addVoice (const juce::String& name, int pitch, float y)
    {
        auto& project = main->getProject();
        auto pattern = std::make_unique<Pattern>();
        pattern->name = name + " notes";
        pattern->posX = 100.0f;
        pattern->posY = y;
        for (int i = 0; i < 4; ++i)
            pattern->addNote (compiler::note (i, pitch));
        auto* source = project.addNode (std::move (pattern));
        auto* synth = project.loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (synth, nullptr);
        if (synth == nullptr)
            return nullptr;
        synth->name = name;
        synth->posX = 400.0f;
        synth->posY = y;
        main->connectNodes (source, synth);
        EXPECT_TRUE (main->connectNodeToMixer (synth));
        main->refreshCanvas();
        sources.push_back (source->getId());
        return synth;
    }

    SongController& song() { return main->getProject().getSongController(); }

    static juce::AlertWindow* findAlert() { return findOpenAlertWindow(); }

    /** Clicks the node's box, presses the Delete command's key and waits for the question. */
    juce::AlertWindow* askToDelete (CompositionNode& node)
    {
        auto* box = main->getCanvas()->findComponentForNode (&node);
        EXPECT_NE (box, nullptr);
        if (box == nullptr)
            return nullptr;
        startNewClickSequence();
        clickComponent (*box);
        pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("deleteNode"));
        pumpUntil ([] { return findAlert() != nullptr; });
        return findAlert();
    }

    static void answer (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        auto* button = findChild<juce::TextButton> (alert, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
        ASSERT_NE (button, nullptr) << buttonText;
        startNewClickSequence();
        clickComponent (*button);
        ASSERT_TRUE (pumpUntil ([] { return findAlert() == nullptr; }));
        pumpUiMessages (20);
    }

    std::vector<juce::Uuid> sources;
};
} // namespace

TEST_F (DeletingASongPartsNode, TheDeleteAsksNamingThePartAndTheRestOfTheSongPlaysOn)
{
    auto& project = main->getProject();
    auto* bass = addVoice ("Bass", 36, 100.0f);
    auto* keys = addVoice ("Keys", 72, 300.0f);
    ASSERT_NE (bass, nullptr);
    ASSERT_NE (keys, nullptr);
    const auto bassId = bass->getId();

    // Each Pattern's state placed as an 8-beat clip of its own part, and built.
    song().refreshLibrary();
    for (const auto& entry : song().getLibraryEntries())
    {
        if (entry.stateIndex == 0 && std::find (sources.begin(), sources.end(), entry.sourceNodeId) != sources.end())
        {
            ASSERT_FALSE (song().placeState (entry, 0.0, 8.0).isNull());
        }
    }
    const auto& document = song().getDocument();
    ASSERT_EQ (document.clips.size(), 2u);
    ASSERT_TRUE (pumpUntil ([&]
    {
        return ! song().isBusy()
               && std::all_of (document.clips.begin(), document.clips.end(),
                               [] (const SongClip& c) { return c.status == SongClip::Status::Ready; });
    })) << song().getStatusText();
    juce::Uuid bassPart;
    for (const auto& part : document.parts)
        if (part.endpointNodeId == bassId)
            bassPart = part.id;
    ASSERT_FALSE (bassPart.isNull());
    ASSERT_EQ (song().getPartsPlayingThrough (bassId), juce::StringArray ("Bass"));

    // The delete asks first and names the part; Cancel keeps the node.
    auto* alert = askToDelete (*bass);
    ASSERT_NE (alert, nullptr) << "a node a part plays through is not deleted without asking";
    EXPECT_EQ (alert->getName(), "Delete Bass?");
    EXPECT_TRUE (alert->getDescription().contains ("\"Bass\"")) << alert->getDescription();
    answer (*alert, "Cancel");
    EXPECT_EQ (project.findNode (bassId), bass);

    alert = askToDelete (*bass);
    ASSERT_NE (alert, nullptr);
    answer (*alert, "Delete");
    EXPECT_EQ (project.findNode (bassId), nullptr);
    EXPECT_EQ (main->getStatusText(), "Deleted: Bass");
    EXPECT_FALSE (song().partHasOutput (bassPart));
    EXPECT_TRUE (song().getDocument().findPart (bassPart) != nullptr) << "the part and its clip stay in the song";

    // The Song view marks the part and its clip.
    clickComponent (main->getSongViewButton());
    ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() != nullptr && main->getSongView()->isShowing(); }));
    EXPECT_TRUE (saveScreenshot (*main->getSongView(), "song-part-without-output").existsAsFile());
    clickComponent (main->getCanvasViewButton());

    // The song plays its other part; the one without its node says so.
    main->getEngine().getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    double nowMs = 0.0;
    driveClockFrom (project, nowMs);
    ASSERT_EQ (song().startPlayback (0.0), "");
    ASSERT_TRUE (pumpUntil ([&] { return project.isPlaying(); })) << song().getStatusText();
    EXPECT_TRUE (song().getStatusText().contains ("Bass has no available output")) << song().getStatusText();
    engine::OfflineRenderer renderer (*project.getEdit(), engine::test::renderOptions (2.0, 44100.0, 64));
    ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    out.clear();
    while (! renderer.isFinished())
    {
        nowMs = (double) renderer.getSamplesRendered() * 1000.0 / 44100.0;
        project.getClock().timerStep();
        renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
    }
    song().stopPlayback();
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f) << "the Keys part plays";

    // Undo brings the node back, and with it the part's output.
    main->undo();
    ASSERT_TRUE (pumpUntil ([&] { return project.findNode (bassId) != nullptr; }));
    EXPECT_TRUE (song().partHasOutput (bassPart));
}

TEST_F (DeletingASongPartsNode, ANodeNoPartPlaysThroughGoesWithoutAQuestion)
{
    auto* lead = addVoice ("Lead", 60, 100.0f);
    ASSERT_NE (lead, nullptr);
    const auto leadId = lead->getId();
    main->deleteNodeRequested (lead);
    EXPECT_EQ (findAlert(), nullptr);
    EXPECT_EQ (main->getProject().findNode (leadId), nullptr);
}

} // namespace orvel::test::songPartNodeDeleteTest

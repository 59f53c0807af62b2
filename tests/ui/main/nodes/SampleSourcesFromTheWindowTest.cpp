// Waveform, Slicer, Granular and Audio Input reached from the window: the Modules menu, the
// canvas menu and the palette add them with their starting audio and their engine wiring, and a
// Slicer added so and cabled by hand plays its slices through the Mixer.

#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "base/FactoryResources.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"

namespace orvel::test::sampleSourcesFromTheWindowTest
{
namespace
{

// Drives the main window as a user would, through menus, the palette, dropped files, cable drags
// and an editor button, then checks the nodes that appear in the project. The adding tests share
// isWiredKind, which decides by node kind what counts as complete: audio, a player or an input
// track. An action is followed by pumping messages until the status text or the newest node shows
// the result, and only then is anything checked. The factory folder is set before the window is
// built and cleared after it is gone.
struct SampleSourcesFromWindow : MainWindowFixture
{
    void SetUp() override
    {
        // The factory waves built beside the tests, before the library is first asked for them.
        resources::setFactoryContentFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                .getParentDirectory()
                                                .getParentDirectory()
                                                .getChildFile ("OrvelResources"));
        MainWindowFixture::SetUp();
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // Cleared last, so the window is torn down with the folder still set and a later test does
        // not inherit it.
        resources::setFactoryContentFolder ({});
    }

    OrvelProject& project() const { return main->getProject(); }

    /** What a new node of a kind has once the window has added it: its audio and its track. */
    ::testing::AssertionResult isWiredKind (CompositionNode* node, const juce::String& kind) const
    {
        // A Waveform has to hold audio only when the library has entries, so this check still
        // passes where the factory waves were not built.
        const bool libraryHasWaves = ! WaveLibrary::getProcessLibrary().getEntries().empty();
        // The graph lock covers only the lookup. The result is compared with null after the lock
        // is released and is not dereferenced.
        const auto player = [this] (CompositionNode* n)
        {
            const juce::ScopedLock lock (project().getGraphLock());
            return project().findSamplePlayer (n->getId());
        };
        if (kind == "Waveform")
        {
            // A dynamic_cast of null gives null, so a node that was never added ends as a failure
            // message here and not as a crash.
            auto* waveform = dynamic_cast<Waveform*> (node);
            if (waveform == nullptr)
                return ::testing::AssertionFailure() << "not a Waveform";
            if (libraryHasWaves && ! (waveform->sample.lengthInSeconds > 0.0))
                return ::testing::AssertionFailure() << "no library wave";
            return ::testing::AssertionSuccess();
        }
        if (kind == "Slicer" || kind == "Granular")
        {
            const bool isKind = kind == "Slicer" ? dynamic_cast<Slicer*> (node) != nullptr : dynamic_cast<Granular*> (node) != nullptr;
            if (! isKind)
                return ::testing::AssertionFailure() << "not a " << kind;
            if (player (node) == nullptr)
                return ::testing::AssertionFailure() << "no player on a track";
            return ::testing::AssertionSuccess();
        }
        // Every kind not handled above ends here, so a mistyped kind fails as "not an Audio Input"
        // and does not pass unnoticed.
        auto* input = dynamic_cast<AudioInputNode*> (node);
        if (input == nullptr)
            return ::testing::AssertionFailure() << "not an Audio Input";
        if (input->getTrack() == nullptr)
            return ::testing::AssertionFailure() << "no input track";
        return ::testing::AssertionSuccess();
    }
};

//==============================================================================
TEST_F (SampleSourcesFromWindow, EachKindComesFromTheModulesMenuWiredAndNamed)
{
    for (const juce::String kind : { "Waveform", "Slicer", "Granular", "Audio Input" })
    {
        SCOPED_TRACE (kind.toStdString());
        // Both counts are taken anew on each pass because nodes from earlier passes stay: the
        // fourth pass starts with three more nodes than the first.
        const auto nodes = project().getNodes().size();
        const int before = snapshots();
        ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getModulesButton(), { kind }));
        // The four kinds differ, so the status left by the previous pass cannot end this wait
        // early.
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added " + kind; })) << main->getStatusText();
        ASSERT_EQ (project().getNodes().size(), nodes + 1);
        auto* node = newest();
        // The number is 1 on every pass, since each kind is added once and is numbered apart from
        // the others.
        EXPECT_EQ (node->name, kind + " 1");
        EXPECT_TRUE (isWiredKind (node, kind));
        EXPECT_NE (main->getCanvas()->findComponentForNode (node), nullptr);
        EXPECT_TRUE (node->getOutputs().empty()) << "the modules menu connects nothing";
        // The whole addition has to be one undo step, however much wiring the node needed.
        EXPECT_EQ (snapshots(), before + 1);
    }
}

TEST_F (SampleSourcesFromWindow, TheCanvasMenuAndThePaletteAddThemToo)
{
    auto& canvas = *main->getCanvas();
    struct Case
    {
        juce::StringArray path;
        juce::String kind;
    };
    const Case cases[] { { { "Sources", "Slicer" }, "Slicer" }, { { "I/O", "Audio Input" }, "Audio Input" },
                         { { "Sources", "Waveform" }, "Waveform" } };
    // The spots lie 250 apart, at x = 200, 450 and 700, so each menu opens at a place of its own.
    float x = 200.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind.toStdString());
        const juce::Point<float> spot (x, 300.0f);
        x += 250.0f;
        ASSERT_TRUE (chooseFromContextMenu (canvas, spot, c.path));
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added " + c.kind; })) << main->getStatusText();
        auto* node = newest();
        EXPECT_TRUE (isWiredKind (node, c.kind));
        // The spot is in the canvas component's view coordinates while a node's position is in
        // canvas coordinates, so it is converted before the two are compared, to within half a
        // unit.
        const auto expectedAt = canvas.viewToCanvas (spot);
        EXPECT_NEAR (node->posX, expectedAt.x, 0.5f);
        EXPECT_NEAR (node->posY, expectedAt.y, 0.5f);
    }

    // The palette: Ctrl+Shift+A, "granular", Enter.
    ASSERT_TRUE (addFromPalette ("granular"));
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added Granular"; })) << main->getStatusText();
    EXPECT_TRUE (isWiredKind (newest(), "Granular"));
}

TEST_F (SampleSourcesFromWindow, ASlicerFromTheMenuCabledByHandPlaysItsSlices)
{
    // Unlike isWiredKind, this test cannot do without the waves: a Slicer without starting audio
    // would be silent even when cabled correctly.
    ASSERT_FALSE (WaveLibrary::getProcessLibrary().getEntries().empty()) << "the factory waves are missing";
    auto* pattern = static_cast<Pattern*> (project().addNode (std::make_unique<Pattern>()));
    pattern->name = "Hits";
    // Notes on beats 0 to 3. At 120 BPM a beat lasts half a second, so the four span the two
    // seconds rendered at the end, and the one-second silent render already covers two of them.
    for (int beat = 0; beat < 4; ++beat)
        pattern->addNote (makeNote (beat, 0.5, SlicerPlugin::baseNote, 1.0f));
    // The Pattern went straight into the project and not through the window, so the canvas is
    // refreshed to give it a box to drag from.
    main->refreshCanvas();

    ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getModulesButton(), { "Slicer" }));
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added Slicer"; })) << main->getStatusText();
    auto* slicer = dynamic_cast<Slicer*> (newest());
    ASSERT_NE (slicer, nullptr);
    auto* mixer = main->getMixerNode();

    // Silent while it has no way to the Mixer.
    double nowMs = 0.0;
    // The clock follows nowMs, and both renders below are handed the same variable, so it has to
    // live until the test ends.
    driveClockFrom (project(), nowMs);
    project().setTempo (120.0);
    const auto unwired = renderPlaying (project(), nowMs, 1.0, 44100.0, 64);
    // Silence here shows that the sound heard later comes from the cables. The limits are a
    // hundredfold apart, 0.0001 against 0.01, so a faint residue cannot pass for playing.
    EXPECT_LT (unwired.getMagnitude (0, unwired.getNumSamples()), 1.0e-4f);

    // The drags need the boxes within the view, and the messages pumped next let the view change
    // take effect before port positions are read.
    main->getCanvas()->fitAll();
    pumpUiMessages (50);
    auto* patternBox = main->getCanvas()->findComponentForNode (pattern);
    auto* slicerBox = main->getCanvas()->findComponentForNode (slicer);
    auto* mixerBox = main->getCanvas()->findComponentForNode (mixer);
    ASSERT_TRUE (patternBox != nullptr && slicerBox != nullptr && mixerBox != nullptr);
    drag (*patternBox, patternBox->getOutputPortPosition (0), *slicerBox, slicerBox->getInputPortPosition (0));
    drag (*slicerBox, slicerBox->getOutputPortPosition (0), *mixerBox, mixerBox->getInputPortPosition (0));
    // Checking the links first separates a drag that missed its port from a Slicer that is cabled
    // but silent.
    ASSERT_TRUE (linked (pattern, slicer));
    ASSERT_TRUE (linked (slicer, mixer));

    const auto played = renderPlaying (project(), nowMs, 2.0, 44100.0, 64);
    EXPECT_GT (played.getMagnitude (0, played.getNumSamples()), 0.01f) << "the slices are heard through the Mixer";
}

TEST_F (SampleSourcesFromWindow, ToSlicerMakesASlicerWhereNewNodesGoAndSaysWhatItMade)
{
    const auto file = files / "loop.wav";
    ASSERT_TRUE (engine::test::writeSineFile (file, 44100.0, 330.0, 2.0));
    dropOnCanvas ({ file.getFullPathName() }, { 300, 300 });
    auto* waveform = dynamic_cast<Waveform*> (newest());
    ASSERT_NE (waveform, nullptr);

    // Selecting the box docks its editor; its "To Slicer" button makes the Slicer.
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*main->getCanvas()->findComponentForNode (waveform)));
    ASSERT_TRUE (pumpUntil ([&] { return main->getEditorPanel() != nullptr && main->getEditorPanel()->getNode() == waveform; }));
    // The button is found by its component title, which differs from the text it shows.
    auto* toSlicer = findChild<juce::Button> (*main->getEditorPanel(), [] (juce::Button& b) { return b.getTitle() == "Convert to Slicer"; });
    ASSERT_NE (toSlicer, nullptr);
    // The docked editor made the canvas smaller during the click: the view settles after it.
    ASSERT_TRUE (pumpUntil ([&] { return ! main->getCanvas()->getViewport().isViewChangePending(); }));
    // Asked before the click, because the answer is the place for the next node and the click
    // itself adds one.
    const auto expected = main->getPositionForNewNode();
    const int before = snapshots();
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*toSlicer));
    // Until the Slicer exists the newest node is still the Waveform, so the cast stays null and
    // the wait goes on.
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<Slicer*> (newest()) != nullptr; }));
    auto* slicer = newest();
    EXPECT_EQ (slicer->name, "Slicer 1");
    EXPECT_EQ (main->getStatusText(), "Created Slicer from Waveform audio");
    EXPECT_NEAR (slicer->posX, expected.x, 0.01f) << "placed by the rule for new nodes: right of the selected Waveform";
    EXPECT_NEAR (slicer->posY, expected.y, 0.01f);
    EXPECT_GT (slicer->posX, waveform->posX);
    // No cable was dragged here: the conversion itself has to link the Slicer to the Mixer, within
    // the single undo step checked below.
    EXPECT_TRUE (linked (slicer, main->getMixerNode()));
    EXPECT_EQ (snapshots(), before + 1);
}

} // namespace
} // namespace orvel::test::sampleSourcesFromTheWindowTest

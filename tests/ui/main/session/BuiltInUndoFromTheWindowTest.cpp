// A built-in instrument added from the window's palette and cabled into the Mixer, then undone
// with Ctrl+Z and redone with Ctrl+Shift+Z: it comes back on a track of its own with its
// plug-in, its sound's settings, and plays through the Mixer as before.

#include "composition/nodes/MixerNode.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "ui/main/MainWindowFixture.h"

namespace orvel::test::builtInUndoFromTheWindowTest
{
namespace
{

// Takes one instrument through add, edit, two undos and two redos, and compares its saved state
// and rendered sound before and after. The node is tracked by its id, because undo removes the
// object and redo makes the project hold it again, so earlier pointers must not be used after the
// first undo. Keys go through press, and both renders go through playAndRender so that they are
// made alike.
struct BuiltInUndoFromTheWindow : MainWindowFixture
{
    OrvelProject& project() const { return main->getProject(); }

    ::testing::AssertionResult press (const juce::KeyPress& key)
    {
        main->getCanvas()->grabKeyboardFocus();
        if (! pressKey (*main, key))
            return ::testing::AssertionFailure() << "the key " << key.getTextDescription() << " was not taken";
        return ::testing::AssertionSuccess();
    }

    juce::AudioBuffer<float> playAndRender (const juce::Uuid& player)
    {
        // The note is sent before rendering starts. If the id finds no plug-in node, no note is
        // sent and the render goes ahead without it.
        if (auto* node = dynamic_cast<PluginNode*> (project().findNode (player)))
            node->receiveNoteEvent (noteOn (60));
        return engine::OfflineRenderer::renderToBuffer (*project().getEdit(), engine::test::renderOptions (1.0));
    }
};

TEST_F (BuiltInUndoFromTheWindow, AnAmbrelUndoneAndRedoneWithTheKeysPlaysAsBefore)
{
    // JUCE's commandModifier is Ctrl on Windows and Linux and Command on macOS.
    const juce::KeyPress undo ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redo ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);

    ASSERT_TRUE (addFromPalette ("Ambrel"));
    ASSERT_TRUE (pumpUntil ([this] {
        auto* p = dynamic_cast<PluginNode*> (newest());
        return p != nullptr && p->internalType == "ambrel";
    }));
    auto* ambrel = static_cast<PluginNode*> (newest());
    ASSERT_NE (ambrel->getPlugin(), nullptr);
    const auto id = ambrel->getId();

    // Its own sound, cabled into the Mixer: one more step.
    applyAmbrelPreset (ambrel->getPlugin(), 4);
    // Adding from the palette may already have made the link, so it is connected only when
    // missing.
    if (! linked (ambrel, mixer))
    {
        ASSERT_EQ (project().addConnection (ambrel, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    }
    // The preset and the cable were applied directly, past the window, so this call records them
    // as a step. Without it the first undo would have no separate edit to take back.
    main->markProjectModified();
    const int steps = main->getUndoHistory().getCurrentIndex();
    const auto savedNode = ambrel->saveState().toXmlString();
    const auto before = playAndRender (id);
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f) << "the Ambrel plays through the Mixer";

    ASSERT_TRUE (press (undo));
    ASSERT_TRUE (press (undo));
    // The first undo takes back the sound and cable, the second the addition, so the node must be
    // gone.
    ASSERT_EQ (main->getUndoHistory().getCurrentIndex(), steps - 2);
    ASSERT_EQ (project().findNode (id), nullptr);

    ASSERT_TRUE (press (redo));
    ASSERT_TRUE (press (redo));
    ASSERT_EQ (main->getUndoHistory().getCurrentIndex(), steps);
    auto* redone = dynamic_cast<PluginNode*> (project().findNode (id));
    ASSERT_NE (redone, nullptr);
    ASSERT_NE (redone->getPlugin(), nullptr) << "the redone Ambrel has its plug-in";
    ASSERT_NE (redone->getTrack(), nullptr);
    EXPECT_TRUE (project().getEdit()->containsTrack (redone->getTrack()));
    // indexOf gives -1 for a plug-in that is not in the list, so 0 or more means it sits on this
    // very track.
    EXPECT_GE (redone->getTrack()->getPluginList().indexOf (redone->getPlugin()), 0);
    EXPECT_EQ (redone->saveState().toXmlString(), savedNode);
    EXPECT_NE (main->getCanvas()->findComponentForNode (redone), nullptr);

    const auto after = playAndRender (id);
    ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
    // Levels are compared, not samples, with a tenth of leeway: an RMS of 0.20 before allows 0.18
    // to 0.22 after.
    EXPECT_NEAR (after.getRMSLevel (0, 0, after.getNumSamples()), before.getRMSLevel (0, 0, before.getNumSamples()),
                 0.1f * before.getRMSLevel (0, 0, before.getNumSamples()))
        << "the redone Ambrel sounds as it did";
}

} // namespace
} // namespace orvel::test::builtInUndoFromTheWindowTest

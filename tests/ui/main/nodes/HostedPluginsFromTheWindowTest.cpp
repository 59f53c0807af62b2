// Hosted plug-ins reached from the window: the toolbar's Instruments and Effects lists, the
// canvas menu, the palette and "Replace with..." load installed LV2 plug-ins and a test CLAP
// plug-in as nodes; a slow one shows its node at once and fills in; one that cannot load says so
// once with its name and leaves nothing behind.

#include "clap/ClapTestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/project/PendingPluginFormat.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"
#include "mastering/LiveMasterRunSupport.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"

namespace orvel::test::hostedPluginsFromTheWindowTest
{
namespace
{

// Gives short ways to the engine, project and Mixer of the fixture's main window, and helpers that
// list plug-ins and build the menu paths to them.
struct HostedFromWindow : MainWindowFixture
{
    engine::Engine& hostEngine() const { return main->getEngine(); }
    OrvelProject& project() const { return main->getProject(); }
    // Looked up afresh on each call and dereferenced without a check, so the window must have a
    // Mixer node.
    MixerNode& mixer() const { return *dynamic_cast<MixerNode*> (main->getMixerNode()); }

    /** The menu texts on the way to a hosted plug-in below a list's root: format, maker, item. */
    static juce::StringArray hostedPath (const juce::PluginDescription& d, const juce::String& itemSuffix = {})
    {
        // A plug-in without a maker is filed under "Unknown": the "Slow" one below, with format
        // "PendFmt", is reached by PendFmt, Unknown, Slow.
        return { d.pluginFormatName, d.manufacturerName.isEmpty() ? juce::String ("Unknown") : d.manufacturerName,
                 d.name + itemSuffix };
    }

    /** The description of a test CLAP plug-in, added to the engine's known list. */
    juce::PluginDescription knownClap (const char* variant)
    {
        auto found = clapSupport::listFixture (variant);
        EXPECT_FALSE (found.isEmpty()) << variant;
        // ASSERT macros cannot be used in a function that returns a value. A failure is recorded
        // above and an empty description returned, which the caller notices by its empty name.
        if (found.isEmpty())
            return {};
        hostEngine().getPluginManager().knownPluginList.addType (*found[0]);
        return *found[0];
    }

    Pattern* addPattern (const juce::String& name)
    {
        // The project owns the node, and the pointer is good for as long as the node stays in it.
        // The cast holds because addNode was just given a Pattern.
        auto* pattern = static_cast<Pattern*> (project().addNode (std::make_unique<Pattern>()));
        pattern->name = name;
        for (int beat = 0; beat < 4; ++beat)
            pattern->addNote (makeNote (beat, 0.9, 60, 0.9f));
        // The node went straight into the project, so the canvas has to be refreshed before a box
        // can be found for it.
        main->refreshCanvas();
        return pattern;
    }

    static engine::ExternalPlugin* hostedOf (CompositionNode* node)
    {
        // A null node, a node of another kind and a plug-in that is not an external one all end as
        // null, so callers can pass in whatever they found.
        auto* plugin = dynamic_cast<PluginNode*> (node);
        return plugin != nullptr ? dynamic_cast<engine::ExternalPlugin*> (plugin->getPlugin()) : nullptr;
    }
};

//==============================================================================
TEST_F (HostedFromWindow, AnInstalledSynthFromTheInstrumentsListIsFedWiredAndSounds)
{
    const auto jx10 = findInstalledLv2 (hostEngine(), jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "mda JX10 is not installed (Debian package mda-lv2)";
    // Opened before the synth is loaded. Its output peaks are what later shows that sound got all
    // the way through.
    auto* device = openNullDevice (hostEngine());
    ASSERT_NE (device, nullptr);

    auto* pattern = addPattern ("Riff");
    // The selection decides what feeds the new synth, so the Pattern has to be selected before the
    // menu is used.
    main->getCanvas()->selectOnly (main->getCanvas()->findComponentForNode (pattern));
    // Compared after the load: adding the node, cabling it on both sides and loading the plug-in
    // must together add one snapshot.
    const int before = snapshots();
    const auto nodes = project().getNodes().size();

    ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getInstrumentsButton(), hostedPath (*jx10)));
    const auto name = jx10->name + " 1";
    // Two waits, because the node can appear before its instance is ready. The "Loaded" status
    // below marks the end of loading, and the instance is looked at after that.
    ASSERT_TRUE (pumpUntil ([&] { return project().getNodes().size() == nodes + 1; }));
    auto* synth = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (synth, nullptr);
    EXPECT_NE (main->getCanvas()->findComponentForNode (synth), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Loaded: " + name; })) << main->getStatusText();

    EXPECT_EQ (synth->name, name);
    EXPECT_EQ (synth->pluginIdentifier, jx10->createIdentifierString());
    ASSERT_NE (hostedOf (synth), nullptr);
    EXPECT_NE (hostedOf (synth)->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (linked (pattern, synth, 0)) << "fed by the selected Pattern";
    EXPECT_TRUE (linked (synth, &mixer(), 0)) << "on the first Mixer channel";
    EXPECT_EQ (snapshots(), before + 1);
    selectProgram (*hostedOf (synth)->getAudioPluginInstance(), jx10PlainProgram);

    // Played: the Pattern's notes reach the synth, whose track meter moves and whose sound
    // reaches the device.
    device->resetOutputPeaks();
    main->getCanvas()->fitAll();
    project().play();
    // The louder of the two channels is taken, so sound on one side is enough.
    ASSERT_TRUE (pumpUntil ([&] { return std::max (device->getOutputPeak (0), device->getOutputPeak (1)) > 0.001f; }))
        << "the synth is heard";
    pumpUiMessages (300);   // the box's meter follows the sound for a few frames
    saveScreenshot (*main, "main-road-hosted");
    project().stop();
}

TEST_F (HostedFromWindow, EffectsAndMidiEffectsComeFromTheCanvasMenuThePaletteAndTheEffectsList)
{
    const auto compressor = findInstalledLv2 (hostEngine(), sidechainCompressorUri);
    const auto transpose = findInstalledLv2 (hostEngine(), transposeUri);
    const auto delay = findInstalledLv2 (hostEngine(), mdaDelayUri);
    // The three steps build on one another, the delay being attached to the compressor, so one
    // missing plug-in skips the whole test.
    if (! compressor || ! transpose || ! delay)
        GTEST_SKIP() << "LSP, x42 or mda LV2 plug-ins are not installed (scripts/deps.sh)";
    auto& canvas = *main->getCanvas();

    // An LSP effect from the canvas menu, at the clicked point: not sent to the Mixer.
    const juce::Point<float> spot (300.0f, 200.0f);
    juce::StringArray effectPath { "Effects" };
    effectPath.addArray (hostedPath (*compressor));
    ASSERT_TRUE (chooseFromContextMenu (canvas, spot, effectPath));
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added effect: " + compressor->name + " 1"; }))
        << main->getStatusText();
    auto* fx = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (fx, nullptr);
    EXPECT_TRUE (fx->effect);
    EXPECT_TRUE (fx->getOutputs().empty());
    // The menu was opened at a point of the view, but nodes are placed in canvas coordinates. The
    // point is converted, and half a unit allowed for rounding.
    const auto expectedAt = canvas.viewToCanvas (spot);
    EXPECT_NEAR (fx->posX, expectedAt.x, 0.5f);
    EXPECT_NEAR (fx->posY, expectedAt.y, 0.5f);

    // An x42 MIDI effect from the palette: Ctrl+Shift+A, its name, Enter.
    ASSERT_TRUE (addFromPalette (transpose->name + " (MIDI Effect)"));
    // A MIDI effect reports "Loaded:", as an instrument does, whereas the audio effects in this
    // test report "Added effect:".
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Loaded: " + transpose->name + " 1"; }))
        << main->getStatusText();
    auto* midiFx = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (midiFx, nullptr);
    EXPECT_TRUE (midiFx->midiEffect);
    EXPECT_TRUE (midiFx->getOutputs().empty()) << "a MIDI effect is not sent to the Mixer";

    // An mda effect from the Effects list with the compressor selected: it follows it.
    canvas.selectOnly (canvas.findComponentForNode (fx));
    ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getEffectsButton(), hostedPath (*delay)));
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Added effect: " + delay->name + " 1"; }))
        << main->getStatusText();
    // The wait above ended with the delay's own message, so the newest node is the delay and no
    // longer the MIDI effect.
    EXPECT_TRUE (linked (fx, newest()));
}

TEST_F (HostedFromWindow, ReplaceWithPutsAClapSynthInTheInstrumentsPlaceOnTheMixer)
{
    const auto synth = knownClap ("Synth");
    ASSERT_TRUE (synth.name.isNotEmpty());
    auto* tidwel = project().loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    tidwel->name = "Tidwel 1";
    main->refreshCanvas();
    // The old instrument must hold a Mixer channel first, or the check for a single Mixer input at
    // the end would not show that its cable went.
    ASSERT_TRUE (main->connectNodeToMixer (tidwel));
    // The node is gone after the replacement and its pointer must not be used, so its id is kept
    // to look for it.
    const auto oldId = tidwel->getId();
    auto* box = main->getCanvas()->findComponentForNode (tidwel);
    ASSERT_NE (box, nullptr);

    juce::StringArray path { "Replace with..." };
    path.addArray (hostedPath (synth));
    // The point is in the box's own coordinates, since the menu is opened on the box and not on
    // the canvas.
    ASSERT_TRUE (chooseFromContextMenu (*box, box->getLocalBounds().toFloat().getCentre(), path));
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Replaced with: " + synth.name + " 1"; }))
        << main->getStatusText();
    EXPECT_EQ (project().findNode (oldId), nullptr);
    auto* fresh = dynamic_cast<PluginNode*> (newest());
    ASSERT_NE (fresh, nullptr);
    EXPECT_NE (hostedOf (fresh), nullptr);
    EXPECT_TRUE (linked (fresh, &mixer())) << "the new instrument takes a Mixer channel";
    // Exactly one input: the old instrument's cable is gone and the new one was not connected
    // twice.
    EXPECT_EQ (mixer().getInputs().size(), 1u);
}

//==============================================================================
TEST_F (HostedFromWindow, APluginThatCannotLoadSaysSoOnceAndLeavesNothing)
{
    // A listed plug-in no format can make, and a CLAP plug-in whose set-up fails.
    juce::PluginDescription ghost;
    ghost.name = "Ghost";
    // No format of this name is registered, so the entry can be listed and chosen but not made.
    ghost.pluginFormatName = "Nowhere";
    ghost.fileOrIdentifier = "/nowhere/Ghost";
    ghost.isInstrument = true;
    hostEngine().getPluginManager().knownPluginList.addType (ghost);
    // The set-up failing plug-in lists nothing, so its entry is the synth's pointed at its file.
    const auto listed = clapSupport::listFixture ("Synth");
    ASSERT_FALSE (listed.isEmpty());
    auto failing = *listed[0];
    // A name of its own gives the entry its own menu path, and the status text then tells which
    // plug-in failed.
    failing.name = "Failing Synth";
    failing.fileOrIdentifier = clapSupport::fixtureFile ("InitFails").getFullPathName();
    hostEngine().getPluginManager().knownPluginList.addType (failing);

    for (const auto& d : { ghost, failing })
    {
        SCOPED_TRACE (d.name.toStdString());
        // Counted anew for each plug-in, so every case is compared with the state just before its
        // own attempt.
        const auto nodes = project().getNodes().size();
        const auto cables = main->getCanvas()->getCables().size();
        ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getInstrumentsButton(), hostedPath (d)));
        const auto failed = "Failed to load plugin: " + d.name;
        // Only the beginning is compared, as a reason may follow the name.
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith (failed); })) << main->getStatusText();
        EXPECT_EQ (project().getNodes().size(), nodes) << "nothing added";
        EXPECT_EQ (main->getCanvas()->getCables().size(), cables);
        EXPECT_TRUE (mixer().getInputs().empty());
        // One box for each node, so no box is left on the canvas for a node that was taken away.
        EXPECT_EQ (main->getCanvas()->getNodeBoxes().size(), nodes);
        // Gives later messages time to arrive, which could replace the error in the status line.
        pumpUiMessages (200);
        EXPECT_TRUE (main->getStatusText().startsWith (failed)) << "said once, not overwritten";
    }

    // The window goes on: the project still saves.
    const auto saved = files / "after failures.ovi";
    EXPECT_TRUE (main->saveProjectTo (saved));
    EXPECT_TRUE (saved.existsAsFile());
}

TEST_F (HostedFromWindow, ASlowPluginShowsItsNodeAtOnceAndFillsInOrGoesAgain)
{
    // The format manager takes ownership. The plain pointer is kept so that the test can decide
    // when and how a pending load ends.
    auto* format = new PendingFormat ("PendFmt", "Quiet");
    hostEngine().getPluginManager().pluginFormatManager.addFormat (format);
    // Runs also when an assertion leaves the test early, so no held callback is left waiting. The
    // format is still alive then, as the fixture goes later.
    const juce::ScopeGuard forgetPending { [format] { format->pending.clear(); } };
    juce::PluginDescription slow;
    slow.name = "Slow";
    slow.pluginFormatName = "PendFmt";
    slow.fileOrIdentifier = "PendFmt:Slow";
    // With two inputs and two outputs and isInstrument left false, it is listed under Effects.
    slow.numInputChannels = 2;
    slow.numOutputChannels = 2;
    hostEngine().getPluginManager().knownPluginList.addType (slow);

    struct Case
    {
        bool loads;
        juce::String finalStatus;
    };
    const Case cases[] { { true, "Added effect: Slow 1" }, { false, "Failed to load effect: Slow (bad bundle)" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.finalStatus.toStdString());
        const auto nodes = project().getNodes().size();
        ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getEffectsButton(), hostedPath (slow)));
        // Once the format holds a callback the load is under way and stays there until the test
        // ends it, so the checks below see the state in between.
        ASSERT_TRUE (pumpUntil ([&] { return ! format->pending.empty(); }));
        ASSERT_EQ (project().getNodes().size(), nodes + 1) << "shown while it loads";
        auto* node = newest();
        EXPECT_NE (main->getCanvas()->findComponentForNode (node), nullptr);
        EXPECT_EQ (main->getStatusText(), "Loading: Slow 1...");

        if (c.loads)
            format->finishLoading();
        else
        {
            // A null instance with an error text reports the failure. The text comes back in
            // brackets in the final status.
            for (auto& callback : format->pending)
                callback (nullptr, "bad bundle");
            // Emptied after the loop and not inside it, as the loop is still walking the list. The
            // callbacks are spent by then.
            format->pending.clear();
        }
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == c.finalStatus; })) << main->getStatusText();
        // In the failing case the node that was already shown has to be taken out again, which
        // brings the count back to where it was.
        EXPECT_EQ (project().getNodes().size(), c.loads ? nodes + 1 : nodes);
        if (c.loads)
        {
            EXPECT_NE (hostedOf (newest())->getAudioPluginInstance(), nullptr);
            main->deleteNodeRequested (newest());   // the failure case starts from the same graph
        }
    }
}

} // namespace
} // namespace orvel::test::hostedPluginsFromTheWindowTest

// The mixer panel on a real project (engine without devices): which Mixer channels get strips,
// where they sit, the channel count, exclusive solo, MIDI bindings and the label prefix, and
// engine objects removed under the panel.

#include "ui/mixer/MixerTestSupport.h"

#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

namespace orvel::test::mixerPanelTest
{

using MixerPanelFixture = MixerProjectFixture;

// Builds a mixer panel over a real project, changes cables, controls or the mixer node, and
// compares the strips with what the node and the tracks' plug-ins hold. feed makes a source and
// cables it to a channel, and makePanel builds strips from those cables, so later changes to the
// cables show only after refresh. An edit at a strip has to reach both the node's channel state
// and the plug-in's slot, and onMixerEdited reports it, with true for a finished edit. Channels
// count from 0 in code and from 1 in labels.
TEST_F (MixerPanelFixture, SixteenChannelsWithThreeSourcesGiveThreeStripsThirteenPlaceholdersAndTheReturns)
{
    mixer->channelCount = 16;
    feed ("Bass", 0);
    feed ("Keys", 3);
    feed ("Drums", 9);
    auto panel = makePanel();

    ASSERT_EQ (stripChannels (*panel), (std::vector<int> { 0, 3, 9 }));
    for (int i = 0; i < panel->getNumStrips(); ++i)
    {
        const auto* strip = panel->getStrip (i);
        // A channel takes 80 pixels, and its strip is 72 wide and starts 4 in. Channel 3 therefore
        // covers 244 up to 316, and the next strip would begin at 324. The 8 taken off the height
        // leave 4 above and 4 below.
        EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (4 + 80 * strip->getChannel(), 4, 72, panel->getContent().getHeight() - 8));
    }
    ASSERT_EQ (panel->getNumPlaceholders(), 13);
    for (int i = 0; i < panel->getNumPlaceholders(); ++i)
        EXPECT_EQ (panel->getPlaceholder (i)->getX(), 4 + 80 * panel->getPlaceholder (i)->getChannel());
    EXPECT_EQ (panel->getPlaceholder (0)->getChannel(), 1);
    EXPECT_EQ (panel->getCountButton().getButtonText(), "16ch");

    // The returns follow the last channel.
    const int afterChannels = 4 + 80 * 16;
    // With 16 channels the returns are measured from 4 + 1280 = 1284, which puts the two labels at
    // 1288 and 1338 and the second fader at 1346. The content is 1392 wide.
    EXPECT_EQ (panel->getReturnLabel (0).getX(), afterChannels + 4);
    EXPECT_EQ (panel->getReturnLabel (1).getX(), afterChannels + 54);
    EXPECT_EQ (panel->getReturnFader (1).getX(), afterChannels + 62);
    EXPECT_EQ (panel->getReturnFader (0).getParentComponent(), &panel->getContent());
    EXPECT_EQ (panel->getContent().getWidth(), 80 * 16 + 112);
    // The second strip belongs to channel 3, hence the "4." in front. The sources were fed in
    // channel order, so the second input is the one behind it.
    EXPECT_EQ (panel->getStrip (1)->getNameLabel().getText(), "4. " + project->findNode (mixer->getInputs()[1].sourceId)->name);
}

TEST_F (MixerPanelFixture, WhichCablesIntoTheMixerBecomeStrips)
{
    feed ("~Hidden", 0);                    // a helper track of the program: no strip
    auto* multi = addMultiOut ("Multi", 4);
    plugIn (*multi, 1, 1);                  // its second pair plays on a split track
    auto* muted = feed ("Muted", 2);
    muted->getTrack()->setMute (true);      // muted by its own flag
    feed ("Early", 3);
    auto* late = feed ("Late", 3);          // the later cable to the same channel wins
    feed ("Outside", 20);                   // no Mixer channel 21

    auto panel = makePanel();
    // Six cables leave two strips: the helper track and the muted track get none, channel 20 is
    // out of range, and the two cables into channel 3 share one strip.
    ASSERT_EQ (stripChannels (*panel), (std::vector<int> { 1, 3 }));
    auto* split = panel->getStripForChannel (1);
    ASSERT_TRUE (OrvelProject::isSplitTrack (split->getTrack()));
    // Pair 1 is the second stereo pair, outputs 3 and 4, which gives the label its "3/4".
    EXPECT_EQ (split->getNameLabel().getText(), "2. " + multi->name + " 3/4");
    EXPECT_EQ (split->getMixerChannelPlugin(), project->getMixerChannelPlugin (split->getTrack())) << "the split track's own plug-in";
    EXPECT_EQ (panel->getStripForChannel (3)->getTrack(), late->getTrack());
    // Of the 8 channels only 1 and 3 have strips. A channel whose cable was passed over, such as 0
    // or 2, shows a placeholder like an unconnected one.
    EXPECT_EQ (panel->getNumPlaceholders(), 6);

    // A name given to the channel replaces the pair label.
    mixer->setChannelName (1, "Pads");
    panel->refresh();
    EXPECT_EQ (panel->getStripForChannel (1)->getNameLabel().getText(), "2. Pads");
}

TEST_F (MixerPanelFixture, SixteenToEightHidesTheUpperChannelsWithoutDisconnectingThem)
{
    mixer->channelCount = 16;
    feed ("Low", 2);
    feed ("High", 12);
    auto panel = makePanel();
    std::vector<int> counts;
    panel->onChannelCountChanged = [&counts] (int count) { counts.push_back (count); };
    ASSERT_EQ (stripChannels (*panel), (std::vector<int> { 2, 12 }));

    panel->getCountButton().triggerClick();
    // triggerClick delivers the click later through the message queue, so the test waits for the
    // callback before it reads anything.
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! counts.empty(); }));
    EXPECT_EQ (counts, std::vector<int> { 8 });
    EXPECT_EQ (mixer->channelCount, 8);
    EXPECT_EQ (panel->getCountButton().getButtonText(), "8ch");
    EXPECT_EQ (stripChannels (*panel), std::vector<int> { 2 });
    EXPECT_EQ (panel->getNumPlaceholders(), 7);
    EXPECT_EQ (mixer->getInputs().size(), 2u) << "the cable into channel 13 stays";
}

TEST_F (MixerPanelFixture, SoloIsExclusiveAndSoloingAgainClearsEverySlot)
{
    auto* a = feed ("A", 0);
    auto* b = feed ("B", 1);
    auto* c = feed ("C", 2);
    auto panel = makePanel();
    // Gathers one channel's solo state from the places that must agree: the node's channel, the
    // plug-in's own slot, the plug-in's note that some solo exists, and the strip's button.
    const auto soloState = [&] (PluginNode* node, int channel)
    {
        auto* plugin = project->getMixerChannelPlugin (node);
        return std::make_tuple (mixer->getChannelState (channel).soloed, plugin->isSlotSoloed (channel), plugin->isAnySolo(),
                                panel->getStripForChannel (channel)->getSoloButton().getToggleState());
    };

    panel->toggleSolo (panel->getStripForChannel (0));
    panel->toggleSolo (panel->getStripForChannel (1));
    EXPECT_EQ (panel->getSoloedChannel(), 1);
    // Channel 0 was soloed first and lost it to channel 1. Its plug-in still has to report that a
    // solo exists, though its own slot is not the soloed one.
    EXPECT_EQ (soloState (a, 0), std::make_tuple (false, false, true, false));
    EXPECT_EQ (soloState (b, 1), std::make_tuple (true, true, true, true));
    EXPECT_EQ (soloState (c, 2), std::make_tuple (false, false, true, false));

    panel->toggleSolo (panel->getStripForChannel (1));
    EXPECT_EQ (panel->getSoloedChannel(), -1);
    for (auto [node, channel] : { std::pair { a, 0 }, std::pair { b, 1 }, std::pair { c, 2 } })
        EXPECT_EQ (soloState (node, channel), std::make_tuple (false, false, false, false)) << channel;
}

TEST_F (MixerPanelFixture, ASoloedChannelWhoseCableWentIsClearedOnRefresh)
{
    auto* a = feed ("A", 0);
    auto* b = feed ("B", 1);
    auto panel = makePanel();
    panel->toggleSolo (panel->getStripForChannel (1));
    ASSERT_TRUE (project->getMixerChannelPlugin (a)->isAnySolo());

    // The panel lets go of its strips before the cables under them change, and refresh builds new
    // ones afterwards.
    panel->detachFromEdit();
    // A cable is recorded at both ends, in the source's outputs and in the mixer's inputs, so both
    // entries have to go.
    b->removeOutputConnectionsTo (mixer->getId());
    mixer->removeInputConnectionsFrom (b->getId());
    panel->refresh();

    EXPECT_EQ (panel->getSoloedChannel(), -1);
    EXPECT_FALSE (mixer->getChannelState (1).soloed);
    // If refresh cleared only the lost channel, the plug-in of A would go on reporting a solo that
    // no strip is left to switch off.
    EXPECT_FALSE (project->getMixerChannelPlugin (a)->isAnySolo());
    EXPECT_FALSE (project->getMixerChannelPlugin (a)->isSlotSoloed (0));
}

TEST_F (MixerPanelFixture, MidiBindingsAttachByTrackAndChannelAndSetLevelAndPan)
{
    auto* lead = feed ("Lead", 0);
    feed ("Pad", 1);
    const auto bind = [this] (const juce::String& type, const juce::String& id)
    {
        MidiCCBinding binding;
        // The number of bindings made so far gives each one its own controller number, 20 up to
        // 24.
        binding.ccNumber = 20 + (int) midiLearn.getBindings().size();
        binding.targetType = type;
        binding.targetId = id;
        midiLearn.addBinding (binding);
    };
    // A target is the track's name, a colon and the channel counted from 0.
    const auto leadId = lead->getTrack()->getName() + ":0";
    bind ("volume", leadId);
    bind ("pan", leadId);
    bind ("volume", lead->getTrack()->getName() + ":1");   // the track is not on channel 2
    bind ("mute", leadId);                                  // not a strip's kind
    bind ("volume", "nonsense");

    auto panel = makePanel();
    // Kept as a reference, so the functions the panel attaches on a later refresh are seen here as
    // well.
    const auto& bindings = midiLearn.getBindings();
    EXPECT_NE (bindings[0].apply, nullptr);
    EXPECT_NE (bindings[1].apply, nullptr);
    EXPECT_EQ (bindings[2].apply, nullptr);
    EXPECT_EQ (bindings[3].apply, nullptr);
    EXPECT_EQ (bindings[4].apply, nullptr);

    std::vector<bool> reports;
    panel->onMixerEdited = [&reports] (bool committed) { reports.push_back (committed); };
    auto* plugin = project->getMixerChannelPlugin (lead);
    struct Case
    {
        float cc, volumeDb, pan;
    };
    // The controller value runs evenly over -60 to 6 dB and over -1 to 1 for the pan: 0.5 gives
    // -60 + 66 * 0.5 = -27 dB and the centre. The case with 0 comes last because the check after
    // the detach expects the level to be still at -60.
    for (const auto c : { Case { 0.5f, -27.0f, 0.0f }, Case { 1.0f, 6.0f, 1.0f }, Case { 0.0f, -60.0f, -1.0f } })
    {
        SCOPED_TRACE (c.cc);
        bindings[0].apply (c.cc);
        bindings[1].apply (c.cc);
        EXPECT_NEAR (mixer->getChannelState (0).volumeDb, c.volumeDb, 1.0e-4f);
        EXPECT_NEAR (mixer->getChannelState (0).pan, c.pan, 1.0e-4f);
        // The plug-in holds a linear gain, the node decibels: 6 dB is about 1.995 and -60 dB is
        // 0.001.
        EXPECT_NEAR (plugin->getSlotGain (0), std::pow (10.0f, c.volumeDb / 20.0f), 1.0e-4f);
        EXPECT_NEAR (plugin->getSlotPan (0), c.pan, 1.0e-4f);
    }
    EXPECT_EQ (std::count (reports.begin(), reports.end(), true), 0) << "a controller's value is no finished edit";
    EXPECT_FALSE (reports.empty());

    // After the panel rebuilt itself the same bindings reach the new strips.
    panel->detachFromEdit();
    bindings[0].apply (0.5f);   // the old strip is gone: nothing happens
    EXPECT_NEAR (mixer->getChannelState (0).volumeDb, -60.0f, 1.0e-4f);
    panel->refresh();
    bindings[0].apply (0.5f);
    EXPECT_NEAR (mixer->getChannelState (0).volumeDb, -27.0f, 1.0e-4f);
}

TEST_F (MixerPanelFixture, AnEditedNameLosesTheChannelPrefix)
{
    feed ("Pad", 1);
    auto panel = makePanel();
    auto* strip = panel->getStripForChannel (1);
    bool committed = false;
    panel->onMixerEdited = [&committed] (bool finished) { committed = finished; };

    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Only the channel's own number is taken off. Channel 1 is labelled "2.", so "2. Strings"
    // loses its prefix, while the "3." in "3. Brass" counts as part of the name.
    for (const auto c : { Case { "2. Strings", "Strings" }, Case { "Choir", "Choir" }, Case { "3. Brass", "3. Brass" } })
    {
        strip->getNameLabel().setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (mixer->getChannelName (1), c.stored) << c.typed;
    }
    EXPECT_TRUE (committed);
}

TEST_F (MixerPanelFixture, ATrackRemovedUnderThePanelIsNeverTouchedAgain)
{
    auto* lead = feed ("Lead", 0);
    auto panel = makePanel();
    panel->setSpectrumVisible (true);
    auto* strip = panel->getStripForChannel (0);
    // The strip must hold an engine object at first, or removing the track would leave nothing out
    // of date to test.
    ASSERT_NE (strip->getCapturePlugin(), nullptr);

    // The track goes without the panel being told first.
    auto* track = lead->getTrack();
    // The node gives up its pointer before the track is deleted, so it never refers to a destroyed
    // track.
    lead->setTrack (nullptr);
    edit().deleteTrack (track);
    strip->uiFrame();
    panel->uiFrame();
    strip->getVolumeFader().setValue (-6.0, juce::sendNotificationSync);
    // The level is still stored in the node when there is no longer a track to apply it to.
    EXPECT_NEAR (mixer->getChannelState (0).volumeDb, -6.0f, 1.0e-4f);

    panel->refresh();
    // The cable is still there, but a source without a track gets no strip, so all 8 channels show
    // placeholders.
    EXPECT_EQ (panel->getNumStrips(), 0);
    EXPECT_EQ (panel->getNumPlaceholders(), 8);
}

TEST_F (MixerPanelFixture, WithoutAProjectThereAreNoStripsAndMasteringCannotBeSwitched)
{
    MixerPanel panel (nullptr, nullptr);
    panel.setSize (800, 300);
    panel.setMixerNode (mixer);
    panel.refresh();
    // The panel has a mixer node but no project, so not even placeholders are made. The count
    // button can still read its number from the node.
    EXPECT_EQ (panel.getNumStrips() + panel.getNumPlaceholders(), 0);
    EXPECT_EQ (panel.getReturnFader (0).getParentComponent(), nullptr);
    EXPECT_FALSE (panel.getPowerButton().isEnabled());
    EXPECT_EQ (panel.getCountButton().getButtonText(), "8ch");
}

TEST_F (MixerPanelFixture, TheMasteringButtonSwitchesTheChainsGlobalBypass)
{
    auto panel = makePanel();
    project->ensureMasterTrack();
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // The master track is made after the panel, so a frame is needed for the button to pick up the
    // chain's state.
    panel->uiFrame();
    EXPECT_EQ (panel->getPowerButton().getToggleState(), ! chain->isChainBypassed());

    const bool before = chain->getState().globalBypassed;
    int committed = 0;
    panel->onMixerEdited = [&committed] (bool finished) { committed += finished ? 1 : 0; };
    panel->getPowerButton().triggerClick();
    // The click arrives through the message queue, and only a finished edit raises the count, so
    // waiting for 1 also shows that the change was reported as complete.
    ASSERT_TRUE (engine::test::waitFor ([&] { return committed == 1; }));
    EXPECT_EQ (chain->getState().globalBypassed, ! before);
    EXPECT_EQ (panel->getPowerButton().getButtonText(), before ? "Mastering On" : "Mastering Off");
    // The button shows the opposite of the bypass. If the chain was bypassed before, the click
    // clears that, the text reads "Mastering On" and the button is lit, so its state equals the
    // old bypass value.
    EXPECT_EQ (panel->getPowerButton().getToggleState(), before);
}

} // namespace orvel::test::mixerPanelTest

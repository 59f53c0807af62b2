/*
 * Builds the mixer's channel strips from the graph's connections, lays them out and paints the
 * header, return meters and spectrum around them. The centre is refresh: it drops the old strips,
 * resolves the connections into the Mixer node to tracks and sources, makes a strip or placeholder
 * per channel, and wires the strips to the project by node id. While the panel is on screen,
 * uiFrame runs from the frame clock and repaints what changed. The flags masteringVisible and
 * spectrumVisible steer layout, painting and frame rate, so they are set before the methods that
 * read them run.
 */
#include "ui/mixer/MixerPanel.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "core/seams/ChannelPairLabel.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "song/controller/SongController.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/RoundedBoxFill.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <map>

namespace orvel
{

namespace
{
void styleHeaderButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, OrvelLookAndFeel::getSurfaceColour().brighter (0.1f));
    button.setColour (juce::TextButton::textColourOffId, OrvelLookAndFeel::getTextColour());
}
} // namespace

// The order matters: refresh comes last because it fills in the header buttons and return controls
// that are set up before it.
MixerPanel::MixerPanel (OrvelProject* projectToUse, MidiCCBindingManager* midiLearnToUse)
    : project (projectToUse), midiLearn (midiLearnToUse)
{
    // The content is a member, so the viewport must not own it; the destructor takes it out of the
    // viewport again.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);
    addAndMakeVisible (viewport);
    setupHeaderButtons();
    masteringSwitch.updateMasteringButton();
    returns.setupBusReturnControls();
    // As in the strips: controls that change only when they repaint themselves are copied from
    // an image when the whole panel repaints.
    for (juce::Component* c : { (juce::Component*) &countButton, (juce::Component*) &spectrumButton,
                                (juce::Component*) &masteringButton, (juce::Component*) &powerButton })
        c->setBufferedToImage (true);
    for (int k = 0; k < 2; ++k)
        for (juce::Component* c : { (juce::Component*) &returnMutes[(size_t) k], (juce::Component*) &returnLabels[(size_t) k] })
            c->setBufferedToImage (true);
    refresh();
}

// Frames stop first, so that no uiFrame meets a half-dismantled panel. Then the taps and strips
// let go of the engine, and only after that are the strips deleted.
MixerPanel::~MixerPanel()
{
    UiFrameClock::Pump::instance().unsubscribe (this);
    returns.detachReturnTaps();
    neutraliseStrips();
    strips.clear();
    placeholders.clear();
    viewport.setViewedComponent (nullptr, false);
    masteringPanel.reset();
}

void MixerPanel::setupHeaderButtons()
{
    for (auto* button : { &countButton, &spectrumButton, &masteringButton })
    {
        styleHeaderButton (*button);
        addAndMakeVisible (*button);
    }
    countButton.setTitle ("Channel Count");
    countButton.onClick = [this]
    {
        auto* mixer = asMixerNode();
        if (mixer == nullptr)
            return;
        // Any count other than 8 goes to 8, so a stored 12 becomes 8 and the next click gives 16.
        mixer->channelCount = mixer->channelCount == 8 ? 16 : 8;
        countButton.setButtonText (juce::String (mixer->channelCount) + "ch");
        if (onChannelCountChanged != nullptr)
            onChannelCountChanged (mixer->channelCount);
        // The number of strips and placeholders follows the count, so they are built again.
        refresh();
    };

    spectrumButton.setTitle ("Toggle Spectrum");
    spectrumButton.setClickingTogglesState (true);
    // The click has already flipped the toggle, so its state is the wanted visibility.
    spectrumButton.onClick = [this] { setSpectrumVisible (spectrumButton.getToggleState()); };

    masteringButton.setTitle ("Show mastering editor");
    masteringButton.setTooltip ("Show or hide mastering controls inside the mixer");
    setButtonRole (masteringButton, 0);
    masteringButton.onClick = [this] { setMasteringVisible (! masteringVisible); };

    const auto accent = OrvelLookAndFeel::getAccentColour();
    powerButton.setClickingTogglesState (true);
    powerButton.setColour (juce::TextButton::buttonColourId, OrvelLookAndFeel::getToggleOffColour());
    powerButton.setColour (juce::TextButton::buttonOnColourId, accent);
    powerButton.setColour (juce::TextButton::textColourOffId, OrvelLookAndFeel::getTextColour());
    powerButton.setColour (juce::TextButton::textColourOnId, OrvelLookAndFeel::getContrastingTextColour (accent));
    powerButton.setTooltip ("Turn mastering processing on or off. Off saves CPU; Mastering opens the visual editor.");
    powerButton.setTitle ("Mastering On or Off");
    // The click flips the toggle first; toggleMastering then sets it from the chain, so the button
    // ends up showing the real bypass state.
    powerButton.onClick = [this] { masteringSwitch.toggleMastering(); };
    addAndMakeVisible (powerButton);
}

song::SongParameterRegistry* MixerPanel::automationRegistry() const
{
    return project != nullptr ? &project->getSongController().getParameterRegistry() : nullptr;
}

// Null without a node and also for a node of another type. Callers then go on without channel
// state, for example with eight channels in refresh.
MixerNode* MixerPanel::asMixerNode() const noexcept
{
    return dynamic_cast<MixerNode*> (mixerNode);
}

void MixerPanel::report (bool committed) const
{
    if (onMixerEdited != nullptr)
        onMixerEdited (committed);
}

//==============================================================================
//==============================================================================
void MixerPanel::neutraliseStrips()
{
    // Has to run while the strips still exist: the destructor, detachFromEdit and refresh call it
    // before they clear the array.
    for (auto* strip : strips)
        strip->neutralise();
}

// Closes the mastering editor as well, and refresh does not open it again. The spectrum flag is
// kept, so refresh can switch the spectrum on in the new strips.
void MixerPanel::detachFromEdit()
{
    masteringVisible = false;
    if (masteringPanel != nullptr)
    {
        masteringPanel->setVisible (false);
        masteringPanel->setPlugin (nullptr);
    }
    updateControlVisibility();
    returns.detachReturnTaps();
    neutraliseStrips();
    strips.clear();
    placeholders.clear();
    // This also takes out the return labels, mutes and faders, which are members and not deleted;
    // refresh adds them again. Until then returnMeterBar gives an empty bar.
    content.removeAllChildren();
    listeners.call (*this, [] (Listener& l) { l.mixerPanelDetached(); });
}

// Throws the strips away and builds them anew rather than comparing old with new, so pointers from
// getStrip do not survive a call. Listeners hear of it last, when the layout is done, and also
// when there is no project.
void MixerPanel::refresh()
{
    {
        // One inhibitor spans detaching the taps and neutralising all strips. The block ends its
        // life before the strips are deleted and the new ones are made.
        std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
        if (project != nullptr)
            if (auto* edit = project->getEdit())
                inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());
        returns.detachReturnTaps();
        neutraliseStrips();
    }
    strips.clear();
    placeholders.clear();
    content.removeAllChildren();

    solo.clearOrphanedSolo();
    for (auto* binding : returnBindings)
        binding->updateSliderTag();   // the Mixer node may have changed

    auto* mixer = asMixerNode();
    // A stored count outside the range is clamped, so 0 gives one channel. Without a MixerNode
    // there are eight.
    const int count = mixer != nullptr ? juce::jlimit (1, MixerNode::maxChannels, (int) mixer->channelCount) : 8;
    countButton.setButtonText (juce::String (count) + "ch");

    // Without a project there are neither strips nor placeholders, so resized lays out zero
    // channels.
    if (project == nullptr)
    {
        resized();
        listeners.call (*this, [] (Listener& l) { l.mixerPanelRefreshed(); });
        return;
    }

    // The chain may have been set to null by detachFromEdit, or replaced, so the editor gets the
    // current one.
    if (masteringPanel != nullptr)
        masteringPanel->setPlugin (project->getMasteringChainPlugin());

    // What one connection into the mixer resolves to. The display node gives the strip its name,
    // while the source id names the node directly connected, which sends and output routing act
    // on; the two differ when the source is an effect. An extraOutput above 0 means a further
    // output pair of a plug-in.
    struct Entry
    {
        engine::AudioTrack* track = nullptr;
        CompositionNode* displayNode = nullptr;
        MixerChannelPlugin* plugin = nullptr;
        juce::Uuid sourceId;
        int extraOutput = 0;
    };
    // Keyed by channel, so each channel ends up with at most one strip.
    std::map<int, Entry> entries;

    // Uses the plain node and not the MixerNode cast, so another type of node still gets strips. A
    // connection skipped below leaves its channel to a placeholder, unless another connection
    // fills it.
    if (mixerNode != nullptr)
        for (const auto& c : mixerNode->getInputs())
        {
            // With a count of 8 the ports 0 to 7 pass; a connection to port 8 stays in the graph
            // but gets no strip until the count is 16.
            if (c.targetPort < 0 || c.targetPort >= count)
                continue;
            auto* source = project->findNode (c.sourceId);
            if (source == nullptr)
                continue;
            auto* track = project->getTrackForOutputPort (source, c.sourcePort);
            if (track == nullptr || track->isMuted (false))
                continue;
            // A track whose name starts with a tilde gets no strip unless it is a split track.
            const bool split = OrvelProject::isSplitTrack (track);
            if (! split && track->getName().startsWith ("~"))
                continue;

            // An effect shows the name of what feeds it.
            auto* display = source;
            // Follows the first input upstream: with an instrument feeding two effects in a row,
            // two steps lead from the last effect to the instrument. The limit of 256 steps ends
            // the walk if the effects form a loop.
            for (int steps = 0; steps < 256; ++steps)
            {
                auto* plugin = dynamic_cast<PluginNode*> (display);
                if (plugin == nullptr || ! plugin->effect || plugin->getInputs().empty())
                    break;
                auto* feeder = project->findNode (plugin->getInputs().front().sourceId);
                if (feeder == nullptr)
                    break;
                display = feeder;
            }

            Entry entry;
            entry.track = track;
            entry.displayNode = display;
            // A split track has its channel plug-in looked up by the track itself, since several
            // split tracks can share one source node.
            entry.plugin = split ? project->getMixerChannelPlugin (track) : project->getMixerChannelPlugin (source);
            entry.sourceId = source->getId();
            if (auto* plugin = dynamic_cast<PluginNode*> (source))
                entry.extraOutput = OrvelProject::pluginPairForPort (*plugin, c.sourcePort);
            entries[c.targetPort] = entry;   // a later connection to the channel wins
        }

    for (int i = 0; i < count; ++i)
    {
        const auto found = entries.find (i);
        if (found == entries.end())
        {
            // Empty channels get a component too, so strips and placeholders together number
            // exactly count, which resized relies on for its layout.
            auto* placeholder = placeholders.add (new MixerChannelPlaceholder (i));
            content.addAndMakeVisible (placeholder);
            continue;
        }
        const auto& entry = found->second;
        // The strip is given the display node for what it shows, but wireStrip below gets the id
        // of the direct source.
        auto* strip = strips.add (new ChannelStrip (entry.track, midiLearn, entry.displayNode, i, mixer, entry.plugin));
        strip->setProject (project);
        wireStrip (*strip, entry.sourceId, entry.extraOutput);
        // A name stored for the channel takes precedence. Otherwise channel index 2 with the base
        // name Drums becomes "3. Drums " followed by the label of the output pair, which tells the
        // pairs of one plug-in apart.
        if (mixer != nullptr && entry.extraOutput > 0 && mixer->getChannelName (i).isEmpty())
        {
            juce::String base;
            if (entry.displayNode != nullptr)
                base = entry.displayNode->displayName.isNotEmpty() ? entry.displayNode->displayName : entry.displayNode->name;
            else
                base = entry.track->getName();
            strip->setStripName (juce::String (i + 1) + ". " + base + " " + channelPairLabel (entry.extraOutput));
        }
        content.addAndMakeVisible (strip);
    }

    // The strips are new and know nothing of the panel's spectrum state, so it is passed on again.
    if (spectrumVisible)
        for (auto* strip : strips)
            strip->setSpectrumOn (true);
    // New strips must also be told whether to take frames, even if the panel's own visibility has
    // not changed.
    updateFrameSubscriptions();

    for (int k = 0; k < 2; ++k)
    {
        content.addAndMakeVisible (returnLabels[(size_t) k]);
        content.addAndMakeVisible (returnMutes[(size_t) k]);
        content.addAndMakeVisible (returnFaders[(size_t) k]);
    }
    // Values are loaded without notification, so that filling in the controls does not count as an
    // edit. Without a MixerNode the controls keep what they showed before.
    if (mixer != nullptr)
        for (int k = 0; k < 2; ++k)
        {
            const auto state = mixer->getBusReturn (k);
            returnFaders[(size_t) k].setValue (state.volumeDb, juce::dontSendNotification);
            returnMutes[(size_t) k].setToggleState (state.muted, juce::dontSendNotification);
        }

    // Needs the finished strips, since each binding looks for the strip it belongs to.
    attachMidiBindings();
    resized();
    listeners.call (*this, [] (Listener& l) { l.mixerPanelRefreshed(); });
}

// Connects a strip's callbacks to the project. Needs a project, because the callbacks use the
// pointer without checking it; refresh returns early without one.
void MixerPanel::wireStrip (ChannelStrip& strip, const juce::Uuid& sourceId, int extraOutput)
{
    // The safe pointer turns null once the strip is deleted, so the solo callback never passes on
    // a dangling strip.
    juce::Component::SafePointer<ChannelStrip> safeStrip (&strip);
    strip.onSoloClicked = [this, safeStrip]
    {
        toggleSolo (safeStrip.getComponent());
        report (true);
    };
    strip.onEdited = [this] (bool committed) { report (committed); };

    // The source is found by id each time, so a node removed under the panel is never used.
    auto* p = project;
    const auto source = [p, sourceId] { return p->findNode (sourceId); };
    strip.onSendLevelChanged = [p, source] (int bus, float level)
    {
        if (auto* node = source())
            p->setBusSendLevel (node, bus, level);
    };
    strip.canChooseOutputPair = [p] { return p->hasExtraOutputPairs(); };
    strip.outputPairName = [p] (int pair) { return p->getOutputPairName (pair); };
    strip.outputPairAvailable = [p] (int pair) { return p->isOutputPairAvailable (pair); };
    // A further pair of a plug-in has its own entry in pairOutputs, and no entry means pair 0. The
    // main pair and other kinds of node use the node's outputBus. A node that no longer exists
    // also reads as 0.
    strip.currentOutputPair = [source, extraOutput]
    {
        auto* node = source();
        if (node == nullptr)
            return 0;
        if (auto* plugin = dynamic_cast<PluginNode*> (node); plugin != nullptr && extraOutput > 0)
        {
            const auto routed = plugin->pairOutputs.find (extraOutput);
            return routed != plugin->pairOutputs.end() ? routed->second : 0;
        }
        return (int) node->outputBus;
    };
    strip.onOutputPairChosen = [p, source, extraOutput] (int pair)
    {
        auto* node = source();
        if (node == nullptr)
            return;
        // Plug-ins go through the per-pair routing even for their main pair, where extraOutput is
        // 0; other nodes have a single output to set.
        if (dynamic_cast<PluginNode*> (node) != nullptr)
            p->setPluginOutputPairRouting (node, extraOutput, pair);
        else
            p->setNodeOutputPair (node, pair);
    };
    strip.muteFxSendsOnAuxOut = [source]
    {
        auto* node = source();
        return node != nullptr && node->sendsFollowOutput;
    };
    strip.onMuteFxSendsOnAuxOutChanged = [p, source] (bool flag)
    {
        if (auto* node = source())
            p->setMuteFxSendsOnAuxOut (node, flag);
    };
}

// Runs at the end of refresh and again through rebindMidiLearn, since bindings can be loaded after
// the strips were built.
void MixerPanel::attachMidiBindings()
{
    if (midiLearn == nullptr)
        return;
    for (auto& binding : midiLearn->getBindings())
    {
        if (binding.targetType != "volume" && binding.targetType != "pan")
            continue;
        // The strips are asked in channel order and the first to accept a binding ends the search,
        // so one binding drives at most one strip.
        for (auto* strip : strips)
            if (strip->attachMidiBinding (binding))
                break;
    }
}

void MixerPanel::rebindMidiLearn()
{
    attachMidiBindings();
}

// The index in the array is not the channel: with sources on channels 0 and 3 only, the strip of
// channel 3 is at index 1. The strips are therefore searched by channel.
ChannelStrip* MixerPanel::getStripForChannel (int channel) const noexcept
{
    for (auto* strip : strips)
        if (strip->getChannel() == channel)
            return strip;
    return nullptr;
}

//==============================================================================
//==============================================================================
void MixerPanel::setSpectrumVisible (bool visible)
{
    // Set before anything else, because the frame rate, the layout and the spectrum area all read
    // it.
    spectrumVisible = visible;
    if (spectrumButton.getToggleState() != visible)
        spectrumButton.setToggleState (visible, juce::dontSendNotification);
    for (auto* strip : strips)
        strip->setSpectrumOn (visible);
    updateFrameSubscriptions();
    // The editor and the spectrum exclude each other. Closing the editor does not touch the
    // spectrum, so the two calls cannot go round in a circle.
    if (visible && masteringVisible)
        setMasteringVisible (false);
    // Empties the bands at once, so the getters do not go on returning the last picture until the
    // next frame.
    if (! visible)
    {
        summedLevels.fill (0.0f);
        summedPeaks.fill (0.0f);
    }
    resized();
    repaint();
}

void MixerPanel::updateControlVisibility()
{
    // Both conditions are needed: the flag alone, without an editor to show, would leave the panel
    // blank. The strips need no call of their own, as they sit inside the viewport.
    const bool mixerControls = ! (masteringVisible && masteringPanel != nullptr);
    for (auto* c : { (juce::Component*) &countButton, (juce::Component*) &spectrumButton, (juce::Component*) &masteringButton,
                     (juce::Component*) &powerButton, (juce::Component*) &viewport })
        c->setVisible (mixerControls);
}

// With no chosen height, 900 available gives 360 and 300 available gives 300; with the mastering
// editor open, 900 gives 900. A negative height counts as 0.
int MixerPanel::getDockedHeight (int available) const noexcept
{
    available = juce::jmax (0, available);
    if (masteringVisible && masteringPanel != nullptr)
        return available;
    return juce::jmin (available, preferredHeight > 0 ? preferredHeight : defaultHeight);
}

// Takes the highest value per band, not a sum: two strips with 0.4 and 0.7 in a band give 0.7.
// Without strips all bands are zero.
void MixerPanel::sumSpectra()
{
    summedLevels.fill (0.0f);
    summedPeaks.fill (0.0f);
    for (auto* strip : strips)
    {
        const auto& analysis = strip->getSpectrum();
        const auto& levels = analysis.getLevels();
        const auto& peaks = analysis.getPeaks();
        for (size_t i = 0; i < (size_t) SpectrumAnalysis::numBands; ++i)
        {
            summedLevels[i] = juce::jmax (summedLevels[i], levels[i]);
            summedPeaks[i] = juce::jmax (summedPeaks[i], peaks[i]);
        }
    }
}

void MixerPanel::visibilityChanged()
{
    updateFrameSubscriptions();
    // A hidden mixer neither meters nor auditions, and its editor takes no frames.
    if (masteringPanel != nullptr)
        masteringPanel->updateFrameSubscription();
    if (! isShowing())
        masteringSwitch.quietMastering();
}

// Whether the panel is showing depends on its parents too, so being put into or taken out of a
// window needs the same steps as a change of its own visibility.
void MixerPanel::parentHierarchyChanged()
{
    updateFrameSubscriptions();
    if (masteringPanel != nullptr)
        masteringPanel->updateFrameSubscription();
    if (! isShowing())
        masteringSwitch.quietMastering();
}

// Can be called at any time and as often as needed: it sets the state that follows from isShowing
// and spectrumVisible, and does not toggle.
void MixerPanel::updateFrameSubscriptions()
{
    const bool showing = isShowing();
    auto& pump = UiFrameClock::Pump::instance();
    // The rate is 60 with the spectrum and 30 without, so setSpectrumVisible has to come through
    // here after changing the flag.
    if (showing)
        pump.setRate (this, spectrumVisible ? spectrumFrameRate : idleFrameRate);
    else
        pump.unsubscribe (this);
    for (auto* strip : strips)
        strip->setTakingFrames (showing);
}

void MixerPanel::uiFrame()
{
    // Asked on every frame, so the button also follows a bypass that was changed elsewhere.
    masteringSwitch.updateMasteringButton();
    returns.updateReturnMeters();
    returns.followSongAutomationOnReturns();
    // The meters and bands are brought up to date first; the comparisons below then set them
    // against what was last painted.
    sumSpectra();
    // Only what moved: the spectrum when a strip analysed a new block, a return meter when its
    // level changed. The strips repaint their own meters.
    if (summedLevels != framedLevels || summedPeaks != framedPeaks)
    {
        framedLevels = summedLevels;
        framedPeaks = summedPeaks;
        repaint (getSpectrumArea());
    }
    for (size_t k = 0; k < 2; ++k)
        if (returnTaps[k].display != framedReturnLevels[k])
        {
            framedReturnLevels[k] = returnTaps[k].display;
            repaint (returnMeterBar ((int) k).getSmallestIntegerContainer());
        }
}

// Empty as well while the fader is outside the content, as between detachFromEdit and refresh, so
// paint leaves the meter out.
juce::Rectangle<float> MixerPanel::returnMeterBar (int k) const
{
    const auto& fader = returnFaders[(size_t) k];
    if (! fader.isVisible() || fader.getParentComponent() != &content)
        return {};
    // In panel coordinates: the content scrolls inside the viewport.
    const auto offset = viewport.getPosition() - viewport.getViewPosition();
    // With the viewport at y 28 and the content scrolled 100 px to the right, a fader at x 656
    // gets its bar at 656 - 6 - 100 = 550. The bar is 4 px wide, which leaves 2 px before the
    // fader.
    return { (float) (fader.getX() - 6 + offset.x), (float) (fader.getY() + offset.y), 4.0f, (float) fader.getHeight() };
}

//==============================================================================
void MixerPanel::resized()
{
    // The editor covers the whole panel; the strips keep their old bounds until it closes and
    // resized runs again.
    if (masteringVisible && masteringPanel != nullptr)
    {
        masteringPanel->setBounds (getLocalBounds());
        return;
    }
    auto bounds = getLocalBounds();
    auto header = bounds.removeFromTop (headerHeight);
    // Takes slots from the right, so the first button placed sits at the right edge. In a narrow
    // panel a slot shrinks to the width that is left.
    const auto place = [&header] (juce::Component* c, int width)
    {
        auto slot = header.removeFromRight (juce::jmin (width, header.getWidth()));
        if (c != nullptr)
            c->setBounds (slot.reduced (4, 3));
    };
    place (&powerButton, 118);
    place (&masteringButton, 96);
    place (&countButton, 50);
    place (&spectrumButton, 72);

    const int n = strips.size() + placeholders.size();
    int viewportWidth = bounds.getWidth();
    // The strips get the width they need but leave at least 200 px for the spectrum. Eight
    // channels need 80 * 8 + 120 = 760: a panel 1200 wide gives them 760, one 900 wide only 700,
    // and the rest is scrolled.
    if (spectrumVisible)
        viewportWidth = juce::jmax (0, juce::jmin (n == 0 ? 160 : stripPitch * n + 120, bounds.getWidth() - 200, bounds.getWidth()));
    viewport.setBounds (bounds.withWidth (viewportWidth));

    const int bodyHeight = bounds.getHeight();
    // At least as wide as the viewport; with 16 channels 80 * 16 + 112 = 1392, so a narrower
    // viewport scrolls.
    content.setSize (juce::jmax (viewportWidth, stripPitch * n + returnsWidth), bodyHeight);
    const int h = juce::jmax (0, bodyHeight - 8);

    // Strips and placeholders in channel order.
    std::vector<juce::Component*> ordered ((size_t) n, nullptr);
    // Sorted by channel because strips and placeholders live in separate arrays. The range check
    // keeps a channel outside the layout from writing past the end.
    for (auto* s : strips)
        if (juce::isPositiveAndBelow (s->getChannel(), n))
            ordered[(size_t) s->getChannel()] = s;
    for (auto* p : placeholders)
        if (juce::isPositiveAndBelow (p->getChannel(), n))
            ordered[(size_t) p->getChannel()] = p;
    for (int i = 0; i < n; ++i)
        if (auto* c = ordered[(size_t) i])
            c->setBounds (4 + stripPitch * i, 4, stripWidth, h);

    // The returns follow the last channel. With eight channels v is 644, so the faders start at
    // 656 and 706. The heights are capped by what is left, so a very low panel gives zero heights
    // and not negative ones.
    const int v = 4 + stripPitch * n;
    const int lh = juce::jmin (h, 18);
    const int bh = juce::jmin (h - lh, 24);
    for (int k = 0; k < 2; ++k)
    {
        returnLabels[(size_t) k].setBounds (v + 4 + returnWidth * k, 4, returnWidth, lh);
        returnMutes[(size_t) k].setBounds (v + 8 + returnWidth * k, lh + 6, 42, juce::jmax (bh - 4, 0));
        returnFaders[(size_t) k].setBounds (v + 12 + returnWidth * k, lh + bh + 8, 34, juce::jmax (h - (lh + bh + 8), 0));
    }
}

juce::Rectangle<int> MixerPanel::getSpectrumArea() const
{
    if (! spectrumVisible)
        return {};
    // Starts where the viewport ends: in a panel 1200 wide with a viewport of 760 the area begins
    // at 766 and is 1200 - 760 - 12 = 428 wide.
    const int m = juce::jmin (getWidth(), viewport.getWidth());
    const juce::Rectangle<int> area (m + 6, headerHeight + 6, getWidth() - m - 12, juce::jmax (getHeight() - headerHeight - 12, 0));
    return area.getWidth() >= minimumSpectrumWidth ? area : juce::Rectangle<int>();
}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (OrvelLookAndFeel::getBackgroundColour());
    if (masteringVisible)
        return;

    g.setColour (OrvelLookAndFeel::getSurfaceColour());
    g.fillRect (0, 0, getWidth(), headerHeight);
    g.setColour (OrvelLookAndFeel::getSecondaryTextColour().withAlpha (0.4f));
    // A short bar in the middle of the top edge marks the grip for dragging the height.
    g.fillRoundedRectangle ((float) getWidth() * 0.5f - 20.0f, 2.0f, 40.0f, 3.0f, 1.5f);

    g.setColour (OrvelLookAndFeel::getTextColour());
    g.setFont (OrvelLookAndFeel::getFont (4, 14.0f));
    // The four header buttons take 336 px from the right, and the 12 px on the left are added, so
    // the title ends 14 px before them.
    g.drawText ("Mixer", 12, 0, juce::jmax (getWidth() - 362, 0), headerHeight, juce::Justification::centredLeft, true);

    // Return meters beside their faders.
    for (int k = 0; k < 2; ++k)
    {
        const auto bar = returnMeterBar (k);
        if (bar.isEmpty())
            continue;
        g.setColour (OrvelLookAndFeel::getSurfaceColour().darker (0.2f));
        g.fillRoundedRectangle (bar, 1.5f);
        const float x = returnTaps[(size_t) k].display;
        // Maps -60 to 0 dB onto 0 to 1: a level of 0.1 is -20 dB and fills two thirds. 0.001 is
        // exactly -60 dB, and stopping there also keeps zero away from the logarithm.
        const float m = x <= 0.001f ? 0.0f : juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (x) + 60.0f) / 60.0f);
        if (m * bar.getHeight() > 0.5f)
        {
            // The whole bar takes the colour of the present level: above 0.7 means above -18 dB,
            // above 0.9 above -6 dB.
            g.setColour (m > 0.9f   ? OrvelLookAndFeel::getMeterHighColour()
                         : m > 0.7f ? OrvelLookAndFeel::getMeterMidColour()
                                    : OrvelLookAndFeel::getAccentColour());
            g.fillRoundedRectangle (bar.withTrimmedTop (bar.getHeight() * (1.0f - m)), 1.5f);
        }
    }

    if (const auto area = getSpectrumArea(); ! area.isEmpty())
        paintSpectrum (g, area);
}

void MixerPanel::paintSpectrum (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (OrvelLookAndFeel::getSurfaceColour().darker (0.3f));
    fillRoundedBox (g, area, 4.0f);

    // Up to 32 px at the left are kept for the dB labels and 16 px at the bottom for the
    // frequencies. An area of 428 by 320 leaves a plot of 388 by 296; a tiny one ends at zero, not
    // below.
    const int inner = juce::jmax (area.getWidth() - 8, 0);
    const int margin = juce::jmin (inner, 32);
    const float plotX = (float) (area.getX() + 4 + margin);
    const float plotTop = (float) (area.getY() + 4);
    const float plotWidth = (float) (inner - margin);
    const float plotHeight = (float) juce::jmax (juce::jmax (area.getHeight() - 8, 0) - 16, 0);
    const float bottom = plotTop + plotHeight;
    g.setColour (OrvelLookAndFeel::getSpectrumBackgroundColour());
    g.fillRect (plotX, plotTop, plotWidth, plotHeight);

    // Logarithmic, so each octave is equally wide: lowestHz lies on the left edge and lowestHz
    // times bandSpan on the right one.
    const auto xForHz = [&] (float hz) { return plotX + plotWidth * std::log (hz / SpectrumAnalysis::lowestHz) / std::log (SpectrumAnalysis::bandSpan); };
    g.setColour (OrvelLookAndFeel::getSpectrumGridColour());
    // Eight lines divide the height into nine equal parts, matching the -10 to -80 labels drawn
    // below.
    for (int k = 8; k >= 1; --k)
        g.fillRect (plotX, std::floor (bottom - plotHeight * (float) k / 9.0f), plotWidth, 1.0f);
    for (const float hz : { 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
        g.fillRect (std::floor (xForHz (hz)), plotTop, 1.0f, plotHeight);

    constexpr int bands = SpectrumAnalysis::numBands;
    // Places a band at the middle of its slot, hence the 0.5. Values are clamped to the plot, and
    // NaN or infinity is drawn as zero, so no invalid coordinate gets into the path.
    const auto point = [&] (int i, float value)
    {
        return juce::Point<float> (plotX + plotWidth * ((float) i + 0.5f) / (float) bands,
                                   bottom - juce::jlimit (0.0f, 1.0f, std::isfinite (value) ? value : 0.0f) * plotHeight);
    };
    const auto lineColour = OrvelLookAndFeel::getSpectrumLineColour();
    juce::Path curve;
    curve.startNewSubPath (plotX, bottom);
    curve.lineTo (point (0, summedLevels[0]));
    for (int i = 0; i < bands - 1; ++i)
    {
        const auto p = point (i, summedLevels[(size_t) i]);
        const auto next = point (i + 1, summedLevels[(size_t) i + 1]);
        // The band's point is the control point and the curve ends halfway to the next one, so
        // neighbouring pieces join smoothly instead of at corners.
        curve.quadraticTo (p, (p + next) * 0.5f);
    }
    curve.lineTo (point (bands - 1, summedLevels[(size_t) bands - 1]));
    // Going back to the baseline closes the shape, which lets it serve as the clip region for the
    // fill.
    curve.lineTo (plotX + plotWidth, bottom);
    curve.closeSubPath();
    {
        // The saved state takes the clip away again after the fill; otherwise the outline and
        // labels would be cut off at the curve.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (curve);
        g.setColour (lineColour.withAlpha (0.15f));
        g.fillRect (plotX, plotTop, plotWidth, plotHeight);
    }
    g.setColour (lineColour.withAlpha (0.6f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    juce::Path peaks;
    bool started = false;
    for (int i = 0; i < bands; ++i)
    {
        const float peak = summedPeaks[(size_t) i];
        // The negated comparison also catches NaN, which a plain test for less than 0.001 would
        // let through.
        if (! (peak >= 0.001f))
        {
            started = false;   // a gap in the peaks is drawn as a gap, not bridged by a line
            continue;
        }
        const auto p = point (i, juce::jmin (peak, 1.0f));
        if (started)
            peaks.lineTo (p);
        else
            peaks.startNewSubPath (p);
        started = true;
    }
    if (started)
    {
        g.setColour (lineColour.withAlpha (0.7f));
        g.strokePath (peaks, juce::PathStrokeType (1.0f));
    }

    g.setColour (OrvelLookAndFeel::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
    for (int k = 1; k <= 8; ++k)
    {
        // Label k belongs to the line at (9 - k) ninths: -10 sits at eight ninths of the height
        // and -80 at one ninth.
        const int y = (int) (bottom - plotHeight * (float) (9 - k) / 9.0f);
        g.drawText (juce::String (-10 * k), area.getX() + 2, y - 6, 30, 12, juce::Justification::centredRight, false);
    }
    const std::pair<float, const char*> labels[] = { { 50.0f, "50" },    { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                     { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" } };
    for (const auto& [hz, text] : labels)
        g.drawText (text, (int) xForHz (hz) - 14, (int) bottom + 2, 28, 14, juce::Justification::centred, false);
}

//==============================================================================
void MixerPanel::layoutParent()
{
    // The panel does not set its own height; the parent's resized has to do so. Without a parent
    // nothing happens.
    if (auto* parent = getParentComponent())
        parent->resized();
}

void MixerPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < gripHeight && ! masteringVisible ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

// The drag is decided here once, so it goes on when the pointer leaves the grip. While the editor
// fills the panel there is nothing to drag.
void MixerPanel::mouseDown (const juce::MouseEvent& e)
{
    resizeDragActive = e.y < gripHeight && e.mods.isLeftButtonDown() && ! masteringVisible;
    if (! resizeDragActive)
        return;
    // Starts from the height on screen, which can be less than the preferred one, so the panel
    // does not jump on the first move.
    resizeStartHeight = getHeight();
    resizeStartScreenY = e.getScreenY();
}

void MixerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizeDragActive)
        return;
    // Screen coordinates are used because the panel itself moves as it grows. Dragging up enlarges
    // it: from 360, a pointer going from y 700 to 650 gives 410. The result is kept within 120 to
    // 800, and getDockedHeight still caps it to the free height.
    preferredHeight = juce::jlimit (minimumHeight, maximumHeight, resizeStartHeight + (resizeStartScreenY - e.getScreenY()));
    layoutParent();
}

void MixerPanel::mouseUp (const juce::MouseEvent&)
{
    resizeDragActive = false;
}

} // namespace orvel

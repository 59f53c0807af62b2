/*
 * Runs the live performance screen: transport header, 4 x 4 scene pads, macro sliders and mixer
 * strips, all bound to one project that setProject can swap or clear. User actions go straight to
 * the project, while changes in the project come back by two routes: scene callbacks post a
 * refresh of the pads, and uiFrame polls tempo, position, macro values and levels. Macros and
 * strips keep ids and look their objects up again before use. Level clients have to be detached
 * before strips are deleted, and resized follows each rebuild because the layout depends on how
 * many macros and strips exist.
 */
#include "ui/performance/PerformanceView.h"

#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "song/controller/SongController.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/performance/PerformanceMixerStrip.h"
#include "ui/performance/PerformanceScenePad.h"

#include <cmath>
#include <limits>

namespace orvel
{

/** One macro knob source's row: its name and a slider. The source is found again by id. */
struct PerformanceView::MacroControl
{
    juce::Label nameLabel;
    PaintTimed<juce::Slider> slider;
    juce::Uuid sourceId;
};

namespace
{
// Gives null without a project, for an id that is gone and for a source of another kind. The kind
// test is what makes the static_cast valid.
MacroKnobSource* findMacro (OrvelProject* project, const juce::Uuid& id)
{
    if (project == nullptr)
        return nullptr;
    auto* source = project->getModulationMatrix().findSource (id);
    return source != nullptr && source->getKind() == ModSource::macroKnobKind ? static_cast<MacroKnobSource*> (source) : nullptr;
}

// The caller has to keep the returned object in a local for as long as the inhibition should last.
// Without a project or an edit the pointer is empty, and the caller carries on without it.
std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitReallocation (OrvelProject* project)
{
    if (project != nullptr)
        if (auto* edit = project->getEdit())
            return std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());
    return {};
}
} // namespace

PerformanceView::PerformanceView()
{
    const auto icon = [] (int code) { return juce::String::charToString ((juce::juce_wchar) code); };
    playButton.setButtonText (icon (0xE037));
    // The button text is a single private-use code point, so the tooltip and title carry the
    // readable name.
    playButton.setTooltip ("Play performance");
    playButton.setTitle ("Play");
    stopButton.setButtonText (icon (0xE047));
    stopButton.setTooltip ("Stop playback");
    stopButton.setTitle ("Stop");
    resetButton.setButtonText (icon (0xE045));
    resetButton.setTooltip ("Reset playback and modulation");
    resetButton.setTitle ("Reset");
    setButtonRole (playButton, 1);
    setButtonRole (stopButton, 2);
    setButtonRole (resetButton, 2);
    // The handlers look at the project member when clicked, so they stay right after setProject
    // has swapped or cleared it.
    playButton.onClick = [this] { if (project != nullptr) project->play(); };
    stopButton.onClick = [this] { if (project != nullptr) project->stop(); };
    resetButton.onClick = [this] { if (project != nullptr) project->returnToStart(); };

    backButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90")) + " Back to Canvas");
    backButton.setTitle ("Back to Canvas");
    backButton.setTooltip ("Return to the Canvas (Esc)");
    setButtonRole (backButton, 0);
    backButton.onClick = [this]
    {
        if (onBackToCanvas != nullptr)
            onBackToCanvas();
    };

    for (auto* label : { &tempoLabel, &positionLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setInterceptsMouseClicks (false, false);
    }
    tempoLabel.setFont (OrvelLookAndFeel::getFont (4, 18.0f));
    positionLabel.setFont (OrvelLookAndFeel::getFont (4, 16.0f));

    for (juce::Component* c : { (juce::Component*) &playButton, (juce::Component*) &stopButton, (juce::Component*) &resetButton,
                                (juce::Component*) &tempoLabel, (juce::Component*) &positionLabel, (juce::Component*) &backButton })
        addAndMakeVisible (c);

    // Both content components hand their painting back to this class, which holds the section
    // bounds and the strips they need.
    scrollContent.paintCallback = [this] (juce::Graphics& g) { paintScrollContent (g); };
    mixerContent.paintCallback = [this] (juce::Graphics& g) { paintMixerContent (g); };
    scrollViewport.setScrollBarsShown (true, false);
    // The false keeps ownership with this view: the content is a member, and the viewport must not
    // delete it.
    scrollViewport.setViewedComponent (&scrollContent, false);
    mixerViewport.setScrollBarsShown (false, true);
    mixerViewport.setViewedComponent (&mixerContent, false);
    addAndMakeVisible (scrollViewport);
    // Added hidden; resized shows the mixer once there are strips.
    addChildComponent (mixerViewport);

    transitionLabel.setText ("Transition", juce::dontSendNotification);
    transitionLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    const char* transitions[] = { "Instant", "1 beat", "2 beats", "4 beats", "8 beats", "16 beats" };
    // Item ids start at 1 because a combo box uses 0 for no selection. getTransitionBeats switches
    // on these ids, so the order of the texts and its cases must change together; id 4, chosen
    // below, is "4 beats".
    for (int i = 0; i < 6; ++i)
        transitionBox.addItem (transitions[i], i + 1);
    transitionBox.setSelectedId (4, juce::dontSendNotification);
    transitionBox.setTitle ("Transition");
    macroHint.setText ("Add macro controls to perform several parameters together.", juce::dontSendNotification);
    macroHint.setFont (OrvelLookAndFeel::getFont (1, 14.0f));
    macroHint.setJustificationType (juce::Justification::centred);
    scrollContent.addAndMakeVisible (transitionLabel);
    scrollContent.addAndMakeVisible (transitionBox);
    scrollContent.addAndMakeVisible (macroHint);

    paintStatistics.track (this);
    // A pad's place in the vector is its slot number. layoutScrollContent indexes pads 0 to 15
    // without a check, so numPads must not fall below 16.
    for (int i = 0; i < numPads; ++i)
    {
        pads.push_back (std::make_unique<ScenePad> (*this, i));
        scrollContent.addAndMakeVisible (*pads.back());
        paintStatistics.track (pads.back().get());
    }
    // The child colours are set by hand this first time, since construction alone is no
    // look-and-feel change.
    lookAndFeelChanged();
    // Subscribing comes last, so that a frame finds the pads and labels already built.
    UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
}

PerformanceView::~PerformanceView()
{
    // Teardown starts with the frame clock and the level clients, while the strips still exist.
    // Deleting a strip does not detach its client, so deleteStrips has to come after
    // detachLevelClients.
    UiFrameClock::Pump::instance().unsubscribe (this);
    detachLevelClients();
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    deleteStrips();
    macroControls.clear();
}

//==============================================================================
void PerformanceView::setProject (OrvelProject* newProject)
{
    // The old project is let go first: detachLevelClients takes its reallocation inhibitor from
    // the project member, so it must run before that member is replaced. With no project there are
    // no strips, and nothing has to be detached.
    if (project != nullptr)
    {
        project->getSceneManager().removeListener (this);
        detachLevelClients();
    }
    deleteStrips();
    project = newProject;
    if (project != nullptr)
    {
        project->getSceneManager().addListener (this);
        rebuildMixerStrips();
    }
    // The new project may already be in the middle of a crossfade whose start callback this view
    // did not receive, so the state is read from the scene manager.
    crossfading = project != nullptr && project->getSceneManager().isCrossfading();
    crossfadeProgressValue = crossfading ? project->getSceneManager().getCrossfadeProgress() : 0.0f;
    // Forgetting the last shown values makes the header write its labels again, even when the new
    // project's tempo or position matches the old one's.
    lastTempoShown = 0;
    lastPositionText = {};
    refreshScenePads();
    refreshMacroKnobs();
    updateTransportHeader();
    resized();
    repaint();
}

// Translates the combo box ids set in the constructor into beats. Id 1, "Instant", and an empty
// selection both fall to the default of 0.
double PerformanceView::getTransitionBeats() const
{
    switch (transitionBox.getSelectedId())
    {
        case 2: return 1.0;
        case 3: return 2.0;
        case 4: return 4.0;
        case 5: return 8.0;
        case 6: return 16.0;
        default: return 0.0;
    }
}

// Gives bar:beat.tick, with bars and beats counted from 1 and 960 ticks to the beat. Beat 5.5 in
// 4-beat bars is bar floor(1.375) + 1 = 2, beat floor(1.5) + 1 = 2 and tick 480, so "2:2.480".
juce::String PerformanceView::formatPosition (double beat, int beatsPerBar)
{
    if (! std::isfinite (beat))
        beat = 0.0;
    // A bar length of zero or less counts as 1, which keeps the division and fmod below defined.
    const int perBar = juce::jmax (1, beatsPerBar);
    const int bar = (int) std::floor (beat / perBar) + 1;
    const int beatInBar = (int) std::floor (std::fmod (beat, (double) perBar)) + 1;
    const int tick = (int) ((beat - std::floor (beat)) * 960.0);
    return juce::String::formatted ("%d:%d.%03d", bar, beatInBar, tick);
}

// The tempo is cut, not rounded: 127.9 shows as "127 BPM". NaN and infinity show as 0, because
// converting them to int is undefined.
juce::String PerformanceView::formatTempo (double bpm)
{
    return juce::String (std::isfinite (bpm) ? (int) bpm : 0) + " BPM";
}

juce::String PerformanceView::channelCountText (int count)
{
    return juce::String (count) + (count == 1 ? " channel" : " channels");
}

void PerformanceView::updateTransportHeader()
{
    if (project == nullptr)
        return;
    const double tempo = project->getTempo();
    // This cuts the tempo just as formatTempo does, so the label is rewritten only when the number
    // it shows changes. The header runs on each frame, and the two comparisons spare needless
    // label updates.
    const int whole = std::isfinite (tempo) ? (int) tempo : 0;
    if (whole != lastTempoShown)
    {
        lastTempoShown = whole;
        tempoLabel.setText (formatTempo (tempo), juce::dontSendNotification);
    }
    auto& clock = project->getClock();
    const auto position = formatPosition (clock.getBeat(), clock.getBeatsPerBar());
    if (position != lastPositionText)
    {
        lastPositionText = position;
        positionLabel.setText (position, juce::dontSendNotification);
    }
}

//==============================================================================
void PerformanceView::padPressed (int slot, bool commandDown)
{
    // The entry point for both mouse and keyboard presses. A capture is reported as a committed
    // edit; a launch reports none from here, and a plain press on an empty slot does nothing.
    if (project == nullptr || slot < 0 || slot >= numPads)
        return;
    auto& scenes = project->getSceneManager();
    if (commandDown)
    {
        scenes.saveScene (slot, *project);
        reportEdit (true);
    }
    else if (scenes.hasScene (slot))
    {
        // The transition length is read at the moment of launch, so changing the box later does
        // not go through this call again.
        scenes.recallScene (slot, *project, getTransitionBeats());
    }
}

void PerformanceView::reportEdit (bool committed)
{
    if (onEdited != nullptr)
        onEdited (committed);
}

void PerformanceView::reportGestureEdits (juce::Slider& slider)
{
    // A drag reports once, at its end; a change by keys, the wheel or a reset click on its way.
    slider.onDragEnd = [this] { reportEdit (true); };
}

// While a mouse button is down nothing is reported here, because the drag-end handler from
// reportGestureEdits reports the gesture with true. A slider needs both: with this method alone a
// drag would go unreported. Other changes are passed on as they happen, with false.
void PerformanceView::reportValueChange (const juce::Slider& slider)
{
    if (! slider.isMouseButtonDown())
        reportEdit (false);
}

// Copies the scene manager's state into the pads. Pads paint from these copies and do not ask the
// manager themselves, so a scene change is not visible until this has run.
void PerformanceView::refreshScenePads()
{
    for (auto& pad : pads)
    {
        auto& p = *pad;
        if (project != nullptr)
        {
            auto& scenes = project->getSceneManager();
            p.isOccupied = scenes.hasScene (p.slot);
            p.isActive = scenes.getActiveSceneIndex() == p.slot;
            p.isTransitionTarget = scenes.isCrossfading() && scenes.getCrossfadeTarget() == p.slot;
            p.isQueued = scenes.getPendingSlot() == p.slot;
            p.sceneName = scenes.getScene (p.slot).name;
        }
        else
        {
            p.isOccupied = p.isActive = p.isTransitionTarget = p.isQueued = false;
            p.sceneName = {};
        }
        // The spoken title calls a stored scene without a name "Captured", whereas the pad itself
        // draws "Scene" and the number.
        const auto state = p.isOccupied ? (p.sceneName.isNotEmpty() ? p.sceneName : juce::String ("Captured")) : juce::String ("Empty");
        p.setTitle ("Scene " + juce::String (p.slot + 1) + ": " + state);
        p.repaint();
    }
}

void PerformanceView::postSceneRefresh (bool repaintAll)
{
    // The refresh runs later from the message queue, when the view may already be gone; the weak
    // reference then gives null and nothing happens. State is read when the message runs, not when
    // it is posted, so several queued refreshes all show the latest state.
    juce::WeakReference<PerformanceView> weak (this);
    juce::MessageManager::callAsync ([weak, repaintAll]
    {
        if (auto* view = weak.get())
        {
            view->refreshScenePads();
            if (repaintAll)
                view->repaint();
        }
    });
}

// The slot number is ignored in these callbacks, since a refresh covers every pad and clears the
// flags of the one left behind as well.
void PerformanceView::activeSceneChanged (int) { postSceneRefresh (false); }
void PerformanceView::sceneContentChanged (int) { postSceneRefresh (false); }
void PerformanceView::scenePending (int) { postSceneRefresh (false); }

void PerformanceView::crossfadeStarted (int)
{
    // The flag changes at once, ahead of the posted refresh, so the next frame already repaints
    // the progress line.
    crossfading = true;
    postSceneRefresh (false);
}

void PerformanceView::crossfadeCompleted (int)
{
    crossfading = false;
    crossfadeProgressValue = 0.0f;
    // The whole view is repainted here, in addition to the pads, when the fade is over.
    postSceneRefresh (true);
}

void PerformanceView::crossfadeProgress (float progress)
{
    // Only the value is stored; uiFrame asks for the repaints. A non-finite progress becomes 0, so
    // the widths computed from it stay valid.
    crossfadeProgressValue = std::isfinite (progress) ? juce::jlimit (0.0f, 1.0f, progress) : 0.0f;
}

//==============================================================================
void PerformanceView::refreshMacroKnobs()
{
    // Destroying the controls also takes their labels and sliders out of scrollContent, as a JUCE
    // component leaves its parent when it is deleted.
    macroControls.clear();
    if (project != nullptr)
    {
        auto& matrix = project->getModulationMatrix();
        for (int i = 0; i < matrix.getNumSources(); ++i)
        {
            auto* source = matrix.getSource (i);
            if (source == nullptr || source->getKind() != ModSource::macroKnobKind)
                continue;
            auto* macro = static_cast<MacroKnobSource*> (source);
            auto control = std::make_unique<MacroControl>();
            control->sourceId = macro->id;
            control->nameLabel.setText (macro->name, juce::dontSendNotification);
            control->nameLabel.setFont (OrvelLookAndFeel::getFont (1, 14.0f));
            control->nameLabel.setJustificationType (juce::Justification::centredLeft);
            control->nameLabel.setColour (juce::Label::textColourId, ThemePalette::getTextColour());
            auto& slider = control->slider;
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
            slider.setRange (0.0, 1.0, 0.001);
            // The starting value is set silently and before the handler is assigned, so building
            // the row neither writes to the macro nor reports an edit.
            slider.setValue (macro->getKnobValue(), juce::dontSendNotification);
            slider.setTitle (macro->name);
            slider.setViewportIgnoreDragFlag (true);
            const auto id = macro->id;
            // The handler keeps the id and finds the macro again on each change, so a macro
            // removed meanwhile is skipped. The slider reference stays good because the control
            // lives on the heap: moving its unique_ptr into the vector does not move the slider.
            slider.onValueChange = [this, id, &slider]
            {
                if (auto* m = findMacro (project, id))
                {
                    m->setKnobValue ((float) juce::jlimit (0.0, 1.0, slider.getValue()));
                    reportValueChange (slider);
                }
            };
            reportGestureEdits (slider);
            scrollContent.addAndMakeVisible (control->nameLabel);
            scrollContent.addAndMakeVisible (control->slider);
            paintStatistics.track (&control->slider);
            macroControls.push_back (std::move (control));
        }
    }
    // The hint takes the place of the macro section when there are no macros; layoutScrollContent
    // reserves room for it under the same condition.
    macroHint.setVisible (macroControls.empty());
    resized();
}

// There is no range check: index has to be at least 0 and below the number of macro controls.
juce::Slider& PerformanceView::getMacroSlider (int index) const
{
    return macroControls[(size_t) index]->slider;
}

//==============================================================================
void PerformanceView::detachLevelClients()
{
    if (strips.empty())
        return;
    // One inhibitor spans the whole loop, so removing the clients of many strips is covered as one
    // change. It is released when the method returns.
    const auto inhibitor = inhibitReallocation (project);
    for (auto& strip : strips)
        strip->detachLevelClient();
}

// Takes each fader out of its parent and destroys the strips. It does not detach level clients;
// callers do that first.
void PerformanceView::deleteStrips()
{
    for (auto& strip : strips)
        mixerContent.removeChildComponent (&strip->fader);
    strips.clear();
}

void PerformanceView::rebuildMixerStrips()
{
    // Existing strips are cleared before the project test, so a call without a project leaves an
    // empty mixer.
    detachLevelClients();
    deleteStrips();
    if (project != nullptr)
    {
        const CompositionNode* mixer = nullptr;
        // The first mixer node in the project's order supplies the strips; further ones are not
        // looked at.
        for (const auto& node : project->getNodes())
            if (node->getNodeType() == toInt (NodeType::mixer))
            {
                mixer = node.get();
                break;
            }
        if (mixer != nullptr)
        {
            for (const auto& input : mixer->getInputs())
            {
                const auto* source = project->findNode (input.sourceId);
                auto* track = MixerStrip::trackForNode (*project, source);
                // An input whose node is missing or has no track gets no strip. Since trackForNode
                // gives null for a null node, source is known to be valid after this line.
                if (track == nullptr)
                    continue;

                // The name is the head of a chain of effects: the instrument or sample source.
                const CompositionNode* label = source;
                // With a synth feeding a chorus feeding a reverb feeding the mixer, the walk goes
                // from reverb to chorus to synth and the strip bears the synth's name. It follows
                // only the first input of each effect, and the limit of 256 hops ends it if the
                // connections form a loop.
                for (int hops = 0; hops < 256; ++hops)
                {
                    const auto* plugin = dynamic_cast<const PluginNode*> (label);
                    if (plugin == nullptr || ! plugin->isEffect() || label->getInputs().empty())
                        break;
                    const auto* upstream = project->findNode (label->getInputs().front().sourceId);
                    if (upstream == nullptr)
                        break;
                    label = upstream;
                }
                const auto name = label->displayName.isNotEmpty() ? label->displayName : label->name;

                // The strip keeps the id of the node wired into the mixer, not of the one that
                // gave the name: in a chain of effects the fader moves the last effect's gain.
                auto strip = std::make_unique<MixerStrip> (name, source->getId());
                auto* raw = strip.get();
                // Set before the handler exists and without notification, so opening the view does
                // not write the gain back. Without a volume the fader keeps its 0 dB.
                if (const float dB = MixerStrip::volumeDbOf (*source, track); std::isfinite (dB))
                    raw->fader.setValue (dB, juce::dontSendNotification);
                // The raw pointer is valid for as long as the handler can run: the fader that owns
                // the handler is a member of the strip, and the strip does not move when its
                // unique_ptr goes into the vector.
                raw->fader.onValueChange = [this, raw]
                {
                    auto* node = project != nullptr ? project->findNode (raw->nodeId) : nullptr;
                    if (node == nullptr)
                        return;
                    const auto dB = (float) raw->fader.getValue();
                    MixerStrip::setVolumeDb (*project, *node, dB);
                    // A Plugin node's track volume is its song "gain": while the Song plays, the
                    // fader takes it over from the Song's automation until the Song stops.
                    if (dynamic_cast<const PluginNode*> (node) != nullptr)
                        project->getSongController().takeOverControl ({ raw->nodeId, "gain", juce::Uuid::null() }, dB);
                    reportValueChange (raw->fader);
                };
                reportGestureEdits (raw->fader);
                mixerContent.addAndMakeVisible (raw->fader);
                paintStatistics.track (&raw->fader);
                raw->attachLevelClient (*track);
                strips.push_back (std::move (strip));
            }
        }
    }
    // Whether the mixer is visible, and how much height is left for the scenes, depends on the
    // strips just built.
    resized();
}

//==============================================================================
void PerformanceView::uiFrame()
{
    // The work of one frame. It polls instead of listening, and it repaints just the parts that
    // changed, as the full view is costly to draw at frame rate.
    if (project == nullptr)
        return;
    updateTransportHeader();

    for (auto& control : macroControls)
        if (auto* macro = findMacro (project, control->sourceId))
            if (std::abs (control->slider.getValue() - macro->getKnobValue()) > 0.005)
                control->slider.setValue (macro->getKnobValue(), juce::dontSendNotification);

    for (size_t i = 0; i < strips.size(); ++i)
    {
        auto& strip = *strips[i];
        const auto* node = project->findNode (strip.nodeId);
        auto* track = MixerStrip::trackForNode (*project, node);
        // A node that has vanished yields a null track and NaN, and updateFromTrack then returns
        // false without touching the meters.
        const float volumeDb = node != nullptr ? MixerStrip::volumeDbOf (*node, track) : std::numeric_limits<float>::quiet_NaN();
        // Strip i owns the column starting at i * stripWidth, so a moving meter repaints that
        // column and not its neighbours. paintMixerContent uses the same arithmetic.
        if (strip.updateFromTrack (track, volumeDb))
            mixerContent.repaint ((int) i * stripWidth, 0, stripWidth, mixerContent.getHeight());
    }

    logSlowPaints();

    auto& scenes = project->getSceneManager();
    if (scenes.isCrossfading())
        if (const int target = scenes.getCrossfadeTarget(); target >= 0 && target < numPads)
            pads[(size_t) target]->repaint();
    if (const int pending = scenes.getPendingSlot(); pending >= 0 && pending < numPads)
        pads[(size_t) pending]->repaint();

    // The second flag grants one more repaint after the end: on the first frame with crossfading
    // false it is still true, so the old line is erased, and from the next frame on this block is
    // skipped.
    if (crossfading || wasCrossfading)
    {
        wasCrossfading = crossfading;
        // These two rows, starting 47 px down, must match the line drawn in paintScrollContent.
        scrollContent.repaint (scenesSection.getX(), scenesSection.getY() + 47, scenesSection.getWidth(), 2);
    }
}

void PerformanceView::logSlowPaints()
{
    const auto stats = paintStatistics.takeStats();
    // Returning on a zero count also protects the average below from dividing by zero.
    if (stats.paintCount <= 0 || stats.longestPaintMicroseconds < slowPaintMicroseconds)
        return;
    juce::String slowest = "(unknown)";
    if (stats.slowestComponent != nullptr && stats.slowestComponent->getName().isNotEmpty())
        slowest = stats.slowestComponent->getName();
    ORVEL_LOG_INFO ("PerformanceView slow paint: max=%.1f\xc2\xb5s avg=%.1f\xc2\xb5s paints=%d slowest=%s", stats.longestPaintMicroseconds,
                    stats.totalPaintMicroseconds / stats.paintCount, stats.paintCount, slowest.toRawUTF8());
}

//==============================================================================
juce::Colour PerformanceView::colourFor (int id, juce::Colour fallback) const
{
    // Looks at this component and its look-and-feel before calling findColour, since JUCE has no
    // meaningful colour for an id that neither of them defines. Callers pass a fallback from the
    // palette or one mixed from colours they resolved earlier.
    if (isColourSpecified (id) || getLookAndFeel().isColourSpecified (id))
        return findColour (id);
    return fallback;
}

// Labels and the combo box store their own colours, so a new look has to be copied into them here.
// The painting methods resolve theirs on each paint and need only the repaint.
void PerformanceView::lookAndFeelChanged()
{
    const auto text = colourFor (juce::Label::textColourId, ThemePalette::getTextColour());
    const auto secondary = colourFor (OrvelLookAndFeel::secondaryTextColourId, text.withMultipliedAlpha (0.65f));
    const auto background = colourFor (juce::ResizableWindow::backgroundColourId, ThemePalette::getBackgroundColour());
    const auto surface = colourFor (OrvelLookAndFeel::surfaceColourId, background.interpolatedWith (text, 0.04f));
    transitionLabel.setColour (juce::Label::textColourId, secondary);
    transitionBox.setColour (juce::ComboBox::backgroundColourId, surface);
    transitionBox.setColour (juce::ComboBox::textColourId, text);
    macroHint.setColour (juce::Label::textColourId, secondary);
    tempoLabel.setColour (juce::Label::textColourId, text);
    positionLabel.setColour (juce::Label::textColourId, text);
    for (auto& control : macroControls)
        control->nameLabel.setColour (juce::Label::textColourId, text);
    repaint();
}

//==============================================================================
void PerformanceView::resized()
{
    // Lays out from the outside in: header on top, mixer at the bottom if there are strips, and
    // the scrolling scenes and macros in what remains. Sizes are clamped so that a tiny window
    // gives empty bounds rather than negative ones.
    const int width = getWidth();
    const int height = getHeight();
    auto area = getLocalBounds().reduced (16, 0);
    area.setWidth (juce::jmax (0, area.getWidth()));
    const int headerHeight = juce::jmin (height, 64);
    auto header = area.removeFromTop (headerHeight);
    auto body = area;

    // Below 720 px the title is dropped to make room for the controls. timedPaint tests the same
    // width before drawing it, so both numbers must change together.
    const int titleSpace = width < 720 ? 0 : juce::jmin (header.getWidth(), 140);
    header.removeFromLeft (titleSpace);
    const int backWidth = juce::jmin (header.getWidth(), 160);
    backButton.setBounds (header.getRight() - backWidth, 14, backWidth, 36);

    auto controls = header.withTrimmedRight (backWidth);
    const int controlHeight = juce::jmax (0, headerHeight - 24);
    int x = controls.getX();
    // Places controls from left to right and narrows the one that reaches the edge; those after it
    // get zero width. In a view 800 px wide the controls start at 156, stop at 204, reset at 248,
    // tempo at 300 and position at 388, all short of the back button at 624.
    const auto place = [&] (juce::Component& c, int w, int gapAfter)
    {
        const int fitted = juce::jmax (0, juce::jmin (w, controls.getRight() - x));
        c.setBounds (x, 12, fitted, controlHeight);
        x += fitted + gapAfter;
    };
    place (playButton, 44, 4);
    place (stopButton, 40, 4);
    place (resetButton, 40, 12);
    place (tempoLabel, 88, 0);
    place (positionLabel, 110, 0);

    int mixerTop = body.getBottom();
    mixerViewport.setVisible (! strips.empty());
    if (! strips.empty())
    {
        // The section takes a third of the body, but at least 128 and at most 192 px, and not more
        // than the body has. A body of 600 gives 192, one of 300 gives 128 and one of 100 gives
        // 100.
        const int m = juce::jmin (juce::jmax (128, body.getHeight() / 3), body.getHeight());
        const int sectionHeight = juce::jmin (m, 192);
        mixerTop = body.getBottom() - sectionHeight;
        const int bandHeight = juce::jmin (m, 30);
        mixerHeaderBounds = { 0, mixerTop, width, bandHeight };
        mixerViewport.setBounds (area.getX(), mixerTop + bandHeight + 4, area.getWidth(),
                                 juce::jmax (0, sectionHeight - bandHeight - 8));
        // The scroll bar's thickness is taken off so that the bar does not cover the dB readouts.
        // The content stays at least 80 px high, even if the viewport then cuts it off.
        const int contentHeight = juce::jmax (80, mixerViewport.getHeight() - mixerViewport.getScrollBarThickness());
        mixerContent.setSize (juce::jmax (1, stripWidth * (int) strips.size()), contentHeight);
        const int faderHeight = contentHeight <= 80 ? 24 : contentHeight - 56;
        // The fader starts 30 px down, just below the strip's name, and ends 26 px above the
        // bottom, clear of the 22 px readout. Its x offset of 45 puts it to the right of the two
        // meters, which end at 36.
        for (size_t i = 0; i < strips.size(); ++i)
            strips[i]->fader.setBounds ((int) i * stripWidth + 45, 30, 44, faderHeight);
    }
    else
    {
        mixerHeaderBounds = {};
    }

    const int scrollTop = header.getBottom() + 12;
    // Without strips mixerTop is still the bottom of the body, so the scenes get the whole height
    // less the gaps.
    scrollViewport.setBounds (area.getX(), scrollTop, area.getWidth(), juce::jmax (0, mixerTop - 12 - scrollTop));
    layoutScrollContent();
}

void PerformanceView::layoutScrollContent()
{
    const int usable = scrollViewport.getWidth() - scrollViewport.getScrollBarThickness();
    const int n = (int) macroControls.size();
    // Macros stand beside the scenes only from 760 px up. Given at least one macro, this flag and
    // the test for the macros' y position below agree, so the sections do not overlap.
    const bool singleColumn = n == 0 || usable < 760;
    const int w = juce::jmax (240, usable);
    // From 760 to 779 px the macros get a fixed 260; at 780 a third is also 260, so the width does
    // not jump. At 900 px they get 300, and the scenes 900 - 300 - 28 = 572.
    const int macroWidth = singleColumn ? w : (usable < 780 ? 260 : juce::jmin (w / 3, 380));
    const int scenesHeight = juce::jmax (360, scrollViewport.getHeight());
    scenesSection = { 0, 0, singleColumn ? w : w - macroWidth - 28, scenesHeight };
    if (n > 0)
        macrosSection = { singleColumn ? 0 : w - macroWidth, (usable < 760) ? scenesHeight + 20 : 0, macroWidth, 78 * n + 60 };
    else
        macrosSection = {};
    // The content grows to hold the longer section: three macros need 78 * 3 + 60 = 294 px, plus
    // their offset when stacked under the scenes.
    scrollContent.setSize (w, juce::jmax (scenesHeight, macrosSection.getBottom()));

    auto scenes = scenesSection;
    // The top 50 px stay free for the heading and the progress line, which paintScrollContent
    // draws directly on the content.
    scenes.removeFromTop (50);
    auto transitionRow = scenes.removeFromTop (juce::jmin (scenes.getHeight(), 30));
    transitionLabel.setBounds (transitionRow.removeFromLeft (juce::jmin (transitionRow.getWidth(), 78)));
    transitionBox.setBounds (transitionRow.removeFromLeft (juce::jmin (transitionRow.getWidth(), 110)));
    scenes.removeFromTop (juce::jmin (scenes.getHeight(), 10));
    if (macroControls.empty())
        macroHint.setBounds (scenes.removeFromBottom (juce::jmin (scenes.getHeight(), 36)));
    // At the smallest section height of 360, 270 px are left after the heading, the transition row
    // and the gap, so pads are 67 px high; with the macro hint it is 234 and 58. The pixels lost
    // in the division stay empty at the right and bottom.
    const int padWidth = scenes.getWidth() / 4;
    const int padHeight = scenes.getHeight() / 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            pads[(size_t) (4 * r + c)]->setBounds (scenes.getX() + c * padWidth, scenes.getY() + r * padHeight, padWidth, padHeight);

    auto macros = macrosSection;
    macros.removeFromTop (juce::jmin (macros.getHeight(), 54));
    for (auto& control : macroControls)
    {
        auto row = macros.removeFromTop (juce::jmin (macros.getHeight(), 78));
        control->nameLabel.setBounds (row.removeFromTop (juce::jmin (row.getHeight(), 25)));
        // A full row of 78 px gives 25 to the label and 41 to the slider, with 12 left as space
        // before the next row.
        control->slider.setBounds (row.withHeight (juce::jmax (0, row.getHeight() - 12)));
    }
}

//==============================================================================
void PerformanceView::timedPaint (juce::Graphics& g)
{
    const auto background = colourFor (juce::ResizableWindow::backgroundColourId, ThemePalette::getBackgroundColour());
    const auto text = colourFor (juce::Label::textColourId, ThemePalette::getTextColour());
    const auto surface = colourFor (OrvelLookAndFeel::surfaceColourId, background.interpolatedWith (text, 0.04f));
    const auto hairline = colourFor (OrvelLookAndFeel::hairlineColourId, text.withMultipliedAlpha (0.12f));
    const auto secondary = colourFor (OrvelLookAndFeel::secondaryTextColourId, text.withMultipliedAlpha (0.65f));
    g.fillAll (background);
    g.setColour (surface);
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 64));
    g.setColour (hairline);
    g.fillRect (0, 63, getWidth(), 1);
    if (getWidth() >= 720)
    {
        g.setColour (text);
        g.setFont (OrvelLookAndFeel::getFont (3, 16.0f));
        g.drawText ("Performance", 16, 0, 132, 64, juce::Justification::centredLeft, false);
    }
    // resized empties these bounds when there are no strips, which removes the band together with
    // the viewport.
    if (! mixerHeaderBounds.isEmpty())
    {
        g.setColour (hairline);
        g.fillRect (mixerHeaderBounds.getX(), mixerHeaderBounds.getY(), mixerHeaderBounds.getWidth(), 1);
        const auto inner = mixerHeaderBounds.reduced (16, 0);
        g.setColour (text);
        g.setFont (OrvelLookAndFeel::getFont (3, 13.0f));
        g.drawText ("Mixer", inner, juce::Justification::centredLeft, false);
        g.setColour (secondary);
        g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
        g.drawText (channelCountText ((int) strips.size()), inner, juce::Justification::centredRight, false);
    }
}

void PerformanceView::paintScrollContent (juce::Graphics& g)
{
    const auto text = colourFor (juce::Label::textColourId, ThemePalette::getTextColour());
    const auto secondary = colourFor (OrvelLookAndFeel::secondaryTextColourId, text.withMultipliedAlpha (0.65f));
    const auto header = [&] (juce::Rectangle<int> section, const char* title, const char* subtitle)
    {
        // The heading uses 44 px, 24 for the title and 20 for the subtitle, and so ends above the
        // progress line at 47.
        auto area = section.withHeight (juce::jmin (section.getHeight(), 44));
        g.setColour (text);
        g.setFont (getCachedFont (1, 16.0f));
        g.drawText (title, area.removeFromTop (juce::jmin (area.getHeight(), 24)), juce::Justification::centredLeft, false);
        g.setColour (secondary);
        g.setFont (getCachedFont (0, 12.0f));
        g.drawText (subtitle, area, juce::Justification::centredLeft, false);
    };
    header (scenesSection, "Scenes", "Launch a captured musical state");
    if (! macrosSection.isEmpty())
        header (macrosSection, "Macros", "Shape the performance");
    if (crossfading)
    {
        g.setColour (colourFor (juce::Slider::thumbColourId, ThemePalette::getAccentColour()));
        // Halfway through a crossfade a section 572 px wide shows a line of 286 px.
        g.fillRect (scenesSection.getX(), scenesSection.getY() + 47,
                    juce::roundToInt ((float) scenesSection.getWidth() * crossfadeProgressValue), 2);
    }
}

void PerformanceView::paintMixerContent (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (size_t i = 0; i < strips.size(); ++i)
    {
        const int x0 = (int) i * stripWidth;
        // Columns outside the clip are skipped. When uiFrame has asked for a single column, this
        // keeps one moving meter from redrawing the whole mixer; the faders are child components
        // and paint themselves on top.
        if (x0 + stripWidth > clip.getX() && x0 < clip.getRight())
            strips[i]->paint (g, x0, mixerContent.getHeight());
    }
}

} // namespace orvel

/*
 * Docks a node editor or the mixer at the bottom of the window's area, with docked choosing which
 * one gets room. The editor is made afresh when another node is shown and sits in a scrolling
 * viewport created at its first layout. The mixer panel stays alive between showings and remembers
 * a signature of the wiring it last displayed, so it is refreshed only when asked directly or when
 * that signature or its node has changed. Both layout methods cut their part off the area passed
 * in, leaving the rest to the caller.
 */
#include "ui/main/workspace/PanelDock.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel
{

namespace
{
/** What the mixer panel shows of the graph: the Mixer, its channel count and the cables into it. */
juce::uint64 mixerWiringSignature (const CompositionNode* mixerNode)
{
    juce::uint64 h = 1469598103934665603ull;
    // Each value is folded into the running result, so the order of the cables counts as well as
    // their content.
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    // No mixer gives the start value, which is not 0; detachMixer relies on that.
    if (mixerNode == nullptr)
        return h;
    mix (mixerNode->getId().hash());
    if (auto* mixer = dynamic_cast<const MixerNode*> (mixerNode))
        mix ((juce::uint64) (juce::uint32) mixer->channelCount);
    for (const auto& c : mixerNode->getInputs())
    {
        mix (c.sourceId.hash());
        // Packs both ports into one value, source in the high half: source 1 and target 2 give
        // 0x100000002. Going through uint32 keeps a negative port from spreading its sign bits
        // over the other half.
        mix ((juce::uint64) (juce::uint32) c.sourcePort << 32 | (juce::uint32) c.targetPort);
    }
    return h;
}

/** The Mixer node while the project still holds it (compared by address only), else null. */
CompositionNode* heldMixerNode (const OrvelProject& project, CompositionNode* mixerNode)
{
    // The pointer may outlive its node, so it is compared but not dereferenced until a match shows
    // that the project still holds it.
    for (const auto& node : project.getNodes())
        if (node.get() == mixerNode)
            return mixerNode;
    return nullptr;
}
} // namespace

PanelDock::PanelDock (Context contextToUse) : context (std::move (contextToUse))
{
}

PanelDock::~PanelDock() = default;

//==============================================================================
void PanelDock::setEditorPanel (NodeEditorPanel* panel)
{
    // The viewport has to let go of the old panel before that panel can be destroyed below.
    // Passing false leaves ownership with ownedEditorPanel.
    if (editorViewport != nullptr && editorPanel != nullptr && editorViewport->getViewedComponent() == editorPanel.getComponent())
        editorViewport->setViewedComponent (nullptr, false);
    editorPanel = panel;
    // Setting the panel already owned keeps it; null or another panel destroys the owned one. The
    // callback comes last, so it sees the new state.
    if (ownedEditorPanel != nullptr && ownedEditorPanel.get() != panel)
        ownedEditorPanel.reset();
    if (context.editorPanelChanged != nullptr)
        context.editorPanelChanged();
}

NodeEditorPanel* PanelDock::getEditorPanel() const noexcept
{
    return editorPanel.getComponent();
}

// Reuses the current panel when it already shows this node. Otherwise the changed callback runs
// once for the detached panel and again for the new one, the second time before setNode. A node
// without an editor leaves no panel, and layoutEditor then hides the viewport.
void PanelDock::showEditorFor (CompositionNode& node)
{
    docked = Panel::editor;

    if (editorPanel != nullptr && editorPanel->getNode() == &node)
    {
        editorPanel->setVisible (true);
        return;
    }
    auto made = NodeEditorPanel::createForNode (&node);
    auto* panel = made.get();
    // Detach the old panel before the new one is given its node, so nothing shows two.
    setEditorPanel (nullptr);
    if (panel != nullptr)
    {
        ownedEditorPanel = std::move (made);
        setEditorPanel (panel);
        panel->setNode (&node);
        panel->setVisible (true);
    }
}

void PanelDock::releaseEditorViewport()
{
    // Detached first, so the viewport is not destroyed while it still shows the panel.
    // layoutEditor makes a new viewport when next needed.
    if (editorViewport != nullptr)
        editorViewport->setViewedComponent (nullptr, false);
    editorViewport.reset();
}

void PanelDock::showRecordButton (bool on)
{
    if (auto* waveformEditor = dynamic_cast<WaveformEditorPanel*> (getEditorPanel()))
        waveformEditor->setRecordButtonState (on);
    else if (auto* slicerEditor = dynamic_cast<SlicerEditorPanel*> (getEditorPanel()))
        slicerEditor->setRecordButtonState (on);
}

bool PanelDock::loadRecordingThroughEditor (CompositionNode& node, const juce::File& file)
{
    // The editor must belong to this very node, since the user may have opened another by now.
    // False tells the caller that no editor took the file; true means it was handed over, not that
    // it loaded.
    if (auto* slicerEditor = dynamic_cast<SlicerEditorPanel*> (getEditorPanel());
        slicerEditor != nullptr && slicerEditor->getNode() == &node)
    {
        slicerEditor->loadFile (file);
        return true;
    }
    auto* waveformEditor = dynamic_cast<WaveformEditorPanel*> (getEditorPanel());
    if (waveformEditor == nullptr || waveformEditor->getNode() != &node)
        return false;
    waveformEditor->loadFile (file);
    return true;
}

//==============================================================================
void PanelDock::makeMixerPanel (MidiCCBindingManager* midiLearn)
{
    mixerPanel = std::make_unique<MixerPanel> (context.project, midiLearn);
    mixerPanel->setMixerNode (context.mixerNode);
    // Added hidden; layoutMixer makes it visible when the mixer is docked.
    context.window.addChildComponent (*mixerPanel);
}

void PanelDock::destroyMixerPanel()
{
    mixerPanel.reset();
}

void PanelDock::detachMixer()
{
    if (mixerPanel == nullptr)
        return;
    mixerPanel->detachFromEdit();
    mixerPanel->setMixerNode (nullptr);
    // Differs even from the signature of no mixer, so the next refreshMixerIfWiringChanged
    // refreshes after a detach.
    shownMixerWiring = 0;
}

void PanelDock::refreshMixer()
{
    if (mixerPanel == nullptr)
        return;
    auto* mixer = heldMixerNode (*context.project, context.mixerNode);
    mixerPanel->setMixerNode (mixer);
    mixerPanel->refresh();
    mixerPanel->rebindMidiLearn();
    // Stored last, as the state that refreshMixerIfWiringChanged compares with.
    shownMixerWiring = mixerWiringSignature (mixer);
}

// Lets callers ask after any edit: the panel is left alone while node, channel count and cables
// are the same.
void PanelDock::refreshMixerIfWiringChanged()
{
    if (mixerPanel == nullptr)
        return;
    auto* mixer = heldMixerNode (*context.project, context.mixerNode);
    if (mixerPanel->getMixerNode() != mixer || mixerWiringSignature (mixer) != shownMixerWiring)
        refreshMixer();
}

//==============================================================================
void PanelDock::layoutMixer (juce::Rectangle<int>& area)
{
    if (mixerPanel == nullptr)
        return;
    const bool show = docked == Panel::mixer;
    if (show)
    {
        mixerPanel->setBounds (area.removeFromBottom (mixerPanel->getDockedHeight (area.getHeight())));
    }
    mixerPanel->setVisible (show);
}

void PanelDock::layoutEditor (juce::Rectangle<int>& area)
{
    const bool showEditor = docked == Panel::editor && editorPanel != nullptr;
    if (showEditor)
    {
        if (editorViewport == nullptr)
        {
            editorViewport = std::make_unique<juce::Viewport>();
            editorViewport->setScrollBarsShown (true, false);
            context.window.addChildComponent (*editorViewport);
        }
        if (editorViewport->getViewedComponent() != editorPanel.getComponent())
            editorViewport->setViewedComponent (editorPanel.getComponent(), false);

        // An override can only make the editor lower. With 300 preferred, an override of 180 gives
        // a 180 px viewport over a panel still 300 px tall, which scrolls; 400 is ignored.
        const int preferred = juce::jmax (editorPanel->getPreferredHeight(), editorPanel->getMinimumHeight());
        const int heightOverride = editorPanel->getHeightOverride();
        const int wanted = heightOverride > 0 && heightOverride < preferred ? heightOverride : preferred;
        const int remaining = area.getHeight();
        // At least 56 px, and otherwise capped so that canvasKeptAboveEditor stays free. In an
        // area under 236 px the cap is worked out as if there were 236, so the next line limits
        // the height to what is really there.
        int viewportHeight = wanted < 56 ? 56 : juce::jmin (wanted, juce::jmax (remaining, 236) - canvasKeptAboveEditor);
        viewportHeight = juce::jmin (viewportHeight, remaining);
        editorViewport->setBounds (area.removeFromBottom (viewportHeight));
        // Leaves room for the vertical scroll bar. Below 240 px the panel stops shrinking and is
        // cut off at the side, as the horizontal bar is turned off.
        const int editorWidth = juce::jmax (240, editorViewport->getWidth() - editorViewport->getScrollBarThickness());
        editorPanel->setSize (editorWidth, preferred);
        editorPanel->setVisible (true);
        editorViewport->setVisible (true);
    }
    else if (editorViewport != nullptr)
    {
        editorViewport->setVisible (false);
    }
}

} // namespace orvel

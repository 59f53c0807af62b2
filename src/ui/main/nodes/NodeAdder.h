#pragma once

#include "ui/main/NodeCatalogue.h"
#include "ui/main/nodes/NodeActionsPart.h"

#include <memory>

namespace orvel
{

class Transformer;

/** The roads for new nodes: the modules menu's add actions, the canvas catalogue (popup menu and
    palette) with its add actions, the instrument and effect menus, and the sample sources with
    their audio wiring. Each add names the node, places it, makes it visible on the canvas and
    takes one undo step. Message thread only. */
class NodeAdder : private NodeActionsPart
{
public:
    NodeAdder (NodeActions& owner, NodeActionsContext& context);

    void showModulesMenu();
    /** The modules menu's actions by item id; ids without an action do nothing. */
    void addFromModulesMenu (int id);
    void addPattern();
    void addGenerator();
    void addRhythm();
    void addSequencer();
    void addLiveCode();
    void addMidiOutput();
    void addMidiInput();
    void addMidiSplitter();
    void addMidiCCOut();
    void addOscInput();
    void addOscOutput();
    /** The sample sources with their starting audio and wiring (their players' tracks), and
        an Audio Input with its input track. */
    void addWaveform();
    void addSlicer();
    void addGranular();
    void addAudioInput();
    /** Any of the eighteen transformer kinds by its name ("Humanize", "Transpose" ...). */
    void addTransformerOfKind (const juce::String& kind);
    /** The engine wiring a new sample source or Audio Input needs once the project holds it. */
    void wireNewSampleSource (CompositionNode* node);

    /** The canvas catalogue for the canvas's group view and selection, built from a plug-in list;
        "Group Selection" is enabled only while grouping is provided. */
    juce::PopupMenu buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const;
    /** The canvas catalogue as a popup menu at the mouse (a kind is added at p), or in the
        palette (a kind is added at the new-node position). */
    void showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode);
    /** Opens the palette, or switches an open one to the mode. */
    void showNodePalette (bool findMode);
    NodePalette* findOpenPalette() const;
    /** Carries out a catalogue id at p with the plug-in lists the catalogue was built from. */
    void addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id);
    void addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p);

    void showInstrumentSelector();
    void showEffectSelector();
    /** Carries out a selector choice; the remembered node is used only while it exists. */
    void applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);
    void applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId);

private:
    /** The common steps of a modules-menu add: name, place, set up, box, project, wiring. */
    CompositionNode* finishModulesAdd (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                       const juce::String& status);
    /** A node made by the instrument or effect menu: where new nodes go, in the group the canvas
        shows, with its box in view. */
    void placeSelectorNode (PluginNode& node);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeAdder)
};

} // namespace orvel

/*
 * Derives a plug-in box's ports, text and tooltips from the node each time they are asked for; the
 * activity count is the one value kept between refreshes. Output ports are numbered with the main
 * ones first and the extra stereo pairs after them, and getMainOutputCount gives the border from
 * which the other methods count pairs. An empty internalType marks a hosted plug-in, which flashes
 * on activity and shows its name, while a built-in one does neither. refreshSummary fits the
 * height to the ports, and paintBody draws what getBodyLines returns.
 */
#include "ui/canvas/boxes/PluginNodeComponent.h"

#include "composition/nodes/PluginNode.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

PluginNodeComponent::PluginNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<PluginNode*> (nodeToShow))
{
    setSize (160, 90);
}

juce::String PluginNodeComponent::getLabelText() const
{
    if (typed == nullptr)
        return {};
    struct BuiltIn { const char* id; const char* label; };
    static const BuiltIn builtIns[] = { { "tidwel", "WAVETABLE" }, { "ambrel", "4 OSCILLATORS" }, { "pettor", "DRUM SAMPLER" },
                                        { "quarro", "DRUM SYNTH" }, { "lorvas", "VOCAL SYNTH" } };
    // A built-in match wins over the categories below; an internalType that is not in the table
    // falls through to them.
    for (const auto& b : builtIns)
        if (typed->internalType == b.id) // exact, case-sensitive
            return b.label;
    if (typed->midiEffect)
        return "MIDI EFFECT";
    return typed->isEffect() ? "AUDIO EFFECT" : "INSTRUMENT";
}

int PluginNodeComponent::getMainOutputCount() const
{
    if (typed == nullptr || typed->midiEffect)
        return 1;
    // The second main port is for MIDI that the plug-in produces beside its main output. MIDI
    // effects have returned 1 above.
    return typed->producesMidi() ? 2 : 1;
}

int PluginNodeComponent::getNumOutputs() const
{
    if (typed == nullptr)
        return 1;
    const int m = getMainOutputCount();
    int used = 0;
    // A cable holds its port open, and all ports below it. With one main output, one offered pair
    // and a cable on port 3, used is 3 and the box shows 1 + max (1, 3) = 4 ports.
    for (const auto& c : typed->getOutputs())
        if (c.sourcePort >= m)
            used = std::max (used, (int) c.sourcePort - m + 1);
    // Pairs the plug-in no longer offers stay while a cable still uses them.
    return m + std::max (typed->getExtraOutputPairCount(), used);
}

bool PluginNodeComponent::isOutputPortAvailable (int port) const
{
    if (typed == nullptr)
        return true;
    const int m = getMainOutputCount();
    // In that example port 1 is the offered pair, while port 2 gives 2 - 1 + 1 = 2, more than the
    // one pair offered, so it counts as unavailable.
    return port < m || port - m + 1 <= typed->getExtraOutputPairCount();
}

int PluginNodeComponent::getNumInputs() const
{
    if (typed == nullptr || typed->midiEffect)
        return 1;
    // Returns before the effect tests, so sidechain and MIDI inputs are not added to a node that
    // accepts a sequencer. Its port 1 is the one getInputPortColour paints as a control port.
    if (typed->acceptsSequencer())
        return 2;
    int inputs = 1;
    auto* plugin = typed->getPlugin();
    // Extra inputs need a loaded plug-in to ask and appear only while it offers no extra output
    // pairs.
    if (typed->effect && plugin != nullptr && typed->getExtraOutputPairCount() == 0)
    {
        if (plugin->canSidechain())
            ++inputs;
        if (typed->acceptsMidiInput())
            ++inputs;
    }
    return inputs;
}

juce::Colour PluginNodeComponent::getInputPortColour (int port) const
{
    if (typed == nullptr)
        return ThemePalette::getMidiPortColour();
    if (port == 1 && typed->acceptsSequencer())
        return ThemePalette::getControlPortColour();
    return colourForPortKind (toInt (typed->getInputPortKind (port)));
}

juce::Colour PluginNodeComponent::getOutputPortColour (int port) const
{
    if (typed == nullptr)
        return NodeComponent::getOutputPortColour (port);
    if (typed->midiEffect)
        return ThemePalette::getMidiPortColour();
    return colourForPortKind (toInt (typed->getOutputPortKind (port)));
}

juce::Colour PluginNodeComponent::getAccentColour() const
{
    // Tested before isEffect, so a MIDI effect keeps the MIDI colour even if both hold.
    if (typed != nullptr && typed->midiEffect)
        return ThemePalette::getMidiPortColour();
    if (typed != nullptr && typed->isEffect())
        return ThemePalette::getEffectNodeColour();
    return ThemePalette::getNodeTypeColour (4);
}

bool PluginNodeComponent::followsPlayback() const
{
    return typed != nullptr && typed->internalType.isEmpty();
}

void PluginNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;

    const int outputs = getNumOutputs();
    if (outputs >= 2)
    {
        // Allows 18 units per port plus one spare: 4 outputs need 18 * 5 = 90, the constructor's
        // height, and 5 outputs need 108.
        const int wanted = std::max (90, 18 * (outputs + 1));
        if (getHeight() != wanted)
            setSize (getWidth(), wanted);
    }

    // Any difference counts as activity, not just a rise. The count is stored for built-in
    // plug-ins too, though they do not flash.
    if (const int count = typed->getActivityCount(); count != lastActivityCount)
    {
        lastActivityCount = count;
        if (typed->internalType.isEmpty())
        {
            flashActivity();
            repaint();
        }
    }
}

juce::StringArray PluginNodeComponent::getBodyLines() const
{
    if (typed == nullptr)
        return {};
    // Hosted plug-ins yield three lines and built-in ones two. paintBody tells them apart by that
    // count, so adding a line here means changing it there.
    juce::StringArray lines { getLabelText() };
    juce::String last;
    if (typed->internalType.isEmpty())
    {
        lines.add (typed->getPluginName());
        last = typed->getPluginFormatLabel();
    }
    else
    {
        last = "Orvel";
    }
    if (const int outputs = getNumOutputs(); outputs >= 2)
        last << " / " << outputs << " outputs";
    lines.add (last);
    return lines;
}

void PluginNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const auto lines = getBodyLines();
    // The clamps keep sizes from going negative in a tiny area. Each line then takes what is left:
    // at height 40, ih is 34, the label takes 15, the name 16, and 3 remain for the last line.
    const float iw = std::max (0.0f, area.getWidth() - 8.0f), ih = std::max (0.0f, area.getHeight() - 6.0f);
    const float x = area.getX() + 4.0f;

    const float labelHeight = std::min (ih, 15.0f);
    g.setColour (getAccentColour());
    g.setFont (OrvelLookAndFeel::getFont (2, 9.0f));
    g.drawText (lines[0], juce::Rectangle<float> (x, area.getY() + 3.0f, iw, labelHeight), juce::Justification::centredLeft, true);
    float y = area.getY() + 3.0f + labelHeight;
    float rest = ih - labelHeight;

    g.setColour (findColourOr (OrvelLookAndFeel::secondaryTextColourId, findColour (juce::Label::textColourId).withAlpha (0.65f)));
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    if (lines.size() == 3)
    {
        const float h = std::min (rest, 16.0f);
        g.drawText (lines[1], juce::Rectangle<float> (x, y, iw, h), juce::Justification::centredLeft, true);
        y += h;
        rest -= h;
    }
    g.drawText (lines[lines.size() - 1], juce::Rectangle<float> (x, y, iw, std::min (rest, 14.0f)), juce::Justification::centredLeft, true);
}

juce::String PluginNodeComponent::nameOfOutput (int port) const
{
    const auto own = typed->getOutputPortName (port);
    if (own.isNotEmpty())
        return own;
    // The node names only the pairs the plug-in offers now; a kept port is named all the same,
    // so that its tooltip can say why it is hollow.
    const int k = port - getMainOutputCount() + 1;
    // k counts the pairs from 1 and the main output is taken as channels 1/2, so the first extra
    // pair reads "Out 3/4".
    if (k >= 1 && ! isOutputPortAvailable (port))
        return "Out " + juce::String (2 * k + 1) + "/" + juce::String (2 * k + 2);
    return {};
}

// Expects typed to be non-null, which getTooltip checks first. A hovered output takes precedence
// over a hovered input; a port without a name falls through to the plug-in line, and an empty
// result makes getTooltip use the base text.
juce::String PluginNodeComponent::tooltipFor (int hoveredInput, int hoveredOutput) const
{
    const auto title = titleForNode (typed);
    if (hoveredOutput >= 0)
    {
        if (const auto name = nameOfOutput (hoveredOutput); name.isNotEmpty())
        {
            auto text = title + " - " + name;
            if (! isOutputPortAvailable (hoveredOutput))
                text << "  (not offered right now - the plugin's outputs changed. The patch is kept and reconnects if the pair returns.)";
            return text;
        }
    }
    else if (hoveredInput >= 0)
    {
        if (const auto name = typed->getInputPortName (hoveredInput); name.isNotEmpty())
            return title + " - " + name;
    }
    const auto format = typed->getPluginFormatLabel();
    if (format.isEmpty())
        return {};
    return title + "  (" + typed->getPluginName() + ", " + format + ")";
}

juce::String PluginNodeComponent::getTooltip()
{
    if (typed == nullptr)
        return NodeComponent::getTooltip();
    const auto text = tooltipFor (getHoveredInputPort(), getHoveredOutputPort());
    return text.isNotEmpty() ? text : NodeComponent::getTooltip();
}

} // namespace orvel

/*
 * Draws the box of a note transformer and decides when it has to be painted again. refreshSummary
 * polls the node, copies its summary text and enabled switch under the node's lock, and asks for a
 * repaint where they differ from the last poll. paintBody and getBodyLines take the text and the
 * bypass state from those copies, so a refresh has to come before them to show the node's present
 * state. The step dots are read from the node itself, under the same lock, at paint time. A box
 * whose node is not a Transformer has a null typed pointer, which is tested before it is used.
 */
#include "ui/canvas/boxes/TransformerNodeComponent.h"

#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
// A null t gives false, and a class derived from Kind counts as Kind. Being a plain function, each
// instance can be stored as a pointer in the table of tagFor.
template <typename Kind>
bool transformerIsKind (const Transformer* t) { return dynamic_cast<const Kind*> (t) != nullptr; }
} // namespace

TransformerNodeComponent::TransformerNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<Transformer*> (nodeToShow))
{
    setSize (140, 90);
}

juce::String TransformerNodeComponent::tagFor (const Transformer* t)
{
    if (t == nullptr)
        return {};
    struct Entry { bool (*is) (const Transformer*); const char* tag; };
    // The first row whose test passes wins, so a class derived from another listed one has to
    // stand before its base. A kind without a row falls through to the empty string.
    static const Entry entries[] = {
        { transformerIsKind<ProbabilityGate>, "PROB" },     { transformerIsKind<TransposeTransformer>, "TRANS" },
        { transformerIsKind<VelocityScaler>, "VEL" },       { transformerIsKind<SetMidiChannel>, "CHAN" },
        { transformerIsKind<MidiRoundRobin>, "RR" },        { transformerIsKind<NoteDelay>, "DLY" },
        { transformerIsKind<GateLength>, "GATE" },          { transformerIsKind<Latch>, "LATCH" },
        { transformerIsKind<Strum>, "STRUM" },              { transformerIsKind<NoteFilter>, "FILT" },
        { transformerIsKind<ChordGenerator>, "CHORD" },     { transformerIsKind<Arpeggiator>, "ARP" },
        { transformerIsKind<EuclideanRhythm>, "EUCL" },     { transformerIsKind<Humanize>, "HUM" },
        { transformerIsKind<ScaleQuantizer>, "SCALE" },     { transformerIsKind<RandomTranspose>, "RND" },
    };
    for (const auto& e : entries)
        if (e.is (t))
            return e.tag;
    return {};
}

int TransformerNodeComponent::getNumInputs() const
{
    // A transformer that reports 0 note inputs still gets one: max (1, 0) is 1.
    return typed != nullptr ? std::max (1, (int) typed->numNoteInputs) : 1;
}

juce::Colour TransformerNodeComponent::getAccentColour() const
{
    const auto colour = ThemePalette::getNodeTypeColour (3);
    // withSaturation replaces the saturation instead of scaling it, so a bypassed box ends nearly
    // grey however vivid the theme's colour is.
    if (typed != nullptr && ! typed->enabled)
        return colour.withSaturation (0.15f).darker (0.4f);
    return colour;
}

void TransformerNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;

    // Any difference counts, not only growth, so a counter that starts again from 0 is noticed
    // too. Several events between two refreshes give a single flash.
    if (const int count = typed->getActivityCount(); count != lastActivityCount)
    {
        flashActivity();
        lastActivityCount = count;
        repaint();
    }

    // Both locals live outside the locked block, so the comparisons and repaint requests below run
    // after the lock is released and the clock thread waits only for the reading.
    juce::String text;
    bool enabled = true;
    {
        // The summary and the switch are the clock thread's too: read them under the graph lock.
        const CompositionNode::GraphLock lock (typed->nodeMutex);
        enabled = typed->enabled;
        text = typed->getSummaryText();
    }
    if (enabled != lastEnabled)
    {
        lastEnabled = enabled;
        repaint();
    }
    if (text != summary)
    {
        summary = text;
        repaint();
    }

    // A step can move on while the text and the switch stay the same, so these two kinds repaint
    // on each refresh for as long as the activity glows.
    const bool stepped = transformerIsKind<Arpeggiator> (typed) || transformerIsKind<EuclideanRhythm> (typed);
    if (activityLevel > 0.0f && stepped)
        repaint();
}

juce::StringArray TransformerNodeComponent::getBodyLines() const
{
    if (typed == nullptr)
        return {};
    // The tag takes the first line even when it is empty, so the second line keeps its place for
    // kinds without a tag.
    juce::StringArray lines { tagFor (typed) };
    if (! lastEnabled)
        lines.add ("(Bypassed)");
    else if (summary.isNotEmpty())
        lines.add (summary);
    return lines;
}

std::vector<TransformerNodeComponent::DotStyle> TransformerNodeComponent::getStepDots() const
{
    std::vector<DotStyle> dots;
    // Held to the end of the function, so that the notes or pattern, their length and the current
    // step all belong to the same moment for anyone who changes them under this lock.
    const CompositionNode::GraphLock lock (typed != nullptr ? typed->nodeMutex : nullptr);
    if (auto* arp = dynamic_cast<const Arpeggiator*> (typed))
    {
        const auto& notes = arp->getSequence();
        // No more than 16 dots are shown. With 20 notes and the step index at 18, all 16 are
        // filled and none has the accent.
        const size_t n = std::min<size_t> (notes.size(), 16);
        for (size_t i = 0; i < n; ++i)
            dots.push_back (i == arp->getStepIndex() ? DotStyle::accent : DotStyle::filled);
    }
    else if (auto* eucl = dynamic_cast<const EuclideanRhythm*> (typed))
    {
        const auto& pattern = eucl->getPattern();
        // Zero or negative steps leave the loop empty, and paintBody then draws no row at all.
        const int n = std::min (eucl->steps, 32);
        for (int i = 0; i < n; ++i)
        {
            // The current step is tested before the pattern, so it looks the same on a hit and on
            // a rest. Steps past the end of the pattern count as rests: 8 steps with a pattern of
            // 6 entries show rests at indices 6 and 7.
            if ((size_t) i == eucl->getStepIndex())
                dots.push_back (DotStyle::accent);
            else
                dots.push_back ((size_t) i < pattern.size() && pattern[(size_t) i] ? DotStyle::hit : DotStyle::rest);
        }
    }
    return dots;
}

void TransformerNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const auto accent = ThemePalette::getAccentColour();
    const auto secondary = ThemePalette::getSecondaryTextColour();

    // Both sizes are held at zero or above, so a tiny body gives an empty pill and not a negative
    // one. A body 100 wide gives a pill of 40, one 30 wide a pill of 26.
    const juce::Rectangle<float> pill (area.getX() + 2.0f, area.getY(), std::min (std::max (0.0f, area.getWidth() - 4.0f), 40.0f),
                                       std::max (0.0f, std::min (area.getHeight(), 14.0f)));
    g.setColour (accent.withAlpha (0.3f));
    g.fillRoundedRectangle (pill, 3.0f);
    g.setColour (ThemePalette::getTextColour());
    g.setFont (getTitleFont (8.0f));
    g.drawText (tagFor (typed), juce::Rectangle<float> (pill.getRight() + 2.0f - 40.0f, pill.getY(), 40.0f, pill.getHeight()),
                juce::Justification::centred, false);

    // From here y is the top of the free space and rest its height. A stacked row moves its height
    // from rest to y, so y + rest stays at the bottom of the area: in a body 50 high rest goes
    // from 36 to 22 after the summary and to 19 after the activity bar.
    float y = area.getY() + std::min (area.getHeight(), 14.0f);
    float rest = area.getBottom() - y;

    // The bypass text is centred in all the free space and takes none of it, so y and rest stay as
    // they are for the bar and the dots.
    if (! lastEnabled)
    {
        g.setColour (secondary);
        g.setFont (getTitleFont (8.0f));
        g.drawText ("(Bypassed)", juce::Rectangle<float> (area.getX(), y, area.getWidth(), rest), juce::Justification::centred, true);
    }
    else if (summary.isNotEmpty())
    {
        const float h = std::min (rest, 14.0f);
        g.setColour (ThemePalette::getTextColour().withAlpha (0.85f));
        g.setFont (OrvelLookAndFeel::getFont (4, 11.0f));
        g.drawText (summary, juce::Rectangle<float> (area.getX(), y, area.getWidth(), h), juce::Justification::centred, true);
        y += h;
        rest -= h;
    }

    if (activityLevel > 0.0f)
    {
        const float h = std::min (rest, 3.0f);
        g.setColour (accent.withAlpha (activityLevel));
        g.fillRoundedRectangle (area.getX(), y, area.getWidth(), h, 1.5f);
        y += h;
        rest -= h;
    }

    const auto dots = getStepDots();
    if (dots.empty())
        return;
    // The dots share the width evenly, each in the middle of its cell: 16 dots over 128 units give
    // cells of 8 with centres at 4, 12 and so on. The return above keeps the divisor from being
    // zero.
    const float cell = area.getWidth() / (float) dots.size();
    const float band = std::min (rest, 8.0f);
    // The band is the lowest 8 units of the body, or less when less is free, and the dots of 5
    // units are centred in it. With the bottom at 60 the top is 60 - 8 + 4 - 2.5 = 53.5, whether
    // or not the activity bar is shown.
    const float top = (y + rest) - band + band * 0.5f - 2.5f;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const juce::Rectangle<float> r (area.getX() + ((float) i + 0.5f) * cell - 2.5f, top, 5.0f, 5.0f);
        switch (dots[i])
        {
            case DotStyle::accent: g.setColour (accent); g.fillEllipse (r); break;
            case DotStyle::filled: g.setColour (secondary); g.fillEllipse (r); break;
            case DotStyle::hit:    g.setColour (secondary.brighter (0.2f)); g.fillEllipse (r); break;
            // Pulling the circle in by half the line width makes the ring's outer edge as large as
            // a filled dot.
            case DotStyle::rest:   g.setColour (secondary); g.drawEllipse (r.reduced (0.5f), 1.0f); break;
        }
    }
}

} // namespace orvel

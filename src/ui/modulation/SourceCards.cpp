#include "ui/modulation/SourceCards.h"

#include "base/DelayedCall.h"
#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "core/control/MidiCCBindingManager.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/song/automation/AutomationLanePanel.h"

#include <array>
#include <cmath>
#include <utility>

namespace orvel
{

namespace
{
// A namespace of their own, so that the names here cannot meet another file's in a batch.
namespace sourceCardKinds
{

/** What a control shows for a stored number that is not finite: the control's default, while
    the source keeps its value until the control is touched. */
double shown (float value, double fallback)
{
    return std::isfinite (value) ? (double) value : fallback;
}

void setupToggle (GlyphToggle& toggle, const juce::String& text, const juce::String& tooltip, juce::Colour accent)
{
    toggle.textMode = true;
    toggle.text = text;
    toggle.accent = accent;
    if (tooltip.isNotEmpty())
        toggle.setTooltip (tooltip);
}

void setToggle (GlyphToggle& toggle, bool on)
{
    if (toggle.on != on)
    {
        toggle.on = on;
        toggle.repaint();
    }
}

void setupSmallLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
    label.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
}

/** The division names of the synced rates, ids 1, 2, ... in list order. */
void fillDivisionBox (juce::ComboBox& box, int noteDivision)
{
    box.addItemList (LFOSource::getNoteDivisionNames(), 1);
    box.setSelectedId (noteDivision + 1, juce::dontSendNotification);
}

/** The rate of a card whose source runs free or synced to the tempo: a pair of toggles that
    choose the mode, a rate knob shown when free and a note-division box shown when synced. */
struct RateSyncGroup
{
    struct Setup
    {
        juce::String freeText, freeTooltip, syncTooltip;
        double minimum = 0.0, maximum = 1.0, step = 0.01, value = 1.0;
        juce::String rateTooltip, rateUnit;
        int noteDivision = 0;
        juce::String divisionTooltip;
        std::function<void (bool)> chooseSync;
        std::function<void (float)> writeRate;
        std::function<void (int)> writeDivision;
    };

    /** Sets the controls up and adds them to the card: the toggles, the knob, then the box. */
    void setup (juce::Component& card, juce::Colour colour, Setup s)
    {
        rateUnit = s.rateUnit;
        setupToggle (freeToggle, s.freeText, s.freeTooltip, colour);
        freeToggle.onClick = [choose = s.chooseSync] { choose (false); };
        card.addAndMakeVisible (freeToggle);

        setupToggle (syncToggle, "Sync", s.syncTooltip, colour);
        syncToggle.onClick = [choose = s.chooseSync] { choose (true); };
        card.addAndMakeVisible (syncToggle);

        rateKnob.setupStandard (s.minimum, s.maximum, s.step, s.value, 1.0, s.rateTooltip,
                                [this, writeRate = s.writeRate] (float v)
                                {
                                    writeRate (v);
                                    updateRateCaption();
                                });
        card.addAndMakeVisible (rateKnob);

        fillDivisionBox (divisionBox, s.noteDivision);
        if (s.divisionTooltip.isNotEmpty())
            divisionBox.setTooltip (s.divisionTooltip);
        divisionBox.onChange = [this, writeDivision = s.writeDivision]
        {
            if (const int id = divisionBox.getSelectedId(); id > 0)
                writeDivision (id - 1);
        };
        card.addAndMakeVisible (divisionBox);
    }

    /** Lays the toggles out in a column at the row's left, then the knob (or the box, inset by
        divisionInset from the cell's top and bottom) in a cell rateWidth wide, taking both from the row. */
    void layout (juce::Rectangle<int>& row, int rateWidth, int divisionInset)
    {
        const int r = row.getHeight();
        auto left = row.removeFromLeft (52);
        freeToggle.setBounds (left.removeFromTop (r / 2).reduced (2));
        syncToggle.setBounds (left.reduced (2));
        row.removeFromLeft (4);
        const auto rateCell = row.removeFromLeft (rateWidth);
        rateKnob.setBounds (rateCell);
        divisionBox.setBounds (rateCell.reduced (2, divisionInset));
    }

    void showMode (bool synced)
    {
        setToggle (freeToggle, ! synced);
        setToggle (syncToggle, synced);
    }

    void showRateOrDivision (bool synced)
    {
        rateKnob.setVisible (! synced);
        divisionBox.setVisible (synced);
    }

    void updateRateCaption()
    {
        rateKnob.caption.setText (juce::String (rateKnob.slider.getValue(), 2) + " " + rateUnit, juce::dontSendNotification);
    }

    GlyphToggle freeToggle, syncToggle;
    CaptionedKnob rateKnob { "Rate", {} };
    juce::ComboBox divisionBox;
    juce::String rateUnit;
};

/** The part every card kind shares: the source typed as its kind, and the check that the source
    is still the matrix's before anything reads or writes it (the panel may keep a card for a
    moment after its source went). */
template <typename SourceType>
class KindCard : public SourceCardBase
{
public:
    KindCard (SourceType* s, ModulationMatrix* m, bool withLiveScope = true)
        : SourceCardBase (s, m, withLiveScope), src (s)
    {
    }

protected:
    bool sourceAlive() const { return isSourceHeld(); }

    template <typename Change>
    void write (Change&& change)
    {
        if (sourceAlive())
            change (*src);
    }

    void setScopeBipolar (bool bipolar)
    {
        if (auto* scope = getLiveScope(); scope != nullptr && scope->bipolar != bipolar)
        {
            scope->bipolar = bipolar;
            scope->repaint();
        }
    }

    juce::Colour sourceColour() const { return sourceAlive() ? src->getColour() : juce::Colours::grey; }

    SourceType* const src;
};

//==============================================================================
/** One waveform button of the LFO card: a small drawing of the shape. */
class WaveformGlyph : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    explicit WaveformGlyph (int waveformNumber) : waveform (waveformNumber)
    {
        static const char* const names[] = { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" };
        setTooltip (names[juce::jlimit (0, 5, waveform)]);
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        repaint();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! onClick || e.mouseWasDraggedSinceMouseDown())
            return;
        const auto p = e.position;
        if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight())
            onClick();
    }

    /** The shape's outline inside a box, in straight segments. */
    static juce::Path makeShape (int waveformNumber, juce::Rectangle<float> box)
    {
        const float x0 = box.getX(), y0 = box.getY(), w = juce::jmax (0.0f, box.getWidth()),
                    h = juce::jmax (0.0f, box.getHeight());
        const float mid = y0 + h * 0.5f, bottom = y0 + h;
        juce::Path p;
        switch (waveformNumber)
        {
            case 0:
                p.startNewSubPath (x0, mid);
                for (int i = 1; i <= 23; ++i)
                {
                    const float t = (float) i / 23.0f;
                    p.lineTo (x0 + t * w, mid - 0.4f * h * std::sin (juce::MathConstants<float>::twoPi * t));
                }
                break;
            case 1:
                p.startNewSubPath (x0, mid);
                p.lineTo (x0 + 0.25f * w, y0);
                p.lineTo (x0 + 0.75f * w, bottom);
                p.lineTo (x0 + w, mid);
                break;
            case 2:
                p.startNewSubPath (x0, bottom);
                p.lineTo (x0, y0);
                p.lineTo (x0 + 0.5f * w, y0);
                p.lineTo (x0 + 0.5f * w, bottom);
                p.lineTo (x0 + w, bottom);
                p.lineTo (x0 + w, y0);
                break;
            case 3:
                p.startNewSubPath (x0, bottom);
                p.lineTo (x0 + w, y0);
                p.lineTo (x0 + w, bottom);
                break;
            case 4:
                p.startNewSubPath (x0, y0);
                p.lineTo (x0 + w, bottom);
                p.lineTo (x0, bottom);
                break;
            default:
            {
                const float levels[] = { 0.7f, 0.3f, 0.55f, 0.15f, 0.65f, 0.4f };
                const float s = w / 6.0f;
                p.startNewSubPath (x0, y0 + levels[0] * h);
                for (int k = 1; k <= 6; ++k)
                {
                    p.lineTo (x0 + (float) k * s, y0 + levels[k - 1] * h);
                    if (k < 6)
                        p.lineTo (x0 + (float) k * s, y0 + levels[k] * h);
                }
                break;
            }
        }
        return p;
    }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced (1.0f);
        juce::Colour stroke;
        if (selected)
        {
            g.setColour (colour.withAlpha (0.85f));
            stroke = OrvelLookAndFeel::getBackgroundColour();
        }
        else
        {
            g.setColour (OrvelLookAndFeel::getModulationOutlineColour().withAlpha (hovered ? 0.5f : 0.25f));
            stroke = OrvelLookAndFeel::getTextColour();
        }
        g.fillRoundedRectangle (area, 4.0f);

        const auto box = area.reduced (5.0f);
        g.setColour (stroke);
        g.strokePath (makeShape (waveform, box),
                      juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    std::function<void()> onClick;
    const int waveform;
    bool selected = false;
    bool hovered = false;
    juce::Colour colour { juce::Colours::grey };
};

//==============================================================================
class LfoSourceCard : public KindCard<LFOSource>
{
public:
    LfoSourceCard (LFOSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        for (int j = 0; j < 6; ++j)
        {
            auto& glyph = glyphs[(size_t) j];
            glyph = std::make_unique<WaveformGlyph> (j);
            glyph->colour = colour;
            glyph->onClick = [this, j]
            {
                write ([j] (LFOSource& lfo) { lfo.setWaveform (j); });
                syncControlsFromSource();
            };
            addAndMakeVisible (*glyph);
        }

        RateSyncGroup::Setup rateSetup;
        rateSetup.freeText = "Hz";
        rateSetup.freeTooltip = "Free-running rate in Hz";
        rateSetup.syncTooltip = "Sync to tempo";
        rateSetup.minimum = LFOSource::minFrequency;
        rateSetup.maximum = LFOSource::maxFrequency;
        rateSetup.step = 0.01;
        rateSetup.value = shown (src->getFrequency(), 1.0);
        rateSetup.rateTooltip = "Rate (Hz)";
        rateSetup.rateUnit = "Hz";
        rateSetup.noteDivision = src->getNoteDivision();
        rateSetup.chooseSync = [this] (bool synced) { chooseSync (synced); };
        rateSetup.writeRate = [this] (float v) { write ([v] (LFOSource& lfo) { lfo.setFrequency (v); }); };
        rateSetup.writeDivision = [this] (int division)
        { write ([division] (LFOSource& lfo) { lfo.setNoteDivision (division); }); };
        rate.setup (*this, colour, std::move (rateSetup));

        phaseKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getPhaseOffset(), 0.0), 0.0, "Phase",
                                 [this] (float v) { write ([v] (LFOSource& lfo) { lfo.setPhaseOffset (v); }); });
        addAndMakeVisible (phaseKnob);

        setupToggle (bipolarToggle, juce::String::charToString (0x2195), "Bipolar (-1 to +1)", colour);
        bipolarToggle.onClick = [this] { chooseUnipolar (false); };
        addAndMakeVisible (bipolarToggle);

        setupToggle (unipolarToggle, juce::String::charToString (0x2191), "Unipolar (0 to +1)", colour);
        unipolarToggle.onClick = [this] { chooseUnipolar (true); };
        addAndMakeVisible (unipolarToggle);

        setScopeBipolar (! src->isUnipolar());
        rate.showRateOrDivision (src->getSyncMode() == 1);
        rate.updateRateCaption();
        syncControlsFromSource();
    }

    int getBodyHeight() const override { return 76; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        const auto colour = src->getColour();
        for (auto& glyph : glyphs)
        {
            glyph->colour = colour;
            glyph->repaint();
        }
        for (auto* t : { &rate.freeToggle, &rate.syncToggle, &bipolarToggle, &unipolarToggle })
        {
            t->accent = colour;
            t->repaint();
        }
        setScopeBipolar (! src->isUnipolar());
        syncControlsFromSource();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto glyphRow = area.removeFromTop (28);
        const int cell = area.getWidth() / 6;
        for (auto& glyph : glyphs)
            glyph->setBounds (glyphRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);

        auto row = area.removeFromTop (44);
        const int r = row.getHeight();
        rate.layout (row, 62, 4);
        row.removeFromLeft (4);
        phaseKnob.setBounds (row.removeFromLeft (54));
        row.removeFromLeft (4);
        auto right = row.removeFromLeft (44);
        bipolarToggle.setBounds (right.removeFromTop (r / 2).reduced (2));
        unipolarToggle.setBounds (right.reduced (2));
    }

private:
    void chooseSync (bool synced)
    {
        write ([synced] (LFOSource& lfo) { lfo.setSyncMode (synced ? 1 : 0); });
        rate.showRateOrDivision (synced);
        rate.updateRateCaption();
        syncControlsFromSource();
    }

    void chooseUnipolar (bool unipolar)
    {
        write ([unipolar] (LFOSource& lfo) { lfo.setUnipolar (unipolar); });
        setScopeBipolar (! unipolar);
        syncControlsFromSource();
    }

    void syncControlsFromSource()
    {
        if (! sourceAlive())
            return;
        const int waveform = src->getWaveform();
        for (auto& glyph : glyphs)
        {
            glyph->selected = glyph->waveform == waveform;
            glyph->repaint();
        }
        rate.showMode (src->getSyncMode() == 1);
        setToggle (bipolarToggle, ! src->isUnipolar());
        setToggle (unipolarToggle, src->isUnipolar());
    }

    std::array<std::unique_ptr<WaveformGlyph>, 6> glyphs;
    RateSyncGroup rate;
    CaptionedKnob phaseKnob { "Phase", {} };
    GlyphToggle bipolarToggle, unipolarToggle;
};

//==============================================================================
/** The bar editor of the step values. It polls the played step at 20 Hz and repaints only when
    it changed; a press or drag sets the step under the mouse from the height. */
class StepSeqGrid : public juce::Component,
                    public juce::Timer
{
public:
    StepSeqGrid (StepSequencerSource* s, std::function<bool()> sourceIsAlive)
        : source (s), alive (std::move (sourceIsAlive))
    {
        startTimerHz (20);
    }

    ~StepSeqGrid() override { stopTimer(); }

    void timerCallback() override
    {
        if (! alive())
            return;
        const int step = source->getCurrentStep();
        if (step != lastShownStep)
        {
            lastShownStep = step;
            repaint();
        }
    }

    void mouseDown (const juce::MouseEvent& e) override { setStepAt (e.position); }
    void mouseDrag (const juce::MouseEvent& e) override { setStepAt (e.position); }

    juce::Colour colour { juce::Colours::grey };

    void paint (juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();
        const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        const float c = y + h * 0.5f;
        const auto outline = OrvelLookAndFeel::getModulationOutlineColour();

        g.setColour (OrvelLookAndFeel::getModulationPanelBackgroundColour().withAlpha (0.7f));
        g.fillRoundedRectangle (bounds, 4.0f);

        const int n = alive() ? source->getNumSteps() : 0;
        if (n > 0)
        {
            g.setColour (outline.withAlpha (0.5f));
            g.drawHorizontalLine ((int) c, x, x + w);

            const float u = w / (float) n;
            const int current = source->getCurrentStep();
            for (int i = 0; i < n; ++i)
            {
                const float v = juce::jlimit (-1.0f, 1.0f, source->getStepValue (i));
                const float b = std::abs (v) * (h * 0.5f - 4.0f);
                const float top = v >= 0.0f ? c - b : c;
                g.setColour (i == current ? colour : colour.withAlpha (0.6f));
                g.fillRoundedRectangle (x + (float) i * u + 1.0f, top, u - 2.0f, b + 2.0f, 1.5f);
                if (i >= 1)
                {
                    g.setColour (outline.withAlpha (0.3f));
                    g.drawVerticalLine ((int) (x + (float) i * u), y + 2.0f, y + h - 2.0f);
                }
            }
        }

        g.setColour (outline.withAlpha (0.4f));
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 4.0f, 1.0f);
    }

private:
    void setStepAt (juce::Point<float> p)
    {
        if (! alive())
            return;
        const int n = source->getNumSteps();
        if (n <= 0 || getWidth() <= 0 || getHeight() <= 0)
            return;
        const int index = juce::jlimit (0, n - 1, (int) ((float) n * (p.x / (float) getWidth())));
        const float centre = (float) (getHeight() / 2);
        const float value = juce::jlimit (-1.0f, 1.0f, (centre - p.y) / (0.5f * (float) getHeight()));
        source->setStepValue (index, value);
        repaint();
    }

    StepSequencerSource* const source;
    const std::function<bool()> alive;
    int lastShownStep = -1;
};

class StepSeqSourceCard : public KindCard<StepSequencerSource>
{
public:
    StepSeqSourceCard (StepSequencerSource* s, ModulationMatrix* m)
        : KindCard (s, m), grid (s, [this] { return sourceAlive(); })
    {
        const auto colour = sourceColour();
        grid.colour = colour;
        addAndMakeVisible (grid);

        RateSyncGroup::Setup rateSetup;
        rateSetup.freeText = "Free";
        rateSetup.freeTooltip = "Free rate in steps per beat";
        rateSetup.syncTooltip = "Step length locked to a musical division";
        rateSetup.minimum = StepSequencerSource::minRate;
        rateSetup.maximum = StepSequencerSource::maxRate;
        rateSetup.step = 0.25;
        rateSetup.value = shown (src->getRate(), 1.0);
        rateSetup.rateTooltip = "Steps per beat";
        rateSetup.rateUnit = "st/bt";
        rateSetup.noteDivision = src->getNoteDivision();
        rateSetup.divisionTooltip = "Step length as a note division";
        rateSetup.chooseSync = [this] (bool synced) { chooseSync (synced); };
        rateSetup.writeRate = [this] (float v) { write ([v] (StepSequencerSource& seq) { seq.setRate (v); }); };
        rateSetup.writeDivision = [this] (int division)
        { write ([division] (StepSequencerSource& seq) { seq.setNoteDivision (division); }); };
        rate.setup (*this, colour, std::move (rateSetup));

        // More than 32 steps show as 32 and stay until the knob is moved.
        stepsKnob.setupStandard (1.0, 32.0, 1.0, src->getNumSteps(), 8.0, "Number of steps",
                                 [this] (float v)
                                 {
                                     write ([v] (StepSequencerSource& seq) { seq.setNumSteps ((int) v); });
                                     grid.repaint();
                                 });
        addAndMakeVisible (stepsKnob);

        setupToggle (smoothToggle, juce::String::charToString (0x222B), "Smooth between steps", colour);
        smoothToggle.on = src->isSmooth();
        smoothToggle.onClick = [this]
        {
            write ([this] (StepSequencerSource& seq)
                   {
                       seq.setSmooth (! seq.isSmooth());
                       setToggle (smoothToggle, seq.isSmooth());
                   });
        };
        addAndMakeVisible (smoothToggle);

        setScopeBipolar (true);
        showSyncState();
        rate.updateRateCaption();
    }

    int getBodyHeight() const override { return 124; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        const auto colour = src->getColour();
        grid.colour = colour;
        grid.repaint();
        for (auto* t : { &rate.freeToggle, &rate.syncToggle, &smoothToggle })
        {
            t->accent = colour;
            t->repaint();
        }
        setToggle (smoothToggle, src->isSmooth());
        rate.divisionBox.setSelectedId (src->getNoteDivision() + 1, juce::dontSendNotification);
        showSyncState();
        rate.updateRateCaption();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        grid.setBounds (area.removeFromTop (80));
        area.removeFromTop (4);
        auto row = area.removeFromTop (40);
        rate.layout (row, 60, 8);
        row.removeFromLeft (4);
        stepsKnob.setBounds (row.removeFromLeft (60));
        row.removeFromLeft (4);
        smoothToggle.setBounds (row.removeFromLeft (44).reduced (2, 8));
    }

private:
    void chooseSync (bool synced)
    {
        write ([synced] (StepSequencerSource& seq) { seq.setSyncMode (synced ? 1 : 0); });
        showSyncState();
        rate.updateRateCaption();
    }

    void showSyncState()
    {
        if (! sourceAlive())
            return;
        const bool synced = src->getSyncMode() == 1;
        rate.showMode (synced);
        rate.showRateOrDivision (synced);
    }

    StepSeqGrid grid;
    RateSyncGroup rate;
    CaptionedKnob stepsKnob { "Steps", {} };
    GlyphToggle smoothToggle;
};

//==============================================================================
/** Fills a node box: "(none)" with id 1, then entry k with id k + 2; selects the last entry whose
    id text equals the stored one, or "(none)". */
void fillNodeBox (juce::ComboBox& box, SourcePanelDeps::NodeList& list,
                  const std::function<SourcePanelDeps::NodeList()>& getNodes, const juce::String& storedId)
{
    box.clear (juce::dontSendNotification);
    list.clear();
    box.addItem ("(none)", 1);
    if (getNodes)
        list = getNodes();
    int selected = 1;
    for (size_t k = 0; k < list.size(); ++k)
    {
        box.addItem (list[k].second, (int) k + 2);
        if (list[k].first == storedId)
            selected = (int) k + 2;
    }
    box.setSelectedId (selected, juce::dontSendNotification);
}

/** The node id text the box's selection stands for: empty for "(none)" or nothing, the entry's id
    for an entry; false for an index past the list. */
bool chosenNodeId (const juce::ComboBox& box, const SourcePanelDeps::NodeList& list, juce::String& idText)
{
    const int index = box.getSelectedItemIndex();
    if (index > (int) list.size())
        return false;
    idText = index >= 1 ? list[(size_t) index - 1].first : juce::String();
    return true;
}

/** Applies the shape editor's report of one named field to an ADSR source. */
template <typename SourceType>
void writeAdsrField (SourceType& s, const juce::String& name, float value)
{
    if (name == "attack")
        s.setAttack (value);
    else if (name == "decay")
        s.setDecay (value);
    else if (name == "sustain")
        s.setSustain (value);
    else if (name == "release")
        s.setRelease (value);
}

class EnvelopeSourceCard : public KindCard<EnvelopeSource>
{
public:
    EnvelopeSourceCard (EnvelopeSource* s, ModulationMatrix* m, SourcePanelDeps d) : KindCard (s, m), deps (std::move (d))
    {
        shapeEditor.colour = sourceColour();
        const AdsrShapeEditor::Range times { EnvelopeSource::minTime, EnvelopeSource::maxTime };
        shapeEditor.attackRange = shapeEditor.decayRange = shapeEditor.releaseRange = times;
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        shapeEditor.setTooltip ("Drag the four points to set Attack, Decay, Sustain, Release");
        shapeEditor.onValueChange = [this] (const juce::String& name, float value)
        { write ([&] (EnvelopeSource& env) { writeAdsrField (env, name, value); }); };
        addAndMakeVisible (shapeEditor);

        setupSmallLabel (triggerLabel, "Trigger:");
        addAndMakeVisible (triggerLabel);

        rebuildTriggerList();
        triggerBox.onChange = [this]
        {
            juce::String idText;
            if (chosenNodeId (triggerBox, triggerNodes, idText))
                // The clock thread compares the id under the matrix lock; the setter takes it.
                write ([&] (EnvelopeSource& env) { env.setTriggerNodeId (idText); });
        };
        addAndMakeVisible (triggerBox);

        setScopeBipolar (false);
    }

    int getBodyHeight() const override { return 134; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        shapeEditor.colour = src->getColour();
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        rebuildTriggerList();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        shapeEditor.setBounds (area.removeFromTop (110));
        area.removeFromTop (4);
        auto row = area.removeFromTop (22);
        triggerLabel.setBounds (row.removeFromLeft (54));
        triggerBox.setBounds (row);
    }

private:
    void rebuildTriggerList()
    {
        fillNodeBox (triggerBox, triggerNodes, deps.getNoteSourceNodes, sourceAlive() ? src->getTriggerNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    AdsrShapeEditor shapeEditor;
    juce::Label triggerLabel;
    juce::ComboBox triggerBox;
    SourcePanelDeps::NodeList triggerNodes;
};

/** Choosing the input node of a level-following source: a new id moves the source to that
    node's level measurer (none found: it stays detached); the same id again changes nothing. */
template <typename SourceType>
void chooseInputNode (SourceType& s, const juce::String& idText, const SourcePanelDeps& deps)
{
    if (idText == s.getInputNodeId())
        return;
    s.setInputNodeId (idText);
    if (deps.getLevelMeasurer)
    {
        s.detachLevelMeasurer();
        if (auto* measurer = deps.getLevelMeasurer (idText))
            s.attachLevelMeasurer (measurer);
    }
}

class EnvelopeFollowerSourceCard : public KindCard<EnvelopeFollowerSource>
{
public:
    EnvelopeFollowerSourceCard (EnvelopeFollowerSource* s, ModulationMatrix* m, SourcePanelDeps d)
        : KindCard (s, m), deps (std::move (d))
    {
        setupSmallLabel (inputLabel, "Input:");
        addAndMakeVisible (inputLabel);

        rebuildInputList();
        inputBox.onChange = [this]
        {
            juce::String idText;
            if (chosenNodeId (inputBox, inputNodes, idText))
                write ([&] (EnvelopeFollowerSource& f) { chooseInputNode (f, idText, deps); });
        };
        addAndMakeVisible (inputBox);

        attackKnob.setupStandard (0.001, 1.0, 0.001, shown (src->getAttack(), 0.01), 0.01, "Attack",
                                  [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setAttack (v); }); });
        addAndMakeVisible (attackKnob);
        releaseKnob.setupStandard (0.001, 1.0, 0.001, shown (src->getRelease(), 0.1), 0.1, "Release",
                                   [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setRelease (v); }); });
        addAndMakeVisible (releaseKnob);
        sensitivityKnob.setupStandard (0.0, EnvelopeFollowerSource::maxSensitivity, 0.01, shown (src->getSensitivity(), 1.0), 1.0,
                                       "Sensitivity",
                                       [this] (float v) { write ([v] (EnvelopeFollowerSource& f) { f.setSensitivity (v); }); });
        addAndMakeVisible (sensitivityKnob);

        setScopeBipolar (false);
    }

    int getBodyHeight() const override { return 76; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        rebuildInputList();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto top = area.removeFromTop (22);
        inputLabel.setBounds (top.removeFromLeft (54));
        inputBox.setBounds (top);
        area.removeFromTop (4);
        auto row = area.removeFromTop (46);
        const int third = row.getWidth() / 3;
        attackKnob.setBounds (row.removeFromLeft (third).reduced (4, 0));
        releaseKnob.setBounds (row.removeFromLeft (third).reduced (4, 0));
        sensitivityKnob.setBounds (row.reduced (4, 0));
    }

private:
    void rebuildInputList()
    {
        fillNodeBox (inputBox, inputNodes, deps.getPluginNodes, sourceAlive() ? src->getInputNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    juce::Label inputLabel;
    juce::ComboBox inputBox;
    CaptionedKnob attackKnob { "Attack", {} }, releaseKnob { "Release", {} }, sensitivityKnob { "Sens", {} };
    SourcePanelDeps::NodeList inputNodes;
};

class AudioSidechainSourceCard : public KindCard<AudioSidechainSource>
{
public:
    AudioSidechainSourceCard (AudioSidechainSource* s, ModulationMatrix* m, SourcePanelDeps d)
        : KindCard (s, m), deps (std::move (d))
    {
        const auto colour = sourceColour();
        rebuildInputList();
        inputBox.onChange = [this]
        {
            juce::String idText;
            if (chosenNodeId (inputBox, inputNodes, idText))
                write ([&] (AudioSidechainSource& sc) { chooseInputNode (sc, idText, deps); });
        };
        addAndMakeVisible (inputBox);

        setupToggle (envelopeToggle, "Env", "Envelope mode", colour);
        envelopeToggle.onClick = [this] { chooseMode (AudioSidechainSource::envelopeMode); };
        addAndMakeVisible (envelopeToggle);
        setupToggle (gateToggle, "Gate", "Gate mode", colour);
        gateToggle.onClick = [this] { chooseMode (AudioSidechainSource::gateMode); };
        addAndMakeVisible (gateToggle);

        thresholdKnob.setupStandard (AudioSidechainSource::minThresholdDb, AudioSidechainSource::maxThresholdDb, 0.1,
                                     shown (src->getThreshold(), -20.0), -20.0, "Threshold (dB)",
                                     [this] (float v) { write ([v] (AudioSidechainSource& sc) { sc.setThreshold (v); }); });
        addAndMakeVisible (thresholdKnob);

        shapeEditor.colour = colour;
        shapeEditor.setValues (src->getAttack(), src->getDecay(), src->getSustain(), src->getRelease());
        shapeEditor.onValueChange = [this] (const juce::String& name, float value)
        { write ([&] (AudioSidechainSource& sc) { writeAdsrField (sc, name, value); }); };
        addAndMakeVisible (shapeEditor);

        setScopeBipolar (false);
        showMode();
    }

    int getBodyHeight() const override { return 140; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        const auto colour = src->getColour();
        envelopeToggle.accent = gateToggle.accent = colour;
        envelopeToggle.repaint();
        gateToggle.repaint();
        shapeEditor.colour = colour;
        shapeEditor.repaint();
        rebuildInputList();
        showMode();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        inputBox.setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
        auto row = area.removeFromTop (30);
        envelopeToggle.setBounds (row.removeFromLeft (44).reduced (2));
        gateToggle.setBounds (row.removeFromLeft (44).reduced (2));
        row.removeFromLeft (4);
        thresholdKnob.setBounds (row);
        area.removeFromTop (4);
        shapeEditor.setBounds (area.removeFromTop (80));
    }

private:
    void chooseMode (int mode)
    {
        write ([mode] (AudioSidechainSource& sc) { sc.setMode (mode); });
        showMode();
    }

    void showMode()
    {
        if (! sourceAlive())
            return;
        setToggle (envelopeToggle, src->getMode() == AudioSidechainSource::envelopeMode);
        setToggle (gateToggle, src->getMode() == AudioSidechainSource::gateMode);
    }

    void rebuildInputList()
    {
        fillNodeBox (inputBox, inputNodes, deps.getPluginNodes, sourceAlive() ? src->getInputNodeId() : juce::String());
    }

    SourcePanelDeps deps;
    juce::ComboBox inputBox;
    GlyphToggle envelopeToggle, gateToggle;
    CaptionedKnob thresholdKnob { "Thresh", {} };
    AdsrShapeEditor shapeEditor;
    SourcePanelDeps::NodeList inputNodes;
};

//==============================================================================
/** The Random card's "Smooth" mode toggle: its label is a small sine wave, drawn, since the
    interface font has no wave character. */
class SineGlyphToggle : public GlyphToggle
{
public:
    void paint (juce::Graphics& g) override
    {
        GlyphToggle::paint (g);
        const auto area = getLocalBounds().toFloat().reduced (1.0f);
        if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
            return;
        const float size = juce::jmin (14.0f, 0.55f * area.getHeight());
        const auto box = juce::Rectangle<float> (size * 1.4f, size * 0.7f).withCentre (area.getCentre());
        juce::Path wave;
        wave.startNewSubPath (box.getX(), box.getCentreY());
        for (int i = 1; i <= 16; ++i)
        {
            const float t = (float) i / 16.0f;
            wave.lineTo (box.getX() + t * box.getWidth(),
                         box.getCentreY() - 0.5f * box.getHeight() * std::sin (juce::MathConstants<float>::twoPi * t));
        }
        g.setColour (on ? OrvelLookAndFeel::getBackgroundColour() : OrvelLookAndFeel::getTextColour());
        g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

class RandomSourceCard : public KindCard<RandomSource>
{
public:
    RandomSourceCard (RandomSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        modeToggles[0] = std::make_unique<GlyphToggle>();
        modeToggles[1] = std::make_unique<SineGlyphToggle>();
        modeToggles[2] = std::make_unique<GlyphToggle>();
        setupToggle (*modeToggles[0], "S/H", "Sample & Hold", colour);
        setupToggle (*modeToggles[1], {}, "Smooth", colour);
        setupToggle (*modeToggles[2], "N", "Noise", colour);
        for (int i = 0; i < 3; ++i)
        {
            modeToggles[(size_t) i]->onClick = [this, i]
            {
                write ([i] (RandomSource& r) { r.setMode (i); });
                showMode();
            };
            addAndMakeVisible (*modeToggles[(size_t) i]);
        }

        rateKnob.setupStandard (RandomSource::minRate, RandomSource::maxRate, 0.25, shown (src->getRate(), 1.0), 1.0,
                                "Triggers per beat", [this] (float v) { write ([v] (RandomSource& r) { r.setRate (v); }); });
        addAndMakeVisible (rateKnob);
        smoothnessKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothness(), 0.0), 0.0, "Smoothness",
                                      [this] (float v) { write ([v] (RandomSource& r) { r.setSmoothness (v); }); });
        addAndMakeVisible (smoothnessKnob);

        setScopeBipolar (true);
        showMode();
    }

    int getBodyHeight() const override { return 80; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        for (auto& t : modeToggles)
        {
            t->accent = src->getColour();
            t->repaint();
        }
        showMode();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto modeRow = area.removeFromTop (28);
        const int cell = area.getWidth() / 3;
        for (auto& t : modeToggles)
            t->setBounds (modeRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);
        layoutKnobPair (area.removeFromTop (40), rateKnob, smoothnessKnob);
    }

    /** Two knobs side by side in a row, 4 px in from each half's edges. */
    static void layoutKnobPair (juce::Rectangle<int> row, juce::Component& first, juce::Component& second)
    {
        const int w = row.getWidth(), half = w / 2;
        first.setBounds (row.getX() + 4, row.getY(), juce::jmax (0, half - 8), row.getHeight());
        second.setBounds (row.getX() + half + 4, row.getY(), juce::jmax (0, w - half - 8), row.getHeight());
    }

private:
    void showMode()
    {
        if (! sourceAlive())
            return;
        for (int i = 0; i < 3; ++i)
            setToggle (*modeToggles[(size_t) i], src->getMode() == i);
    }

    std::array<std::unique_ptr<GlyphToggle>, 3> modeToggles;
    CaptionedKnob rateKnob { "Rate", {} }, smoothnessKnob { "Smooth", {} };
};

//==============================================================================
class MacroKnobSourceCard : public KindCard<MacroKnobSource>,
                            public UiFrameClock::Listener
{
public:
    MacroKnobSourceCard (MacroKnobSource* s, ModulationMatrix* m, SourcePanelDeps d) : KindCard (s, m), deps (std::move (d))
    {
        valueKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        valueKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        valueKnob.setRange (0.0, 1.0, 0.001);
        valueKnob.setValue (shown (src->getKnobValue(), 0.0), juce::dontSendNotification);
        valueKnob.setTooltip ("Macro value (0-1)");
        valueKnob.onValueChange = [this]
        {
            const auto v = juce::jlimit (0.0f, 1.0f, (float) valueKnob.getValue());
            write ([v] (MacroKnobSource& macro) { macro.setKnobValue (v); });
        };
        addAndMakeVisible (valueKnob);

        UiFrameClock::Pump::instance().subscribe (this, 20);

        learnButton.setButtonText ("MIDI Learn");
        learnButton.setClickingTogglesState (true);
        learnButton.onClick = [this] { handleLearnToggled(); };
        addAndMakeVisible (learnButton);

        ccLabel.setJustificationType (juce::Justification::centred);
        ccLabel.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
        ccLabel.setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
        updateCCLabel();
        addAndMakeVisible (ccLabel);

        setupToggle (centredToggle, juce::String::charToString (0x00B1),
                     "Centred: the knob's middle is \"no change\" and routes swing both ways (e.g. a tempo drift knob centred on the project tempo)",
                     sourceColour());
        centredToggle.on = src->isCentred();
        centredToggle.onClick = [this] { toggleCentred(); };
        addAndMakeVisible (centredToggle);

        setScopeBipolar (src->isCentred());
    }

    ~MacroKnobSourceCard() override { UiFrameClock::Pump::instance().unsubscribe (this); }

    int getBodyHeight() const override { return 124; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        valueKnob.setValue (shown (src->getKnobValue(), 0.0), juce::dontSendNotification);
        centredToggle.accent = src->getColour();
        updateCCLabel();
        setToggle (centredToggle, src->isCentred());
        centredToggle.repaint();
        setScopeBipolar (src->isCentred());
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        valueKnob.setBounds (area.getX() + (area.getWidth() - 96) / 2, area.getY(), 96, juce::jmin (96, area.getHeight()));
        auto row = area.removeFromBottom (24);
        learnButton.setBounds (row.removeFromLeft (90));
        row.removeFromLeft (8);
        centredToggle.setBounds (row.removeFromRight (28));
        ccLabel.setBounds (row);
    }

    /** Follows a value moved elsewhere (a bound controller, say), unless the user holds the knob. */
    void uiFrame() override
    {
        if (! sourceAlive() || valueKnob.isMouseButtonDown (false))
            return;
        const float value = src->getKnobValue();
        if (std::isfinite (value) && std::abs ((float) valueKnob.getValue() - value) > 0.0001f)
            valueKnob.setValue (value, juce::dontSendNotification);
    }

    bool wantsFrame() override { return isShowing(); }

    /** The learn button was clicked (its state already changed): start or cancel a learn through
        the project's binding manager, and watch for its end. */
    void handleLearnToggled()
    {
        auto* manager = deps.getMidiCCBindingManager ? deps.getMidiCCBindingManager() : nullptr;
        if (manager == nullptr || ! sourceAlive())
            return;
        if (! learnButton.getToggleState())
        {
            manager->cancelLearning();
            return;
        }

        MidiCCBinding request;
        request.ccNumber = -1;
        request.channel = 0;
        request.targetType = "macro_knob";
        request.targetId = sourceId.toString();
        request.displayName = src->name;
        request.apply = [card = juce::Component::SafePointer<MacroKnobSourceCard> (this), m = matrix, id = sourceId] (float v)
        {
            const float value = juce::jlimit (0.0f, 1.0f, v);
            if (m != nullptr)
                if (auto* macro = dynamic_cast<MacroKnobSource*> (m->findSource (id)))
                    macro->setKnobValue (value);
            juce::MessageManager::callAsync ([card, value]
                                             {
                                                 if (card != nullptr)
                                                     card->valueKnob.setValue (value, juce::dontSendNotification);
                                             });
        };
        manager->startLearning (request);
        pollLearn (this, manager);
    }

private:
    static void pollLearn (juce::Component::SafePointer<MacroKnobSourceCard> card, MidiCCBindingManager* manager)
    {
        DelayedCall::start (200,
                                     [card, manager]
                                     {
                                         if (card == nullptr)
                                             return;
                                         if (manager->isLearning())
                                             pollLearn (card, manager);
                                         else
                                             card->finishLearn (*manager);
                                     });
    }

    /** The learn ended: take the controller of this macro's binding, the newest one when it has
        several; without one (cancelled, or another target learnt) only the button goes off. */
    void finishLearn (const MidiCCBindingManager& manager)
    {
        const auto idText = sourceId.toString();
        const MidiCCBinding* found = nullptr;
        for (const auto& binding : manager.getBindings())
            if (binding.targetType == "macro_knob" && binding.targetId == idText)
                found = &binding;

        learnButton.setToggleState (false, juce::dontSendNotification);
        if (found == nullptr || ! sourceAlive())
            return;
        const int controller = found->ccNumber;
        write ([controller] (MacroKnobSource& macro) { macro.setMidiCC (controller); });
        updateCCLabel();
        if (deps.onMacroBindingLearned)
            deps.onMacroBindingLearned();
    }

    void toggleCentred()
    {
        if (! sourceAlive())
            return;
        const bool centred = ! src->isCentred();
        src->setCentred (centred);
        if (centred)
        {
            src->setKnobValue (0.5f);
            valueKnob.setValue (0.5, juce::dontSendNotification);
        }
        setToggle (centredToggle, centred);
        setScopeBipolar (centred);
        if (onSourceEdited)
            onSourceEdited();
    }

    void updateCCLabel()
    {
        const int cc = sourceAlive() ? src->getMidiCC() : -1;
        ccLabel.setText (cc < 0 ? juce::String ("(no CC)") : "CC " + juce::String (cc), juce::dontSendNotification);
    }

    SourcePanelDeps deps;
    juce::Slider valueKnob;
    juce::TextButton learnButton;
    juce::Label ccLabel;
    GlyphToggle centredToggle;
};

//==============================================================================
class MidiSourceCard : public KindCard<MidiSource>
{
public:
    MidiSourceCard (MidiSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        const char* const modeTexts[] = { "CC", "Vel", "AT", "PB" };
        for (int i = 0; i < 4; ++i)
        {
            auto& toggle = modeToggles[(size_t) i];
            setupToggle (toggle, modeTexts[i], {}, colour);
            toggle.onClick = [this, i]
            {
                // The running values that setMode clears are the clock thread's: change them
                // under the matrix lock, as the MIDI input does.
                write ([i] (MidiSource& midi)
                       {
                           auto* lock = midi.getMatrixLock();
                           if (lock != nullptr)
                               lock->enter();
                           midi.setMode (i);
                           if (lock != nullptr)
                               lock->exit();
                       });
                syncControlsFromSource();
                updateStatusLabel();
            };
            addAndMakeVisible (toggle);
        }

        // "Ch n" stores MIDI channel n (1..16), the numbering the MIDI input delivers; "Omni" -1.
        channelBox.addItem ("Omni", 1);
        for (int channel = 1; channel <= 16; ++channel)
            channelBox.addItem ("Ch " + juce::String (channel), channel + 1);
        const int stored = src->getChannel();
        channelBox.setSelectedId (stored < 0 ? 1 : (stored >= 1 && stored <= 16 ? stored + 1 : 0), juce::dontSendNotification);
        channelBox.onChange = [this]
        {
            const int id = channelBox.getSelectedId();
            if (id >= 1 && id <= 17)
                write ([id] (MidiSource& midi) { midi.setChannel (id == 1 ? -1 : id - 1); });
        };
        addAndMakeVisible (channelBox);

        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v) { write ([v] (MidiSource& midi) { midi.setSmoothing (v); }); });
        addAndMakeVisible (smoothingKnob);

        learnButton.setButtonText ("Learn");
        learnButton.setClickingTogglesState (true);
        learnButton.setToggleState (src->isLearning(), juce::dontSendNotification);
        learnButton.onClick = [this]
        {
            const bool learn = learnButton.getToggleState();
            write ([learn] (MidiSource& midi)
                   {
                       if (learn)
                           midi.startLearning();
                       else
                           midi.cancelLearning();
                   });
        };
        addAndMakeVisible (learnButton);

        statusLabel.setJustificationType (juce::Justification::centred);
        statusLabel.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
        statusLabel.setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
        updateStatusLabel();
        addAndMakeVisible (statusLabel);

        setupToggle (centredToggle, juce::String::charToString (0x00B1),
                     "Centred: CC 64 is \"no change\", 0 and 127 swing the target down and up (e.g. CC 0 = Low and CC 127 = High of a tempo drift range)",
                     colour);
        centredToggle.onClick = [this]
        {
            write ([] (MidiSource& midi) { midi.setCentred (! midi.isCentred()); });
            syncControlsFromSource();
            if (onSourceEdited)
                onSourceEdited();
        };
        addAndMakeVisible (centredToggle);

        syncControlsFromSource();
    }

    int getBodyHeight() const override { return 86; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        const auto colour = src->getColour();
        for (auto& t : modeToggles)
        {
            t.accent = colour;
            t.repaint();
        }
        centredToggle.accent = colour;
        centredToggle.repaint();
        syncControlsFromSource();
        updateStatusLabel();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto modeRow = area.removeFromTop (28);
        const int cell = area.getWidth() / 4;
        for (auto& t : modeToggles)
            t.setBounds (modeRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);
        auto row = area.removeFromTop (32);
        channelBox.setBounds (row.removeFromLeft (78).reduced (0, 4));
        row.removeFromLeft (4);
        smoothingKnob.setBounds (row.removeFromLeft (54));
        row.removeFromLeft (4);
        learnButton.setBounds (row.removeFromLeft (60).reduced (0, 4));
        area.removeFromTop (4);
        auto bottom = area.removeFromTop (22);
        centredToggle.setBounds (bottom.removeFromRight (28));
        statusLabel.setBounds (bottom);
    }

private:
    void syncControlsFromSource()
    {
        if (! sourceAlive())
            return;
        const int mode = src->getMode();
        for (int i = 0; i < 4; ++i)
            setToggle (modeToggles[(size_t) i], mode == i);
        const bool pitchBend = mode == MidiSource::pitchBendMode;
        centredToggle.setVisible (! pitchBend);
        setToggle (centredToggle, src->isCentred());
        setScopeBipolar (pitchBend || src->isCentred());
    }

    void updateStatusLabel()
    {
        if (! sourceAlive())
            return;
        juce::String text;
        switch (src->getMode())
        {
            case MidiSource::controllerMode:
                text = src->getCCNumber() < 0 ? juce::String ("(unlearned  -  click Learn)") : "CC " + juce::String (src->getCCNumber());
                break;
            case MidiSource::velocityMode: text = "Note velocity"; break;
            case MidiSource::pressureMode: text = "Channel pressure"; break;
            case MidiSource::pitchBendMode: text = "Pitch wheel"; break;
            default: return;
        }
        statusLabel.setText (text, juce::dontSendNotification);
    }

    std::array<GlyphToggle, 4> modeToggles;
    juce::ComboBox channelBox;
    CaptionedKnob smoothingKnob { "Smooth", {} };
    juce::TextButton learnButton;
    juce::Label statusLabel;
    GlyphToggle centredToggle;
};

//==============================================================================
/** Commits a single-line editor's whole text on Return and when it loses the focus; typing
    alone changes nothing. */
void commitOnReturnAndFocusLoss (juce::TextEditor& editor, std::function<void()> commit)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.onReturnKey = commit;
    editor.onFocusLost = std::move (commit);
}

class MiniNotationSourceCard : public KindCard<MiniNotationSource>
{
public:
    MiniNotationSourceCard (MiniNotationSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        patternEditor.setText (src->getPatternText(), juce::dontSendNotification);
        // A text that does not parse is stored as typed; the source keeps playing its last pattern.
        commitOnReturnAndFocusLoss (patternEditor,
                                    [this]
                                    {
                                        const auto text = patternEditor.getText();
                                        write ([&text] (MiniNotationSource& mini) { mini.setPatternText (text); });
                                    });
        addAndMakeVisible (patternEditor);

        rateKnob.setupStandard (MiniNotationSource::minRate, MiniNotationSource::maxRate, 0.01, shown (src->getRate(), 1.0), 1.0,
                                "Cycles per beat", [this] (float v) { write ([v] (MiniNotationSource& mini) { mini.setRate (v); }); });
        addAndMakeVisible (rateKnob);
        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v)
                                     { write ([v] (MiniNotationSource& mini) { mini.setSmoothing (juce::jlimit (0.0f, 1.0f, v)); }); });
        addAndMakeVisible (smoothingKnob);

        setScopeBipolar (false);
    }

    int getBodyHeight() const override { return 76; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        if (patternEditor.getText() != src->getPatternText())
            patternEditor.setText (src->getPatternText(), juce::dontSendNotification);
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        patternEditor.setBounds (area.removeFromTop (28));
        area.removeFromTop (4);
        RandomSourceCard::layoutKnobPair (area.removeFromTop (40), rateKnob, smoothingKnob);
    }

private:
    juce::TextEditor patternEditor;
    CaptionedKnob rateKnob { "Rate", {} }, smoothingKnob { "Smooth", {} };
};

class OscSourceCard : public KindCard<OscSource>
{
public:
    OscSourceCard (OscSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        addressEditor.setText (src->getAddress(), juce::dontSendNotification);
        addressEditor.setTextToShowWhenEmpty ("/osc/address", OrvelLookAndFeel::getSecondaryTextColour());
        commitOnReturnAndFocusLoss (addressEditor,
                                    [this]
                                    {
                                        const auto text = addressEditor.getText();
                                        write ([&text] (OscSource& osc) { osc.setAddress (text); });
                                    });
        addAndMakeVisible (addressEditor);

        learnButton.setButtonText ("Learn");
        learnButton.setClickingTogglesState (true);
        learnButton.setToggleState (src->isLearning(), juce::dontSendNotification);
        learnButton.onClick = [this]
        {
            const bool learn = learnButton.getToggleState();
            write ([learn] (OscSource& osc)
                   {
                       if (learn)
                           osc.startLearning();
                       else
                           osc.cancelLearning();
                   });
        };
        addAndMakeVisible (learnButton);

        // The two ends are independent: a minimum above the maximum is kept as set.
        setupRangeSlider (rangeMinSlider, src->getRangeMin(), 0.0, "Range minimum",
                          [] (OscSource& osc, float v) { osc.setRange (v, osc.getRangeMax()); });
        setupRangeSlider (rangeMaxSlider, src->getRangeMax(), 1.0, "Range maximum",
                          [] (OscSource& osc, float v) { osc.setRange (osc.getRangeMin(), v); });

        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v) { write ([v] (OscSource& osc) { osc.setSmoothing (juce::jlimit (0.0f, 1.0f, v)); }); });
        addAndMakeVisible (smoothingKnob);

        setupToggle (bipolarToggle, juce::String::charToString (0x2195), "Bipolar output", sourceColour());
        bipolarToggle.on = src->isBipolar();
        bipolarToggle.onClick = [this]
        {
            write ([this] (OscSource& osc)
                   {
                       osc.setBipolar (! osc.isBipolar());
                       setToggle (bipolarToggle, osc.isBipolar());
                       setScopeBipolar (osc.isBipolar());
                   });
        };
        addAndMakeVisible (bipolarToggle);

        setScopeBipolar (src->isBipolar());
    }

    int getBodyHeight() const override { return 114; }

    void refreshFromSource() override
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        bipolarToggle.accent = src->getColour();
        setToggle (bipolarToggle, src->isBipolar());
        bipolarToggle.repaint();
        if (addressEditor.getText() != src->getAddress())
            addressEditor.setText (src->getAddress(), juce::dontSendNotification);
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto top = area.removeFromTop (22);
        learnButton.setBounds (top.removeFromRight (60));
        top.removeFromRight (4);
        addressEditor.setBounds (top);
        area.removeFromTop (4);
        rangeMinSlider.setBounds (area.removeFromTop (22));
        rangeMaxSlider.setBounds (area.removeFromTop (22));
        area.removeFromTop (4);
        auto row = area.removeFromTop (40);
        smoothingKnob.setBounds (row.removeFromLeft (learnButton.getWidth()));
        row.removeFromLeft (4);
        const int toggleWidth = juce::jmax (0, juce::jmin (row.getWidth(), 40) - 4);
        bipolarToggle.setBounds (row.getX() + 2, row.getY() + 8, toggleWidth, juce::jmax (0, row.getHeight() - 16));
    }

private:
    void setupRangeSlider (juce::Slider& slider, float value, double fallback, const juce::String& tooltip,
                           std::function<void (OscSource&, float)> store)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 16);
        slider.setRange (0.0, 1.0, 0.001);
        slider.setValue (shown (value, fallback), juce::dontSendNotification);
        slider.setTooltip (tooltip);
        slider.onValueChange = [this, &slider, store = std::move (store)]
        {
            const auto v = (float) slider.getValue();
            write ([&] (OscSource& osc) { store (osc, v); });
        };
        addAndMakeVisible (slider);
    }

    juce::TextEditor addressEditor;
    juce::TextButton learnButton;
    juce::Slider rangeMinSlider, rangeMaxSlider;
    CaptionedKnob smoothingKnob { "Smooth", {} };
    GlyphToggle bipolarToggle;
};

/** The automation card: its body is the breakpoint lane editor of the source, made without a
    project (no section markers or playhead; the points give the length) but with the matrix,
    which names the parameter the lane plays. It has no live scope. */
class AutomationSourceCardImpl : public KindCard<AutomationSource>
{
public:
    AutomationSourceCardImpl (AutomationSource* s, ModulationMatrix* m) : KindCard (s, m, false), lanePanel (s, m)
    {
        addAndMakeVisible (lanePanel);
    }

    int getBodyHeight() const override { return 120; }
    bool showsLiveScope() const override { return false; }

    void refreshFromSource() override
    {
        if (sourceAlive())
        {
            SourceCardBase::refreshFromSource();
            lanePanel.updateViewRange();
            lanePanel.repaint();
        }
    }
    void layoutBody (juce::Rectangle<int> area) override { lanePanel.setBounds (area); }
    // The lane editor hands the reporter on to the window it opens, which may outlive this card.
    void setEditReporter (std::function<void (bool committed)> reporter) override { lanePanel.onEdited = std::move (reporter); }

private:
    AutomationLanePanel lanePanel;
};

} // namespace sourceCardKinds
} // namespace

std::unique_ptr<SourceCardBase> createSourceCard (ModSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    using namespace sourceCardKinds;
    if (source == nullptr)
        return {};
    switch (source->getKind())
    {
        case ModSource::lfoKind: return std::make_unique<LfoSourceCard> (static_cast<LFOSource*> (source), matrix);
        case ModSource::envelopeKind:
            return std::make_unique<EnvelopeSourceCard> (static_cast<EnvelopeSource*> (source), matrix, std::move (deps));
        case ModSource::stepSequencerKind:
            return std::make_unique<StepSeqSourceCard> (static_cast<StepSequencerSource*> (source), matrix);
        case ModSource::randomKind: return std::make_unique<RandomSourceCard> (static_cast<RandomSource*> (source), matrix);
        case ModSource::envelopeFollowerKind:
            return std::make_unique<EnvelopeFollowerSourceCard> (static_cast<EnvelopeFollowerSource*> (source), matrix, std::move (deps));
        case ModSource::audioSidechainKind:
            return std::make_unique<AudioSidechainSourceCard> (static_cast<AudioSidechainSource*> (source), matrix, std::move (deps));
        case ModSource::macroKnobKind:
            return std::make_unique<MacroKnobSourceCard> (static_cast<MacroKnobSource*> (source), matrix, std::move (deps));
        case ModSource::midiKind: return std::make_unique<MidiSourceCard> (static_cast<MidiSource*> (source), matrix);
        case ModSource::miniNotationKind:
            return std::make_unique<MiniNotationSourceCard> (static_cast<MiniNotationSource*> (source), matrix);
        case ModSource::oscKind: return std::make_unique<OscSourceCard> (static_cast<OscSource*> (source), matrix);
        case ModSource::automationKind:
            return std::make_unique<AutomationSourceCardImpl> (static_cast<AutomationSource*> (source), matrix);
        default: return {};
    }
}

} // namespace orvel

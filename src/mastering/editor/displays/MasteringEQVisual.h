#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::mastering
{

/** The EQ module's graph: the chain's input and output spectrum, each band's response with and
    without its dynamic part, the summed mid and side response, one handle per band, a side panel
    with the selected band's dynamic gain law and detector timing, and a line of the selected band's
    values. Dragging a handle sets a band's frequency and gain, the wheel its Q, a double-click
    switches it on or off; every change hands the whole settings copy to onEdit.

    The owner feeds it on the message thread through setState, setMeters, setSnapshot and
    setSelectedBand. The owner may delete the display inside onEdit or onBandSelected: the mouse
    handlers settle their own state before a callback and touch nothing after one unless the
    display still exists. */
class MasteringEQVisual final : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    MasteringEQVisual();

    /** Called with the edited settings; commit is false for the steps of a drag and true when a
        gesture ends (release, double-click, wheel step). */
    std::function<void (const MasteringState&, bool commit)> onEdit;
    /** Called with the band a press or a wheel step picked. */
    std::function<void (int band)> onBandSelected;

    /** The settings shown and edited; repaired to their ranges on the way in. */
    void setState (const MasteringState& state);
    void setMeters (const MeterSnapshot& meters);
    void setSnapshot (const MasteringVisualSnapshot& snapshot);
    /** The band drawn as selected, limited to 0..7. */
    void setSelectedBand (int band);

    const MasteringState& getState() const noexcept { return settings; }
    int getSelectedBand() const noexcept { return selectedBand; }
    int getDragBand() const noexcept { return dragBand; }

    /** The plot rectangle and its scales for a component size; drawing and the mouse share it. */
    struct Geometry
    {
        float width = 0.0f, height = 0.0f; // plot W and H
        float left = 46.0f, top = 40.0f, right = 46.0f, bottom = 40.0f, centre = 40.0f;
        bool sidePanel = false;

        static Geometry forSize (int componentWidth, int componentHeight) noexcept;
        bool isEmpty() const noexcept { return width <= 0.0f || height <= 0.0f; }
        float xOfFrequency (double hz) const noexcept;
        float yOfDb (double db) const noexcept;
        /** A spectrum level: 0 dBFS and above at the top, -90 dBFS and below at the bottom. */
        float yOfSpectrumDb (float db) const noexcept;
        /** Where a band's handle sits: its gain for shelves and bells, the centre line otherwise. */
        juce::Point<float> handleOf (const EQBand& band) const noexcept;
    };

    /** The band's response in dB at a frequency with a dynamic gain d (dB) applied to its band-pass
        region: the stage's own static filter plus the detector band-pass times (10^(d/20) - 1).
        Finite for any input; the magnitude is floored at -200 dB. */
    static float bandResponseDb (const EQBand& band, double sampleRate, double frequencyHz, float dynamicGainDb) noexcept;

    /** The summed response in dB of the enabled bands that act on the mid (stereo and mid bands)
        or on the side (stereo and side bands), each at its metered dynamic gain. */
    static float summedResponseDb (const MasteringState& state, const MeterSnapshot& meters, double sampleRate,
                                   double frequencyHz, bool side) noexcept;

    /** bandResponseDb at several frequencies at once (the band's filters are designed once). */
    static void bandResponseDb (const EQBand& band, double sampleRate, float dynamicGainDb, const double* frequenciesHz,
                                float* responsesDb, int count) noexcept;
    /** summedResponseDb at several frequencies at once; the drawing uses this form. */
    static void summedResponseDb (const MasteringState& state, const MeterSnapshot& meters, double sampleRate, bool side,
                                  const double* frequenciesHz, float* sumsDb, int count) noexcept;

    /** The colour that marks a band everywhere in the display. */
    static juce::Colour bandColour (int band) noexcept;

    /** The band whose handle is nearest the point and closer than 24 px (the lower index on a
        tie), or -1. */
    int bandAt (juce::Point<float> position) const noexcept;

    /** The sample rate the display draws with: the snapshot's, or 48000 when that is unusable. */
    double drawingSampleRate() const noexcept;

    /** Whether the component is large enough for the plot; a smaller one shows its background
        only (the editor then says what is missing in its place). */
    bool canDrawPlot() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    bool isActive() const noexcept;
    float dynamicGainOf (int band) const noexcept;
    void paintSidePanel (juce::Graphics& g, const Geometry& geo, juce::Colour text, bool active) const;
    /** Calls onBandSelected and then onEdit with copies; returns false when the display was
        deleted by one of them. */
    bool notify (int bandSelected, bool edit, bool commit);

    MasteringState settings = defaultState();
    MeterSnapshot meters;
    MasteringVisualSnapshot visual;
    int selectedBand = 2;
    int dragBand = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringEQVisual)
};

} // namespace orvel::mastering

/*
 * Draws an equaliser graph and lets the mouse edit its bands. The setters copy settings, meters
 * and spectra into the component and do nothing more, so a new picture needs a repaint requested
 * from elsewhere. Painting and hit-testing both build a Geometry from the current component size,
 * which keeps the drawn handles and the clickable ones in the same place. Curves come from
 * evaluating biquad coefficients at log-spaced frequencies and converting the magnitudes to
 * decibels. The mouse handlers change the settings copy, ask for a repaint and finish with notify,
 * whose callbacks may destroy the component.
 */
#include "mastering/editor/displays/MasteringEQVisual.h"

#include "mastering/editor/displays/DisplayText.h"
#include "mastering/stages/EQStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace orvel::mastering
{
namespace
{
// Pick distance in pixels around a handle's centre. It is larger than the drawn radii of 9 and 12
// px, so a press slightly beside a handle still takes it.
constexpr float eqHandleReach = 24.0f;
constexpr double eqFallbackRate = 48000.0;

// Runs before every std::clamp on outside values in this code, because clamp hands a NaN straight
// through.
float eqFiniteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** A rate the cookbook designs can use: 1 kHz .. 10 MHz, else the display's default. */
double eqUsableRate (double sampleRate) noexcept
{
    // Both comparisons are false for a NaN rate, so NaN reaches the fallback without a test of its
    // own.
    return sampleRate >= 1000.0 && sampleRate <= 1.0e7 ? sampleRate : eqFallbackRate;
}

/** The magnitude of a normalised biquad section at angular frequency w, as a complex value. */
std::complex<double> eqEvaluate (const Biquad::Coefficients& c, double w) noexcept
{
    // One sample of delay on the unit circle. At w = 0 it is 1, so the section's gain becomes (b0
    // + b1 + b2) / (1 + a1 + a2). The result stays complex because the caller adds two sections
    // and their phases matter.
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

/** Frequency labels of the grid: hertz below 1 kHz, kilohertz with "k" above. */
juce::String eqFrequencyLabel (double hz)
{
    // 500 is written as the number 500, 2000 as the number 2 followed by "k".
    return hz < 1000.0 ? displayNumber (hz) : displayNumber (hz / 1000.0) + "k";
}

// The first and last entries fall on the left and right edge of the plot, whose axis covers
// exactly these three decades.
constexpr double eqGridFrequencies[] = { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 };
// The outer values are the plot's bottom and top edge, since yOfDb spreads 36 dB over the height
// around 0 dB.
constexpr int eqGridDecibels[] = { -18, -12, -6, 0, 6, 12, 18 };
// The spectrum levels written at the right: they fall on the grid lines of +18, +6, -6 and -18 dB.
constexpr int eqSpectrumScaleLevels[] = { 0, -30, -60, -90 };
} // namespace

MasteringEQVisual::MasteringEQVisual()
{
    setTooltip ("Drag a band to change frequency and gain. Wheel changes Q. Double-click toggles the band.");
}

// A drag in progress is not cancelled here: dragBand keeps its index and the next drag step edits
// the newly stored settings.
void MasteringEQVisual::setState (const MasteringState& state)
{
    settings = sanitize (state);
}

// Stored as received. Non-finite dynamic gains are replaced where they are read, in dynamicGainOf
// and summedResponseDb.
void MasteringEQVisual::setMeters (const MeterSnapshot& newMeters)
{
    meters = newMeters;
}

// Also stored as received: drawingSampleRate checks the rate and the spectrum path in paint checks
// each bin.
void MasteringEQVisual::setSnapshot (const MasteringVisualSnapshot& snapshot)
{
    visual = snapshot;
}

void MasteringEQVisual::setSelectedBand (int band)
{
    // The limit lets paint, the side panel and the wheel handler index the band array with
    // selectedBand without a check.
    selectedBand = juce::jlimit (0, numEQBands - 1, band);
}

//==============================================================================
MasteringEQVisual::Geometry MasteringEQVisual::Geometry::forSize (int componentWidth, int componentHeight) noexcept
{
    // Margins are 46 px left and right and 40 px above and below. For 1000 x 480 the width is 908
    // less 200 for the panel = 708, the height 400, right 754, bottom 440 and centre 240.
    Geometry geo;
    geo.width = (float) std::max (componentWidth - 92, 0);
    geo.height = (float) std::max (componentHeight - 80, 0);
    geo.sidePanel = componentWidth >= 820;
    // The 200 px match paintSidePanel, which leaves a 30 px gap and then draws 170 px wide.
    if (geo.sidePanel)
        geo.width -= std::min (geo.width, 200.0f);
    geo.right = geo.left + geo.width;
    geo.bottom = geo.top + geo.height;
    geo.centre = geo.top + geo.height / 2.0f;
    return geo;
}

float MasteringEQVisual::Geometry::xOfFrequency (double hz) const noexcept
{
    // The negated test catches NaN as well as zero and negative values, none of which has a usable
    // logarithm; they land on the left edge.
    if (! (hz > 0.0))
        hz = 20.0;
    // Turns infinity into a finite position. Frequencies above 20 kHz are otherwise not limited
    // and lie to the right of the plot.
    hz = std::min (hz, 1.0e9);
    // log10 (20000 / 20) is 3, so the division maps 20 Hz to 0 and 20 kHz to 1. 1 kHz gives log10
    // (50) / 3, about 0.57 of the width.
    return left + (float) (std::log10 (hz / 20.0) / 3.0) * width;
}

float MasteringEQVisual::Geometry::yOfDb (double db) const noexcept
{
    // The wide limit only keeps coordinates finite. Values beyond +-18 dB still fall outside the
    // plot, where the clip region in paint cuts the curves.
    db = std::isfinite (db) ? std::clamp (db, -1000.0, 1000.0) : 0.0;
    // +6 dB lies a sixth of the height above the centre line.
    return centre - (float) (db / 36.0) * height;
}

float MasteringEQVisual::Geometry::yOfSpectrumDb (float db) const noexcept
{
    // -30 dB gives 60 / 90, two thirds of the way up, the same line as +6 dB on the gain scale. A
    // NaN would pass through the clamp, so paint replaces it beforehand.
    return bottom - std::clamp ((db + 90.0f) / 90.0f, 0.0f, 1.0f) * height;
}

juce::Point<float> MasteringEQVisual::Geometry::handleOf (const EQBand& band) const noexcept
{
    // mouseDrag writes the gain for the same three types. The two lists must agree, or a handle
    // would stop following the pointer vertically.
    const bool atGain = band.type == eqLowShelf || band.type == eqBell || band.type == eqHighShelf;
    return { xOfFrequency (band.frequency), atGain ? yOfDb (band.gain) : centre };
}

//==============================================================================
float MasteringEQVisual::bandResponseDb (const EQBand& band, double sampleRate, double frequencyHz, float dynamicGainDb) noexcept
{
    float db = 0.0f;
    // Uses the array form with one point, so single values and drawn curves come from the same
    // arithmetic.
    bandResponseDb (band, sampleRate, dynamicGainDb, &frequencyHz, &db, 1);
    return db;
}

// Adds the complex response of the static filter to that of the detector band-pass scaled by
// 10^(d/20) - 1. With d = 0 the second part vanishes and the static curve remains. With d = 6 the
// factor is about 0.995, so where both filters have gain 1 the total is 1.995, or +6 dB.
void MasteringEQVisual::bandResponseDb (const EQBand& source, double sampleRate, float dynamicGainDb, const double* frequenciesHz,
                                        float* responsesDb, int count) noexcept
{
    // The same rate goes into the filter design and into w below; two different rates would shift
    // the curve along the frequency axis.
    const double fs = eqUsableRate (sampleRate);

    // Values out of any usable range are drawn as the nearest usable ones, so the curve stays finite.
    EQBand band = source;
    band.frequency = std::isnan (band.frequency) ? 1000.0f : band.frequency;
    band.gain = std::clamp (eqFiniteOr (band.gain, 0.0f), -60.0f, 60.0f);
    // The lower limit keeps Q above zero, because the cookbook formulas divide by it.
    band.q = std::clamp (eqFiniteOr (band.q, 0.70710677f), 0.01f, 100.0f);
    const double d = std::clamp (eqFiniteOr (dynamicGainDb, 0.0f), -60.0f, 60.0f);
    // Negative for a cut: -6 dB gives 0.501 - 1 = -0.499, which takes away about half of the
    // band-pass region.
    const double dynamicShare = std::pow (10.0, d / 20.0) - 1.0;

    // The stage's own static filter, and its detector band-pass scaled by the dynamic gain.
    const bool knownType = band.type >= eqHighPass && band.type <= eqLowPass;
    // designBand is called only for types within the enum's range; any other value gets
    // default-constructed coefficients.
    const auto staticFilter = knownType ? EQStage::designBand (band, fs) : Biquad::Coefficients {};
    // Designed from the repaired frequency and Q, so the dynamic part sits on the same centre as
    // the static filter.
    const auto detector = Biquad::bandPass (fs, band.frequency, band.q);

    for (int i = 0; i < count; ++i)
    {
        const double f = std::isnan (frequenciesHz[i]) ? 1000.0 : frequenciesHz[i];
        // Digital responses mirror above half the sample rate, so higher frequencies are held just
        // below it. At 8 kHz the curve stays flat from 3992 Hz to the right edge.
        const double w = 2.0 * M_PI * std::min (f, 0.499 * fs) / fs;
        // The two parts run side by side, so they are added as complex numbers before the
        // magnitude is taken. Adding their decibel values would ignore phase.
        const auto total = eqEvaluate (staticFilter, w) + eqEvaluate (detector, w) * dynamicShare;
        const double magnitude = std::abs (total);
        // The floor avoids the logarithm of zero at a filter's exact null. A non-finite magnitude
        // is drawn at the same floor.
        responsesDb[i] = (float) (20.0 * std::log10 (std::isfinite (magnitude) ? std::max (magnitude, 1.0e-10) : 1.0e-10));
    }
}

float MasteringEQVisual::summedResponseDb (const MasteringState& state, const MeterSnapshot& levels, double sampleRate,
                                           double frequencyHz, bool side) noexcept
{
    float db = 0.0f;
    summedResponseDb (state, levels, sampleRate, side, &frequencyHz, &db, 1);
    return db;
}

// Works in blocks of up to 512 points through a stack array, so it allocates nothing for any
// count: 1000 points run as 512 and 488. The filters are designed again for each block. The 401
// points used by paint fit in one.
void MasteringEQVisual::summedResponseDb (const MasteringState& state, const MeterSnapshot& levels, double sampleRate, bool side,
                                          const double* frequenciesHz, float* sumsDb, int count) noexcept
{
    // Stereo bands pass the test below for either value and therefore count in both sums.
    const std::int32_t ownChannel = side ? eqSide : eqMid;
    std::fill (sumsDb, sumsDb + count, 0.0f);
    std::array<float, 512> band {};
    for (int start = 0; start < count; start += (int) band.size())
    {
        const int n = std::min (count - start, (int) band.size());
        for (size_t j = 0; j < state.eqBands.size(); ++j)
        {
            const auto& b = state.eqBands[j];
            if (! b.enabled || (b.channel != eqStereo && b.channel != ownChannel))
                continue;
            // The scratch array is overwritten for every band; only its first n entries are valid
            // in a short last block.
            bandResponseDb (b, sampleRate, eqFiniteOr (levels.eqDynamicGainDb[j], 0.0f), frequenciesHz + start, band.data(), n);
            // The bands are treated as a chain, where gains multiply and decibels add: +6 dB and
            // -2 dB at one frequency give +4 dB.
            for (int i = 0; i < n; ++i)
                sumsDb[start + i] += band[(size_t) i];
        }
    }
}

juce::Colour MasteringEQVisual::bandColour (int band) noexcept
{
    const float hue = 0.48f + 0.105f * (float) band;
    // Subtracting the floor wraps the hue into 0..1. Band 5 reaches 0.48 + 0.525 = 1.005 and
    // becomes 0.005.
    return juce::Colour::fromHSV (hue - std::floor (hue), 0.58f, 0.93f, 1.0f);
}

double MasteringEQVisual::drawingSampleRate() const noexcept
{
    return eqUsableRate (visual.sampleRate);
}

bool MasteringEQVisual::isActive() const noexcept
{
    // Affects only how things are drawn. The mouse handlers do not ask for it, so bands stay
    // editable while bypassed.
    return ! settings.globalBypassed && settings.enabled[0];
}

float MasteringEQVisual::dynamicGainOf (int band) const noexcept
{
    // The index is not checked; paint passes selectedBand, which stays within the array.
    return eqFiniteOr (meters.eqDynamicGainDb[(size_t) band], 0.0f);
}

int MasteringEQVisual::bandAt (juce::Point<float> position) const noexcept
{
    const auto geo = Geometry::forSize (getWidth(), getHeight());
    // With no plot there is nothing to pick, so a press leaves dragBand at -1 and later drag
    // events do nothing.
    if (geo.isEmpty())
        return -1;

    int hit = -1;
    float nearest = eqHandleReach;
    // Disabled bands are tested too: their handles are drawn, and a double-click has to reach them
    // to switch them on.
    for (int j = 0; j < numEQBands; ++j)
    {
        const float distance = geo.handleOf (settings.eqBands[(size_t) j]).getDistanceFrom (position);
        if (distance < nearest)
        {
            hit = j;
            nearest = distance;
        }
    }
    return hit;
}

//==============================================================================
bool MasteringEQVisual::canDrawPlot() const noexcept
{
    // True from 93 x 81 px upwards, once the margins leave at least one pixel each way.
    return ! Geometry::forSize (getWidth(), getHeight()).isEmpty();
}

// Paints from back to front: background, titles, spectra, grid and scales, band curves, sums,
// handles, then the side panel and the value line. Moving a step changes what covers what.
void MasteringEQVisual::paint (juce::Graphics& g)
{
    const auto geo = Geometry::forSize (getWidth(), getHeight());
    if (! canDrawPlot())
        return;

    const auto text = findColour (juce::Label::textColourId);
    const auto background = findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
    const bool active = isActive();
    const double rate = drawingSampleRate();
    const int w = getWidth(), h = getHeight();

    g.fillAll (background);

    g.setFont (g.getCurrentFont().withHeight (11.0f));
    g.setColour (text.withAlpha (0.6f));
    g.drawText ("CHAIN SPECTRUM   INPUT / OUTPUT", juce::Rectangle<int> (46, 7, 300, 20), juce::Justification::centredLeft, true);
    g.drawText (active ? "EQ RESPONSE   STEREO / MID / SIDE" : "EQ BYPASSED - STORED RESPONSE",
                juce::Rectangle<int> (w - 360, 7, 314, 20), juce::Justification::centredRight, true);

    // Spectra: input in the text colour, output in teal.
    const auto spectrumPath = [&geo] (const std::array<float, MasteringVisualSnapshot::numBands>& bins)
    {
        // Starts and ends on the bottom line, so the closed path encloses the area under the curve
        // and can be both filled and stroked.
        juce::Path path;
        path.startNewSubPath (geo.left, geo.bottom);
        for (int i = 0; i < MasteringVisualSnapshot::numBands; ++i)
        {
            // -100 lies below the -90 dB end of the scale, so a non-finite bin is drawn on the
            // bottom line.
            const float v = eqFiniteOr (bins[(size_t) i], -100.0f);
            // Each point sits at the middle of its bin's slot: bin 0 at 0.5 / 128 of the width.
            // The divisor has to equal the number of bins or the trace would not fill the plot.
            path.lineTo (geo.left + ((float) i + 0.5f) / 128.0f * geo.width, geo.yOfSpectrumDb (v));
        }
        path.lineTo (geo.right, geo.bottom);
        path.closeSubPath();
        return path;
    };
    const auto inputPath = spectrumPath (visual.inputSpectrumDb);
    g.setColour (text.withAlpha (0.08f));
    g.fillPath (inputPath);
    g.setColour (text.withAlpha (0.28f));
    g.strokePath (inputPath, juce::PathStrokeType (1.0f));
    const auto outputPath = spectrumPath (visual.outputSpectrumDb);
    const juce::Colour teal (0xFF65D9C6);
    g.setColour (teal.withAlpha (0.12f));
    g.fillPath (outputPath);
    g.setColour (teal.withAlpha (0.28f));
    g.strokePath (outputPath, juce::PathStrokeType (1.0f));

    for (const double hz : eqGridFrequencies)
    {
        // Whole-pixel positions keep the one-pixel grid lines evenly sharp.
        const float x = std::round (geo.xOfFrequency (hz));
        g.setColour (text.withAlpha (0.08f));
        g.drawLine (x, geo.top, x, geo.bottom, 1.0f);
        g.setColour (text.withAlpha (0.5f));
        g.drawText (eqFrequencyLabel (hz), juce::Rectangle<float> (x - 20.0f, geo.bottom + 7.0f, 40.0f, 16.0f),
                    juce::Justification::centred, true);
    }
    for (const int db : eqGridDecibels)
    {
        const float y = std::round (geo.yOfDb (db));
        g.setColour (text.withAlpha (db == 0 ? 0.28f : 0.08f));
        g.drawLine (geo.left, y, geo.right, y, 1.0f);
        g.setColour (text.withAlpha (0.5f));
        // Only positive values need a sign added; negative ones bring their own and 0 stays bare.
        // The label is centred on its line.
        g.drawText ((db > 0 ? "+" : "") + juce::String (db), juce::Rectangle<float> (4.0f, y - 8.0f, 34.0f, 16.0f),
                    juce::Justification::centredRight, true);
    }

    // The spectra have a scale of their own (0 dBFS at the top, -90 at the bottom): it is written
    // in their colour at the right end of every other grid line, inside the plot.
    g.setFont (g.getCurrentFont().withHeight (10.0f));
    g.setColour (teal.withAlpha (0.6f));
    for (const int level : eqSpectrumScaleLevels)
    {
        const float y = std::round (geo.yOfSpectrumDb (level));
        // The other labels hang just below their line. For -90 that would fall outside the plot,
        // so it sits above.
        const bool atBottom = level <= -90;
        g.drawText (level == 0 ? juce::String ("0 dBFS") : juce::String (level),
                    juce::Rectangle<float> (geo.right - 52.0f, atBottom ? y - 13.0f : y + 1.0f, 48.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
    // Back to the 11 px used before the scale labels, for the text that follows.
    g.setFont (g.getCurrentFont().withHeight (11.0f));

    {
        // The clip region applies to the curves only. It ends with this block, because handles on
        // the plot's edge reach outside it.
        juce::Graphics::ScopedSaveState clipped (g);
        // Band curves have 257 points, the sums 401, spaced evenly on the log-frequency axis.
        std::array<double, 257> curveFrequencies {};
        // Equal steps of k are equal ratios: k = 0 gives 20 Hz, 128 about 632 Hz and 256 gives 20
        // kHz. The loops below can therefore place point k at k / 256 of the width without a
        // logarithm.
        for (size_t k = 0; k < curveFrequencies.size(); ++k)
            curveFrequencies[k] = 20.0 * std::pow (1000.0, (double) k / 256.0);
        std::array<double, 401> sumFrequencies {};
        for (size_t k = 0; k < sumFrequencies.size(); ++k)
            sumFrequencies[k] = 20.0 * std::pow (1000.0, (double) k / 400.0);
        // One extra pixel on each side keeps a stroke that runs along the edge from being cut in
        // half.
        g.reduceClipRegion (juce::Rectangle<float> (geo.left - 1.0f, geo.top - 1.0f, geo.width + 2.0f, geo.height + 2.0f)
                                .toNearestInt());

        for (int j = 0; j < numEQBands; ++j)
        {
            const auto& band = settings.eqBands[(size_t) j];
            const bool selected = j == selectedBand;
            // The selected band is drawn even when it is off, so its shape stays visible while it
            // is being adjusted.
            if (! band.enabled && ! selected)
                continue;

            std::array<float, 257> staticDb {}, dynamicDb {};
            bandResponseDb (band, rate, 0.0f, curveFrequencies.data(), staticDb.data(), 257);
            // Uses the full dynamic range, the furthest the band can move, whereas the sums
            // further down use the metered gain of the moment.
            bandResponseDb (band, rate, band.dynamicRange, curveFrequencies.data(), dynamicDb.data(), 257);
            juce::Path staticPath, dynamicPath;
            for (int k = 0; k <= 256; ++k)
            {
                const float x = geo.left + (float) k / 256.0f * geo.width;
                const float ys = geo.yOfDb (staticDb[(size_t) k]);
                const float yd = geo.yOfDb (dynamicDb[(size_t) k]);
                if (k == 0)
                {
                    staticPath.startNewSubPath (x, ys);
                    dynamicPath.startNewSubPath (x, yd);
                }
                else
                {
                    staticPath.lineTo (x, ys);
                    dynamicPath.lineTo (x, yd);
                }
            }

            // A bypassed module and a disabled band share the faintest value, selected or not.
            const float alpha = active && band.enabled ? (selected ? 0.85f : 0.35f) : 0.25f;
            const auto colour = bandColour (j);
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (staticPath, juce::PathStrokeType (selected ? 2.0f : 1.0f));
            // Without a dynamic range the dashed curve would lie exactly on the solid one.
            if (std::abs (band.dynamicRange) > 0.000001f)
            {
                juce::Path dashed;
                const float dashes[] = { 3.0f, 4.0f };
                // The result is the outline of the dashes, 3 px on and 4 px off, which is why it
                // is filled and not stroked.
                juce::PathStrokeType (1.0f).createDashedStroke (dashed, dynamicPath, dashes, 2);
                g.setColour (colour.withAlpha (alpha * 0.6f));
                g.fillPath (dashed);
            }
        }

        // The side sum comes second and is thinner, 1.4 against 2.2 px, so both remain visible
        // where they coincide.
        for (const bool side : { false, true })
        {
            std::array<float, 401> sumDb {};
            summedResponseDb (settings, meters, rate, side, sumFrequencies.data(), sumDb.data(), 401);
            juce::Path sum;
            for (int k = 0; k <= 400; ++k)
            {
                const juce::Point<float> p (geo.left + (float) k / 400.0f * geo.width, geo.yOfDb (sumDb[(size_t) k]));
                if (k == 0)
                    sum.startNewSubPath (p);
                else
                    sum.lineTo (p);
            }
            g.setColour (juce::Colour (side ? 0xFFC7B9FA : 0xFFA3EFDB).withAlpha (active ? 0.85f : 0.2f));
            g.strokePath (sum, juce::PathStrokeType (side ? 1.4f : 2.2f));
        }
    }

    for (int j = 0; j < numEQBands; ++j)
    {
        const auto& band = settings.eqBands[(size_t) j];
        const bool selected = j == selectedBand;
        const auto centre = geo.handleOf (band);
        const float s = selected ? 24.0f : 18.0f;
        const juce::Rectangle<float> square (centre.x - s / 2.0f, centre.y - s / 2.0f, s, s);

        g.setColour (background);
        // A background disc 2 px larger than the handle separates it from the curves beneath.
        g.fillEllipse (square.expanded (2.0f));
        g.setColour (bandColour (j).withAlpha (active && band.enabled ? 1.0f : 0.35f));
        if (selected)
            g.fillEllipse (square);
        else
            g.drawEllipse (square, 1.8f);
        // The selected handle is a filled disc, so its number takes the background colour to stand
        // out.
        g.setColour (selected ? background : text);
        g.setFont (g.getCurrentFont().withHeight (11.0f));
        g.drawText (juce::String (j + 1), square, juce::Justification::centred, true);
    }

    if (geo.sidePanel)
        paintSidePanel (g, geo, text, active);

    const auto& band = settings.eqBands[(size_t) selectedBand];
    g.setColour (bandColour (selectedBand));
    g.setFont (g.getCurrentFont().withHeight (11.0f));
    // Frequency, gain and Q are the stored settings; the DYNAMIC figure is the metered gain and
    // moves with the signal.
    g.drawText ("BAND " + juce::String (selectedBand + 1) + "    " + displayNumber (band.frequency) + " Hz    "
                    + juce::String (band.gain, 1) + " dB    Q " + juce::String (band.q, 2) + "    DYNAMIC "
                    + juce::String (dynamicGainOf (selectedBand), 1) + " dB",
                juce::Rectangle<int> (46, h - 20, w - 92, 16), juce::Justification::centredLeft, true);
}

// Stacks two boxes beside the plot: the gain law in the upper 44 % and the timing in the rest.
// Every height is limited to zero or more, so a low component collapses the boxes without turning
// them inside out. At a plot height of 400 the boxes are 136 and 160 px high.
void MasteringEQVisual::paintSidePanel (juce::Graphics& g, const Geometry& geo, juce::Colour text, bool active) const
{
    const auto& band = settings.eqBands[(size_t) selectedBand];
    const auto c = bandColour (selectedBand);
    const float H = geo.height;

    const float separator = std::round (geo.right + 15.0f);
    g.setColour (text.withAlpha (0.12f));
    g.drawLine (separator, geo.top, separator, geo.bottom, 1.0f);

    const float px = geo.right + 30.0f, pw = 170.0f;
    g.setFont (g.getCurrentFont().withHeight (10.0f));
    const float t = std::min (0.44f * H, 20.0f);
    g.setColour (text.withAlpha (0.65f));
    g.drawText ("DYNAMIC GAIN / INPUT LEVEL", juce::Rectangle<float> (px, geo.top, pw, t), juce::Justification::centredLeft, true);

    // Gain law: the dynamic gain over the input level, the threshold marked.
    const float h1 = std::max (0.0f, 0.44f * H - t - 20.0f);
    // The 0 dB line of the gain law. The box spans 36 dB like the plot, so +18 dB reaches its top
    // edge.
    const float m = geo.top + t + h1 / 2.0f;
    g.setColour (text.withAlpha (0.18f));
    g.drawRect (juce::Rectangle<float> (px, geo.top + t, pw, h1), 0.5f);
    g.drawLine (px, m, px + pw, m, 0.5f);

    const float threshold = band.threshold, range = band.dynamicRange;
    // The level axis covers 72 dB from -60 to +12 dB. A threshold of -24 dB gives 36 / 72, the
    // middle of the box.
    const float tx = std::round (px + (threshold + 60.0f) / 72.0f * pw);
    g.setColour (c.withAlpha (0.5f));
    g.drawLine (tx, geo.top + t, tx, geo.top + t + h1, 1.0f);

    juce::Path law;
    for (int k = 0; k <= 100; ++k)
    {
        const float level = -60.0f + 0.72f * (float) k;
        // The gain is zero up to the threshold, grows linearly over the next 12 dB and then stays
        // at the full range. With a threshold of -24 dB and a range of -6 dB, an input of -18 dB
        // gives -3 dB and everything from -12 dB up gives -6 dB.
        const juce::Point<float> p (px + (level + 60.0f) / 72.0f * pw,
                                    m - std::clamp ((level - threshold) / 12.0f, 0.0f, 1.0f) * range / 36.0f * h1);
        if (k == 0)
            law.startNewSubPath (p);
        else
            law.lineTo (p);
    }
    g.setColour (c.withAlpha (active ? 0.9f : 0.3f));
    g.strokePath (law, juce::PathStrokeType (1.7f));
    g.drawText (juce::String (threshold, 1) + " dB threshold", juce::Rectangle<float> (px, geo.top + t + h1 + 3.0f, pw, 16.0f),
                juce::Justification::centredLeft, true);

    // Detector timing: the response to a unit step lasting 250 ms.
    const float lowerTop = geo.top + 0.44f * H;
    const float r = H - 0.44f * H;
    const float gap = std::min (r, 20.0f);
    const float t2 = std::min (r - gap, 20.0f);
    // 24 px are kept free below the box for the line with the two times.
    const float h2 = std::max (0.0f, r - gap - t2 - 24.0f);
    const float boxTop = lowerTop + gap + t2;
    const float base = boxTop + h2;
    g.setColour (text.withAlpha (0.65f));
    g.drawText ("DETECTOR TIMING / UNIT STEP", juce::Rectangle<float> (px, lowerTop + gap, pw, t2), juce::Justification::centredLeft, true);
    g.setColour (text.withAlpha (0.18f));
    g.drawRect (juce::Rectangle<float> (px, boxTop, pw, h2), 0.5f);

    const double attack = band.attack, release = band.release;
    juce::Path step;
    for (int k = 0; k <= 160; ++k)
    {
        // The axis covers 2500 ms in 160 steps of 15.625 ms, so the end of the unit step at 250 ms
        // falls exactly on point 16.
        const double time = 2500.0 * k / 160.0;
        // The decay starts from the level reached at 250 ms, which keeps the curve unbroken. An
        // attack of 100 ms reaches 0.918; with a release of 500 ms, 0.338 is left at 750 ms. Both
        // times are divisors and have to be above zero.
        const double v = time <= 250.0 ? 1.0 - std::exp (-time / attack)
                                       : (1.0 - std::exp (-250.0 / attack)) * std::exp (-(time - 250.0) / release);
        const juce::Point<float> p (px + (float) k / 160.0f * pw, base - (float) v * h2);
        if (k == 0)
            step.startNewSubPath (p);
        else
            step.lineTo (p);
    }
    g.setColour (c.withAlpha (active ? 0.85f : 0.3f));
    g.strokePath (step, juce::PathStrokeType (1.7f));
    g.drawText (displayNumber (attack) + " ms / " + displayNumber (release) + " ms", juce::Rectangle<float> (px, base + 4.0f, pw, 18.0f),
                juce::Justification::centredLeft, true);
}

//==============================================================================
bool MasteringEQVisual::notify (int bandSelected, bool edit, bool commit)
{
    // The owner may delete this display inside either callback: each is called through a copy,
    // with a copy of the settings, and nothing of the display is touched once it is gone.
    juce::Component::SafePointer<MasteringEQVisual> alive (this);
    // A negative band means there is no selection to report. The selection goes out before the
    // edit, so a wheel step names its band first.
    if (bandSelected >= 0 && onBandSelected)
    {
        const auto callback = onBandSelected;
        callback (bandSelected);
        if (alive == nullptr)
            return false;
    }
    if (edit && onEdit)
    {
        const auto callback = onEdit;
        // Copied only after onBandSelected has run, so if that callback called setState, the state
        // it set is the one passed on.
        const auto edited = settings;
        callback (edited, commit);
        if (alive == nullptr)
            return false;
    }
    return true;
}

void MasteringEQVisual::mouseDown (const juce::MouseEvent& e)
{
    // Stores -1 for a miss as well, which makes the following drag and release events do nothing.
    // A hit reports the selection but sends no edit yet.
    dragBand = bandAt (e.position);
    if (dragBand < 0)
        return;
    selectedBand = dragBand;
    repaint();
    notify (selectedBand, false, false);
}

void MasteringEQVisual::mouseDrag (const juce::MouseEvent& e)
{
    const auto geo = Geometry::forSize (getWidth(), getHeight());
    // The test for an empty plot also protects the divisions by width and height below.
    if (dragBand < 0 || geo.isEmpty())
        return;

    auto& band = settings.eqBands[(size_t) dragBand];
    const float u = (e.position.x - geo.left) / geo.width;
    // The inverse of xOfFrequency, held to the plot: the middle gives about 632 Hz, and anything
    // beyond an edge gives 20 Hz or 20 kHz.
    band.frequency = u < 0.0f ? 20.0f : (float) (20.0 * std::pow (1000.0, std::min (u, 1.0f)));
    // Other types keep their stored gain, as their handle stays on the centre line. In a plot 400
    // px high, 100 px above the centre gives 9 dB.
    if (band.type == eqLowShelf || band.type == eqBell || band.type == eqHighShelf)
        band.gain = std::clamp ((geo.centre - e.position.y) / geo.height * 36.0f, -18.0f, 18.0f);
    // Moving a disabled band switches it on.
    band.enabled = true;
    repaint();
    // -1, since mouseDown has already reported the selection.
    notify (-1, true, false);
}

void MasteringEQVisual::mouseUp (const juce::MouseEvent&)
{
    if (dragBand < 0)
        return;
    // Cleared before notify, because the display may no longer exist afterwards. A press on a
    // handle without movement also ends in a committed edit.
    dragBand = -1;
    notify (-1, true, true);
}

void MasteringEQVisual::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = bandAt (e.position);
    if (band < 0)
        return;
    auto& enabled = settings.eqBands[(size_t) band].enabled;
    enabled = ! enabled;
    repaint();
    notify (-1, true, true);
}

void MasteringEQVisual::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A NaN would survive the clamp below and stay in the stored Q.
    if (! std::isfinite (wheel.deltaY))
        return;
    const int hit = bandAt (e.position);
    // Away from every handle the wheel adjusts the band that is already selected.
    selectedBand = hit >= 0 ? hit : selectedBand;
    auto& q = settings.eqBands[(size_t) selectedBand].q;
    // Q changes by a factor, so equal steps up and down cancel out: a delta of 0.25 multiplies it
    // by 1.41 and -0.25 divides it by the same.
    q = std::clamp (q * std::pow (2.0f, 2.0f * wheel.deltaY), 0.1f, 18.0f);
    repaint();
    notify (selectedBand, true, true);
}

} // namespace orvel::mastering

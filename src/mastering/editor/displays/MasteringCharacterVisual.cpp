/*
 * Draws and edits the settings of three modules in one display, where viewMode picks the
 * resonance, low-end or colour view. setState(), setMeters() and setSnapshot() store incoming data
 * and ask for a repaint; paint() then draws the view from the stored copies. Mouse input runs the
 * other way: hitTest() finds a handle, applyDrag() or resetHandle() changes the settings, and
 * commitEdit() repairs them and reports them through onEdit. Handles are numbered across the
 * views, and handlePosition() and applyDrag() are inverse mappings that have to be changed
 * together.
 */
#include "mastering/editor/displays/MasteringCharacterVisual.h"

#include "mastering/editor/EditorLook.h"
#include "mastering/editor/displays/DisplayText.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace orvel::mastering
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// A handle is caught only when the pointer is closer than this many pixels to its centre.
constexpr float hitRadius = 18.0f;

juce::Font textFont()
{
    return editorLook::font (false, 10.0f);
}

juce::Colour darkened (juce::Colour c)
{
    return c.darker (0.22f);
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> r, juce::Justification j)
{
    g.setColour (colour);
    g.drawText (text, r, j, true);
}

// The faint pass is 4 pixels wider and goes first, so a 2 pixel curve lies on a 6 pixel halo.
void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    g.setColour (colour.withMultipliedAlpha (0.13f));
    g.strokePath (path, juce::PathStrokeType (width + 4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void dashedLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float dash, float gap)
{
    const float lengths[] = { dash, gap };
    g.drawDashedLine (juce::Line<float> (a, b), lengths, 2, 1.0f);
}

/** A horizontal line one pixel high, at a rounded y. */
void hLine (juce::Graphics& g, float y, float x0, float x1)
{
    if (x1 > x0)
        g.fillRect (juce::Rectangle<float> (x0, (float) juce::roundToInt (y), x1 - x0, 1.0f));
}

void vLine (juce::Graphics& g, float x, float y0, float y1)
{
    if (y1 > y0)
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (x), y0, 1.0f, y1 - y0));
}

juce::String signedDb (float v)
{
    return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}

// displayNumber() rounds to six digits, which hides float noise: 0.35f times 100 is slightly under
// 35 and still reads "35%".
juce::String percent (float v)
{
    return displayNumber ((double) v * 100.0) + "%";
}

// The unit switches on the value before rounding, so 999.6 reads "1000" and 1000 reads "1.0k".
juce::String frequencyText (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz));
    return juce::String (hz / 1000.0f, 1) + "k";
}

// std::clamp would let a NaN through, so non-finite values are replaced before the limits apply.
float clampedOr (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

/** |H| of a biquad with a0 = 1 at a frequency. */
double biquadMagnitude (double b0, double b1, double b2, double a1, double a2, double hz, double fs) noexcept
{
    // The response is the transfer function taken on the unit circle, with z1 standing for a delay
    // of one sample at this frequency.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / fs);
    const auto z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

double toDb (double magnitude) noexcept
{
    // The floor keeps the logarithm finite for a magnitude of 0, which comes out as -160 dB.
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-8));
}

const char* titleOf (int mode)
{
    return mode == 1 ? "LOW-END SHAPE" : mode == 2 ? "HARMONIC COLOR" : "RESONANCE CONTROL";
}
} // namespace

MasteringCharacterVisual::MasteringCharacterVisual (int initialViewMode)
    : viewMode (juce::jlimit (0, 2, initialViewMode))
{
    // An opaque component must cover its whole area; paint() does so by filling the background
    // before anything can make it return.
    setOpaque (true);
    setTooltipForMode();
    repaint();
}

void MasteringCharacterVisual::setTooltipForMode()
{
    static const char* const tips[] = {
        "Drag the range edges and cut limit. Scroll to adjust sensitivity. Double-click to reset.",
        "Drag Weight, Punch, Sustain, and Harmonics in the graph. Double-click a handle to reset it.",
        "Drag Drive, Mix, or the clip ceiling. Scroll over the transfer curve to adjust drive. Double-click to reset.",
    };
    // viewMode indexes the table directly and must stay within 0 to 2, which the constructor and
    // setModule() both ensure.
    setTooltip (tips[viewMode]);
}

void MasteringCharacterVisual::setModule (int moduleIndex)
{
    // An index other than the bass or colour module's selects the resonance view.
    const int mode = moduleIndex == moduleBass ? 1 : moduleIndex == moduleColor ? 2 : 0;
    if (mode == viewMode)
        return;
    // Handle numbers belong to one view, so a switch drops the drag and the hover. With dragMoved
    // cleared too, a mouse release after the switch commits nothing.
    viewMode = mode;
    dragHandle = 0;
    hoverHandle = 0;
    dragMoved = false;
    setTooltipForMode();
    repaint();
}

// A state that arrives during a drag is ignored, not queued, so the editor's refresh cannot pull
// the handle away from the mouse. The first call after the release is taken again.
void MasteringCharacterVisual::setState (const MasteringState& state)
{
    if (dragHandle != 0)
        return;
    // Repaired on receipt so a stray value can neither reach the drawing nor be handed back.
    settings = sanitize (state);
    repaint();
}

void MasteringCharacterVisual::setMeters (const MeterSnapshot& newMeters)
{
    meters = newMeters;
    // Cuts are kept within -12 to 0 dB, with a non-finite one read as no cut, so the bars and the
    // response curve can use them unchecked.
    for (size_t k = 0; k < cleanCuts.size(); ++k)
        cleanCuts[k] = clampedOr (newMeters.cleanCutDb[k], -12.0f, 0.0f, 0.0f);
    // Marks that meters have arrived at least once, which isCleanLive() requires.
    cleanCutCount = 8;
    const auto level = [] (float v) { return std::isfinite (v) && v > 0.0f ? v : 0.0f; };
    // The two levels go into ring buffers that share one write index, so an entry in bassFast
    // always pairs with the same entry in bassSlow. bassWrite points at the next slot to fill, and
    // bassCount stops growing at the buffer's size.
    bassFast[(size_t) bassWrite] = level (newMeters.bassLevels[0]);
    bassSlow[(size_t) bassWrite] = level (newMeters.bassLevels[1]);
    bassWrite = (bassWrite + 1) % (int) bassFast.size();
    bassCount = std::min (bassCount + 1, (int) bassFast.size());
    repaint();
}

void MasteringCharacterVisual::setSnapshot (const MasteringVisualSnapshot& snapshot)
{
    // A non-finite rate leaves the previous one in place. The limits keep the filter formulas and
    // resonanceTopHz() on a usable range.
    if (std::isfinite (snapshot.sampleRate))
        sampleRate = std::clamp (snapshot.sampleRate, 8000.0, 384000.0);
    snapshotValid = snapshot.valid;
    spectrumLowHz = 20.0f;
    spectrumHighHz = 20000.0f;
    if (snapshot.valid)
    {
        // Maps -90 to 0 dB onto 0 to 1, the height fraction drawSpectrum() uses: -45 dB becomes
        // 0.5. The peaks below are copied as they come and are checked in paintColor().
        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] = clampedOr ((snapshot.inputSpectrumDb[k] + 90.0f) / 90.0f, 0.0f, 1.0f, 0.0f);
        for (size_t j = 0; j < peakIn.size(); ++j)
        {
            peakIn[j] = snapshot.inputPeakHistory[j];
            peakOut[j] = snapshot.outputPeakHistory[j];
        }
        spectrumCount = 128;
        peakCount = 256;
    }
    else
    {
        // Zero counts are enough to hide the old data, since the drawing code tests them before it
        // reads the arrays.
        spectrumCount = 0;
        peakCount = 0;
    }
    repaint();
}

juce::Point<float> MasteringCharacterVisual::getNewestBassLevels() const noexcept
{
    if (bassCount == 0)
        return {};
    // bassWrite is one past the newest entry. Adding the size before subtracting 1 keeps the index
    // from going negative: at bassWrite 0 the newest entry is the last slot.
    const auto newest = (size_t) ((bassWrite + (int) bassFast.size() - 1) % (int) bassFast.size());
    return { bassFast[newest], bassSlow[newest] };
}

bool MasteringCharacterVisual::moduleLive (int module) const noexcept
{
    return ! settings.globalBypassed && settings.enabled[(size_t) module];
}

// How far the low band is in an attack, from 0 for sustain to 1 for a full attack, or -1 when
// there is nothing live to show. A fast level of 0.25 over a slow one of 0.2 gives 2 * 0.05 /
// 0.201, about 0.5. The added 0.001 avoids dividing by zero in silence.
float MasteringCharacterVisual::liveDotFraction() const noexcept
{
    if (bassCount == 0 || ! snapshotValid || ! moduleLive (moduleBass))
        return -1.0f;
    const auto levels = getNewestBassLevels();
    return std::clamp (2.0f * (levels.x - levels.y) / (levels.y + 0.001f), 0.0f, 1.0f);
}

// Measured cuts count as live only with meters received, a valid snapshot and the module in use;
// otherwise the view shows a preview with no cuts.
bool MasteringCharacterVisual::isCleanLive() const noexcept
{
    return cleanCutCount == 8 && snapshotValid && moduleLive (moduleClean);
}

//==============================================================================
MasteringCharacterVisual::Layout MasteringCharacterVisual::Layout::forSize (float width, float height, int viewMode) noexcept
{
    // Each strip is cut with a std::min against what is left, so a tiny size yields empty
    // rectangles, not negative ones. At 600 x 300 the area is 576 x 276 and the plot 532 x 214; in
    // the resonance view main then takes 68%, about 362 wide, and after the 42 pixel gap about 128
    // remain for side.
    Layout l;
    const float W = std::isfinite (width) ? std::max (0.0f, width) : 0.0f, H = std::isfinite (height) ? std::max (0.0f, height) : 0.0f;
    auto area = juce::Rectangle<float> (12.0f, 12.0f, std::max (0.0f, W - 24.0f), std::max (0.0f, H - 24.0f));
    l.area = area;
    l.footer = area.removeFromBottom (std::min (22.0f, area.getHeight()));
    area.removeFromTop (std::min (24.0f, area.getHeight()));
    l.plot = { area.getX() + 22.0f, area.getY() + 8.0f, std::max (0.0f, area.getWidth() - 44.0f), std::max (0.0f, area.getHeight() - 16.0f) };
    auto plot = l.plot;
    l.wide = plot.getWidth() >= 380.0f;
    // Below 380 pixels of plot width, which is an editor display narrower than 448, the two graphs
    // are stacked with main on top.
    if (! l.wide)
    {
        l.main = plot.removeFromTop (0.56f * plot.getHeight());
        plot.removeFromTop (std::min (24.0f, plot.getHeight()));
        l.side = plot;
    }
    else
    {
        const float r = viewMode == 1 ? 0.62f : viewMode == 2 ? 0.54f : 0.68f;
        l.main = plot.removeFromLeft (r * plot.getWidth());
        plot.removeFromLeft (std::min (42.0f, plot.getWidth()));
        l.side = plot;
    }
    return l;
}

float MasteringCharacterVisual::resonanceTopHz() const noexcept
{
    // Stays just under half the sample rate, where the filter formulas stop being meaningful:
    // 20000 at 44100, but 15680 at 32000.
    return (float) std::min (20000.0, 0.49 * sampleRate);
}

// Adds eight band-pass filters in parallel to the direct signal, each scaled by its gain minus 1.
// A cut of 0 dB therefore contributes nothing, and a lone cut of -6 dB gives about -6 dB at its
// band's centre. Overlapping neighbours add up, so the curve can go deeper than a single cut.
double MasteringCharacterVisual::resonanceResponseDb (double hz, const std::array<float, 8>& cuts) const noexcept
{
    const double lowHz = settings.clean.lowHz, highHz = settings.clean.highHz;
    std::complex<double> h = 1.0;
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    const auto z2 = z1 * z1;
    for (int k = 0; k < 8; ++k)
    {
        // Band centres are spaced evenly on a logarithmic scale with the first and last on the
        // range edges: for 200 to 12000 Hz the second lies near 359 Hz.
        const double fc = lowHz * std::pow (highHz / lowHz, k / 7.0);
        // The negated comparison also catches NaN, which then falls back to 10 Hz.
        const double fw = ! (fc >= 10.0) ? 10.0 : std::min (0.45 * sampleRate, fc);
        const double w = 2.0 * pi * fw / sampleRate, alpha = std::sin (w) / 6.0;
        // Band-pass coefficients with a peak gain of 1 and a Q of 3, already divided by a0. The b1
        // term is zero and so is left out of the sum below.
        const double b0 = alpha / (1.0 + alpha), b2 = -b0, a1 = -2.0 * std::cos (w) / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
        const auto band = (b0 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        h += (std::pow (10.0, cuts[(size_t) k] / 20.0) - 1.0) * band;
    }
    return toDb (std::abs (h));
}

double MasteringCharacterVisual::weightCurveDb (double hz) const noexcept
{
    // fs is the shelf's corner frequency here, not the sample rate. It is 110 Hz at every rate
    // setSnapshot() accepts, since 0.45 * 8000 is already 3600.
    const double fs = std::min (0.45 * sampleRate, 110.0);
    // A is the square root of the shelf's gain, hence the 40: a weight of 6 dB gives A of about
    // 1.41 and a gain of A * A, about 2, at the lowest frequencies.
    const double A = std::pow (10.0, settings.bass.weight / 40.0), w0 = 2.0 * pi * fs / sampleRate;
    const double cw = std::cos (w0), twoSqrtAAlpha = std::sqrt (2.0 * A) * std::sin (w0);
    const double b0 = A * ((A + 1) - (A - 1) * cw + twoSqrtAAlpha), b1 = 2 * A * ((A - 1) - (A + 1) * cw),
                 b2 = A * ((A + 1) - (A - 1) * cw - twoSqrtAAlpha), a0 = (A + 1) + (A - 1) * cw + twoSqrtAAlpha,
                 a1 = -2 * ((A - 1) + (A + 1) * cw), a2 = (A + 1) + (A - 1) * cw - twoSqrtAAlpha;
    // biquadMagnitude() assumes a0 = 1, so the other five coefficients are divided by it.
    return toDb (biquadMagnitude (b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0, hz, sampleRate));
}

float MasteringCharacterVisual::colorTransfer (float v) const noexcept
{
    // Dividing tanh by the same gain that drives it keeps quiet signals at their level and bends
    // only the loud ones. With 6 dB of drive and full mix, an input of 0.8 comes out near 0.46.
    const auto& c = settings.color;
    const float g = std::pow (10.0f, c.drive / 20.0f);
    float s = v + c.mix * (std::tanh (g * v) / g - v);
    if (c.clip)
    {
        // Clipping after a gain of k and then undoing the gain puts the ceiling at 1 / k, about
        // 0.5 for a clip drive of 6 dB.
        const float k = std::pow (10.0f, c.clipDrive / 20.0f);
        s = std::clamp (k * s, -1.0f, 1.0f) / k;
    }
    return s;
}

//==============================================================================
juce::Point<float> MasteringCharacterVisual::handlePosition (int handle) const noexcept
{
    // Handles 1 to 4 belong to the resonance view, 5 to 8 to the low-end view and 9 to 11 to the
    // colour view. The axis mappings below repeat those of the paint methods; if one side changes
    // alone, handles drift off their curves.
    const auto l = layout();
    const float mx = l.main.getX(), my = l.main.getY(), mw = l.main.getWidth(), mh = l.main.getHeight(), mb = l.main.getBottom();
    const float sx = l.side.getX(), sy = l.side.getY(), sw = l.side.getWidth(), sh = l.side.getHeight();
    const float fx = l.footer.getX(), fy = l.footer.getY(), fw = l.footer.getWidth(), fh = l.footer.getHeight();
    const auto& clean = settings.clean;
    const auto& bass = settings.bass;

    const float fmax = resonanceTopHz();
    // Logarithmic from 20 Hz to the top frequency: with a top of 20000, about 632 Hz lands in the
    // middle. Lower values and NaN go to the left edge.
    const auto xRes = [&] (float f) { return mx + mw * (f < 20.0f || std::isnan (f) ? 0.0f : std::log (std::min (fmax, f) / 20.0f) / std::log (fmax / 20.0f)); };
    // The axis covers 15 dB, from -12 at the bottom to +3 at the top, so 0 dB lies 80% of the way
    // up.
    const auto yRes = [&] (float v) { return mb - mh * (std::clamp (v, -12.0f, 3.0f) + 12.0f) / 15.0f; };
    // The transient graph uses the upper 52% of side; the harmonic curve is drawn in the rest.
    const float P = std::max (0.0f, 0.52f * sh);
    const auto gAxis = [&] (float v) { return sy + P - P * (std::clamp (v, -4.0f, 4.0f) + 4.0f) / 8.0f; };
    const auto X = [&] (float v) { return mx + mw / 2.0f + v * mw / 2.5f; };
    const auto Y = [&] (float v) { return my + mh / 2.0f - v * mh / 2.5f; };

    switch (handle)
    {
        case 1: return { xRes (clean.lowHz), yRes (0.0f) };
        case 2: return { xRes (clean.highHz), yRes (0.0f) };
        // The geometric mean of the edges is their midpoint on a logarithmic axis, so this handle
        // stays centred on the range.
        case 3: return { xRes (std::sqrt (clean.lowHz * clean.highHz)), yRes (-clean.maxCut) };
        // Lies on the curve paintResonance() draws, at 12 * amount dB past its 5 dB threshold: an
        // amount of 0.35 puts it at a prominence of 9.2 and a cut of 1.47 dB.
        case 4: return { sx + sw * (5.0f + 12.0f * clean.amount) / 30.0f, sy + sh * std::min (12.0f * clean.amount * clean.amount, clean.maxCut) / 12.0f };
        case 5:
        {
            const float y = mb - mh * (std::clamp (bass.weight, -9.0f, 9.0f) + 9.0f) / 18.0f;
            // 2.75 times the axis start of 20 Hz places the handle at 55 Hz, on an axis that ends
            // at 2000 Hz.
            return { mx + mw * std::log (2.75f) / std::log (100.0f), y };
        }
        case 6: return { sx + sw, gAxis (3.0f * bass.punch) };
        case 7: return { sx, gAxis (3.0f * bass.sustain) };
        case 8:
        {
            const float a = std::min (0.32f * fw, 130.0f), tx = fx + fw - a + 6.0f, tw = std::max (0.0f, a - 12.0f);
            return { tx + tw * bass.harmonics, fy + 9.0f + std::max (0.0f, fh - 18.0f) / 2.0f };
        }
        // Sits on the transfer curve at an input of 0.8, so it moves whenever drive, mix or
        // clipping bends the curve.
        case 9: return { X (0.8f), Y (colorTransfer (0.8f)) };
        case 10:
        {
            const float a = std::min (0.34f * fw, 150.0f), tx = fx + fw - a + 6.0f, tw = std::max (0.0f, a - 12.0f);
            return { tx + tw * settings.color.mix, fy + 9.0f + std::max (0.0f, fh - 18.0f) / 2.0f };
        }
        case 11: return { mx + 0.15f * mw, Y (1.0f / std::pow (10.0f, settings.color.clipDrive / 20.0f)) };
        default: return {};
    }
}

int MasteringCharacterVisual::hitTest (juce::Point<float> p) const noexcept
{
    const int first = viewMode == 1 ? 5 : viewMode == 2 ? 9 : 1;
    // The clip handle is drawn only while clipping is on, so it must not be caught otherwise.
    const int last = viewMode == 1 ? 8 : viewMode == 2 ? (settings.color.clip ? 11 : 10) : 4;
    int result = 0;
    float best = hitRadius;
    for (int h = first; h <= last; ++h)
    {
        const float d = handlePosition (h).getDistanceFrom (p);
        // The strict comparison means that of two equally close handles the lower number wins, and
        // that a point exactly 18 pixels away hits none.
        if (d < best)
        {
            best = d;
            result = h;
        }
    }
    return result;
}

juce::String MasteringCharacterVisual::bubbleText (int handle) const
{
    const auto& s = settings;
    switch (handle)
    {
        case 1: return "From " + frequencyText (s.clean.lowHz) + " Hz";
        case 2: return "To " + frequencyText (s.clean.highHz) + " Hz";
        case 3: return "Maximum cut " + juce::String (s.clean.maxCut, 1) + " dB";
        case 4: return "Sensitivity " + percent (s.clean.amount);
        case 5: return "Weight " + signedDb (s.bass.weight);
        // Punch and sustain are stored in units of 3 dB, as the graph plots them: 0.5 reads "+1.5
        // dB".
        case 6: return "Punch " + signedDb (3.0f * s.bass.punch);
        case 7: return "Sustain " + signedDb (3.0f * s.bass.sustain);
        case 8: return "Harmonics " + percent (s.bass.harmonics);
        case 9: return "Drive " + juce::String (s.color.drive, 1) + " dB";
        case 10: return "Mix " + percent (s.color.mix);
        case 11: return "Clip drive " + juce::String (s.color.clipDrive, 1) + " dB";
        default: return {};
    }
}

juce::String MasteringCharacterVisual::readout() const
{
    const auto& s = settings;
    if (viewMode == 1)
        return "Weight " + signedDb (s.bass.weight) + "   |   Harmonics " + percent (s.bass.harmonics);
    if (viewMode == 2)
        return "Drive " + juce::String (s.color.drive, 1) + " dB   |   Mix " + percent (s.color.mix)
               + (s.color.clip ? "   |   Clip " + juce::String (s.color.clipDrive, 1) + " dB" : juce::String());
    // Gain reduction arrives as a negative number and is shown as a positive one: -2.4 reads "2.4
    // dB", and a positive or non-finite value reads "0.0 dB".
    const float gr = meters.moduleGainReductionDb[(size_t) moduleClean];
    const float reduction = std::isfinite (gr) ? std::max (0.0f, -gr) : 0.0f;
    return "Sensitivity " + displayNumber ((double) s.clean.amount * 100.0) + "%   |   Limit " + juce::String (s.clean.maxCut, 1)
           + " dB   |   " + (isCleanLive() ? "Measured bands" : "Range preview") + "   |   Reduction " + juce::String (reduction, 1) + " dB";
}

//==============================================================================
void MasteringCharacterVisual::applyDrag (int handle, juce::Point<float> q)
{
    // Writes raw values into the settings; some may lie outside a parameter's range until
    // commitEdit() passes them through sanitize(). The caller therefore has to follow this with
    // commitEdit().
    const auto l = layout();
    const float mx = l.main.getX(), mw = l.main.getWidth(), mh = l.main.getHeight(), mb = l.main.getBottom();
    const float cy = l.main.getCentreY();
    const float sx = l.side.getX(), sy = l.side.getY(), sw = l.side.getWidth(), sh = l.side.getHeight();
    const float fx = l.footer.getX(), fw = l.footer.getWidth();
    const float P = std::max (0.0f, 0.52f * sh);
    auto& s = settings;
    // A dimension of zero leaves the setting as it is rather than dividing by it.
    const auto frequencyAt = [&] {
        // The inverse of xRes in handlePosition(), held at the edges when the pointer leaves the
        // graph. The callers check mw first.
        const float t = std::clamp ((q.x - mx) / mw, 0.0f, 1.0f);
        return 20.0f * std::pow (resonanceTopHz() / 20.0f, t);
    };
    const auto unitUp = [] (float distance, float size) { return distance / size; };
    // Undoes the -4 to 4 dB axis and the factor of 3: the middle of the graph gives 0, its top 4/3
    // and its bottom -4/3.
    const auto transient = [&] { const float u = unitUp (sy + P - q.y, P); return u < 0.0f ? -4.0f / 3.0f : (8.0f * std::min (1.0f, u) - 4.0f) / 3.0f; };

    switch (handle)
    {
        // The edges keep a ratio of at least 1.25, so with the upper one at 12000 Hz the lower one
        // stops at 9600. The dragged edge gives way and the other stays put.
        case 1: if (mw > 0.0f) s.clean.lowHz = std::min (frequencyAt(), s.clean.highHz / 1.25f); break;
        case 2: if (mw > 0.0f) s.clean.highHz = std::max (frequencyAt(), s.clean.lowHz * 1.25f); break;
        // The inverse of the 15 dB axis: 60% of the way up gives 3 dB. Above the 0 dB line the
        // result is negative until commitEdit() has repaired it.
        case 3: if (mh > 0.0f) { const float u = unitUp (mb - q.y, mh); s.clean.maxCut = u < 0.0f ? 12.0f : 12.0f - 15.0f * std::min (1.0f, u); } break;
        // Solves the handle's horizontal position for the amount, so vertical movement has no
        // effect: a prominence of 9.2 gives (9.2 - 5) / 12 = 0.35.
        case 4: if (sw > 0.0f) s.clean.amount = ((q.x - sx) / sw * 30.0f - 5.0f) / 12.0f; break;
        case 5: if (mh > 0.0f) { const float u = unitUp (mb - q.y, mh); s.bass.weight = u < 0.0f ? -9.0f : 18.0f * std::min (1.0f, u) - 9.0f; } break;
        case 6: if (P > 0.0f) s.bass.punch = transient(); break;
        case 7: if (P > 0.0f) s.bass.sustain = transient(); break;
        case 8:
        {
            const float a = std::min (0.32f * fw, 130.0f), tx = fx + fw - a + 6.0f, tw = std::max (0.0f, a - 12.0f);
            if (tw > 0.0f)
                s.bass.harmonics = (q.x - tx) / tw;
            break;
        }
        // Drive is measured from where the drag began, 0.12 dB per pixel, so 50 pixels down adds 6
        // dB. Downwards means more because added drive pulls the curve down at this handle.
        case 9: s.color.drive = dragStartState.color.drive + 0.12f * (q.y - dragStartPosition.y); break;
        case 10:
        {
            const float a = std::min (0.34f * fw, 150.0f), tx = fx + fw - a + 6.0f, tw = std::max (0.0f, a - 12.0f);
            if (tw > 0.0f)
                s.color.mix = (q.x - tx) / tw;
            break;
        }
        case 11:
            if (mh > 0.0f)
            {
                // The height is read as the ceiling and turned back into dB: 0.5 gives about 6 dB,
                // and 1 or more gives 0. Below 0.0631 the value is fixed at what the formula
                // yields there, which avoids the logarithm of zero or less.
                const float level = (cy - q.y) * 2.5f / mh;
                s.color.clipDrive = level < 0.0631f ? 23.999413f : -20.0f * std::log10 (std::min (1.0f, level));
            }
            break;
        default: break;
    }
}

// Restores the one parameter behind the handle and leaves the rest of the module alone. The caller
// has to commit the result.
void MasteringCharacterVisual::resetHandle (int handle)
{
    const auto factory = defaultState();
    auto& s = settings;
    switch (handle)
    {
        case 1: s.clean.lowHz = factory.clean.lowHz; break;
        case 2: s.clean.highHz = 12000.0f; break;
        case 3: s.clean.maxCut = 3.0f; break;
        case 4: s.clean.amount = 0.35f; break;
        case 5: s.bass.weight = 0.0f; break;
        case 6: s.bass.punch = 0.0f; break;
        case 7: s.bass.sustain = 0.0f; break;
        case 8: s.bass.harmonics = 0.0f; break;
        case 9: s.color.drive = factory.color.drive; break;
        case 10: s.color.mix = factory.color.mix; break;
        case 11: s.color.clipDrive = 0.0f; break;
        default: break;
    }
}

// Returns false if the callback deleted this display; a caller that goes on to touch a member must
// return at once in that case. Pass commit false for the steps of a drag and true for a finished
// edit.
bool MasteringCharacterVisual::commitEdit (bool commit)
{
    // The owner may delete this display inside the callback: it is called through copies and
    // nothing of the display is touched once it is gone.
    settings = sanitize (settings);
    repaint();
    if (! onEdit)
        return true;
    juce::Component::SafePointer<MasteringCharacterVisual> alive (this);
    const auto callback = onEdit;
    const auto edited = settings;
    callback (edited, commit);
    return alive != nullptr;
}

void MasteringCharacterVisual::hover (juce::Point<float> p)
{
    const int h = hitTest (p);
    if (h != hoverHandle)
    {
        hoverHandle = h;
        repaint();
    }
    // Set even when the handle is unchanged, because a drag leaves the dragging cursor behind.
    setMouseCursor (hoverHandle != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MasteringCharacterVisual::mouseMove (const juce::MouseEvent& e)
{
    hover (e.position);
}

void MasteringCharacterVisual::mouseExit (const juce::MouseEvent&)
{
    // A drag that leaves the display keeps its ring and bubble, since those also look at
    // dragHandle.
    hoverHandle = 0;
    repaint();
}

void MasteringCharacterVisual::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    dragHandle = hitTest (e.position);
    // The start values serve the drive handle, which is the one handle moved relative to the
    // press.
    dragStartState = settings;
    dragStartPosition = e.position;
    dragMoved = false;
    if (dragHandle != 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void MasteringCharacterVisual::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle == 0)
        return;
    applyDrag (dragHandle, e.position);
    dragMoved = true;
    // The result can be ignored because nothing follows the call.
    commitEdit (false);
}

void MasteringCharacterVisual::mouseUp (const juce::MouseEvent& e)
{
    // The gesture is settled before the callback, which may delete the display.
    const bool moved = dragMoved;
    // Clearing the handle first also lets setState() accept a new state if the owner sends one
    // from inside the callback.
    dragHandle = 0;
    dragMoved = false;
    // A click without movement commits nothing, so it leaves no empty edit with the owner.
    if (moved && ! commitEdit (true))
        return;
    hover (e.position);
}

void MasteringCharacterVisual::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int h = hitTest (e.position);
    if (h == 0)
        return;
    resetHandle (h);
    commitEdit (true);
}

void MasteringCharacterVisual::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Undoes a reversed scroll direction, so the same physical movement always changes the value
    // the same way.
    const float d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (! std::isfinite (d))
        return;
    // The wheel works anywhere over the display and needs no handle. A delta of 0.1 changes weight
    // by 0.3 dB, drive by 0.6 dB or sensitivity by 0.02, and each event is committed as a finished
    // edit.
    if (viewMode == 1)
        settings.bass.weight += 3.0f * d;
    else if (viewMode == 2)
        settings.color.drive += 6.0f * d;
    else
        settings.clean.amount += 0.2f * d;
    commitEdit (true);
}

//==============================================================================
bool MasteringCharacterVisual::canDrawPlot() const noexcept
{
    const auto l = layout();
    return l.main.getWidth() >= 2.0f && l.main.getHeight() >= 2.0f;
}

void MasteringCharacterVisual::paint (juce::Graphics& g)
{
    const auto B = editorLook::windowBackground (*this);
    g.fillAll (darkened (B));
    const auto l = layout();
    if (! canDrawPlot())
        return;

    const auto T = editorLook::labelText (*this), A = editorLook::accent (*this);
    const float W = (float) getWidth();
    g.setFont (textFont());
    drawLabel (g, titleOf (viewMode), T.withMultipliedAlpha (0.65f), { 14.0f, 8.0f, 0.55f * W, 20.0f }, juce::Justification::centredLeft);
    const int module = viewMode == 1 ? moduleBass : viewMode == 2 ? moduleColor : moduleClean;
    // Being bypassed outranks the snapshot: "LIVE" needs both an active module and a valid
    // snapshot.
    const juce::String status = moduleLive (module) ? (snapshotValid ? "LIVE" : "RESPONSE PREVIEW") : "BYPASSED - SETTINGS PREVIEW";
    drawLabel (g, status, A.withMultipliedAlpha (0.8f), { 0.55f * W, 8.0f, std::max (0.0f, 0.45f * W - 14.0f), 20.0f }, juce::Justification::centredRight);

    if (viewMode == 1)
        paintLowEnd (g, l);
    else if (viewMode == 2)
        paintColor (g, l);
    else
        paintResonance (g, l);
    // Drawn last so that the bubble covers curves and handles.
    drawBubble (g);
}

void MasteringCharacterVisual::drawHandle (juce::Graphics& g, int handle, const juce::String& label)
{
    const auto B = editorLook::windowBackground (*this), A = editorLook::accent (*this);
    const auto p = handlePosition (handle);
    float ring = 0.75f;
    if (handle == dragHandle || handle == hoverHandle)
    {
        g.setColour (A.withMultipliedAlpha (0.12f));
        g.fillEllipse (p.x - 12.0f, p.y - 12.0f, 24.0f, 24.0f);
        ring = 1.0f;
    }
    // A labelled handle is larger to make room for its letter. The dark fill below hides the curve
    // behind it, so both stay legible.
    const float r = label.isEmpty() ? 5.0f : 7.0f;
    g.setColour (darkened (B));
    g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
    g.setColour (A.withMultipliedAlpha (ring));
    g.drawEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r, 1.7f);
    if (label.isNotEmpty())
        drawLabel (g, label, A, { p.x - 6.0f, p.y - 7.0f, 12.0f, 14.0f }, juce::Justification::centred);
}

void MasteringCharacterVisual::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> r, float lo, float hi)
{
    if (spectrumCount < 2 || r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    const int n = spectrumCount;
    juce::Path path;
    path.startNewSubPath (r.getBottomLeft());
    for (int i = 0; i < n; ++i)
    {
        // Each of the points stands for the centre of its band on a logarithmic scale: with 128
        // bands from 20 to 20000 Hz, the first lies at about 20.5 Hz.
        const float f = spectrumLowHz * std::pow (spectrumHighHz / spectrumLowHz, ((float) i + 0.5f) / (float) n);
        // Bands outside the shown range are skipped, as the low-end view ends at 2000 Hz.
        if (f < lo || f > hi)
            continue;
        path.lineTo (r.getX() + r.getWidth() * std::log (f / lo) / std::log (hi / lo), r.getBottom() - spectrum[(size_t) i] * r.getHeight());
    }
    path.lineTo (r.getBottomRight());
    path.closeSubPath();
    g.setColour (editorLook::labelText (*this).withMultipliedAlpha (0.07f));
    g.fillPath (path);
}

void MasteringCharacterVisual::drawGrid (juce::Graphics& g, juce::Rectangle<float> r, float lo, float hi, int lowest, int highest)
{
    const auto T = editorLook::labelText (*this);
    for (const float f : { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        if (f < lo || f > hi)
            continue;
        const float x = (float) juce::roundToInt (r.getX() + r.getWidth() * std::log (f / lo) / std::log (hi / lo));
        g.setColour (T.withMultipliedAlpha (0.07f));
        vLine (g, x, r.getY(), r.getBottom());
        const bool major = f == 20.0f || f == 100.0f || f == 1000.0f || f == 10000.0f;
        // Narrow graphs label only 20, 100, 1000 and 10000 Hz so that the numbers do not run into
        // each other; the lines are drawn regardless.
        if (major || r.getWidth() >= 400.0f)
            drawLabel (g, frequencyText (f), T.withMultipliedAlpha (0.4f), { x - 18.0f, r.getBottom() + 4.0f, 36.0f, 12.0f }, juce::Justification::centred);
    }
    if (highest < lowest)
        return;
    // Starting at lowest in steps of 3 meets 0 dB, which gets the stronger line, only if lowest is
    // a multiple of 3, as -12 and -9 are.
    for (int v = lowest; v <= highest; v += 3)
    {
        const float y = (float) juce::roundToInt (r.getBottom() - (float) (v - lowest) * r.getHeight() / (float) std::max (1, highest - lowest));
        g.setColour (T.withMultipliedAlpha (v == 0 ? 0.22f : 0.06f));
        hLine (g, y, r.getX(), r.getRight());
        drawLabel (g, juce::String (v), T.withMultipliedAlpha (0.4f), { r.getX() - 30.0f, y - 6.0f, 24.0f, 12.0f }, juce::Justification::centredRight);
    }
}

void MasteringCharacterVisual::drawBubble (juce::Graphics& g)
{
    // The dragged handle takes priority, as the pointer may pass over others on the way.
    const int h = dragHandle != 0 ? dragHandle : hoverHandle;
    if (h == 0)
        return;
    const auto B = editorLook::windowBackground (*this), T = editorLook::labelText (*this), A = editorLook::accent (*this);
    const float W = (float) getWidth();
    const auto p = handlePosition (h);
    const float bw = std::min (W - 10.0f, 170.0f);
    float x = p.x - bw / 2.0f;
    // Keeps the box 5 pixels inside both sides: at a width of 300, a handle at x 290 would put it
    // at 205, so it is moved to 125. The left margin wins if both cannot be kept.
    x = x < 5.0f ? 5.0f : std::min (x, std::max (5.0f, W - bw - 5.0f));
    const juce::Rectangle<float> box (x, std::max (5.0f, p.y - 34.0f), std::max (0.0f, bw), 21.0f);
    g.setColour (darkened (B).withAlpha (0.96f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (A.withMultipliedAlpha (0.25f));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    drawLabel (g, bubbleText (h), T, box, juce::Justification::centred);
}

//==============================================================================
void MasteringCharacterVisual::paintResonance (juce::Graphics& g, const Layout& l)
{
    const auto T = editorLook::labelText (*this), A = editorLook::accent (*this);
    const auto& clean = settings.clean;
    const float mx = l.main.getX(), my = l.main.getY(), mw = l.main.getWidth(), mh = l.main.getHeight(), mb = l.main.getBottom();
    const float fmax = resonanceTopHz();
    const auto xOf = [&] (float f) { return mx + mw * (f < 20.0f || std::isnan (f) ? 0.0f : std::log (std::min (fmax, f) / 20.0f) / std::log (fmax / 20.0f)); };
    const auto yOf = [&] (float v) { return mb - mh * (std::clamp (v, -12.0f, 3.0f) + 12.0f) / 15.0f; };

    drawSpectrum (g, l.main, 20.0f, fmax);
    drawGrid (g, l.main, 20.0f, fmax, -12, 3);

    const float xL = xOf (clean.lowHz), xH = xOf (clean.highHz), y0 = yOf (0.0f), yC = yOf (-clean.maxCut);
    g.setColour (A.withMultipliedAlpha (0.06f));
    g.fillRect (juce::Rectangle<float> (xL, y0, std::max (0.0f, xH - xL), std::max (1.0f, yC - y0)));
    g.setColour (A.withMultipliedAlpha (0.3f));
    vLine (g, xL, my, mb);
    vLine (g, xH, my, mb);
    dashedLine (g, { xL, yC }, { xH, yC }, 3.0f, 4.0f);

    const bool live = isCleanLive();
    std::array<float, 8> cuts {};
    for (int k = 0; k < 8; ++k)
    {
        // Without live data the cuts are 0, so the dots rest on the 0 dB line and merely show
        // where the bands lie.
        cuts[(size_t) k] = live ? cleanCuts[(size_t) k] : 0.0f;
        const float fc = clean.lowHz * std::pow (clean.highHz / clean.lowHz, (float) k / 7.0f);
        const float xk = xOf (fc), yk = yOf (cuts[(size_t) k]);
        g.setColour (A.withMultipliedAlpha (0.24f));
        g.fillRect (juce::Rectangle<float> (xk - 1.5f, y0, 3.0f, std::max (1.0f, yk - y0)));
        g.setColour (A.withMultipliedAlpha (live ? 0.9f : 0.35f));
        g.fillEllipse (xk - 2.5f, yk - 2.5f, 5.0f, 5.0f);
    }
    // With no measured cuts the response would be a flat line, so it is left out of the preview.
    if (live)
    {
        juce::Path curve;
        for (int i = 0; i <= 400; ++i)
        {
            const float x = mx + mw * (float) i / 400.0f;
            const float t = mw > 0.0f ? std::clamp ((x - mx) / mw, 0.0f, 1.0f) : 0.0f;
            // Equal steps in x are equal frequency ratios, matching the axis of xOf.
            const double f = 20.0 * std::pow ((double) fmax / 20.0, (double) t);
            const juce::Point<float> p (x, yOf ((float) resonanceResponseDb (f, cuts)));
            i == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
        }
        glowStroke (g, curve, A, 2.0f);
    }
    drawHandle (g, 1, "L");
    drawHandle (g, 2, "H");
    drawHandle (g, 3, {});

    const float sx = l.side.getX(), sy = l.side.getY(), sw = l.side.getWidth(), sh = l.side.getHeight();
    if (sw > 0.0f && sh > 0.0f)
    {
        drawLabel (g, "RESONANCE RESPONSE", T.withMultipliedAlpha (0.55f), { sx, sy - 20.0f, sw, 16.0f }, juce::Justification::centredLeft);
        g.setColour (T.withMultipliedAlpha (0.07f));
        for (int q = 0; q <= 4; ++q)
            hLine (g, sy + sh * (float) q / 4.0f, sx, sx + sw);
        juce::Path law;
        for (int i = 0; i <= 120; ++i)
        {
            const float p = 0.25f * (float) i;
            // No cut up to a prominence of 5 dB, then a slope of amount up to the limit: with 0.35
            // and a limit of 3, a prominence of 15 would give 3.5 and is held at 3.
            const float cut = std::min (std::max (0.0f, p - 5.0f) * clean.amount, clean.maxCut);
            const juce::Point<float> pt (sx + sw * p / 30.0f, sy + sh * std::min (cut, 12.0f) / 12.0f);
            i == 0 ? law.startNewSubPath (pt) : law.lineTo (pt);
        }
        glowStroke (g, law, A.interpolatedWith (T, 0.35f), 1.5f);
        drawHandle (g, 4, "A");
        drawLabel (g, "Prominence 0 to 30 dB", T.withMultipliedAlpha (0.45f), { sx, sy + sh + 4.0f, sw, 14.0f }, juce::Justification::centred);
    }
    drawLabel (g, readout(), T.withMultipliedAlpha (0.6f), l.footer, juce::Justification::centredLeft);
}

void MasteringCharacterVisual::paintLowEnd (juce::Graphics& g, const Layout& l)
{
    const auto T = editorLook::labelText (*this), A = editorLook::accent (*this), A2 = A.interpolatedWith (T, 0.35f);
    const auto& bass = settings.bass;
    const float mx = l.main.getX(), my = l.main.getY(), mw = l.main.getWidth(), mh = l.main.getHeight(), mb = l.main.getBottom();
    const auto yOf = [&] (float v) { return mb - mh * (std::clamp (v, -9.0f, 9.0f) + 9.0f) / 18.0f; };

    drawSpectrum (g, l.main, 20.0f, 2000.0f);
    drawGrid (g, l.main, 20.0f, 2000.0f, -9, 9);

    juce::Path curve, area;
    // The shape starts and ends on the 0 dB line in the middle, so the fill covers just the space
    // between that line and the curve.
    area.startNewSubPath (mx, my + mh / 2.0f);
    for (int i = 0; i <= 300; ++i)
    {
        const float x = mx + mw * (float) i / 300.0f;
        const float t = mw > 0.0f ? (x - mx) / mw : 0.0f;
        const double f = t < 0.0f ? 20.0 : 20.0 * std::pow (100.0, (double) std::min (1.0f, t));
        const juce::Point<float> p (x, yOf ((float) weightCurveDb (f)));
        i == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
        area.lineTo (p);
    }
    area.lineTo (mx + mw, my + mh / 2.0f);
    area.closeSubPath();
    g.setColour (A.withMultipliedAlpha (0.09f));
    g.fillPath (area);
    glowStroke (g, curve, A, 2.0f);
    drawHandle (g, 5, "W");

    const float sx = l.side.getX(), sy = l.side.getY(), sw = l.side.getWidth(), sh = l.side.getHeight();
    const float P = std::max (0.0f, 0.52f * sh);
    const auto gOf = [&] (float v) { return sy + P - P * (std::clamp (v, -4.0f, 4.0f) + 4.0f) / 8.0f; };
    if (sw > 0.0f && P > 0.0f)
    {
        drawLabel (g, "TRANSIENT GAIN", T.withMultipliedAlpha (0.55f), { sx, sy - 20.0f, sw, 16.0f }, juce::Justification::centredLeft);
        for (const int v : { -3, 0, 3 })
        {
            const float y = (float) juce::roundToInt (gOf ((float) v));
            g.setColour (T.withMultipliedAlpha (0.1f));
            hLine (g, y, sx, sx + sw);
            drawLabel (g, juce::String (v), T.withMultipliedAlpha (0.4f), { sx - 25.0f, y - 7.0f, 21.0f, 14.0f }, juce::Justification::centredRight);
        }
        juce::Path line;
        // Sustain is the left end and punch the right, the same ends where handles 7 and 6 sit.
        line.startNewSubPath (sx, gOf (3.0f * bass.sustain));
        line.lineTo (sx + sw, gOf (3.0f * bass.punch));
        glowStroke (g, line, A2, 2.0f);
        drawHandle (g, 6, "P");
        drawHandle (g, 7, "S");
        drawLabel (g, "Sustain", T.withMultipliedAlpha (0.45f), { sx - 9.0f, sy + P + 4.0f, sw + 18.0f, 14.0f }, juce::Justification::centredLeft);
        drawLabel (g, "Attack", T.withMultipliedAlpha (0.45f), { sx, sy + P + 4.0f, sw + 9.0f, 14.0f }, juce::Justification::centredRight);
        if (const float u = liveDotFraction(); u >= 0.0f)
        {
            // Blends the two gains by the same fraction that sets x, which keeps the dot on the
            // straight line between the handles.
            const float gain = 3.0f * ((1.0f - u) * bass.sustain + u * bass.punch);
            g.setColour (T);
            g.fillEllipse (sx + u * sw - 3.0f, gOf (gain) - 3.0f, 6.0f, 6.0f);
        }
    }
    // The harmonic curve gets what is left after a 38 pixel gap for labels: a side 200 high leaves
    // 200 - 104 - 38 = 58. At 16 or less it is omitted.
    const float hy = sy + P + 38.0f, hh = std::max (0.0f, sy + sh - hy);
    if (hh > 16.0f)
    {
        drawLabel (g, "LOW-BAND HARMONIC CURVE", T.withMultipliedAlpha (0.5f), { sx, hy - 16.0f, sw, 14.0f }, juce::Justification::centredLeft);
        g.setColour (T.withMultipliedAlpha (0.13f));
        dashedLine (g, { sx, hy + hh }, { sx + sw, hy }, 3.0f, 4.0f);
        juce::Path harmonic;
        for (int i = 0; i <= 120; ++i)
        {
            const float v = (float) i / 60.0f - 1.0f;
            // The same blend as in colorTransfer(), but with a fixed gain of 3: harmonics 0
            // follows the dashed diagonal, and 1 flattens full scale to about 0.33.
            const float o = v + bass.harmonics * (std::tanh (3.0f * v) / 3.0f - v);
            const juce::Point<float> p (sx + sw / 2.0f + v * sw / 2.0f, hy + hh / 2.0f - o * hh / 2.0f);
            i == 0 ? harmonic.startNewSubPath (p) : harmonic.lineTo (p);
        }
        glowStroke (g, harmonic, A2, 1.4f);
    }

    const float fx = l.footer.getX(), fy = l.footer.getY(), fw = l.footer.getWidth(), fh = l.footer.getHeight();
    const float a = std::min (0.32f * fw, 130.0f);
    // The track's geometry is repeated for handle 8 in handlePosition() and applyDrag(); all three
    // must agree or the handle leaves its track.
    const juce::Rectangle<float> track (fx + fw - a + 6.0f, fy + 9.0f, std::max (0.0f, a - 12.0f), std::max (0.0f, fh - 18.0f));
    g.setColour (T.withMultipliedAlpha (0.12f));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (A);
    g.fillRoundedRectangle (track.withWidth (std::max (0.0f, bass.harmonics * track.getWidth())), 2.0f);
    drawHandle (g, 8, {});
    drawLabel (g, readout(), T.withMultipliedAlpha (0.6f), { fx, fy, std::max (0.0f, fw - a), fh }, juce::Justification::centredLeft);
}

void MasteringCharacterVisual::paintColor (juce::Graphics& g, const Layout& l)
{
    const auto T = editorLook::labelText (*this), A = editorLook::accent (*this), A2 = A.interpolatedWith (T, 0.35f);
    const auto& color = settings.color;
    const float mx = l.main.getX(), my = l.main.getY(), mw = l.main.getWidth(), mh = l.main.getHeight(), mb = l.main.getBottom();
    const float cx = mx + mw / 2.0f, cy = my + mh / 2.0f;
    // The graph spans -1.25 to 1.25 both ways, which leaves room beyond full scale to see
    // clipping.
    const auto X = [&] (float v) { return cx + v * mw / 2.5f; };
    const auto Y = [&] (float v) { return cy - v * mh / 2.5f; };

    for (const float v : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        g.setColour (T.withMultipliedAlpha (v == 0.0f ? 0.18f : 0.07f));
        vLine (g, X (v), my, mb);
        hLine (g, Y (v), mx, mx + mw);
        if (std::abs (v) == 1.0f)
            drawLabel (g, juce::String (v, 1), T.withMultipliedAlpha (0.4f), { X (v) - 18.0f, mb + 3.0f, 36.0f, 14.0f }, juce::Justification::centred);
    }
    g.setColour (T.withMultipliedAlpha (0.16f));
    // The diagonal is output equal to input, the reference that the curve bends away from.
    dashedLine (g, { mx, mb }, { mx + mw, my }, 4.0f, 4.0f);

    juce::Path curve;
    for (int i = 0; i <= 300; ++i)
    {
        const float v = -1.25f + 2.5f * (float) i / 300.0f;
        const juce::Point<float> p (X (v), Y (colorTransfer (v)));
        i == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
    }
    glowStroke (g, curve, A, 2.0f);
    drawLabel (g, "TRANSFER CURVE", T.withMultipliedAlpha (0.55f), { mx, my - 20.0f, mw, 16.0f }, juce::Justification::centredLeft);
    drawHandle (g, 9, "D");
    if (color.clip)
    {
        const float ceiling = 1.0f / std::pow (10.0f, color.clipDrive / 20.0f);
        g.setColour (A2.withMultipliedAlpha (0.45f));
        dashedLine (g, { mx, Y (ceiling) }, { mx + mw, Y (ceiling) }, 4.0f, 4.0f);
        dashedLine (g, { mx, Y (-ceiling) }, { mx + mw, Y (-ceiling) }, 4.0f, 4.0f);
        drawHandle (g, 11, "C");
    }

    const float sx = l.side.getX(), sy = l.side.getY(), sw = l.side.getWidth(), sh = l.side.getHeight();
    if (sw > 0.0f && sh > 0.0f)
    {
        drawLabel (g, "CHAIN INPUT / OUTPUT", T.withMultipliedAlpha (0.55f), { sx, sy - 20.0f, sw, 16.0f }, juce::Justification::centredLeft);
        g.setColour (T.withMultipliedAlpha (0.08f));
        hLine (g, sy + sh / 2.0f, sx, sx + sw);
        const int n = peakCount;
        // One point would make the division by n - 1 below a division by zero.
        if (n < 2)
        {
            drawLabel (g, "Play audio to see the measured envelope", T.withMultipliedAlpha (0.35f), l.side, juce::Justification::centred);
        }
        else
        {
            const auto envelope = [&] (const std::array<float, 256>& history)
            {
                juce::Path path;
                for (int i = 0; i < n; ++i)
                {
                    // History values are checked here because setSnapshot() stores them unchecked.
                    // The magnitude is plotted from the bottom edge, with 1.25 at the top.
                    const float e = clampedOr (history[(size_t) i], -1.25f, 1.25f, 0.0f);
                    const juce::Point<float> p (sx + sw * (float) i / (float) (n - 1), sy + sh - std::abs (e) * sh / 1.25f);
                    i == 0 ? path.startNewSubPath (p) : path.lineTo (p);
                }
                return path;
            };
            // Input goes first and fainter, so the output stays visible where the two coincide.
            glowStroke (g, envelope (peakIn), T.withMultipliedAlpha (0.25f), 1.3f);
            glowStroke (g, envelope (peakOut), A.withMultipliedAlpha (0.8f), 1.3f);
        }
        drawLabel (g, "Whole chain envelope", T.withMultipliedAlpha (0.45f), { sx, sy + sh + 4.0f, sw, 14.0f }, juce::Justification::centredLeft);
    }

    const float fx = l.footer.getX(), fy = l.footer.getY(), fw = l.footer.getWidth(), fh = l.footer.getHeight();
    const float a = std::min (0.34f * fw, 150.0f);
    // Shares its numbers with handle 10 in handlePosition() and applyDrag(), which use 34% of the
    // footer up to 150 pixels, not the 32% and 130 of the harmonics track.
    const juce::Rectangle<float> track (fx + fw - a + 6.0f, fy + 9.0f, std::max (0.0f, a - 12.0f), std::max (0.0f, fh - 18.0f));
    g.setColour (T.withMultipliedAlpha (0.12f));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (A);
    g.fillRoundedRectangle (track.withWidth (std::max (0.0f, color.mix * track.getWidth())), 2.0f);
    drawHandle (g, 10, {});
    drawLabel (g, readout(), T.withMultipliedAlpha (0.6f), { fx, fy, std::max (0.0f, fw - a), fh }, juce::Justification::centredLeft);
}

} // namespace orvel::mastering

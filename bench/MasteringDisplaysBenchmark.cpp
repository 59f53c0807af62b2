/*
 * Times how long the mastering displays take to draw themselves, without opening a window. A
 * shared scene template owns the JUCE set-up, the display and an in-memory image, and its paint
 * call renders the display into that image. Each benchmark builds a scene, hands the display its
 * settings, meter readings and a synthetic snapshot, and then repeats only the paint in the timed
 * loop. The data stays the same from paint to paint, so the figures cover drawing and not the
 * feeding of new values.
 */
#include "mastering/editor/displays/MasteringCharacterVisual.h"
#include "mastering/editor/displays/MasteringDynamicsVisual.h"
#include "mastering/editor/displays/MasteringEQVisual.h"
#include "mastering/editor/displays/MasteringImagerVisual.h"
#include "mastering/editor/displays/MasteringMaximizerVisual.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** A display of a size with the look-and-feel, painted into an image of its size. */
template <typename Display>
struct DisplayPaintScene
{
    // The software image type is requested explicitly, so drawing goes through JUCE's own renderer
    // on the CPU instead of a platform-specific image. The look-and-feel is set before the size,
    // so it is already in place when setSize triggers the display's first layout.
    DisplayPaintScene (int width, int height) : image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType())
    {
        display.setLookAndFeel (&lookAndFeel);
        display.setSize (width, height);
    }

    // Detaches the look-and-feel while both objects are still alive; JUCE expects no component to
    // refer to one that is being destroyed.
    ~DisplayPaintScene() { display.setLookAndFeel (nullptr); }

    void paint()
    {
        // A new graphics context for each paint starts with fresh clip and transform state. The
        // image is not cleared in between, so later paints draw over the earlier result.
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }

    // Member order counts here: JUCE is initialised before the other members are built and shut
    // down after they are gone, and the display is destroyed before its look-and-feel.
    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    Display display;
    juce::Image image;
};

// Fills the spectra and histories by formula, so each run draws the same shapes. The scope arrays
// are left alone; the imager benchmark fills those itself.
orvel::mastering::MasteringVisualSnapshot busySnapshot()
{
    orvel::mastering::MasteringVisualSnapshot visual;
    for (int i = 0; i < orvel::mastering::MasteringVisualSnapshot::numBands; ++i)
    {
        // A falling slope with a ripple of 4 dB either way. Band 0 gives -30 dB in and -27 dB out;
        // band 10 gives about -30.4 and -27.4.
        visual.inputSpectrumDb[(size_t) i] = -30.0f - 0.3f * (float) i + 4.0f * std::sin ((float) i * 0.7f);
        visual.outputSpectrumDb[(size_t) i] = visual.inputSpectrumDb[(size_t) i] + 3.0f;
    }
    for (int k = 0; k < orvel::mastering::MasteringVisualSnapshot::historyLength; ++k)
    {
        // The sines keep the input peaks within 0.1 to 0.5, the output peaks within 0.7 to 0.9 and
        // the gain reduction within -5 to -1 dB.
        visual.inputPeakHistory[(size_t) k] = 0.3f + 0.2f * std::sin ((float) k * 0.3f);
        visual.outputPeakHistory[(size_t) k] = 0.8f + 0.1f * std::sin ((float) k * 0.3f);
        visual.gainReductionHistoryDb[(size_t) k] = -3.0f - 2.0f * std::sin ((float) k * 0.2f);
    }
    visual.valid = true;
    return visual;
}

/** One paint of the EQ display at 1000 x 420 with all eight bands on, dynamic and moving. Target: under 5 ms. */
void BM_MasteringEQDisplayPaint (benchmark::State& state)
{
    DisplayPaintScene<orvel::mastering::MasteringEQVisual> scene (1000, 420);
    auto settings = orvel::mastering::defaultState();
    orvel::mastering::MeterSnapshot meters;
    for (size_t j = 0; j < settings.eqBands.size(); ++j)
    {
        auto& band = settings.eqBands[j];
        band.enabled = true;
        band.gain = (j % 2 == 0 ? 4.0f : -4.0f);
        band.dynamicRange = -3.0f;
        // Cycles through the channel values 0, 1 and 2, so the eight bands get 0, 1, 2, 0, 1, 2,
        // 0, 1 and every value is drawn.
        band.channel = (std::int32_t) (j % 3);
        // Half of the -3 dB dynamic range set above, so each band is shown part of the way through
        // its movement.
        meters.eqDynamicGainDb[j] = -1.5f;
    }
    scene.display.setState (settings);
    scene.display.setMeters (meters);
    scene.display.setSnapshot (busySnapshot());
    for (auto _ : state)
        scene.paint();
}
BENCHMARK (BM_MasteringEQDisplayPaint)->Unit (benchmark::kMillisecond);

/** One paint of the maximizer display at 900 x 360 with a full history. Target: under 5 ms. */
void BM_MasteringMaximizerDisplayPaint (benchmark::State& state)
{
    DisplayPaintScene<orvel::mastering::MasteringMaximizerVisual> scene (900, 360);
    auto settings = orvel::mastering::defaultState();
    settings.maximizer.drive = 6.0f;
    orvel::mastering::MeterSnapshot meters;
    // Lies within the -5 to -1 dB span of the snapshot's reduction history, so the live reading
    // and the history agree in scale.
    meters.moduleGainReductionDb[6] = -4.0f;
    scene.display.setState (settings);
    scene.display.setMeters (meters);
    scene.display.setSnapshot (busySnapshot());
    for (auto _ : state)
        scene.paint();
}
BENCHMARK (BM_MasteringMaximizerDisplayPaint)->Unit (benchmark::kMillisecond);
/** One paint of the multiband dynamics display at 900 x 420 with spectrum and reductions. Target: under 5 ms. */
void BM_MasteringDynamicsDisplayPaint (benchmark::State& state)
{
    DisplayPaintScene<orvel::mastering::MasteringDynamicsVisual> scene (900, 420);
    auto settings = orvel::mastering::defaultState();
    settings.multiband = true;
    orvel::mastering::MeterSnapshot meters;
    // One reduction for each of the four bands, all different, so no two bands show the same
    // amount.
    meters.dynamicsGainReductionDb = { -2.0f, -3.0f, -1.0f, -4.0f };
    scene.display.setState (settings);
    scene.display.setMeters (meters);
    scene.display.setSnapshot (busySnapshot());
    scene.display.setFocusedBand (2);
    for (auto _ : state)
        scene.paint();
}
BENCHMARK (BM_MasteringDynamicsDisplayPaint)->Unit (benchmark::kMillisecond);

/** One paint of the imager display at 1000 x 420 with spectrum, vectorscope and correlation. Target: under 5 ms. */
void BM_MasteringImagerDisplayPaint (benchmark::State& state)
{
    DisplayPaintScene<orvel::mastering::MasteringImagerVisual> scene (1000, 420);
    auto visual = busySnapshot();
    for (int j = 0; j < orvel::mastering::MasteringVisualSnapshot::scopeLength; ++j)
    {
        // The two sines differ slightly in speed: their phase gap starts at 0.5 radians and grows
        // by 0.02 per sample, so the trace opens into a changing figure instead of a single line.
        visual.scopeLeft[(size_t) j] = 0.5f * std::sin ((float) j * 0.21f);
        visual.scopeRight[(size_t) j] = 0.4f * std::sin ((float) j * 0.23f + 0.5f);
    }
    orvel::mastering::MeterSnapshot meters;
    // Set by hand and not computed from the scope samples above.
    meters.correlation = 0.4f;
    scene.display.setState (orvel::mastering::defaultState());
    scene.display.setMeters (meters);
    scene.display.setSnapshot (visual);
    for (auto _ : state)
        scene.paint();
}
BENCHMARK (BM_MasteringImagerDisplayPaint)->Unit (benchmark::kMillisecond);

/** One paint of the character display at 900 x 380 in a view (0 resonance, 1 low end, 2 color), fed
    live meters and a busy snapshot. Target: under 5 ms. */
void BM_MasteringCharacterDisplayPaint (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    DisplayPaintScene<orvel::mastering::MasteringCharacterVisual> scene (900, 380);
    // Any argument other than 1 or 2 selects the Clean module.
    scene.display.setModule (mode == 1 ? orvel::mastering::moduleBass : mode == 2 ? orvel::mastering::moduleColor : orvel::mastering::moduleClean);
    auto settings = orvel::mastering::defaultState();
    // All seven modules are on, so the module behind the chosen view is enabled in each of the
    // three runs.
    settings.enabled = { true, true, true, true, true, true, true };
    settings.bass = { 3.0f, 0.5f, -0.3f, 0.4f };
    settings.color = { 9.0f, 0.6f, 4.0f, true };
    scene.display.setState (settings);
    orvel::mastering::MeterSnapshot meters;
    // The cuts repeat 0, -1.5 and -3 dB across the array, which gives neighbouring entries
    // different depths.
    for (size_t k = 0; k < meters.cleanCutDb.size(); ++k)
        meters.cleanCutDb[k] = -1.5f * (float) (k % 3);
    meters.bassLevels = { 0.4f, 0.3f };
    scene.display.setMeters (meters);
    scene.display.setSnapshot (busySnapshot());
    for (auto _ : state)
        scene.paint();
}
BENCHMARK (BM_MasteringCharacterDisplayPaint)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace

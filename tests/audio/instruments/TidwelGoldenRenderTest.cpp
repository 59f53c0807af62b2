// The wavetable synthesizer's output kept as reference audio: every factory preset and the
// default patch play one fixed note sequence, and the render must stay within -100 dBFS of the
// stored one on every sample of both channels. The references are FLAC files in
// tests/audio/resources/tidwel-golden; a run with ORVEL_WRITE_TIDWEL_GOLDEN=1 in the environment
// writes them anew from the code as it stands (do that only for an intended change of sound).

#include "audio/OwnPluginTestSupport.h"
#include "audio/instruments/TidwelGoldenRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tidwelGoldenRenderTest
{

using namespace orvel;
using namespace orvel::test::tidwelGolden;

constexpr double tolerance = 1.0e-5; // -100 dBFS

class TidwelGoldenRender : public ::testing::TestWithParam<int>
{
};

TEST_P (TidwelGoldenRender, StaysWithinMinus100dBOfTheStoredRender)
{
    const int preset = GetParam();
    orvel::test::OwnPluginTestEngine t;
    auto edit = t.newEdit();
    const auto rendered = renderGolden (*edit, preset);
    ASSERT_EQ (rendered.getNumSamples(), goldenFrames);

    // The stored form holds samples up to +-1; a louder render could not be kept faithfully.
    for (int ch = 0; ch < goldenChannels; ++ch)
        ASSERT_LT (rendered.getMagnitude (ch, 0, goldenFrames), 1.0f) << goldenName (preset);

    const auto file = goldenFile (preset);
    if (orvel::test::golden::rewriteRequested ("ORVEL_WRITE_TIDWEL_GOLDEN"))
    {
        ASSERT_TRUE (writeGolden (file, rendered)) << file.getFullPathName();
    }

    const auto golden = readGolden (file);
    ASSERT_EQ (golden.getNumSamples(), goldenFrames) << "missing or malformed: " << file.getFullPathName();

    // The sequence must make sound on both channels, or the comparison would prove little.
    for (int ch = 0; ch < goldenChannels; ++ch)
        EXPECT_GT (golden.getRMSLevel (ch, 0, goldenFrames), 1.0e-3f) << goldenName (preset) << " channel " << ch;

    const auto difference = orvel::test::golden::compare (rendered, golden);
    EXPECT_LE (difference.worst, tolerance) << goldenName (preset) << ": " << difference.decibels() << " dBFS at channel "
                                            << difference.channel << ", frame " << difference.frame;
}

INSTANTIATE_TEST_SUITE_P (EveryPresetAndTheDefault, TidwelGoldenRender, ::testing::Range (-1, numTidwelPresets),
                          [] (const ::testing::TestParamInfo<int>& preset) {
                              return std::string (goldenName (preset.param).replace ("-", "_").toRawUTF8());
                          });

} // namespace tidwelGoldenRenderTest

#include "composition/theory/KeyDetection.h"

#include "composition/theory/ScaleLibrary.h"

#include <cmath>

namespace orvel
{

namespace
{
// A scale may win the second pass only when it beats major and minor by more than this.
constexpr float clearlyBetter = 0.05f;
constexpr size_t mostScaleNotes = 9;
constexpr float flatSeries = 0.0001f;
// Scores closer than this are equal. Candidates that tie exactly in exact arithmetic (modes of one
// collection, scales that differ only on absent pitch classes) come out a few float steps apart
// depending on the order of the sums; treating them as equal lets the earlier candidate keep the
// lead, as the tie rule intends, instead of rounding noise.
constexpr float sameScore = 1.0e-5f;

bool beats (float score, float best) noexcept { return score > best + sameScore; }

std::array<float, 12> makeScaleTemplate (const std::vector<int>& intervals)
{
    std::array<float, 12> t {};
    for (int interval : intervals)
    {
        if (interval < 0 || interval > 11)
            continue;
        t[(size_t) interval] = interval == 0 ? 2.0f : (interval == 7 ? 1.5f : 1.0f);
    }
    return t;
}
} // namespace

const std::array<float, 12>& getMajorKeyProfile() noexcept
{
    static const std::array<float, 12> profile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
    return profile;
}

const std::array<float, 12>& getMinorKeyProfile() noexcept
{
    static const std::array<float, 12> profile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };
    return profile;
}

float correlateWithProfile (const PitchClassHistogram& histogram, const std::array<float, 12>& profile, int root)
{
    const int r = ((root % 12) + 12) % 12;

    float sumH = 0.0f, sumP = 0.0f;
    for (int k = 0; k < 12; ++k)
    {
        sumH += histogram[(size_t) ((r + k) % 12)];
        sumP += profile[(size_t) k];
    }
    const float meanH = sumH / 12.0f, meanP = sumP / 12.0f;

    float products = 0.0f, squaresH = 0.0f, squaresP = 0.0f;
    for (int k = 0; k < 12; ++k)
    {
        const float dh = histogram[(size_t) ((r + k) % 12)] - meanH;
        const float dp = profile[(size_t) k] - meanP;
        products += dh * dp;
        squaresH += dh * dh;
        squaresP += dp * dp;
    }

    const float denominator = std::sqrt (squaresH * squaresP);
    return denominator > flatSeries ? products / denominator : 0.0f;
}

DetectedKey detectKey (const PitchClassHistogram& histogram)
{
    float sum = 0.0f;
    for (float v : histogram)
        sum += v;

    DetectedKey best;
    if (! (sum >= 1.0f) || ! std::isfinite (sum))
        return best;

    PitchClassHistogram normalised;
    for (size_t i = 0; i < 12; ++i)
        normalised[i] = histogram[i] / sum;

    float bestScore = -2.0f;
    for (int root = 0; root < 12; ++root)
    {
        const float major = correlateWithProfile (normalised, getMajorKeyProfile(), root);
        if (beats (major, bestScore))
        {
            bestScore = major;
            best = { "Major", root };
        }

        const float minor = correlateWithProfile (normalised, getMinorKeyProfile(), root);
        if (beats (minor, bestScore))
        {
            bestScore = minor;
            best = { "Minor", root };
        }
    }

    const float threshold = bestScore + clearlyBetter;
    for (const auto& [name, info] : getScaleLibrary())
    {
        if (name == "Major" || name == "Minor" || name == "Chromatic" || info.intervals.size() > mostScaleNotes)
            continue;

        const auto scaleTemplate = makeScaleTemplate (info.intervals);
        for (int root = 0; root < 12; ++root)
        {
            const float score = correlateWithProfile (normalised, scaleTemplate, root);
            if (beats (score, threshold) && beats (score, bestScore))
            {
                bestScore = score;
                best = { name, root };
            }
        }
    }

    return best;
}

} // namespace orvel

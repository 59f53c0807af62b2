#pragma once

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

/** A second-order filter section in transposed direct form II with double-precision coefficients
    and states, and the cookbook designs (bilinear transform with prewarping, normalised by a0) that
    the mastering stages build from it. Every design clamps its frequency to 10 Hz .. 0.45 x rate.
    A default section passes its input unchanged. Copying copies coefficients and states. */
class Biquad
{
public:
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        bool operator== (const Coefficients&) const = default;
    };

    double process (double x) noexcept
    {
        const double y = coefficients.b0 * x + s1;
        s1 = coefficients.b1 * x - coefficients.a1 * y + s2;
        s2 = coefficients.b2 * x - coefficients.a2 * y;
        return y;
    }

    void clearState() noexcept { s1 = s2 = 0.0; }

    /** The frequency a design uses: 10 Hz .. 0.45 x rate. */
    static double designFrequency (double hz, double sampleRate) noexcept
    {
        return std::clamp (hz, 10.0, 0.45 * sampleRate);
    }

    static Coefficients lowPass (double sampleRate, double hz, double q) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double alpha = w.sin / (2.0 * q);
        const double k = 1.0 - w.cos;
        return normalised (k / 2.0, k, k / 2.0, 1.0 + alpha, -2.0 * w.cos, 1.0 - alpha);
    }

    static Coefficients highPass (double sampleRate, double hz, double q) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double alpha = w.sin / (2.0 * q);
        const double k = 1.0 + w.cos;
        return normalised (k / 2.0, -k, k / 2.0, 1.0 + alpha, -2.0 * w.cos, 1.0 - alpha);
    }

    /** Band-pass with a constant 0 dB peak gain at the centre. */
    static Coefficients bandPass (double sampleRate, double hz, double q) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double alpha = w.sin / (2.0 * q);
        return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * w.cos, 1.0 - alpha);
    }

    /** Second-order allpass sharing the low-pass's denominator (b0 = a2, b1 = a1, b2 = 1). */
    static Coefficients allPass (double sampleRate, double hz, double q) noexcept
    {
        auto c = lowPass (sampleRate, hz, q);
        return { c.a2, c.a1, 1.0, c.a1, c.a2 };
    }

    static Coefficients peak (double sampleRate, double hz, double q, double gainDb) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double a = std::pow (10.0, gainDb / 40.0);
        const double alpha = w.sin / (2.0 * q);
        return normalised (1.0 + alpha * a, -2.0 * w.cos, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * w.cos, 1.0 - alpha / a);
    }

    /** Low shelf with shelf slope 1 (2 sqrt(A) alpha = sqrt(2 A) sin w0). */
    static Coefficients lowShelf (double sampleRate, double hz, double gainDb) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double a = std::pow (10.0, gainDb / 40.0);
        const double t = std::sqrt (2.0 * a) * w.sin;
        const double p = a + 1.0, m = a - 1.0;
        return normalised (a * (p - m * w.cos + t), 2.0 * a * (m - p * w.cos), a * (p - m * w.cos - t),
                           p + m * w.cos + t, -2.0 * (m + p * w.cos), p + m * w.cos - t);
    }

    /** High shelf with shelf slope 1. */
    static Coefficients highShelf (double sampleRate, double hz, double gainDb) noexcept
    {
        const auto w = Angle::of (hz, sampleRate);
        const double a = std::pow (10.0, gainDb / 40.0);
        const double t = std::sqrt (2.0 * a) * w.sin;
        const double p = a + 1.0, m = a - 1.0;
        return normalised (a * (p + m * w.cos + t), -2.0 * a * (m + p * w.cos), a * (p + m * w.cos - t),
                           p - m * w.cos + t, 2.0 * (m - p * w.cos), p - m * w.cos - t);
    }

    /** Replacing the coefficients keeps the states. */
    Coefficients coefficients;
    double s1 = 0.0, s2 = 0.0;

private:
    struct Angle
    {
        double sin, cos;

        static Angle of (double hz, double sampleRate) noexcept
        {
            const double w0 = 2.0 * M_PI * designFrequency (hz, sampleRate) / sampleRate;
            return { std::sin (w0), std::cos (w0) };
        }
    };

    static Coefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }
};

} // namespace orvel::mastering

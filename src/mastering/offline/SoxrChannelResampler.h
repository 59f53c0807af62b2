#pragma once

#include <functional>
#include <memory>
#include <vector>

struct soxr;

namespace orvel::mastering
{

/** One channel of linear-phase, very-high-quality resampling with libsoxr on doubles. The
    resampler compensates its own filter delay: output sample k belongs to input time k / outRate.
    Every output sample is handed to a callback in pieces; buffers are sized once at creation. */
class SoxrChannelResampler
{
public:
    /** Receives a piece of output: pointer and count (valid only during the call). */
    using Sink = std::function<void (const double*, int)>;

    /** passbandEnd is the fraction of the band kept flat (0.995 leaves a 0.5 % transition band).
        maxInputBlock sizes the output buffer for one call's worth of input. */
    SoxrChannelResampler (double inRate, double outRate, double passbandEnd, int maxInputBlock);
    ~SoxrChannelResampler();

    SoxrChannelResampler (const SoxrChannelResampler&) = delete;
    SoxrChannelResampler& operator= (const SoxrChannelResampler&) = delete;

    /** False when soxr refused the configuration. */
    bool isValid() const noexcept { return handle != nullptr; }

    /** Feeds numSamples input samples (at most maxInputBlock); returns the count of output samples
        handed to the sink. */
    long process (const double* input, int numSamples, const Sink& sink);

    /** Drains the filter tail after the last input; returns the count of output samples. */
    long flush (const Sink& sink);

private:
    soxr* handle = nullptr;
    std::vector<double> output;
};

} // namespace orvel::mastering

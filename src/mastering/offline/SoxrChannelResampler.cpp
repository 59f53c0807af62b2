/*
 * Streams one channel of doubles through libsoxr and hands finished output to a callback. The
 * constructor opens the stream and sizes the one output buffer that process() and flush() share.
 * Blocks go through process() in time order, then flush() ends the stream. If creation failed,
 * both return 0 without calling the sink.
 */
#include "mastering/offline/SoxrChannelResampler.h"

#include <soxr.h>

#include <cmath>

namespace orvel::mastering
{

SoxrChannelResampler::SoxrChannelResampler (double inRate, double outRate, double passbandEnd, int maxInputBlock)
{
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = passbandEnd;
    soxr_error_t error = nullptr;
    handle = soxr_create (inRate, outRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr)
    {
        soxr_delete (handle);
        handle = nullptr;
    }
    const double ratio = outRate / inRate;
    // For 4096 input samples at 16 times the rate this gives 65536 + 1024 = 66560 doubles.
    output.resize ((size_t) std::ceil ((double) maxInputBlock * ratio) + 1024);
}

SoxrChannelResampler::~SoxrChannelResampler()
{
    soxr_delete (handle);
}

long SoxrChannelResampler::process (const double* input, int numSamples, const Sink& sink)
{
    if (handle == nullptr)
        return 0;
    long produced = 0;
    size_t consumed = 0;
    const auto total = (size_t) numSamples;
    while (consumed < total)
    {
        size_t inDone = 0, outDone = 0;
        if (soxr_process (handle, input + consumed, total - consumed, &inDone, output.data(), output.size(), &outDone) != nullptr)
            break;
        if (outDone > 0)
            sink (output.data(), (int) outDone);
        produced += (long) outDone;
        consumed += inDone;
        // A pass that neither takes input nor gives output would repeat forever, so it ends the
        // loop.
        if (inDone == 0 && outDone == 0)
            break;
    }
    return produced;
}

long SoxrChannelResampler::flush (const Sink& sink)
{
    if (handle == nullptr)
        return 0;
    long produced = 0;
    for (;;)
    {
        size_t outDone = 0;
        // Null input tells soxr that the signal has ended; the call repeats until it yields
        // nothing more, since the tail may exceed one buffer.
        if (soxr_process (handle, nullptr, 0, nullptr, output.data(), output.size(), &outDone) != nullptr || outDone == 0)
            break;
        sink (output.data(), (int) outDone);
        produced += (long) outDone;
    }
    return produced;
}

} // namespace orvel::mastering

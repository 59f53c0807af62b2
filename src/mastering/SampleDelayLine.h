#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvel::mastering
{

/** A fixed delay of whole samples; length 0 passes samples through. Sized in prepare(), never
    allocates while processing. */
class SampleDelayLine
{
public:
    void prepare (int length)
    {
        buffer.assign (static_cast<size_t> (std::max (length, 0)), 0.0f);
        index = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        index = 0;
    }

    int getLength() const noexcept { return static_cast<int> (buffer.size()); }

    /** Delays n samples in place, exactly as n calls of process() would: each stretch up to the
        ring's end is exchanged with the ring at once. */
    void processBlock (float* data, int n) noexcept
    {
        if (buffer.empty())
            return;
        for (int done = 0; done < n;)
        {
            const int m = std::min (n - done, static_cast<int> (buffer.size() - index));
            std::swap_ranges (data + done, data + done + m, buffer.data() + index);
            index += static_cast<size_t> (m);
            if (index == buffer.size())
                index = 0;
            done += m;
        }
    }

    float process (float x) noexcept
    {
        if (buffer.empty())
            return x;
        const float y = buffer[index];
        buffer[index] = x;
        if (++index == buffer.size())
            index = 0;
        return y;
    }

private:
    std::vector<float> buffer;
    size_t index = 0;
};

} // namespace orvel::mastering

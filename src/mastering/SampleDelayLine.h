#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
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
            exchange (data + done, buffer.data() + index, m);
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
    /** Swaps m samples of two arrays that do not overlap, eight at a time through copies the
        compiler keeps in vector registers. */
    static void exchange (float* a, float* b, int m) noexcept
    {
        int i = 0;
        for (; i + 8 <= m; i += 8)
        {
            float x[8], y[8];
            std::memcpy (x, a + i, sizeof (x));
            std::memcpy (y, b + i, sizeof (y));
            std::memcpy (a + i, y, sizeof (y));
            std::memcpy (b + i, x, sizeof (x));
        }
        for (; i < m; ++i)
            std::swap (a[i], b[i]);
    }

    std::vector<float> buffer;
    size_t index = 0;
};

} // namespace orvel::mastering

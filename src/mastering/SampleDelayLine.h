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

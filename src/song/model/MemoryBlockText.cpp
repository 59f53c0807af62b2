/*
 * Turns counted six-bit text into bytes. The count is parsed, the length and characters are
 * checked against it, and only then is the block sized and filled bit by bit, so the filling loop
 * can index the alphabet table without further tests.
 */
#include "song/model/MemoryBlockText.h"

#include <array>

namespace orvel::song
{
namespace
{
/** Index of each character in the alphabet, -1 for characters outside it. */
std::array<int, 128> makeAlphabetIndex()
{
    std::array<int, 128> index {};
    index.fill (-1);
    const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (int i = 0; i < 64; ++i)
        index[(size_t) (unsigned char) alphabet[i]] = i;
    return index;
}
} // namespace

bool MemoryBlockText::decode (const juce::String& text, size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    const char* chars = text.toRawUTF8();
    const size_t total = text.getNumBytesAsUTF8();

    size_t dot = 0;
    size_t count = 0;
    for (; dot < total && chars[dot] != '.'; ++dot)
    {
        if (chars[dot] < '0' || chars[dot] > '9')
            return false;
        count = count * 10 + (size_t) (chars[dot] - '0');
        // Tested after each digit, so a long run of digits stops early instead of growing the
        // count.
        if (count > maxBytes)
            return false;
    }
    if (dot == 0 || dot >= total)
        return false;

    const size_t encoded = total - dot - 1;
    // The second test rounds up, since 8 x count is even: 2 bytes need 20 / 6 = 3 characters.
    if (count > encoded * 3 / 4 + 3 || encoded != (8 * count + 4) / 6)
        return false;

    static const auto alphabetIndex = makeAlphabetIndex();
    const auto* digits = reinterpret_cast<const unsigned char*> (chars + dot + 1);
    for (size_t i = 0; i < encoded; ++i)
        if (digits[i] >= 128 || alphabetIndex[digits[i]] < 0)
            return false;

    // Zeroed because the loop only sets bits. In "1.A." the A has index 1 and sets bit 0, giving
    // byte 1; bits from 8 on are padding.
    out.setSize (count, true);
    auto* bytes = static_cast<juce::uint8*> (out.getData());
    for (size_t i = 0; i < encoded; ++i)
    {
        const auto bits = (unsigned) alphabetIndex[digits[i]];
        for (size_t b = 0; b < 6; ++b)
        {
            const size_t bit = 6 * i + b;
            if (bit >= 8 * count)
                break;
            if ((bits >> b) & 1u)
                bytes[bit / 8] = (juce::uint8) (bytes[bit / 8] | (1u << (bit % 8)));
        }
    }
    return true;
}

} // namespace orvel::song

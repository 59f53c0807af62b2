#include "ui/lookandfeel/CachedFont.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr int regularFace = 1, boldFace = 4;
constexpr std::uint32_t boldKeyBit = 1u << 16;

// Made on the first call (thread-safe), destroyed at exit.
OrvelLookAndFeel::FontCache& cachedFontTable()
{
    static OrvelLookAndFeel::FontCache table;
    return table;
}

juce::Font buildFont (int styleFlags, float height)
{
    const bool bold = styleFlags != 0;
    if (auto face = OrvelLookAndFeel::getEmbeddedTypeface (bold ? boldFace : regularFace))
        return juce::Font (face).withHeight (height);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}
} // namespace

std::optional<std::uint32_t> cachedFontKey (int styleFlags, float height) noexcept
{
    if (! std::isfinite (height))
        return std::nullopt;
    const double scaled = 4.0 * (double) height;
    const double quarters = std::round (scaled);
    // A whole number of quarter pixels that fits the 16-bit height field (a negative height,
    // taken as unsigned, does not).
    if (std::abs (scaled - quarters) > 0.001 || quarters < 0.0 || quarters >= 65536.0)
        return std::nullopt;
    return (std::uint32_t) quarters | (styleFlags != 0 ? boldKeyBit : 0u);
}

juce::Font getCachedFont (int styleFlags, float height)
{
    const auto key = cachedFontKey (styleFlags, height);
    if (! key)
        return buildFont (styleFlags, height);

    auto& table = cachedFontTable();
    if (auto hit = table.find (*key))
        return *hit;

    // Built at the whole quarter height, so every request of the key gets the same font.
    auto font = buildFont (styleFlags, (float) (*key & 0xffffu) / 4.0f);
    table.store (*key, font);
    return font;
}

bool isCachedFontStored (int styleFlags, float height)
{
    const auto key = cachedFontKey (styleFlags, height);
    return key && cachedFontTable().find (*key).has_value();
}

void clearCachedFonts()
{
    cachedFontTable().clear();
}

} // namespace orvel

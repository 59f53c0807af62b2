// Fonts of the look-and-feel: the embedded faces, the font cache and the typeface redirect.

#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include "ui/lookandfeel/CachedFont.h"

#include "base/Logger.h"

#include "FontData.h"

#include <cmath>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace orvel
{

namespace
{
constexpr std::uint32_t iconFontKeyWeight = 100;
// Weights above 4 all give the default font; they share one key, so that no such request
// (weight 100, or 256, which would wrap to 0) can take the key of an Inter weight or of the icons.
constexpr unsigned int fallbackFontKeyWeight = 5;

/** The loaded typefaces: five Inter weights, then the icons. Deleted by the framework at
    shut-down, which empties the font cache so that no cached font keeps a face alive. */
class EmbeddedFontHolder : public juce::DeletedAtShutdown
{
public:
    ~EmbeddedFontHolder() override;

    std::array<juce::Typeface::Ptr, 6> faces;
};

EmbeddedFontHolder* embeddedFontHolder = nullptr;

/** The fonts made by getFont and getIconFont. */
using EmbeddedFontCache = OrvelLookAndFeel::FontCache;

EmbeddedFontCache& embeddedFontCache()
{
    static EmbeddedFontCache cache;
    return cache;
}

EmbeddedFontHolder::~EmbeddedFontHolder()
{
    if (embeddedFontHolder == this)
        embeddedFontHolder = nullptr;
    embeddedFontCache().clear();
    clearCachedFonts();
}

// Whether FreeType reads the bytes as a font face. The framework's own loader does not check
// this and crashes on bytes that are no font, so they are checked here first.
bool isReadableFontData (const OrvelLookAndFeel::FontResource& resource)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;
    FT_Face face = nullptr;
    const bool readable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (resource.data), (FT_Long) resource.size, 0, &face) == 0
                          && face != nullptr && face->num_glyphs > 0;
    if (face != nullptr)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return readable;
}

juce::Typeface::Ptr makeEmbeddedTypeface (const OrvelLookAndFeel::FontResource& resource)
{
    if (resource.data == nullptr || resource.size == 0 || resource.size > (size_t) std::numeric_limits<FT_Long>::max()
        || ! isReadableFontData (resource))
        return {};
    auto face = juce::Typeface::createSystemTypefaceFor (resource.data, resource.size);
    // Bytes that are no font give a face without a name.
    if (face == nullptr || face->getName().isEmpty())
        return {};
    return face;
}

// The height in quarter pixels, when the height is a whole number of them and fits the key.
bool quarterPixelHeight (float height, std::uint32_t& quarters) noexcept
{
    if (! std::isfinite (height) || height < 0.0f)
        return false;
    const double scaled = 4.0 * (double) height;
    const double rounded = std::round (scaled);
    if (std::abs (scaled - rounded) > 0.001 || rounded > 65535.0)
        return false;
    quarters = (std::uint32_t) rounded;
    return true;
}

template <typename Build>
juce::Font cachedEmbeddedFont (std::uint32_t key, Build&& build)
{
    OrvelLookAndFeel::loadEmbeddedFonts();
    auto& cache = embeddedFontCache();
    if (key != 0)
        if (auto hit = cache.find (key))
            return *hit;
    auto font = build();
    if (key != 0)
        cache.store (key, font);
    return font;
}
} // namespace

//==============================================================================
OrvelLookAndFeel::FontResources OrvelLookAndFeel::embeddedFontResources()
{
    return { { { FontData::InterLight_otf, (size_t) FontData::InterLight_otfSize },
               { FontData::InterRegular_otf, (size_t) FontData::InterRegular_otfSize },
               { FontData::InterMedium_otf, (size_t) FontData::InterMedium_otfSize },
               { FontData::InterSemiBold_otf, (size_t) FontData::InterSemiBold_otfSize },
               { FontData::InterBold_otf, (size_t) FontData::InterBold_otfSize },
               { FontData::MaterialIconsRegular_ttf, (size_t) FontData::MaterialIconsRegular_ttfSize } } };
}

void OrvelLookAndFeel::loadEmbeddedFonts()
{
    if (embeddedFontHolder == nullptr)
        loadFontsFrom (embeddedFontResources());
}

void OrvelLookAndFeel::releaseEmbeddedFonts()
{
    delete embeddedFontHolder; // clears the pointer and the caches
    embeddedFontCache().clear();
    clearCachedFonts();
}

void OrvelLookAndFeel::loadFontsFrom (const FontResources& resources)
{
    releaseEmbeddedFonts();
    embeddedFontHolder = new EmbeddedFontHolder();

    for (size_t i = 0; i < resources.size(); ++i)
        embeddedFontHolder->faces[i] = makeEmbeddedTypeface (resources[i]);

    if (embeddedFontHolder->faces[1] != nullptr)
        ORVEL_LOG_INFO ("Inter fonts loaded successfully");
    else
        ORVEL_LOG_ERROR ("Failed to load Inter fonts");

    if (embeddedFontHolder->faces[iconTypefaceIndex] != nullptr)
        ORVEL_LOG_INFO ("Material Icons font loaded successfully");
    else
        ORVEL_LOG_ERROR ("Failed to load Material Icons font");
}

juce::Typeface::Ptr OrvelLookAndFeel::getEmbeddedTypeface (int index)
{
    loadEmbeddedFonts();
    if (index < 0 || index > iconTypefaceIndex)
        return {};
    return embeddedFontHolder->faces[(size_t) index];
}

//==============================================================================
std::optional<juce::Font> OrvelLookAndFeel::FontCache::find (std::uint32_t key)
{
    auto& entry = entries[(size_t) fontCacheSlot (key)];
    const juce::SpinLock::ScopedLockType sl (lock);
    if (! entry.used || entry.key != key)
        return std::nullopt;
    return entry.font;
}

void OrvelLookAndFeel::FontCache::store (std::uint32_t key, const juce::Font& font)
{
    auto& entry = entries[(size_t) fontCacheSlot (key)];
    const juce::SpinLock::ScopedLockType sl (lock);
    entry.key = key;
    entry.font = font;
    entry.used = true;
}

void OrvelLookAndFeel::FontCache::clear()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto& entry : entries)
    {
        entry.used = false;
        entry.font = juce::Font();
    }
}

//==============================================================================
std::uint32_t OrvelLookAndFeel::fontCacheKey (unsigned int weight, float height) noexcept
{
    std::uint32_t quarters = 0;
    if (! quarterPixelHeight (height, quarters))
        return 0;
    const auto keyWeight = (std::uint32_t) std::min (weight, fallbackFontKeyWeight);
    return keyWeight * 65536u + quarters;
}

std::uint32_t OrvelLookAndFeel::iconFontCacheKey (float height) noexcept
{
    std::uint32_t quarters = 0;
    if (! quarterPixelHeight (height, quarters))
        return 0;
    return iconFontKeyWeight * 65536u + quarters;
}

int OrvelLookAndFeel::fontCacheSlot (std::uint32_t key) noexcept
{
    return (int) ((std::uint32_t) (key * 0x9E3779B1u) >> 25);
}

bool OrvelLookAndFeel::isFontCached (unsigned int weight, float height)
{
    const auto key = fontCacheKey (weight, height);
    return key != 0 && embeddedFontCache().find (key).has_value();
}

bool OrvelLookAndFeel::isIconFontCached (float height)
{
    const auto key = iconFontCacheKey (height);
    return key != 0 && embeddedFontCache().find (key).has_value();
}

// A key of 0 (weight 0 at height 0) is never stored: such a request is simply built each time.
juce::Font OrvelLookAndFeel::getFont (unsigned int weight, float height)
{
    return cachedEmbeddedFont (fontCacheKey (weight, height), [weight, height]
    {
        if (weight <= 4)
            if (auto face = embeddedFontHolder->faces[weight]; face != nullptr)
                return juce::Font (face).withHeight (height);
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), weight >= 3 && weight <= 4 ? "Bold" : "Regular", height);
    });
}

juce::Font OrvelLookAndFeel::getIconFont (float height)
{
    return cachedEmbeddedFont (iconFontCacheKey (height), [height]
    {
        if (auto face = embeddedFontHolder->faces[iconTypefaceIndex]; face != nullptr)
            return juce::Font (face).withHeight (height);
        return juce::Font (height);
    });
}

juce::Typeface::Ptr OrvelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts that name no typeface of their own (the default sans-serif) are redirected.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        loadEmbeddedFonts();
        const auto style = font.getTypefaceStyle().toLowerCase();
        const auto& faces = embeddedFontHolder->faces;
        auto face = style.contains ("bold") ? faces[4] : style.contains ("light") ? faces[0] : faces[1];
        if (face == nullptr)
            face = faces[1];
        if (face != nullptr)
            return face;
    }
    return LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font OrvelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getFont (2, 12.0f);
}

juce::Font OrvelLookAndFeel::getPopupMenuFont()
{
    return getFont (1, 14.0f);
}

juce::Font OrvelLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return getPopupMenuFont();
}

juce::Font OrvelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getFont (2, 13.0f);
}

} // namespace orvel

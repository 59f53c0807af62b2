#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>

namespace orvel
{

/** The application's look-and-feel.

    Colours: applyThemeColours() copies the current theme's palette (ThemePalette) into the
    framework's colour table and six colour ids of our own.

    Fonts: the embedded Inter faces (weights 0 Light .. 4 Bold) and the Material Icons font,
    handed out by getFont() and getIconFont() through a small direct-mapped cache, and the
    framework's own font requests redirected to the same faces.

    Drawing: buttons by their role (the component property "orvelButtonRole", see
    setButtonRole), tick boxes, sliders, combo boxes, labels, scroll bars, tooltips and the
    menu bar. All of it runs on the message thread. */
class OrvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Colour ids of our own, set by applyThemeColours and read by the button drawing. */
    enum ColourIds
    {
        surfaceColourId = 0x2F01000,
        fieldBackgroundColourId = 0x2F01001,
        toggleFillColourId = 0x2F01002,
        secondaryTextColourId = 0x2F01003,
        hairlineColourId = 0x2F01004,
        errorTextColourId = 0x2F01005
    };

    /** Index of the embedded typefaces for getEmbeddedTypeface(). */
    static constexpr int iconTypefaceIndex = 5;

    /** Where the bytes of one embedded font come from. */
    struct FontResource
    {
        const void* data = nullptr;
        size_t size = 0;
    };
    using FontResources = std::array<FontResource, 6>; // Light, Regular, Medium, SemiBold, Bold, icons

    /** A direct-mapped table of 128 fonts by key: each key has one slot (fontCacheSlot), and a
        new font replaces whatever its slot held. A spin lock guards the entries; it is held only
        to copy one font in or out (a reference count, no allocation), never while one is built. */
    struct FontCache
    {
        static constexpr int numSlots = 128;

        struct Entry
        {
            std::uint32_t key = 0;
            bool used = false;
            juce::Font font;
        };

        /** A copy of the font stored for the key, or nothing. */
        std::optional<juce::Font> find (std::uint32_t key);
        /** Stores the font in the key's slot, replacing any other entry. */
        void store (std::uint32_t key, const juce::Font& font);
        /** Empties every slot (their fonts let go of their faces). */
        void clear();

        std::array<Entry, numSlots> entries;
        juce::SpinLock lock;
    };

    OrvelLookAndFeel();
    ~OrvelLookAndFeel() override = default;

    //==============================================================================
    // Colours
    /** Writes the current palette into this look-and-feel's colour table. */
    void applyThemeColours();

    //==============================================================================
    // Fonts
    /** Loads the embedded faces once (nothing happens while they are loaded). */
    static void loadEmbeddedFonts();
    /** Releases the loaded faces and empties the font cache; the next request loads them again. */
    static void releaseEmbeddedFonts();
    /** Replaces the loaded faces with faces made from the given bytes (a resource that does
        not load is left empty and its weight falls back to the default font). */
    static void loadFontsFrom (const FontResources& resources);
    /** The bytes of the fonts embedded at build time. */
    static FontResources embeddedFontResources();

    /** A text font: weight 0 Light, 1 Regular, 2 Medium, 3 SemiBold, 4 Bold; height in pixels. */
    static juce::Font getFont (unsigned int weight, float height);
    /** The icon font at a height in pixels. */
    static juce::Font getIconFont (float height);
    /** A loaded face: 0..4 the Inter weights, iconTypefaceIndex the icons (null when missing). */
    static juce::Typeface::Ptr getEmbeddedTypeface (int index);

    /** Whether the cache holds the font of that request now (diagnostics and tests). */
    static bool isFontCached (unsigned int weight, float height);
    static bool isIconFontCached (float height);
    /** Cache key of a request (0 when it is not cacheable) and the slot 0..127 of a key. */
    static std::uint32_t fontCacheKey (unsigned int weight, float height) noexcept;
    static std::uint32_t iconFontCacheKey (float height) noexcept;
    static int fontCacheSlot (std::uint32_t key) noexcept;

    //==============================================================================
    // Button drawing by role
    static void drawRoleButtonBackground (juce::Graphics&, juce::Button&, int role, bool highlighted, bool down);
    static juce::Colour getRoleButtonTextColour (juce::Button&, int role);
    static void drawMetronomeIcon (juce::Graphics&, juce::Button&);
    /** The role a button is drawn with: its "orvelButtonRole" property, else the default role. */
    static int getButtonRole (const juce::Button&);

    //==============================================================================
    // Framework overrides
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLookAndFeel)
};

} // namespace orvel

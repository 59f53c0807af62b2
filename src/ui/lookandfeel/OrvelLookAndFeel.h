#pragma once

#include "ui/lookandfeel/ThemePalette.h"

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
    static constexpr int paletteSize = ThemePalette::paletteSize;
    static constexpr int numPalettes = ThemePalette::numPalettes;
    using Palette = ThemePalette::Palette;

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
    // Theme
    static void setThemeIndex (int index) { return ThemePalette::setThemeIndex (index); }
    static int getThemeIndex () noexcept { return ThemePalette::getThemeIndex (); }
    static const Palette& currentPalette () noexcept { return ThemePalette::currentPalette (); }
    static const Palette& getPalette (int index) noexcept { return ThemePalette::getPalette (index); }
    /** Writes the current palette into this look-and-feel's colour table. */
    void applyThemeColours();
    static juce::Colour getBackgroundColour () noexcept { return ThemePalette::getBackgroundColour (); }
    static juce::Colour getSurfaceColour () noexcept { return ThemePalette::getSurfaceColour (); }
    static juce::Colour getAccentColour () noexcept { return ThemePalette::getAccentColour (); }
    static juce::Colour getSelectionOutlineColour () noexcept { return ThemePalette::getSelectionOutlineColour (); }
    static juce::Colour getTextColour () noexcept { return ThemePalette::getTextColour (); }
    static juce::Colour getSecondaryTextColour () noexcept { return ThemePalette::getSecondaryTextColour (); }
    static juce::Colour getAudioPortColour () noexcept { return ThemePalette::getAudioPortColour (); }
    static juce::Colour getMidiPortColour () noexcept { return ThemePalette::getMidiPortColour (); }
    static juce::Colour getControlPortColour () noexcept { return ThemePalette::getControlPortColour (); }
    static juce::Colour getActiveColour () noexcept { return ThemePalette::getActiveColour (); }
    static juce::Colour getUnknownPortColour () noexcept { return ThemePalette::getUnknownPortColour (); }
    static juce::Colour getMeterLowColour () noexcept { return ThemePalette::getMeterLowColour (); }
    static juce::Colour getMeterMidColour () noexcept { return ThemePalette::getMeterMidColour (); }
    static juce::Colour getMeterHighColour () noexcept { return ThemePalette::getMeterHighColour (); }
    static juce::Colour getMeterPeakColour () noexcept { return ThemePalette::getMeterPeakColour (); }
    static juce::Colour getMeterBackgroundColour () noexcept { return ThemePalette::getMeterBackgroundColour (); }
    static juce::Colour getModulationPanelBackgroundColour () noexcept { return ThemePalette::getModulationPanelBackgroundColour (); }
    static juce::Colour getModulationOutlineColour () noexcept { return ThemePalette::getModulationOutlineColour (); }
    static juce::Colour getCodeEditorBackgroundColour () noexcept { return ThemePalette::getCodeEditorBackgroundColour (); }
    static juce::Colour getCodeEditorTextColour () noexcept { return ThemePalette::getCodeEditorTextColour (); }
    static juce::Colour getCodeEditorOutlineColour () noexcept { return ThemePalette::getCodeEditorOutlineColour (); }
    static juce::Colour getSuccessColour () noexcept { return ThemePalette::getSuccessColour (); }
    static juce::Colour getErrorColour () noexcept { return ThemePalette::getErrorColour (); }
    static juce::Colour getSequencerCurrentStepColour () noexcept { return ThemePalette::getSequencerCurrentStepColour (); }
    static juce::Colour getSequencerStepColour () noexcept { return ThemePalette::getSequencerStepColour (); }
    static juce::Colour getSequencerStepTextColour () noexcept { return ThemePalette::getSequencerStepTextColour (); }
    static juce::Colour getGroupNodeColour () noexcept { return ThemePalette::getGroupNodeColour (); }
    static juce::Colour getGroupInputNodeColour () noexcept { return ThemePalette::getGroupInputNodeColour (); }
    static juce::Colour getGroupOutputNodeColour () noexcept { return ThemePalette::getGroupOutputNodeColour (); }
    static juce::Colour getEffectNodeColour () noexcept { return ThemePalette::getEffectNodeColour (); }
    static juce::Colour getBusColour () noexcept { return ThemePalette::getBusColour (); }
    static juce::Colour getExpressionLaneColour () noexcept { return ThemePalette::getExpressionLaneColour (); }
    static juce::Colour getWaveformColour () noexcept { return ThemePalette::getWaveformColour (); }
    static juce::Colour getBeatMarkerColour () noexcept { return ThemePalette::getBeatMarkerColour (); }
    static juce::Colour getLoopMarkerColour () noexcept { return ThemePalette::getLoopMarkerColour (); }
    static juce::Colour getNoteHighlightColour () noexcept { return ThemePalette::getNoteHighlightColour (); }
    static juce::Colour getNoteLabelColour () noexcept { return ThemePalette::getNoteLabelColour (); }
    static juce::Colour getPlayheadColour () noexcept { return ThemePalette::getPlayheadColour (); }
    static juce::Colour getRecordColour () noexcept { return ThemePalette::getRecordColour (); }
    static juce::Colour getArmColour () noexcept { return ThemePalette::getArmColour (); }
    static juce::Colour getSpectrumBackgroundColour () noexcept { return ThemePalette::getSpectrumBackgroundColour (); }
    static juce::Colour getSpectrumLineColour () noexcept { return ThemePalette::getSpectrumLineColour (); }
    static juce::Colour getSpectrumGridColour () noexcept { return ThemePalette::getSpectrumGridColour (); }
    static juce::Colour getToggleOffColour () noexcept { return ThemePalette::getToggleOffColour (); }
    static juce::Colour getFieldBackgroundColour () noexcept { return ThemePalette::getFieldBackgroundColour (); }
    static juce::Colour getShadowColour () noexcept { return ThemePalette::getShadowColour (); }
    static juce::Colour getHairlineColour () noexcept { return ThemePalette::getHairlineColour (); }
    static juce::Colour getDividerColour () noexcept { return ThemePalette::getDividerColour (); }
    static juce::Colour getNodeTypeColour (int nodeType) noexcept { return ThemePalette::getNodeTypeColour (nodeType); }
    static juce::Colour getSourceColour (int index) noexcept { return ThemePalette::getSourceColour (index); }
    static juce::Colour getDefaultSourceColour () noexcept { return ThemePalette::getDefaultSourceColour (); }
    static int pickLeastUsedSourceColour (const juce::Array<int>& usedIndices) noexcept { return ThemePalette::pickLeastUsedSourceColour (usedIndices); }
    static juce::Colour getContrastingTextColour (juce::Colour background) noexcept { return ThemePalette::getContrastingTextColour (background); }
    static juce::Colour contrastAdjustedErrorColour (const Palette& palette) { return ThemePalette::contrastAdjustedErrorColour (palette); }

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

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>

namespace orvel
{

/** The application's look-and-feel.

    Colours: four constant palettes of 75 colours, chosen by a process-wide theme index; every
    component reads its colours through the static accessors, and applyThemeColours() copies the
    current palette into the framework's colour table and six colour ids of our own.

    Fonts: the embedded Inter faces (weights 0 Light .. 4 Bold) and the Material Icons font,
    handed out by getFont() and getIconFont() through a small direct-mapped cache, and the
    framework's own font requests redirected to the same faces.

    Drawing: buttons by their role (the component property "orvelButtonRole", see
    setButtonRole), tick boxes, sliders, combo boxes, labels, scroll bars, tooltips and the
    menu bar. All of it runs on the message thread. */
class OrvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int paletteSize = 75;
    static constexpr int numPalettes = 4;
    using Palette = std::array<juce::Colour, paletteSize>;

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
    static void setThemeIndex (int index);
    static int getThemeIndex() noexcept;
    static const Palette& currentPalette() noexcept;
    /** One of the four palettes (an index outside 0..3 gives palette 0). */
    static const Palette& getPalette (int index) noexcept;

    /** Writes the current palette into this look-and-feel's colour table. */
    void applyThemeColours();

    static juce::Colour getBackgroundColour() noexcept;
    static juce::Colour getSurfaceColour() noexcept;
    static juce::Colour getAccentColour() noexcept;
    static juce::Colour getSelectionOutlineColour() noexcept;
    static juce::Colour getTextColour() noexcept;
    static juce::Colour getSecondaryTextColour() noexcept;
    static juce::Colour getAudioPortColour() noexcept;
    static juce::Colour getMidiPortColour() noexcept;
    static juce::Colour getControlPortColour() noexcept;
    static juce::Colour getActiveColour() noexcept;
    static juce::Colour getUnknownPortColour() noexcept;
    static juce::Colour getMeterLowColour() noexcept;
    static juce::Colour getMeterMidColour() noexcept;
    static juce::Colour getMeterHighColour() noexcept;
    static juce::Colour getMeterPeakColour() noexcept;
    static juce::Colour getMeterBackgroundColour() noexcept;
    static juce::Colour getModulationPanelBackgroundColour() noexcept;
    static juce::Colour getModulationOutlineColour() noexcept;
    static juce::Colour getCodeEditorBackgroundColour() noexcept;
    static juce::Colour getCodeEditorTextColour() noexcept;
    static juce::Colour getCodeEditorOutlineColour() noexcept;
    static juce::Colour getSuccessColour() noexcept;
    static juce::Colour getErrorColour() noexcept;
    static juce::Colour getSequencerCurrentStepColour() noexcept;
    static juce::Colour getSequencerStepColour() noexcept;
    static juce::Colour getSequencerStepTextColour() noexcept;
    static juce::Colour getGroupNodeColour() noexcept;
    static juce::Colour getGroupInputNodeColour() noexcept;
    static juce::Colour getGroupOutputNodeColour() noexcept;
    static juce::Colour getEffectNodeColour() noexcept;
    static juce::Colour getBusColour() noexcept;
    static juce::Colour getExpressionLaneColour() noexcept;
    static juce::Colour getWaveformColour() noexcept;
    static juce::Colour getBeatMarkerColour() noexcept;
    static juce::Colour getLoopMarkerColour() noexcept;
    static juce::Colour getNoteHighlightColour() noexcept;
    static juce::Colour getNoteLabelColour() noexcept;
    static juce::Colour getPlayheadColour() noexcept;
    static juce::Colour getRecordColour() noexcept;
    static juce::Colour getArmColour() noexcept;
    static juce::Colour getSpectrumBackgroundColour() noexcept;
    static juce::Colour getSpectrumLineColour() noexcept;
    static juce::Colour getSpectrumGridColour() noexcept;
    static juce::Colour getToggleOffColour() noexcept;
    static juce::Colour getFieldBackgroundColour() noexcept;
    static juce::Colour getShadowColour() noexcept;

    static juce::Colour getHairlineColour() noexcept;
    static juce::Colour getDividerColour() noexcept;

    /** The accent of a node type (slot 1, the surface, for types without their own). */
    static juce::Colour getNodeTypeColour (int nodeType) noexcept;

    /** Twelve theme-independent colours for sources; the index wraps (-1 gives 11). */
    static juce::Colour getSourceColour (int index) noexcept;
    static juce::Colour getDefaultSourceColour() noexcept;
    /** The index 0..11 used least often in the list (lowest on ties; entries outside 0..11 ignored). */
    static int pickLeastUsedSourceColour (const juce::Array<int>& usedIndices) noexcept;

    /** Near-black text on bright backgrounds (perceived brightness above 0.65), else near-white. */
    static juce::Colour getContrastingTextColour (juce::Colour background) noexcept;

    /** The error colour of a palette, stepped until it reads against that palette's surface
        (contrast ratio 4.5, at most 20 steps). */
    static juce::Colour contrastAdjustedErrorColour (const Palette& palette);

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

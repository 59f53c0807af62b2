#pragma once

#include "ui/widgets/InstrumentPortraitPreferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** The portrait image of a built-in instrument in its editor, with a small hide button that
    appears under the mouse. It shows only while its instrument is enabled in the preferences
    and its parent is at least 640 px wide; the owning editor places it. Message thread only. */
class InstrumentPortrait : public juce::ImageComponent,
                           public juce::ChangeListener
{
public:
    /** The hide button: stores the portrait's instrument as hidden. */
    class CloseButton : public juce::Button
    {
    public:
        explicit CloseButton (InstrumentPortrait& owner);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        InstrumentPortrait& portrait;
    };

    /** The narrowest parent in which a portrait shows. */
    static constexpr int minimumParentWidth = 640;

    /** Null preferences: the shared instance is taken and held. */
    InstrumentPortrait (const juce::String& instrumentId, InstrumentPortraitPreferences* preferencesToUse = nullptr);
    ~InstrumentPortrait() override;

    /** Has a parent, is enabled, and the parent is at least 640 px wide. */
    bool shouldBeVisible() const;

    const juce::String& getInstrumentId() const noexcept { return instrumentId; }
    CloseButton& getCloseButton() noexcept { return closeButton; }

    void mouseEnter (const juce::MouseEvent&) override { closeButton.repaint(); }
    void mouseExit (const juce::MouseEvent&) override { closeButton.repaint(); }
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::String instrumentId;
    std::shared_ptr<InstrumentPortraitPreferences> sharedPreferences;
    InstrumentPortraitPreferences* preferences;
    CloseButton closeButton { *this };
    bool lastEnabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPortrait)
};

} // namespace orvel

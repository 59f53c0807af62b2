#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The hover and dimming the modulation panel's rows share (source cards, route pills). The row is
    hovered while the pointer is over it or any of its children: entering a child (straight from
    outside, say) enters the row, and leaving one for a point outside the row leaves it, which the
    row itself hears nothing of. A dimmed row draws at `dimmedAlpha`, its children too. Message
    thread only. */
class CardHover : private juce::MouseListener
{
public:
    static constexpr float dimmedAlpha = 0.45f;

    /** Listens to the row and its children; `changed` hears each change of the hover state. */
    CardHover (juce::Component& row, std::function<void (bool hovered)> changed);
    ~CardHover() override;

    bool isHovered() const noexcept { return hovered; }
    bool isDimmed() const noexcept { return dimmed; }
    /** Repaints the row only on a change. */
    void setDimmed (bool shouldBeDimmed);

    /** The row's drawing alpha. */
    float alpha() const noexcept { return dimmed ? dimmedAlpha : 1.0f; }
    /** The outline's alpha: brighter while hovered. */
    float outlineAlpha() const noexcept { return hovered ? 0.6f : 0.3f; }
    /** Gives the row's children its alpha; called from the row's paint. */
    void applyAlphaToChildren() const;

private:
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    juce::Component& row;
    std::function<void (bool)> changed;
    bool hovered = false, dimmed = false;

    JUCE_DECLARE_NON_COPYABLE (CardHover)
};

} // namespace orvel

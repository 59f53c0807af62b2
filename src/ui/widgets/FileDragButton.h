#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** A text button that runs its click action (a menu, set by its owner) when clicked and, when
    dragged 8 pixels or more, hands the file its owner writes on demand to an external drag, so the
    file can be dropped on another application or the file manager. */
class FileDragButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~FileDragButton() override;

    /** The file to drag, written by the owner; an empty file means there is nothing to drag. */
    std::function<juce::File()> getDragFile;
    /** True from the start of a drag until the button is released. */
    bool dragStarted = false;

    static constexpr int dragThreshold = 8;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The folder of files written for drags: "orvel_outbox" in the per-user temporary root, made
        when missing; an empty file when the root is refused. */
    static juce::File getOutboxFolder();
    /** A name made one legal path component: the characters a file name must not hold removed,
        no leading dots or surrounding spaces, at most 200 bytes of UTF-8; the fallback when
        nothing is left. */
    static juce::String makeLegalBaseName (const juce::String& name, const juce::String& fallbackName);
    /** The outbox file for a clip named `name` (or the fallback) with the extension appended;
        empty when there is no outbox folder. */
    static juce::File makeDragOutFile (const juce::String& name, const juce::String& fallbackName, const juce::String& extension);

    /** Starts the external drag of a file (overridable by tests); false when nothing was dragged. */
    std::function<bool (const juce::File&)> startExternalDrag;
};

} // namespace orvel

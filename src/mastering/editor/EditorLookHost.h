#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::mastering
{

/** What the mastering editor draws with from the application's look-and-feel: its cached fonts
    and its button roles. The user-interface layer installs one (the look-and-feel does, when it is
    made); until then the editor draws with the framework's own font and button look. Message thread. */
class EditorLookHost
{
public:
    virtual ~EditorLookHost() = default;

    /** A text font, bold or plain, at a height in points. */
    virtual juce::Font font (bool bold, float height) = 0;
    /** The rounded background of a button in a drawing role (no text). */
    virtual void drawRoleButtonBackground (juce::Graphics& g, juce::Button& button, int role, bool highlighted, bool down) = 0;
    /** The text colour of a button in a drawing role and its state. */
    virtual juce::Colour roleTextColour (juce::Button& button, int role) = 0;

    /** Installs the host the editor draws with (nullptr: the framework's defaults). The host must
        outlive every editor drawn with it. */
    static void install (EditorLookHost* host) noexcept;
    static EditorLookHost* get() noexcept;
};

} // namespace orvel::mastering

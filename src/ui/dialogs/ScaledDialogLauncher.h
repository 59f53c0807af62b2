#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** Opens one of the main window's dialogs: a modal dialog window that does not block the
    caller, centred on the component it is opened from, closed by Escape, with the native title
    bar and no corner resizer. The content is wrapped for the UI scale of that component and
    the window is handed to the nearest DialogOwner above it. Returns the window. A dialog whose
    content uses Escape itself passes escapeCloses false. */
juce::DialogWindow* launchScaledDialog (juce::Component& openedFrom, const juce::String& title, juce::Colour background,
                                        std::unique_ptr<juce::Component> content, bool resizable, bool escapeCloses = true);

} // namespace orvel

#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvel
{

/** The floating window that shows a plug-in's editor. The engine's window state of the plug-in
    owns it; it remembers its place there, offers a title-bar pin that keeps it on top, falls back
    to the generic parameter editor when a hosted editor throws, and keeps the editors of some
    plug-ins alive (hidden on close, never rebuilt) because rebuilding them is known to fail.
    Message thread only. */
class PluginWindow : public juce::DocumentWindow
{
public:
    /** A visible window for the plug-in, or none: none for a hosted plug-in whose instance is not
        loaded, for a plug-in without an editor, and when building the window throws. */
    static std::unique_ptr<juce::Component> create (engine::Plugin&);

    explicit PluginWindow (engine::Plugin&);
    ~PluginWindow() override;

    /** Clears the editor now and builds a new one 50 ms later (nothing when the window has gone). */
    void recreateEditorAsync();
    void recreateEditor();
    /** Shows the editor (not owned by the window's content) or none. */
    void setEditor (std::unique_ptr<engine::Plugin::EditorComponent>);
    engine::Plugin::EditorComponent* getEditor() const noexcept { return editor.get(); }

    /** Whether a plug-in's editor is kept alive: its maker is u-he, or its maker or name contains
        a piece of the comma-separated ORVEL_KEEPALIVE_PLUGINS (ignoring case). */
    static bool isKeptAlive (const juce::PluginDescription&);
    bool isEditorKeptAlive() const noexcept { return keepAlive; }

    /** The plug-in's name, and for a hosted one "  -  " and its format ("AU" for "AudioUnit"). */
    static juce::String makeWindowTitle (engine::Plugin&);

    /** The pin's bounds in a title bar of these bounds whose right end is at rightEdge. */
    static juce::Rectangle<int> pinBoundsForTitleBar (juce::Rectangle<int> titleBar, int rightEdge) noexcept;

    void updatePinButtonColours();
    juce::TextButton& getPinButton() noexcept { return pinButton; }

    static constexpr juce::juce_wchar pinGlyph = 0xe55f;
    static constexpr int recreateDelayMs = 50;

    void visibilityChanged() override {}
    void userTriedToCloseWindow() override;
    void resized() override;
    void moved() override;
    void closeButtonPressed() override;

private:
    std::unique_ptr<engine::Plugin::EditorComponent> editor;
    engine::Plugin& plugin;
    engine::PluginWindowState& windowState;
    bool boundsReady = false;
    bool keepAlive = false;
    juce::TextButton pinButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginWindow)
    JUCE_DECLARE_NON_COPYABLE (PluginWindow)
};

} // namespace orvel

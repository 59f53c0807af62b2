/*
 * Builds, places and closes the window around a plug-in's editor. The static create is the guarded
 * way in: it blocks other input while the constructor builds the editor, and returns a window only
 * if an editor came out of it. Editors are put in and taken out through setEditor, which keeps
 * content, ownership and size limits in step. The keepAlive flag, settled before the first editor
 * is built, turns later rebuilds into no-ops and closing into hiding. Position changes go to the
 * plug-in's window state only while boundsReady is set.
 */
#include "ui/plugins/PluginWindow.h"

#include "base/DelayedCall.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/plugins/AudioProcessorEditorContentComp.h"

#include <cstdlib>
#include <exception>

namespace orvel
{

namespace
{
constexpr int pluginWindowMinWidth = 100, pluginWindowMinHeight = 50, pluginWindowMaxSide = 4000;

/** Ignores input elsewhere while a plug-in builds its editor. */
class PluginWindowBlocker : public juce::Component
{
public:
    // The modal state is entered without taking the keyboard focus and lasts as long as the
    // object, so it also ends when building the editor throws.
    PluginWindowBlocker() { enterModalState (false, nullptr, false); }
    ~PluginWindowBlocker() override { exitModalState (0); }
    void inputAttemptWhenModal() override {}
};

engine::ExternalPlugin* asExternal (engine::Plugin& p)
{
    return dynamic_cast<engine::ExternalPlugin*> (&p);
}

juce::AudioPluginInstance* loadedInstanceOf (engine::Plugin& p)
{
    auto* external = asExternal (p);
    return external != nullptr ? external->getAudioPluginInstance() : nullptr;
}
} // namespace

std::unique_ptr<juce::Component> PluginWindow::create (engine::Plugin& plugin)
{
    // Only a hosted plug-in can lack an instance; a built-in one passes and is asked for its
    // editor.
    if (asExternal (plugin) != nullptr && loadedInstanceOf (plugin) == nullptr)
        return {};

    try
    {
        std::unique_ptr<PluginWindow> window;
        {
            // The inner scope ends the modal state before the window is shown; otherwise the new
            // window would be blocked too.
            const PluginWindowBlocker blocker;
            window = std::make_unique<PluginWindow> (plugin);
        }

        if (window->getEditor() == nullptr)
            return {};

        window->setVisible (true);
        window->toFront (false);
        window->setBoundsConstrained (window->getBounds());
        return window;
    }
    catch (const std::exception& e)
    {
        ORVEL_LOG_ERROR ("Plugin window creation failed for \"%s\": %s", plugin.getName().toRawUTF8(), e.what());
    }
    catch (...)
    {
        ORVEL_LOG_ERROR ("Plugin window creation failed for \"%s\" (unknown exception)", plugin.getName().toRawUTF8());
    }
    return {};
}

PluginWindow::PluginWindow (engine::Plugin& p)
    : juce::DocumentWindow (makeWindowTitle (p), ThemePalette::getBackgroundColour(), juce::DocumentWindow::closeButton, true),
      plugin (p),
      windowState (*p.windowState)
{
    setOpaque (true);
    setResizeLimits (pluginWindowMinWidth, pluginWindowMinHeight, pluginWindowMaxSide, pluginWindowMaxSide);
    // The top amount, 65536, is larger than the greatest window height of 4000, so the title bar
    // cannot be pushed off the top of the screen. At the other edges 50, 30 and 50 pixels must
    // stay in view.
    getConstrainer()->setMinimumOnscreenAmounts (0x10000, 50, 30, 50);

    if (auto* instance = loadedInstanceOf (plugin))
        keepAlive = isKeptAlive (instance->getPluginDescription());

    pinButton.setButtonText (juce::String::charToString (pinGlyph));
    pinButton.setClickingTogglesState (true);
    pinButton.setToggleState (keepAlive, juce::dontSendNotification);
    pinButton.setTooltip ("Keep this window on top");
    pinButton.onClick = [this]
    {
        // Changing the on-top state recreates the native window on this system, so it happens
        // after the click has been handled, not inside the window's own mouse event.
        juce::Component::SafePointer<PluginWindow> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->setAlwaysOnTop (safe->pinButton.getToggleState());
        });
        updatePinButtonColours();
    };
    // The call names Component because the pin belongs to the window itself, beside the title bar
    // buttons, and not to the content that setEditor replaces.
    juce::Component::addAndMakeVisible (pinButton);
    updatePinButtonColours();

    // The editor sets the window's size, so it must exist before a position is chosen for that
    // size.
    recreateEditor();
    CmdClickResetListener::attachTo (*this);

    const auto size = getBounds().getBottomRight() - getBounds().getTopLeft();
    const auto position = windowState.choosePositionForPluginWindow (size);
    setBoundsConstrained (getBounds().withPosition (position));
    // Set last, so that the moves made while building are not stored as the user's choice of
    // place.
    boundsReady = true;
}

PluginWindow::~PluginWindow()
{
    // Moves are no longer recorded from here on, and the plug-in's state is flushed while its
    // editor still exists.
    boundsReady = false;
    plugin.flushPluginStateIfNeeded();
    setEditor (nullptr);
}

juce::String PluginWindow::makeWindowTitle (engine::Plugin& p)
{
    if (auto* external = asExternal (p))
    {
        auto format = external->getPluginDescription().pluginFormatName;
        if (format.isNotEmpty())
        {
            if (format.equalsIgnoreCase ("AudioUnit"))
                format = "AU";
            return p.getName() + "  -  " + format;
        }
    }
    return p.getName();
}

bool PluginWindow::isKeptAlive (const juce::PluginDescription& description)
{
    // The match is on part of the maker's name and ignores case, and it holds whatever the
    // environment variable says.
    if (description.manufacturerName.containsIgnoreCase ("u-he"))
        return true;

    const auto* variable = std::getenv ("ORVEL_KEEPALIVE_PLUGINS");
    if (variable == nullptr)
        return false;

    juce::StringArray pieces;
    pieces.addTokens (juce::String::fromUTF8 (variable), ",", {});
    for (auto piece : pieces)
    {
        // A list such as "abc, ,def" gives the pieces "abc" and "def". The blank one must be
        // skipped, because empty text is contained in every name and would keep all editors alive.
        piece = piece.trim();
        if (piece.isEmpty())
            continue;
        if (description.manufacturerName.containsIgnoreCase (piece) || description.name.containsIgnoreCase (piece))
            return true;
    }
    return false;
}

void PluginWindow::recreateEditor()
{
    // The first build passes this test even for a kept-alive plug-in, since there is no editor
    // yet.
    if (keepAlive && editor != nullptr)
    {
        ORVEL_LOG_INFO ("Skipping editor recreation for shielded plugin \"%s\"", plugin.getName().toRawUTF8());
        return;
    }

    // The old editor is destroyed before the new one is requested, so the two never exist side by
    // side.
    setEditor (nullptr);

    auto* external = asExternal (plugin);
    if (auto* instance = loadedInstanceOf (plugin))
    {
        const auto description = instance->getPluginDescription();
        if (description.pluginFormatName == "AudioUnit" && description.manufacturerName == "Apple")
        {
            // external cannot be null here, because only a hosted plug-in has a loaded instance.
            setEditor (std::make_unique<AudioProcessorEditorContentComp> (*external, false));
            return;
        }
    }

    try
    {
        // A plug-in that returns no editor leaves the window empty without an error; the generic
        // editor below is only for one that throws.
        setEditor (plugin.createEditor());
        return;
    }
    catch (const std::exception& e)
    {
        ORVEL_LOG_ERROR ("Editor creation threw for \"%s\": %s - showing the generic editor", plugin.getName().toRawUTF8(), e.what());
    }
    catch (...)
    {
        ORVEL_LOG_ERROR ("Editor creation threw for \"%s\" - showing the generic editor", plugin.getName().toRawUTF8());
    }

    // A built-in plug-in whose editor threw has no generic one to fall back on, so the window
    // stays without content.
    if (external != nullptr)
        setEditor (std::make_unique<AudioProcessorEditorContentComp> (*external, true));
}

void PluginWindow::recreateEditorAsync()
{
    if (keepAlive && editor != nullptr)
    {
        ORVEL_LOG_INFO ("Skipping async editor recreation for shielded plugin \"%s\"", plugin.getName().toRawUTF8());
        return;
    }

    setEditor (nullptr);

    // The window may be closed during the delay, and the weak reference then turns the call into
    // nothing.
    juce::WeakReference<PluginWindow> weak (this);
    DelayedCall::start (recreateDelayMs, [weak]
    {
        if (auto* window = weak.get())
            window->recreateEditor();
    });
}

void PluginWindow::setEditor (std::unique_ptr<engine::Plugin::EditorComponent> newEditor)
{
    // Back to the window's own limits until the new editor brings its own.
    setConstrainer (nullptr);
    setResizeLimits (pluginWindowMinWidth, pluginWindowMinHeight, pluginWindowMaxSide, pluginWindowMaxSide);
    // The window drops its pointer to the content first, as it does not own the editor that is
    // deleted next.
    clearContentComponent();
    editor.reset();

    if (newEditor != nullptr)
    {
        editor = std::move (newEditor);
        // The true makes the window take its size from the editor and follow it when the editor
        // resizes itself.
        setContentNonOwned (editor.get(), true);
    }

    const auto resizable = editor == nullptr || editor->allowWindowResizing();
    setResizable (resizable, false);
    if (editor != nullptr && editor->allowWindowResizing() && editor->getDesiredConstrainer() != nullptr)
        setConstrainer (editor->getDesiredConstrainer());
}

void PluginWindow::userTriedToCloseWindow()
{
    if (keepAlive)
    {
        // The window survives this close, so the destructor's flush does not run and the state is
        // flushed here. The window state is told of the close before the window is hidden.
        plugin.flushPluginStateIfNeeded();
        windowState.markClosedExplicitly();
        setVisible (false);
        return;
    }
    // The state destroys this window: nothing may touch it afterwards.
    windowState.closeWindowExplicitly();
}

void PluginWindow::closeButtonPressed()
{
    userTriedToCloseWindow();
}

void PluginWindow::moved()
{
    juce::DocumentWindow::moved();
    if (! boundsReady)
        return;
    windowState.setLastWindowBounds (getBounds());
    plugin.changed();
}

juce::Rectangle<int> PluginWindow::pinBoundsForTitleBar (juce::Rectangle<int> titleBar, int rightEdge) noexcept
{
    // The pin is 8 pixels smaller than the bar's height and ends 2 pixels before rightEdge. A bar
    // 26 high gives a side of 18, starting 20 left of rightEdge and 4 below the bar's top; bars
    // under 17 count as 16, so the side never falls below 8.
    const auto h = titleBar.getHeight();
    const auto c = h < 17 ? 16 : h;
    const auto d = c - 8;
    return { rightEdge - c + 6, titleBar.getY() + (h - d) / 2, d, d };
}

void PluginWindow::resized()
{
    juce::DocumentWindow::resized();

    const auto titleBar = getTitleBarArea();
    auto rightEdge = titleBar.getRight();
    // The pin moves beside the close button only when that lies in the right half of the bar. With
    // the button on the left, the bar's own right end is used.
    if (auto* close = getCloseButton(); close != nullptr && close->isVisible()
                                        && close->getX() > titleBar.getX() + titleBar.getWidth() / 2)
        rightEdge = close->getX();
    pinButton.setBounds (pinBoundsForTitleBar (titleBar, rightEdge));
}

void PluginWindow::updatePinButtonColours()
{
    const auto on = pinButton.getToggleState();
    // The colours for both toggle states are set, as JUCE picks between them by the button's state
    // when it draws.
    pinButton.setColour (juce::TextButton::buttonColourId, on ? ThemePalette::getSuccessColour() : juce::Colours::transparentBlack);
    pinButton.setColour (juce::TextButton::textColourOffId, on ? ThemePalette::getTextColour() : ThemePalette::getSecondaryTextColour());
    pinButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getSuccessColour());
    pinButton.setColour (juce::TextButton::textColourOnId, ThemePalette::getTextColour());
}

} // namespace orvel

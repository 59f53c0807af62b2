#pragma once

// Mouse and key input synthesized through a window's peer, the way the windowing system
// delivers real input, for GUI tests under Xvfb.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace orvel::test
{

/** Makes X protocol errors non-fatal, as they are in the application. A fresh X server without
    a window manager lacks atoms such as WM_PROTOCOLS, and the framework sets window properties
    with them; it installs its own forgiving error handler only inside an application object, so
    a test process would otherwise be ended by Xlib's default handler. Call before opening windows. */
inline void tolerateXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    static const bool installed = []
    {
        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
            {
                set ([] (void*, void*) { return 0; });
                return true;
            }
        return false;
    }();
    juce::ignoreUnused (installed);
}

/** How far the clock of synthesized mouse events runs ahead of the real one. */
inline juce::int64& syntheticMouseClockLead()
{
    static juce::int64 lead = 0;
    return lead;
}

/** Makes the next press a new click rather than the second of a double-click: the clock of the
    synthesized events moves on past the double-click time, without waiting for it. */
inline void startNewClickSequence()
{
    syntheticMouseClockLead() += juce::MouseEvent::getDoubleClickTimeout() + 1;
}

/** Sends one mouse event at a point of a component (its own coordinates) through its peer. */
inline bool sendMouseEvent (juce::Component& component, juce::Point<float> localPoint, juce::ModifierKeys mods)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    const auto inPeer = peer->globalToLocal (component.localPointToGlobal (localPoint));
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis() + syntheticMouseClockLead());
    return true;
}

/** Moves the mouse onto a component's centre, presses and releases the left button there. */
inline bool clickComponent (juce::Component& component)
{
    const auto centre = component.getLocalBounds().toFloat().getCentre();
    return sendMouseEvent (component, centre, {})
        && sendMouseEvent (component, centre, juce::ModifierKeys::leftButtonModifier)
        && sendMouseEvent (component, centre, {});
}

/** Delivers a key press to the window holding a component, as the windowing system does. */
inline bool pressKey (juce::Component& component, const juce::KeyPress& key)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    // Tests share one display: another test program's window can take the focus, which leaves no
    // component focused here. Keys only reach a focused window, so it takes the focus back first,
    // as it does when the user clicks on it.
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
        peer->handleFocusGain();
    return peer->handleKeyPress (key);
}

/** The first alert window on the desktop, or none. */
inline juce::AlertWindow* findOpenAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

/** The first child (depth first) of a type that satisfies a condition, or none. */
template <typename ComponentType, typename Condition>
ComponentType* findChild (juce::Component& parent, Condition&& condition)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && condition (*c))
            return c;
        if (auto* found = findChild<ComponentType> (*child, condition))
            return found;
    }
    return nullptr;
}

/** Saves a picture of a component, drawn at a scale, as build/screenshots/<name>.png; returns the file. */
inline juce::File saveScreenshot (juce::Component& component, const juce::String& name, float scale = 1.0f)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getParentDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** The popup menu that is open: a visible modal desktop component other than except (the
    window the menu was opened from). Menus open asynchronously: wait for this, never a fixed pump. */
inline juce::Component* findOpenMenuWindow (const juce::Component* except = nullptr)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != except && c->isCurrentlyModal (false) && c->isVisible())
            return c;
    return nullptr;
}

} // namespace orvel::test

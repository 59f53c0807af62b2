#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace juce
{

class CLAPPluginInstance;

/** A hosted CLAP plug-in's own GUI, embedded in this editor through the plug-in's "x11" window
    API: the plug-in's window becomes a child of an XEmbed host window that follows the editor.

    Call order towards the plug-in: create and get_size when the editor is built; set_parent and
    show once the editor sits in a window (retried on later visibility or parent changes while
    set_parent fails); set_size on every resize while attached; hide and destroy when the editor
    goes (or the instance's own clean-up when the instance goes first). Message thread only. */
class CLAPPluginEditor : public AudioProcessorEditor
{
public:
    explicit CLAPPluginEditor (CLAPPluginInstance&);
    ~CLAPPluginEditor() override;

    /** Whether a plug-in's GUI extension can be embedded here: the calls the editor needs exist
        and the plug-in supports the "x11" API embedded. */
    static bool canEmbed (const clap_plugin_t*, const clap_plugin_gui_t*);

    /** The editor's size for a size the plug-in gave: 800 x 600 for an unknown or zero size,
        otherwise kept within minimumSize..maximumSize. */
    static Rectangle<int> sizeForPluginSize (bool known, uint32_t width, uint32_t height) noexcept;

    static constexpr int minimumWidth = 100, minimumHeight = 50, maximumSide = 4000;
    static constexpr int defaultWidth = 800, defaultHeight = 600;
    static constexpr int uncreatedWidth = 400, uncreatedHeight = 300;

    bool isGuiCreated() const noexcept { return created; }
    bool isGuiAttached() const noexcept { return attached; }

    /** The instance tore the plug-in's GUI down itself (it is going first). */
    void forgetGui() noexcept { created = false; }

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (Graphics&) override;
    void resized() override;

private:
    /** Keeps the XEmbed host window over the editor: it is a child of the top-level window, so it
        has to move whenever the editor or any of its parents moves within that window. */
    class HostBoundsWatcher : public ComponentMovementWatcher
    {
    public:
        HostBoundsWatcher (CLAPPluginEditor& editorToFollow);

        using ComponentMovementWatcher::componentMovedOrResized;
        using ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized (bool wasMoved, bool wasResized) override;
        void componentPeerChanged() override;
        void componentVisibilityChanged() override {}

    private:
        CLAPPluginEditor& editor;
    };

    void tryToAttach();

    CLAPPluginInstance* instance;
    const clap_plugin_t* plugin;
    const clap_plugin_gui_t* gui;
    bool created = false;
    bool attached = false;
    std::unique_ptr<XEmbedComponent> viewHolder;
    std::unique_ptr<HostBoundsWatcher> hostBoundsWatcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CLAPPluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLAPPluginEditor)
};

} // namespace juce

#include "clap/CLAPPluginEditor.h"

#include "clap/CLAPPluginInstance.h"
#include "clap/X11DisplaySync.h"

namespace juce
{

CLAPPluginEditor::CLAPPluginEditor (CLAPPluginInstance& owner)
    : AudioProcessorEditor (owner),
      instance (&owner),
      plugin (owner.getClapPlugin()),
      gui (owner.getClapGui())
{
    instance->setCurrentClapEditor (this);

    if (plugin != nullptr && gui != nullptr && gui->create != nullptr)
        created = gui->create (plugin, CLAP_WINDOW_API_X11, false);

    if (! created)
    {
        setSize (uncreatedWidth, uncreatedHeight);
        return;
    }

    // The XEmbed host window is the parent handed to the plug-in; it follows this component.
    viewHolder = std::make_unique<XEmbedComponent> (true, false);
    viewHolder->setBounds (0, 0, 100, 100);
    addAndMakeVisible (*viewHolder);
    hostBoundsWatcher = std::make_unique<HostBoundsWatcher> (*this);

    uint32_t width = 0, height = 0;
    const auto known = gui->get_size != nullptr && gui->get_size (plugin, &width, &height);
    const auto size = sizeForPluginSize (known, width, height);
    setSize (size.getWidth(), size.getHeight());
    setOpaque (true);
}

CLAPPluginEditor::~CLAPPluginEditor()
{
    instance->setCurrentClapEditor (nullptr);
    if (created)
    {
        created = false;
        attached = false;
        if (gui->hide != nullptr)
            gui->hide (plugin);
        if (gui->destroy != nullptr)
            gui->destroy (plugin);
    }
    hostBoundsWatcher.reset();
    if (viewHolder != nullptr)
    {
        // The embedding component answers each resize of the plug-in's window with a call it queues
        // on the message loop, holding a plain pointer to itself. Calls already queued must find it
        // alive: it lets go of the plug-in's window now (so no new ones are queued) and is deleted
        // by a call queued behind them.
        removeChildComponent (viewHolder.get());
        viewHolder->removeClient();
        MessageManager::callAsync ([holder = std::shared_ptr<XEmbedComponent> (viewHolder.release())] {});
    }
    // The base tells the processor its editor is being deleted.
}

bool CLAPPluginEditor::canEmbed (const clap_plugin_t* p, const clap_plugin_gui_t* g)
{
    return p != nullptr && g != nullptr && g->is_api_supported != nullptr && g->create != nullptr
        && g->destroy != nullptr && g->is_api_supported (p, CLAP_WINDOW_API_X11, false);
}

Rectangle<int> CLAPPluginEditor::sizeForPluginSize (bool known, uint32_t width, uint32_t height) noexcept
{
    if (! known || width == 0 || height == 0)
        return { defaultWidth, defaultHeight };
    return { (int) jlimit<uint32_t> (minimumWidth, maximumSide, width),
             (int) jlimit<uint32_t> (minimumHeight, maximumSide, height) };
}

void CLAPPluginEditor::visibilityChanged()
{
    if (isShowing())
        tryToAttach();
}

void CLAPPluginEditor::parentHierarchyChanged()
{
    tryToAttach();
}

void CLAPPluginEditor::tryToAttach()
{
    if (! created || attached || viewHolder == nullptr || gui->set_parent == nullptr || gui->show == nullptr)
        return;
    // The host window has to sit in a real window before the plug-in's window goes into it.
    if (viewHolder->getPeer() == nullptr || viewHolder->getHostWindowID() == 0)
        return;

    // The host window exists only in the framework's queue until it is flushed; the plug-in
    // creates its window in it over a connection of its own.
    orvel::syncFrameworkDisplay();

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = viewHolder->getHostWindowID();
    if (! gui->set_parent (plugin, &window))
        return;
    gui->show (plugin);
    attached = true;
}

CLAPPluginEditor::HostBoundsWatcher::HostBoundsWatcher (CLAPPluginEditor& editorToFollow)
    : ComponentMovementWatcher (editorToFollow.viewHolder.get()),
      editor (editorToFollow)
{
}

void CLAPPluginEditor::HostBoundsWatcher::componentMovedOrResized (bool, bool)
{
    if (editor.viewHolder != nullptr)
        editor.viewHolder->updateEmbeddedBounds();
}

void CLAPPluginEditor::HostBoundsWatcher::componentPeerChanged()
{
    if (editor.viewHolder != nullptr)
        editor.viewHolder->updateEmbeddedBounds();
}

void CLAPPluginEditor::paint (Graphics& g)
{
    if (! created)
        g.fillAll (Colours::black);
}

void CLAPPluginEditor::resized()
{
    if (viewHolder != nullptr)
        viewHolder->setBounds (getLocalBounds());
    if (created && attached && gui->set_size != nullptr)
        gui->set_size (plugin, (uint32_t) getWidth(), (uint32_t) getHeight());
}

} // namespace juce

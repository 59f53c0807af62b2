/*
 * Connects the menu entries to the actions behind them, and carries out the zoom, theme and
 * interface scale commands. setupMenuBar creates the menu model first, fills its callbacks, builds
 * the clipboard and preset helpers those callbacks use, and then puts the menu bar on screen. It
 * needs the engine host and the toolbar to exist already. Menu callbacks capture this directly,
 * while callbacks handed to dialogs go through a SafePointer. A theme change and a scale chosen by
 * the user both end by saving the preferences.
 */
#include "ui/main/MainComponent.h"

#include "composition/midi/JuceMidiOutputDevice.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "core/host/OrvelEngine.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/dialogs/ExportAudioContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "base/FactoryResources.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/presets/NodePresetActions.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/settings/PluginSettingsPanel.h"
#include "engine/PropertyStorage.h"
#include "engine/plugins/PluginManager.h"
#include "ui/settings/ShortcutEditorPanel.h"
#include "ui/settings/MidiSettingsPanel.h"
#include "ui/settings/OscSettingsPanel.h"
#include "ui/main/PatchActions.h"

namespace orvel
{

void MainComponent::setupMenuBar()
{
    menuModel = std::make_unique<OrvelMenuModel> (*this);
    // The names are read from the factory resources at each call, in the order the resources list
    // them, so no copy is kept here that could go stale.
    menuModel->demoProjectNames = []
    {
        juce::StringArray names;
        for (const auto& item : resources::getFactoryItems ((int) FactoryContentKind::demoProjects))
            names.add (item.name);
        return names;
    };
    menuModel->later.loadDemoProject = [this] (int index) { loadDemoProject (index); };
    menuModel->later.exportAudio = [this]
    {
        // The outer callback runs from the menu and can use this, but the status callback is given
        // to the dialog and may arrive after this component is deleted. A SafePointer then reads
        // as null and the message is dropped.
        juce::Component::SafePointer<MainComponent> safeThis (this);
        ExportAudioContent::show (*this, *project, currentProjectFile, [safeThis] (const juce::String& status)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->setStatusText (status);
                                  });
    };
    menuModel->later.midiSettings = [this]
    {
        juce::Component::SafePointer<MainComponent> safeThis (this);
        MidiSettingsPanel::showDialog (*midiInputManager, *midiLearnManager, *this, [safeThis]
                                       {
                                           if (safeThis != nullptr)
                                               safeThis->markProjectModified();
                                       });
    };
    menuModel->later.oscSettings = [this]
    {
        juce::Component::SafePointer<MainComponent> safeThis (this);
        // The dialog gets two callbacks with different targets. The first changes the project, and
        // its flag chooses between markProjectModified and the lighter markProjectChanged; the
        // second saves user preferences and leaves the project alone.
        OscSettingsPanel::showDialog (*oscService, *this, [safeThis] (bool snapshotNow)
        {
            if (safeThis == nullptr)
                return;
            if (snapshotNow)
                safeThis->markProjectModified();
            else
                safeThis->markProjectChanged();
        },
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->saveUserPreferences();
        });
    };

    // Node trees, the node clipboard and node presets live in their own classes.
    nodeTrees = std::make_unique<NodeTreeInserter> (*this);
    // The order of these lines matters: the clipboard is given a reference to the tree inserter,
    // and the preset dock further down is given one to presetActions, so each must be built after
    // what it refers to.
    nodeClipboard = std::make_unique<NodeClipboard> (*this, *nodeTrees);
    presetActions = std::make_unique<NodePresetActions> (*this, engineHost->getPresetManager());
    menuModel->later.copy = [this] { nodeClipboard->copySelectedNodes(); };
    menuModel->later.cut = [this] { nodeClipboard->cutSelectedNodes(); };
    menuModel->later.paste = [this] { nodeClipboard->pasteNodes(); };
    menuModel->later.groupSelection = [this] { groupSelectedNodes(); };
    menuModel->later.ungroup = [this] { ungroupSelectedNode(); };
    // PatchActions is a temporary that lives for one call, unlike the clipboard and preset
    // helpers, which are kept as members.
    menuModel->later.importPatch = [this] { PatchActions (*this).importPatch(); };
    menuModel->later.exportSelection = [this] { PatchActions (*this).exportSelection(); };
    menuModel->later.randomizeProject = [this] { randomizeProject(); };
    menuModel->later.generateSongStructure = [this] { showSongStructureDialog(); };
    onSavePresetForNode = [this] (CompositionNode& node) { presetActions->savePresetForNode (node); };
    presetDock = std::make_unique<PresetBrowserDock> (*this, engineHost->getPresetManager(), *presetActions);
    toolbar->onPresets = [this] { presetDock->toggle(); };
    onBrowsePresetsForNode = [this] (CompositionNode& node) { presetDock->browseForNode (node); };
    menuModel->later.keyboardShortcuts = [this]
    {
        juce::Component::SafePointer<MainComponent> safeThis (this);
        ShortcutEditorPanel::showDialog (shortcutManager, *this, [safeThis]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->saveUserPreferences();
                                         });
    };
    menuModel->later.pluginSettings = [this]
    {
        auto& engine = getEngine();
        PluginSettingsPanel::showDialog (engine.getPluginManager().pluginFormatManager,
                                         engine.getPropertyStorage().getPropertiesFile(), *this);
    };

    // The bar stores the raw model pointer, so menuModel has to outlive menuBar or be detached
    // from it first.
    menuBar = std::make_unique<juce::MenuBarComponent> (menuModel.get());
    menuBar->setTitle ("Menu bar");
    addAndMakeVisible (*menuBar);

    // Listing and opening MIDI outputs are stored as callables, so the code using them does not
    // call juce::MidiOutput directly.
    listMidiOutputs = [] { return juce::MidiOutput::getAvailableDevices(); };
    openMidiOutputDevice = [] (const juce::MidiDeviceInfo& info) -> std::unique_ptr<MidiOutputDevice>
    {
        // openDevice gives null when the device cannot be opened. That becomes an empty pointer
        // here, which callers must check. On success the wrapper takes over ownership of the
        // device.
        auto output = juce::MidiOutput::openDevice (info.identifier);
        if (output == nullptr)
            return {};
        return std::make_unique<JuceMidiOutputDevice> (std::move (output));
    };
}

//==============================================================================
void MainComponent::toggleTooltips()
{
    if (hoverTooltips != nullptr)
        hoverTooltips->setEnabled (! hoverTooltips->isEnabled());
}

// Multiplies the zoom by 1.25 and passes the middle of the canvas as the reference point, so two
// steps from 1.0 ask for 1.25 and then 1.5625.
void MainComponent::zoomIn()
{
    if (canvas != nullptr)
        canvas->setZoom (canvas->getZoom() * 1.25f, { canvas->getWidth() * 0.5f, canvas->getHeight() * 0.5f });
}

// Divides by the factor zoomIn multiplies by, so one step out undoes one step in: 1.25 goes back
// to 1.0. Change both factors together.
void MainComponent::zoomOut()
{
    if (canvas != nullptr)
        canvas->setZoom (canvas->getZoom() / 1.25f, { canvas->getWidth() * 0.5f, canvas->getHeight() * 0.5f });
}

void MainComponent::zoomToFit()
{
    if (canvas != nullptr)
        canvas->fitAll();
}

//==============================================================================
void MainComponent::applyTheme (int themeIndex)
{
    // The palette index is switched and the look recoloured before the windows are told, so
    // components that react to the change read the new colours.
    ThemePalette::setThemeIndex (themeIndex);
    if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->applyThemeColours();

    // Walks the top-level windows on the desktop, so open dialogs and other separate windows
    // follow the theme too; JUCE passes the change on to their children.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->sendLookAndFeelChange();
    if (getTopLevelComponent() == this || ! isOnDesktop())
        sendLookAndFeelChange();   // not inside a window yet: this tree still follows the theme

    toolbar->applyToolbarColours();
    saveUserPreferences();
}

// Limits the scale to 0.5 to 2.0 and applies it. With userSet false the scale takes effect for
// now, but it is neither flagged as the user's choice nor saved.
void MainComponent::setUiScale (bool userSet, float scale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    defaultUIScale = uiScale;
    getProperties().set (uiScaleProperty, (double) uiScale);
    // A scale within 0.01 of 1.0 gets the identity transform, so 1.005 draws unscaled although
    // uiScale keeps the exact value.
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
    {
        // The transform enlarges this component after layout, so its own size must be the window's
        // inner area divided by the scale. An inner area of 1200 by 800 at scale 1.25 gives 960 by
        // 640, which is drawn at 1200 by 800 again.
        const auto area = window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
        setSize ((int) (area.getWidth() / uiScale), (int) (area.getHeight() / uiScale));
    }

    if (userSet)
    {
        uiScaleUserSet = true;
        saveUserPreferences();
    }
}

} // namespace orvel

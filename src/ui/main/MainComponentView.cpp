#include "ui/main/MainComponent.h"

#include "composition/midi/JuceMidiOutputDevice.h"
#include "core/control/MTSManager.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "core/host/OrvelEngine.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/dialogs/ExportAudioContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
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
    nodeClipboard = std::make_unique<NodeClipboard> (*this, *nodeTrees);
    presetActions = std::make_unique<NodePresetActions> (*this, engineHost->getPresetManager());
    menuModel->later.copy = [this] { nodeClipboard->copySelectedNodes(); };
    menuModel->later.cut = [this] { nodeClipboard->cutSelectedNodes(); };
    menuModel->later.paste = [this] { nodeClipboard->pasteNodes(); };
    menuModel->later.groupSelection = [this] { groupSelectedNodes(); };
    menuModel->later.ungroup = [this] { ungroupSelectedNode(); };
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

    menuBar = std::make_unique<juce::MenuBarComponent> (menuModel.get());
    menuBar->setTitle ("Menu bar");
    addAndMakeVisible (*menuBar);

    listMidiOutputs = [] { return juce::MidiOutput::getAvailableDevices(); };
    openMidiOutputDevice = [] (const juce::MidiDeviceInfo& info) -> std::unique_ptr<MidiOutputDevice>
    {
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

void MainComponent::zoomIn()
{
    if (canvas != nullptr)
        canvas->setZoom (canvas->getZoom() * 1.25f, { canvas->getWidth() * 0.5f, canvas->getHeight() * 0.5f });
}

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
    OrvelLookAndFeel::setThemeIndex (themeIndex);
    if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->applyThemeColours();

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->sendLookAndFeelChange();
    if (getTopLevelComponent() == this || ! isOnDesktop())
        sendLookAndFeelChange();   // not inside a window yet: this tree still follows the theme

    toolbar->applyToolbarColours();
    saveUserPreferences();
}

void MainComponent::setUiScale (bool userSet, float scale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    defaultUIScale = uiScale;
    getProperties().set (uiScaleProperty, (double) uiScale);
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto area = window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
        setSize ((int) (area.getWidth() / uiScale), (int) (area.getHeight() / uiScale));
    }

    if (userSet)
    {
        uiScaleUserSet = true;
        saveUserPreferences();
    }
}

//==============================================================================
juce::PopupMenu MainComponent::createMicrotuningMenu() const
{
    juce::PopupMenu menu;
    if (project == nullptr)
        return menu;

    const auto& mts = MTSManager::getInstance();
    const auto mode = mts.getMode();
    const bool master = mode == MTSManager::Mode::master;
    menu.addItem (OrvelMenuModel::tuningOffId, "Off", true, mode == MTSManager::Mode::off);
    menu.addItem (OrvelMenuModel::tuningClientId, "Client (use external master)", true, mode == MTSManager::Mode::client);
    menu.addItem (OrvelMenuModel::tuningMasterId, "Master (load .scl/.kbm files)", true, master);
    menu.addSeparator();
    menu.addItem (OrvelMenuModel::loadSclId, "Load Scale (.scl)...", master);
    menu.addItem (OrvelMenuModel::loadKbmId, "Load Keyboard Map (.kbm)...", master);
    menu.addItem (OrvelMenuModel::resetTuningId, "Reset to 12-TET", master);
    menu.addSeparator();
    menu.addItem (OrvelMenuModel::tuningScaleInfoId, "Scale: " + mts.getScaleName(), false);
    if (master)
        menu.addItem (OrvelMenuModel::tuningClientsInfoId, "Clients: " + juce::String (mts.getNumClients()), false);
    return menu;
}

void MainComponent::setMicrotuningMode (int mode)
{
    if (project == nullptr || mode < 0 || mode > 2)
        return;

    auto& mts = MTSManager::getInstance();
    mts.setMode (static_cast<MTSManager::Mode> (mode));
    if (mode == 2)
        setStatusText (mts.getMode() == MTSManager::Mode::master ? "MTS-ESP Master - " + mts.getScaleName()
                                                                  : juce::String ("MTS-ESP: Failed to register as master"));
    else if (mode == 1)
        setStatusText (juce::String ("MTS-ESP Client") + (mts.isActive() ? " - " + mts.getScaleName() : juce::String (" - No master detected")));
    else
        setStatusText ("MTS-ESP: Off");
}

void MainComponent::loadMTSSCLFile()
{
    launchTuningChooser (true);
}

void MainComponent::loadMTSKBMFile()
{
    launchTuningChooser (false);
}

void MainComponent::launchTuningChooser (bool isScale)
{
    if (project == nullptr)
        return;

    // One slot for both choosers: opening one replaces the other.
    tuningChooser = std::make_shared<juce::FileChooser> (isScale ? "Load Scala Scale File" : "Load Keyboard Mapping File",
                                                         juce::File(), isScale ? "*.scl" : "*.kbm", true, false, this);
    juce::Component::SafePointer<MainComponent> safeThis (this);
    tuningChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeThis, isScale] (const juce::FileChooser& chooser)
                                {
                                    auto* self = safeThis.getComponent();
                                    const auto file = chooser.getResult();
                                    if (self != nullptr && file.existsAsFile())
                                        self->loadTuningFile (file, isScale);
                                });
}

void MainComponent::loadTuningFile (const juce::File& file, bool isScale)
{
    if (project == nullptr)
        return;
    auto& mts = MTSManager::getInstance();
    const bool loaded = isScale ? mts.loadSclFile (file) : mts.loadKbmFile (file);
    if (loaded)
        setStatusText ("MTS-ESP Master - " + mts.getScaleName());
    else
        setStatusText (isScale ? "MTS-ESP: Failed to load scale" : "MTS-ESP: Failed to load keyboard mapping");
}

void MainComponent::resetMicrotuning()
{
    if (project == nullptr)
        return;
    MTSManager::getInstance().resetTo12Tet();
    setStatusText ("MTS-ESP Master - 12-TET");
}

//==============================================================================
int MainComponent::chooseDefaultMidiOutput (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    int fallback = -1;
    for (int i = 0; i < devices.size(); ++i)
    {
        const auto name = devices[i].name.toLowerCase();
        // ALSA's through port echoes into nowhere; control surfaces are not instruments.
        if (name.contains ("control") || name.contains ("through"))
            continue;
        if (name.contains ("midi"))
            return i;
        if (fallback < 0)
            fallback = i;
    }
    return fallback;
}

void MainComponent::openDefaultMidiOutput()
{
    const auto devices = listMidiOutputs != nullptr ? listMidiOutputs() : juce::Array<juce::MidiDeviceInfo>();
    ORVEL_LOG_INFO ("Found %d MIDI outputs:", devices.size());
    for (const auto& device : devices)
        ORVEL_LOG_INFO ("  - %s", device.name.toRawUTF8());

    // The choice is made afresh: an output opened before is closed first.
    liveInput->setMidiOutput (nullptr);
    midiOutput.reset();
    const int chosen = chooseDefaultMidiOutput (devices);
    if (chosen >= 0)
    {
        if (openMidiOutputDevice != nullptr)
            midiOutput = openMidiOutputDevice (devices[chosen]);
        if (midiOutput != nullptr)
        {
            liveInput->setMidiOutput (midiOutput.get());
            ORVEL_LOG_INFO ("Opened MIDI output: %s", devices[chosen].name.toRawUTF8());
            setStatusText ("MIDI: " + devices[chosen].name);
        }
    }
    if (midiOutput == nullptr)
    {
        ORVEL_LOG_WARN ("No MIDI output available - notes will not play");
        setStatusText ("No MIDI output");
    }
}

} // namespace orvel

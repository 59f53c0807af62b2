/*
 * Creates the menu model, fills in the operations its items run, and puts a menu bar showing that
 * model into the window. The operations read the context when an item is chosen, so they use the
 * project and services of that moment. Dialog callbacks that report back check that the window
 * still exists before touching this object. setUp has to run before the model or bar is asked for,
 * and destroy takes both down again.
 */
#include "ui/main/commands/MainMenuBar.h"

#include "base/FactoryResources.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/PropertyStorage.h"
#include "engine/plugins/PluginManager.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/dialogs/ExportAudioContent.h"
#include "ui/main/PatchActions.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/settings/MidiSettingsPanel.h"
#include "ui/settings/OscSettingsPanel.h"
#include "ui/settings/PluginSettingsPanel.h"
#include "ui/settings/ShortcutEditorPanel.h"

namespace orvel
{

MainMenuBar::MainMenuBar (Context contextToUse) : context (std::move (contextToUse))
{
}

MainMenuBar::~MainMenuBar() = default;

void MainMenuBar::setUp()
{
    // The dialogs' callbacks run only while the window exists; the menu bar lives as long.
    juce::Component::SafePointer<juce::Component> safeWindow (&context.window);
    model = std::make_unique<OrvelMenuModel> (context.main);
    model->demoProjectNames = []
    {
        juce::StringArray names;
        for (const auto& item : resources::getFactoryItems ((int) FactoryContentKind::demoProjects))
            names.add (item.name);
        return names;
    };
    // This and the operations below capture this, which is sound because they are stored in the
    // model that this object owns. They dereference the project, clipboard and service pointers
    // without a check, so those must be set by the time an item runs.
    model->later.loadDemoProject = [this] (int index) { context.loadDemoProject (index); };
    model->later.exportAudio = [this, safeWindow]
    {
        // The status callback may outlive the menu choice that opened the dialog, so it carries
        // the weak window pointer as well as this.
        ExportAudioContent::show (context.window, *context.project, context.projectFile, [this, safeWindow] (const juce::String& status)
                                  {
                                      if (safeWindow != nullptr)
                                          context.setStatusText (status);
                                  });
    };
    model->later.midiSettings = [this, safeWindow]
    {
        MidiSettingsPanel::showDialog (*context.midiInputs, *context.midiLearn, context.window, [this, safeWindow]
                                       {
                                           if (safeWindow != nullptr)
                                               context.markProjectModified();
                                       });
    };
    model->later.oscSettings = [this, safeWindow]
    {
        // The panel reports two kinds of change. An edit calls markProjectModified when
        // snapshotNow is true and markProjectChanged when it is false; the second callback
        // concerns preferences and does not mark the project.
        OscSettingsPanel::showDialog (*context.osc, context.window, [this, safeWindow] (bool snapshotNow)
        {
            if (safeWindow == nullptr)
                return;
            if (snapshotNow)
                context.markProjectModified();
            else
                context.markProjectChanged();
        },
        [this, safeWindow]
        {
            if (safeWindow != nullptr)
                context.savePreferences();
        });
    };

    model->later.copy = [this] { context.clipboard->copySelectedNodes(); };
    model->later.cut = [this] { context.clipboard->cutSelectedNodes(); };
    model->later.paste = [this] { context.clipboard->pasteNodes(); };
    model->later.groupSelection = [this] { context.groupSelection(); };
    model->later.ungroup = [this] { context.ungroup(); };
    // PatchActions is a temporary that lives only for this call.
    model->later.importPatch = [this] { PatchActions (context.main).importPatch(); };
    model->later.exportSelection = [this] { PatchActions (context.main).exportSelection(); };
    model->later.randomizeProject = [this] { context.randomizeProject(); };
    model->later.generateSongStructure = [this] { context.generateSongStructure(); };
    model->later.keyboardShortcuts = [this, safeWindow]
    {
        ShortcutEditorPanel::showDialog (context.shortcuts, context.window, [this, safeWindow]
                                         {
                                             if (safeWindow != nullptr)
                                                 context.savePreferences();
                                         });
    };
    // The engine is fetched when the item is chosen rather than captured here, so a replaced
    // engine host is picked up.
    model->later.pluginSettings = [this]
    {
        auto& engine = context.engineHost->getEngine();
        PluginSettingsPanel::showDialog (engine.getPluginManager().pluginFormatManager,
                                         engine.getPropertyStorage().getPropertiesFile(), context.window);
    };

    // The bar keeps a plain pointer to the model, so the model must be made first and outlive the
    // bar.
    bar = std::make_unique<juce::MenuBarComponent> (model.get());
    bar->setTitle ("Menu bar");
    // Adding the bar to the window does not hand over ownership; the unique_ptr still deletes it,
    // and a component leaves its parent when it is destroyed.
    context.window.addAndMakeVisible (*bar);
}

void MainMenuBar::menuItemsChanged()
{
    // The check also covers calls that arrive after destroy.
    if (model != nullptr)
        model->menuItemsChanged();
}

void MainMenuBar::destroy()
{
    // The bar's destructor unregisters it from the model, which must therefore still exist at this
    // point.
    bar.reset();
    model.reset();
}

} // namespace orvel

/*
 * Builds the microtuning menu and carries out its choices: switching the mode, loading scale and
 * keyboard map files, and resetting the tuning. The tuning itself lives in the single MTSManager
 * instance; this class passes requests to it and reports the outcome on the status line. Every
 * operation does nothing while no project is loaded. Files are chosen asynchronously, so the load
 * happens later, in the chooser's callback.
 */
#include "ui/main/commands/MicrotuningCommands.h"

#include "core/control/MTSManager.h"
#include "core/project/OrvelProject.h"
#include "ui/main/commands/OrvelMenuModel.h"

namespace orvel
{

MicrotuningCommands::MicrotuningCommands (Context contextToUse) : context (std::move (contextToUse))
{
}

juce::PopupMenu MicrotuningCommands::createMenu() const
{
    juce::PopupMenu menu;
    // Without a project the menu comes back empty rather than with disabled items.
    if (context.project == nullptr)
        return menu;

    const auto& mts = MTSManager::getInstance();
    const auto mode = mts.getMode();
    // Decides which items can be used: loading and resetting are enabled only in master mode, and
    // the client count is shown only then. The scale and client lines are always disabled because
    // they only inform.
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

void MicrotuningCommands::setMode (int mode)
{
    // The range check protects the cast below. 0 is reported as off, 1 as client and 2 as master;
    // a value such as 3 returns with the mode and status line unchanged.
    if (context.project == nullptr || mode < 0 || mode > 2)
        return;

    auto& mts = MTSManager::getInstance();
    mts.setMode (static_cast<MTSManager::Mode> (mode));
    // Becoming master can fail, so the mode is read back from the manager instead of assuming the
    // request worked. Client mode is reported either way, with the scale name if the manager is
    // active and a note that no master was found if not.
    if (mode == 2)
        context.setStatusText (mts.getMode() == MTSManager::Mode::master ? "MTS-ESP Master - " + mts.getScaleName()
                                                                          : juce::String ("MTS-ESP: Failed to register as master"));
    else if (mode == 1)
        context.setStatusText (juce::String ("MTS-ESP Client") + (mts.isActive() ? " - " + mts.getScaleName() : juce::String (" - No master detected")));
    else
        context.setStatusText ("MTS-ESP: Off");
}

void MicrotuningCommands::chooseTuningFile (bool isScale)
{
    if (context.project == nullptr)
        return;

    // One slot for both choosers: opening one replaces the other.
    tuningChooser = std::make_shared<juce::FileChooser> (isScale ? "Load Scala Scale File" : "Load Keyboard Mapping File",
                                                         juce::File(), isScale ? "*.scl" : "*.kbm", true, false, &context.window);
    // The callback may run after this object is gone, so it holds a weak reference. launchAsync
    // returns at once and the chooser must live until the user answers, which is why it is kept in
    // a member.
    juce::WeakReference<MicrotuningCommands> weakThis (this);
    tuningChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [weakThis, isScale] (const juce::FileChooser& chooser)
                                {
                                    auto* self = weakThis.get();
                                    // Cancelling gives an empty file, which fails the existence
                                    // check below, so nothing is loaded and the status line stays
                                    // as it was.
                                    const auto file = chooser.getResult();
                                    if (self != nullptr && file.existsAsFile())
                                        self->loadTuningFile (file, isScale);
                                });
}

void MicrotuningCommands::loadTuningFile (const juce::File& file, bool isScale)
{
    // Checked again because the project may have been closed while the chooser was open.
    if (context.project == nullptr)
        return;
    auto& mts = MTSManager::getInstance();
    // Scale and keyboard map files have separate loaders, but success is reported the same way,
    // with the scale name read after loading.
    const bool loaded = isScale ? mts.loadSclFile (file) : mts.loadKbmFile (file);
    if (loaded)
        context.setStatusText ("MTS-ESP Master - " + mts.getScaleName());
    else
        context.setStatusText (isScale ? "MTS-ESP: Failed to load scale" : "MTS-ESP: Failed to load keyboard mapping");
}

void MicrotuningCommands::reset()
{
    if (context.project == nullptr)
        return;
    // The mode is not checked here; the menu offers this item only in master mode, and the message
    // relies on that.
    MTSManager::getInstance().resetTo12Tet();
    context.setStatusText ("MTS-ESP Master - 12-TET");
}

} // namespace orvel

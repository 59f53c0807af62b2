/*
 * Runs the plug-in scanner window as a user would: a JACK device and an LV2 folder are saved as
 * settings first, then the window is opened and a scan is started through its menu by synthesized
 * input. The JACK port list is taken before the window opens and compared again after opening and
 * after the scan, which shows that no device was opened. The scan result is compared with the
 * plug-ins that the system lists, and a log counter shows that a worker was launched. Without the
 * needed tools or a running JACK server the test is skipped.
 */
#include "core/plugins/scanning/ScanTestSupport.h"

#include "core/host/OrvelPropertyStorage.h"
#include "engine/PropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginManager.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/ScanHelperWindow.h"

#include <gtest/gtest.h>

namespace orvel::test::scanHelperWindowTest
{

// Returns the raw output of the port lister. Two results are only compared for equality, so a new
// client's ports would show up as a difference.
juce::String jackPorts()
{
    return juce::String (runProcess ({ "/usr/bin/jack_lsp" }).out);
}

/** The framework's menu window that is showing, other than the given window. */
juce::Component* findMenuWindow (juce::Component& notThis)
{
    auto& desktop = juce::Desktop::getInstance();
    // A popup menu sits on the desktop without being a TopLevelWindow, which the cast uses to
    // leave out ordinary windows and dialogs. Null means that no menu is up yet, so callers can
    // poll.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &notThis && c->isShowing() && c->getNumChildComponents() > 0
                                               && dynamic_cast<juce::TopLevelWindow*> (c) == nullptr)
            return c;
    return nullptr;
}

TEST (ScanHelperWindow, OpensNoDeviceAndScansLv2ThroughTheWorker)
{
    if (listedMdaUris().isEmpty())
        GTEST_SKIP() << "the mda LV2 plug-ins or lv2ls are not installed";
    if (! DummyJackServer::isInstalled() || ! juce::File ("/usr/bin/jack_lsp").existsAsFile())
        GTEST_SKIP() << "no JACK server (jackd, jack_lsp) on this machine: the device part cannot be checked";

    tolerateXErrors();
    ScopedHome home;
    DummyJackServer jack;
    if (! jack.isReady())
        GTEST_SKIP() << "the JACK server did not start here: the device part cannot be checked";

    // A JACK device saved as the engine's device, and the LV2 folder to scan.
    {
        // The saved device has to be one that really exists, or its absence later would prove
        // nothing. The block closes the storage before the window is created, and saveIfNeeded()
        // has written the settings by then.
        std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        type->scanForDevices();
        const auto device = type->getDeviceNames (false)[0];
        ASSERT_TRUE (device.isNotEmpty());
        OrvelPropertyStorage storage;
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", device);
        storage.setXmlProperty ("audioDeviceState", setup);
        storage.getPropertiesFile().setValue ("lastPluginScanPath_LV2", "/usr/lib/lv2");
        storage.saveIfNeeded();
    }
    const auto portsBefore = jackPorts();
    // Created before the window so that it sees every launch line the scan logs.
    LogCounter launches ("INFO", "[scan] launched scan worker:");

    ScanHelperWindow window ({ appBinary(), 15000 });
    pumpMessages (300);

    EXPECT_EQ (window.getName(), "Orvel Plugin Scanner");
    EXPECT_EQ (window.getWidth(), 800);
    EXPECT_EQ (window.getHeight(), 600);
    EXPECT_TRUE (window.isShowing());
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 1);
    auto& devices = window.getEngine().getDeviceManager().getAudioDeviceManager();
    // The saved settings name a JACK device, yet none may be open and no device type may even be
    // registered.
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (devices.getAvailableDeviceTypes().isEmpty());
    EXPECT_EQ (jackPorts(), portsBefore);

    // Options..., then "Scan for new or updated LV2 plug-ins" by keyboard, then "Scan".
    auto& list = window.getPluginList();
    auto* options = findChild<juce::TextButton> (list, [] (auto& b) { return b.getButtonText() == "Options..."; });
    ASSERT_NE (options, nullptr);
    ASSERT_TRUE (clickComponent (*options));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (waitFor ([&] { return (menu = findMenuWindow (window)) != nullptr; }, 3000));
    saveScreenshot (*menu, "plugin-scanner-menu");

    // Counts how many presses of the down key reach the item. The highlight passes over separators
    // and disabled items, so they add no step: with an enabled item, a separator and then the
    // wanted item, the count is 2.
    int stepsToItem = 0;
    const auto optionsMenu = list.createOptionsMenu();   // the iterator reads it, so it outlives the loop
    for (juce::PopupMenu::MenuItemIterator it (optionsMenu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || ! item.isEnabled)
            continue;
        ++stepsToItem;
        if (item.text == "Scan for new or updated LV2 plug-ins")
            break;
    }
    ASSERT_GT (stepsToItem, 0);
    for (int i = 0; i < stepsToItem; ++i)
        ASSERT_TRUE (pressKey (*menu, juce::KeyPress (juce::KeyPress::downKey)));
    ASSERT_TRUE (pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey)));

    // Stays null until a modal component holds a visible "Scan" button, so the wait covers both
    // the dialog opening and its button being laid out.
    juce::TextButton* scan = nullptr;
    ASSERT_TRUE (waitFor ([&]
                          {
                              if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                                  scan = findChild<juce::TextButton> (*modal, [] (auto& b) { return b.getButtonText() == "Scan" && b.isShowing(); });
                              return scan != nullptr;
                          },
                          3000));
    ASSERT_TRUE (clickComponent (*scan));
    // Waits for the start before the end; otherwise the state before the scan began would pass for
    // a finished scan.
    ASSERT_TRUE (waitFor ([&] { return list.isScanning(); }, 3000));
    ASSERT_TRUE (waitFor ([&] { return ! list.isScanning(); }, 120000));
    pumpMessages (300);

    auto& known = window.getEngine().getPluginManager().knownPluginList;
    juce::StringArray found;
    // Other LV2 plug-ins in the folder are scanned too, so only the mda ones are kept for the
    // comparison.
    for (const auto& d : known.getTypes())
        if (d.fileOrIdentifier.contains ("/plugins/mda/"))
            found.add (d.fileOrIdentifier);
    // A case-sensitive sort, because the comparison depends on order and the scan's order need not
    // match the list's.
    found.sort (false);
    EXPECT_EQ (found, listedMdaUris());
    EXPECT_GE (launches.count(), 1);
    auto* table = findChild<juce::TableListBox> (list, [] (auto&) { return true; });
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getNumRows(), known.getNumTypes());
    EXPECT_EQ (jackPorts(), portsBefore);

    const auto shot = saveScreenshot (window, "plugin-scanner");
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getHeight(), 600);
}

} // namespace orvel::test::scanHelperWindowTest

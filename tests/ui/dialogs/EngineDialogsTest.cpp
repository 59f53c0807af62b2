/*
 * Opens the host's audio settings and plugin list dialogs on a fake audio device and works them
 * with simulated clicks and keys. Each test fixes the default UI scale before it builds the host,
 * since the scale decides whether a dialog's content is wrapped and transformed or placed
 * directly. One test follows a buffer size from a menu item to the device, the log and the
 * settings file; the others check that windows and content are deleted when the host goes or
 * Escape is pressed.
 */
#include "core/host/HostTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/AudioSettingsContent.h"
#include "ui/dialogs/EngineDialogs.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace engineDialogsTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// Sets the global scale for one test and puts it back on any way out, including the early return
// of a failed ASSERT. It has to exist before a dialog is opened.
struct ScopedDefaultScale
{
    // The old value is saved in the initialiser list, before the body overwrites it.
    explicit ScopedDefaultScale (float s) : previous (defaultUIScale) { defaultUIScale = s; }
    ~ScopedDefaultScale() { defaultUIScale = previous; }
    float previous;
};

// Recognises the box by its first item, which mentions "samples"; the selector holds other combo
// boxes that have to be passed over.
juce::ComboBox* bufferSizeBox (juce::Component& root)
{
    return findChild<juce::ComboBox> (root, [] (juce::ComboBox& box)
                                      { return box.getNumItems() > 0 && box.getItemText (0).contains ("samples"); });
}

/** The desktop window that appeared after the given ones (a popup menu, for instance). */
juce::Component* newDesktopWindow (const juce::Array<juce::Component*>& before)
{
    auto& desktop = juce::Desktop::getInstance();
    // Counts down from the end of the desktop's list, so among several new windows the last one
    // listed is returned.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && ! before.contains (c) && c->isShowing())
            return c;
    return nullptr;
}

// A snapshot to compare against later. The pointers serve for identity only, since a window in it
// may have been deleted by then.
juce::Array<juce::Component*> desktopWindows()
{
    juce::Array<juce::Component*> all;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        all.add (juce::Desktop::getInstance().getComponent (i));
    return all;
}

// Builds a new PropertiesFile on every call, so the answer comes from the disk and not from the
// host's memory. The result is null until a device state has been saved, which lets a caller poll
// for the save.
std::unique_ptr<juce::XmlElement> savedDeviceState (const ScopedHome& home)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return juce::PropertiesFile (home.settingsFile(), options).getXmlValue (OrvelEngine::deviceStateKey);
}
} // namespace

TEST (EngineDialogs, AudioSettingsAtScaleOneAndAHalfChangesTheBufferSizeByClicks)
{
    tolerateXErrors();
    ScopedDefaultScale scale (1.5f);
    ScopedHome home;
    OrvelEngine host (fakeDevice (2, 0));
    ASSERT_EQ (host.getAudioInitStatus(), "default device");
    pumpMessages (100);

    auto* window = host.showAudioSettings();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Audio Settings");
    ASSERT_TRUE (waitFor ([&] { return window->isShowing(); }, 3000));

    // The content keeps its own 440 x 620 and is drawn at 1.5 through the wrapper; the window
    // holds at least the scaled size (its frame may add to it where no window manager draws one).
    auto* wrapper = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (wrapper, nullptr);
    // 440 x 1.5 = 660 and 620 x 1.5 = 930.
    EXPECT_GE (wrapper->getWidth(), 660);
    EXPECT_GE (wrapper->getHeight(), 930);
    auto* content = dynamic_cast<AudioSettingsContent*> (&wrapper->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 440, 620));
    EXPECT_TRUE (content->getTransform() == juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (content->getSelector().getPosition(), juce::Point<int> (12, 12));
    // 440 less 12 on each side.
    EXPECT_EQ (content->getSelector().getWidth(), 416);

    // The buffer size sits among the advanced settings, behind their button.
    auto* advanced = findChild<juce::TextButton> (*content, [] (juce::TextButton& b)
                                                  { return b.getButtonText().startsWith ("Show advanced settings"); });
    ASSERT_NE (advanced, nullptr);
    ASSERT_TRUE (clickComponent (*advanced));
    auto* box = bufferSizeBox (*content);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (waitFor ([&] { return box->isShowing(); }, 2000));
    pumpMessages (200);

    // What the user sees: the content at the dialog's scale.
    const auto shot = saveScreenshot (*content, "audio-settings", 1.5f);
    auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 660);
    EXPECT_EQ (image.getHeight(), 930);

    // Makes sure the device offers 512 before the menu is opened; the menu item itself is found
    // later by its title, not by this index.
    int targetIndex = -1;
    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText (i).startsWith ("512 samples"))
            targetIndex = i;
    ASSERT_GE (targetIndex, 0);

    // Made before the click, so the line for this change cannot be missed.
    LogCounter changeLine ("INFO", "Audio device changed: Fake Device (Fake Audio), SR=44100, buf=512");
    // Asks for the current device on every call instead of keeping a pointer, because a change of
    // settings may replace the device object.
    const auto bufferSize = [&]
    { return host.getEngine().getDeviceManager().getAudioDeviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples(); };

    // Click the box, then press the item in its menu through its accessibility action, as a
    // screen reader does. The box opens its menu from a posted message; the item is pressed
    // before anything else is handled, so no other window on the shared X server can take the
    // focus and close the menu first.
    const auto before = desktopWindows();
    ASSERT_TRUE (clickComponent (*box));
    pumpPostedMessages();
    auto* menu = newDesktopWindow (before);
    ASSERT_NE (menu, nullptr) << "the click opened the box's menu";
    juce::AccessibilityHandler* item = nullptr;
    for (auto* child : menu->getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle().startsWith ("512 samples"))
            item = handler;
    ASSERT_NE (item, nullptr) << "the menu lists 512 samples";
    ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));
    // The device, the log line and the settings file are waited for one after another, as they
    // need not be ready at the same moment.
    ASSERT_TRUE (waitFor ([&] { return bufferSize() == 512; }, 30000));
    ASSERT_EQ (bufferSize(), 512);
    ASSERT_TRUE (waitFor ([&] { return changeLine.count() == 1; }, 30000));
    ASSERT_TRUE (waitFor ([&] { return savedDeviceState (home) != nullptr; }, 30000)) << "no save after the change";
    EXPECT_EQ (savedDeviceState (home)->getIntAttribute ("audioDeviceBufferSize"), 512);
}

TEST (EngineDialogs, PluginListAndBothDialogsCloseWithTheHost)
{
    tolerateXErrors();
    ScopedDefaultScale scale (1.0f);
    ScopedHome home;
    // Declared outside the host's block so they can be looked at after it; a SafePointer turns
    // null when its window is deleted, where a plain pointer would dangle.
    juce::Component::SafePointer<juce::DialogWindow> settings, plugins;
    {
        OrvelEngine host (fakeDevice (2, 0));
        settings = host.showAudioSettings();
        plugins = host.showPluginList();
        ASSERT_NE (plugins, nullptr);
        EXPECT_EQ (plugins->getName(), "Plugins");

        // Unscaled: the content is placed as it is.
        auto* list = dynamic_cast<juce::PluginListComponent*> (plugins->getContentComponent());
        ASSERT_NE (list, nullptr);
        EXPECT_GE (list->getWidth(), 800);
        EXPECT_GE (list->getHeight(), 600);
        EXPECT_NE (dynamic_cast<AudioSettingsContent*> (settings->getContentComponent()), nullptr);
        pumpMessages (200);
        EXPECT_TRUE (settings->isShowing());
        EXPECT_TRUE (plugins->isShowing());
    }
    // Checked before any message is pumped, so the windows must be gone by the time the host's
    // destructor returns.
    EXPECT_TRUE (settings == nullptr);
    EXPECT_TRUE (plugins == nullptr);
    // Gives messages still queued from the closed dialogs a chance to run now that the host is
    // gone.
    pumpMessages (200);
}

TEST (EngineDialogs, EscapeClosesADialogAndReleasesItsContent)
{
    tolerateXErrors();
    ScopedDefaultScale scale (0.75f);
    ScopedHome home;
    OrvelEngine host (fakeDevice (2, 0));
    juce::Component::SafePointer<juce::DialogWindow> window (host.showAudioSettings());
    ASSERT_NE (window, nullptr);
    auto* wrapper = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (wrapper, nullptr);
    // 440 x 0.75 = 330 and 620 x 0.75 = 465.
    EXPECT_GE (wrapper->getWidth(), 330);
    EXPECT_GE (wrapper->getHeight(), 465);
    EXPECT_TRUE (wrapper->getContent().getTransform() == juce::AffineTransform::scale (0.75f));
    // Followed separately, because a window can go without deleting the content it showed.
    juce::Component::SafePointer<juce::Component> content (&wrapper->getContent());

    ASSERT_TRUE (waitFor ([&] { return window->isShowing(); }, 3000));
    ASSERT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    // The key press need not delete the window at once, so messages are pumped until the pointer
    // turns null.
    ASSERT_TRUE (waitFor ([&] { return window == nullptr; }, 3000));
    EXPECT_TRUE (content == nullptr);
}

} // namespace engineDialogsTest

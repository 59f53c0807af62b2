/*
 * Checks what an Engine offers besides playback: stored settings, a folder for temporary files and
 * the known audio formats. Each test builds its engine on a folder of its own, so what one test
 * writes cannot reach another. The settings test needs two engines in turn, as only the second one
 * shows that values came back from disk.
 */
#include "engine/EngineTestSupport.h"

#include "engine/media/TemporaryFileManager.h"

#include <gtest/gtest.h>

namespace engineServicesTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

TEST (EngineServices, SettingsAreWrittenToSettingsXmlInThePreferencesFolder)
{
    orvel::test::TempFolder folder;
    {
        Engine engine (std::make_unique<FolderPropertyStorage> (folder.get()), nullptr, std::make_unique<TestEngineBehaviour>());
        auto& storage = engine.getPropertyStorage();
        storage.setProperty ("lastPluginScanPath_VST3", "/opt/vst3");
        juce::XmlElement xml ("DEVICESETUP");
        xml.setAttribute ("deviceType", "ALSA");
        storage.setXmlProperty ("audioDeviceState", xml);
        // Writes pending changes now, so the file check below does not depend on when the engine
        // would save by itself.
        storage.saveIfNeeded();
        EXPECT_TRUE (folder.get().getChildFile ("Settings.xml").existsAsFile());
    }

    // The first engine has gone out of scope, so these values can only come from the file it left
    // behind.
    Engine engine (std::make_unique<FolderPropertyStorage> (folder.get()), nullptr, std::make_unique<TestEngineBehaviour>());
    auto& storage = engine.getPropertyStorage();
    EXPECT_EQ (storage.getProperty ("lastPluginScanPath_VST3").toString(), "/opt/vst3");
    // An unknown key gives the caller's default.
    EXPECT_EQ (storage.getProperty ("missing", 7), juce::var (7));
    auto xml = storage.getXmlProperty ("audioDeviceState");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "ALSA");
}

TEST (EngineServices, TemporaryFolderDefaultsInsideTheCacheFolderAndCanMove)
{
    TestEngine t;
    auto& temp = t.engine.getTemporaryFileManager();
    EXPECT_EQ (temp.getTempDirectory(), t.folder.get().getChildFile ("Temporary"));
    EXPECT_TRUE (temp.getTempDirectory().isDirectory());

    const auto instanceFolder = t.folder / "instance_1";
    EXPECT_TRUE (temp.setTempDirectory (instanceFolder));
    EXPECT_EQ (temp.getTempDirectory(), instanceFolder);
    // Names are resolved against the folder in use at the time of the call, here the one just set.
    EXPECT_EQ (temp.getTempFile ("PluginScanDeadMansPedal"), instanceFolder.getChildFile ("PluginScanDeadMansPedal"));

    // A folder that cannot be made leaves the current one in use.
    const auto blocker = t.folder / "file";
    // A regular file cannot have children, so creating "sub" below it must fail, whatever rights
    // the user has.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (temp.setTempDirectory (blocker.getChildFile ("sub")));
    EXPECT_EQ (temp.getTempDirectory(), instanceFolder);
}

TEST (EngineServices, AudioFormatsIncludeTheBasicOnes)
{
    TestEngine t;
    auto& formats = t.engine.getAudioFormatManager();
    for (auto* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
        EXPECT_NE (formats.findFormatForFileExtension (ext), nullptr) << ext;
}

} // namespace engineServicesTest

#include "core/project/file/ProjectFileTestSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvel::test::instrumentSettingsSaveTest
{
namespace
{

/** How a Tidwel setting reads in a file: the node's "TidwelPatch" and the edit's PLUGIN element
    each hold it (or not). */
struct SettingCase
{
    const char* name;
    const char* key;
    std::optional<double> inNodePatch; // none: the attribute is missing
    std::optional<double> inEditPlugin;
    double expected;
};

/** The node's patch wins where it holds the setting; the edit's copy fills in where it does not;
    where neither holds it, both saved copies hold the setting's default.
    osc1Level is one of the smoothed settings, which the audio thread approaches over blocks. */
const SettingCase settingCases[] = {
    { "PatchMissingEditHasIt", "lfoRate", std::nullopt, 8.0, 8.0 },
    { "BothDisagree", "lfoRate", 2.0, 8.0, 2.0 },
    { "EditMissing", "lfoRate", 5.0, std::nullopt, 5.0 },
    { "BothMissing", "lfoRate", std::nullopt, std::nullopt, 2.0 },
    { "SmoothedPatchMissing", "osc1Level", std::nullopt, 0.25, 0.25 },
    { "SmoothedBothDisagree", "osc1Level", 0.25, 1.0, 0.25 },
};

juce::XmlElement* findChild (juce::XmlElement& root, const juce::String& tag, const juce::String& attribute,
                             const juce::String& value)
{
    juce::XmlElement* found = nullptr;
    std::function<void (juce::XmlElement&)> walk = [&] (juce::XmlElement& e) {
        if (found != nullptr)
            return;
        if (e.hasTagName (tag) && (attribute.isEmpty() || e.getStringAttribute (attribute) == value))
        {
            found = &e;
            return;
        }
        for (auto* child : e.getChildIterator())
            walk (*child);
    };
    walk (root);
    return found;
}

void setOrRemove (juce::XmlElement& e, const char* key, std::optional<double> value)
{
    if (value)
        e.setAttribute (key, *value);
    else
        e.removeAttribute (key);
}

class InstrumentSettingsSave : public ::testing::TestWithParam<SettingCase>
{
protected:
    /** A saved project with the Tidwel instrument, its two copies of the case's setting edited. */
    juce::File writeCaseFile (const SettingCase& c)
    {
        auto project = files.makeProject();
        project->ensureMasterTrack();
        EXPECT_NE (project->loadInternalPluginAsNode ("tidwel"), nullptr);
        const auto original = folder / "original.ovi";
        EXPECT_TRUE (project->saveToFile (original));

        auto xml = juce::parseXML (original);
        EXPECT_NE (xml, nullptr);
        auto* patch = findChild (*xml, "TidwelPatch", {}, {});
        auto* plugin = findChild (*xml, "PLUGIN", "type", TidwelPlugin::xmlTypeName);
        EXPECT_NE (patch, nullptr);
        EXPECT_NE (plugin, nullptr);
        if (patch == nullptr || plugin == nullptr)
            return {};
        setOrRemove (*patch, c.key, c.inNodePatch);
        setOrRemove (*plugin, c.key, c.inEditPlugin);

        const auto edited = folder / "edited.ovi";
        EXPECT_TRUE (edited.replaceWithText (xml->toString()));
        return edited;
    }

    /** Loads and reconnects, then frees the playback context so that no audio thread renders the
        instrument: only the test decides when its per-block step runs. */
    std::unique_ptr<OrvelProject> load (const juce::File& file)
    {
        auto project = files.makeProject();
        juce::String error;
        EXPECT_TRUE (project->loadFromFile (file, &error)) << error;
        project->reconnectNodesAfterLoad();
        if (auto* edit = project->getEdit())
            edit->getTransport().freePlaybackContext();
        return project;
    }

    static TidwelPlugin* findTidwel (OrvelProject& project)
    {
        for (const auto& node : project.getNodes())
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
                if (auto* tidwel = dynamic_cast<TidwelPlugin*> (pluginNode->getPlugin()))
                    return tidwel;
        return nullptr;
    }

    /** What the audio thread does at the start of each block before it renders: the bound
        settings take their parameters' values. */
    static void runBlockStarts (TidwelPlugin& tidwel, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            tidwel.applyToBuffer (engine::PluginRenderContext {});
    }

    juce::String save (OrvelProject& project, const juce::String& fileName)
    {
        const auto file = folder / fileName;
        EXPECT_TRUE (project.saveToFile (file));
        return file.loadFileAsString();
    }

    static double savedValue (const juce::String& saved, const juce::String& tag, const juce::String& attribute,
                              const juce::String& value, const char* key)
    {
        auto xml = juce::parseXML (saved);
        auto* e = xml != nullptr ? findChild (*xml, tag, attribute, value) : nullptr;
        return e != nullptr && e->hasAttribute (key) ? e->getDoubleAttribute (key) : -1.0;
    }

    FileProjectEnv files;
    TempFolder folder;
};

// Whether the audio thread has started no block, one block or many since the load, every save
// holds the same value in both copies, and a reload saves the same file again.
TEST_P (InstrumentSettingsSave, OneCopyWinsWhateverTheAudioThreadHasDone)
{
    const auto& c = GetParam();
    const auto file = writeCaseFile (c);
    ASSERT_TRUE (file.existsAsFile());

    auto loaded = load (file);
    auto* tidwel = findTidwel (*loaded);
    ASSERT_NE (tidwel, nullptr);

    std::vector<juce::String> saves;
    saves.push_back (save (*loaded, "before.ovi"));
    runBlockStarts (*tidwel, 1);
    saves.push_back (save (*loaded, "one-block.ovi"));
    runBlockStarts (*tidwel, 200);
    saves.push_back (save (*loaded, "many-blocks.ovi"));

    auto reloaded = load (folder / "before.ovi");
    saves.push_back (save (*reloaded, "reloaded.ovi"));

    for (size_t i = 0; i < saves.size(); ++i)
    {
        SCOPED_TRACE ("save " + std::to_string (i));
        EXPECT_NEAR (savedValue (saves[i], "TidwelPatch", {}, {}, c.key), c.expected, 1.0e-6);
        EXPECT_NEAR (savedValue (saves[i], "PLUGIN", "type", TidwelPlugin::xmlTypeName, c.key), c.expected, 1.0e-6);
        EXPECT_EQ (saves[i], saves[0]);
    }
    EXPECT_NEAR (tidwel->getSettingValue (c.key), c.expected, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Cases, InstrumentSettingsSave, ::testing::ValuesIn (settingCases),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

} // namespace
} // namespace orvel::test::instrumentSettingsSaveTest

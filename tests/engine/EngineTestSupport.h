/*
 * Assembles a working engine for tests from replaceable parts. TestEngine gives the Engine a
 * FolderPropertyStorage on its own temporary folder and a behaviour object that decides which
 * device types exist, then registers TestUtilityPlugin before any edit can be made. Edits from
 * newEdit and editFrom are built on that engine, so the TestEngine has to outlive them.
 */
#pragma once

// Engines for tests: settings in a private folder, no system audio devices, and a test
// plug-in registered the way the program registers its own types.

#include "TestSupport.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/devices/FakeAudioIODeviceType.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/plugins/Plugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"

#include <deque>

namespace orvel::engine::test
{

class FolderPropertyStorage : public PropertyStorage
{
public:
    // The base part is built before folder is set, and a virtual call from its constructor would
    // not reach the override below. The folder is therefore available only after construction.
    explicit FolderPropertyStorage (juce::File f) : PropertyStorage ("Orvel"), folder (std::move (f)) {}
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

/** No system devices; the null type always, and a fake type when channel names are given. */
class TestEngineBehaviour : public EngineBehaviour
{
public:
    TestEngineBehaviour (juce::StringArray fakeOutputs = {}, juce::StringArray fakeInputs = {})
        : outputs (std::move (fakeOutputs)), inputs (std::move (fakeInputs))
    {
    }

    bool addSystemAudioIODeviceTypes() override { return false; }

    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        // The outputs decide: input names given without outputs add no fake type. The fake type
        // goes in ahead of the null type, and the OwnedArray takes ownership of both.
        if (! outputs.isEmpty())
            types.add (new FakeAudioIODeviceType (outputs, inputs));
        types.add (new NullAudioIODeviceType());
    }

private:
    juce::StringArray outputs, inputs;
};

/** A plug-in built like the program's own effects: seven parameters, each bound to a float
    property of its state with the edit's undo manager. */
class TestUtilityPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_utility";

    explicit TestUtilityPlugin (const PluginCreationInfo& info) : Plugin (info)
    {
        struct Row
        {
            const char* id;
            const char* name;
            float lo, hi, step, def;
        };
        // A step of 1 on the range 0 to 1 leaves just two values, which makes those rows switches.
        // A step of 0 leaves the range continuous.
        const Row rows[] = { { "utilGain", "Gain", -24.0f, 24.0f, 0.0f, 0.0f },
                             { "utilBalance", "Balance", -1.0f, 1.0f, 0.0f, 0.0f },
                             { "utilWidth", "Width", 0.0f, 2.0f, 0.0f, 1.0f },
                             { "utilMono", "Mono", 0.0f, 1.0f, 1.0f, 0.0f },
                             { "utilInvertL", "Invert L", 0.0f, 1.0f, 1.0f, 0.0f },
                             { "utilInvertR", "Invert R", 0.0f, 1.0f, 1.0f, 0.0f },
                             { "utilSwap", "Swap L/R", 0.0f, 1.0f, 1.0f, 0.0f } };

        for (const auto& r : rows)
        {
            // The cached value must exist before the parameter is attached to it. Both get the
            // same default, so they agree while the state has no such property.
            auto& value = values.emplace_back (state, juce::Identifier (r.id), getUndoManager(), r.def);
            AutomatableParameter::Ptr p = new AutomatableParameter (*this, r.id, r.name, { r.lo, r.hi, r.step }, r.def);
            p->attachToCurrentValue (value);
            addAutomatableParameter (p);
        }
    }

    juce::String getName() const override { return "Utility"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    // A deque, because adding at the end does not move the elements already there. The parameters
    // stay attached to these values, and a growing vector would relocate them.
    std::deque<juce::CachedValue<float>> values;
};

struct TestEngine
{
    explicit TestEngine (std::unique_ptr<EngineBehaviour> behaviour = std::make_unique<TestEngineBehaviour>())
        : engine (std::make_unique<FolderPropertyStorage> (folder.get()), nullptr, std::move (behaviour))
    {
        // Done before any edit exists, so that a state naming this type can be turned into a
        // plug-in when it is loaded.
        engine.getPluginManager().createBuiltInType<TestUtilityPlugin>();
    }

    std::unique_ptr<Edit> newEdit()
    {
        return Edit::createEdit ({ engine });
    }

    // Text that does not parse leaves editState unset, and the edit is then created from the
    // default options.
    std::unique_ptr<Edit> editFrom (const juce::String& xml)
    {
        Edit::Options options { engine };
        if (auto parsed = juce::parseXML (xml))
            options.editState = juce::ValueTree::fromXml (*parsed);
        return Edit::createEdit (options);
    }

    // Declared before engine, whose initialiser already uses it, and so also destroyed after it.
    orvel::test::TempFolder folder;
    Engine engine;
};

inline juce::String toXml (Edit& edit)
{
    return edit.getState().toXmlString();
}

} // namespace orvel::engine::test

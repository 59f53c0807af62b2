#include "composition/midi/MidiPortResolver.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test
{

namespace
{
juce::Array<juce::MidiDeviceInfo> midiPortList (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::Array<juce::MidiDeviceInfo> out;
    for (const auto& [name, identifier] : list)
        out.add ({ name, identifier });
    return out;
}
} // namespace

// A stored port is found again by its name when the system has numbered it anew.
TEST (MidiPortNames, AStoredIdentifierIsResolvedByTheStoredName)
{
    struct Case
    {
        const char* what;
        juce::Array<juce::MidiDeviceInfo> present;
        const char* identifier;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "same port, same name", midiPortList ({ { "Keys", "20-0" }, { "Pads", "24-0" } }), "20-0", "Keys", "20-0" },
        { "renumbered: the name is now elsewhere", midiPortList ({ { "Pads", "20-0" }, { "Keys", "24-0" } }), "20-0", "Keys", "24-0" },
        { "two ports of that name: the first", midiPortList ({ { "Keys", "28-0" }, { "Keys", "24-0" } }), "20-0", "Keys", "28-0" },
        { "name unknown: the identifier", midiPortList ({ { "Pads", "20-0" } }), "20-0", "", "20-0" },
        { "name absent: the identifier as stored", midiPortList ({ { "Pads", "20-0" } }), "20-0", "Keys", "20-0" },
        { "nothing present", {}, "20-0", "Keys", "20-0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiPortResolver::resolve (c.present, c.identifier, c.name), juce::String (c.expected)) << c.what;
}

// The MIDI Output node keeps the port's name and opens the port of that name after a renumbering.
TEST (MidiPortNames, TheOutputNodeOpensThePortOfTheStoredName)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("20-0", "Keys");
    provider->plugIn ("24-0", "Pads");

    MidiOutputNode first (provider);
    first.setDeviceIdentifier ("20-0");
    EXPECT_EQ (first.getDevicePortName(), "Keys");
    const auto saved = first.saveState();
    EXPECT_EQ (saved["deviceName"].toString(), "Keys");

    // After a re-plug the numbers have swapped.
    provider->unplug ("20-0");
    provider->unplug ("24-0");
    provider->plugIn ("20-0", "Pads");
    provider->plugIn ("24-0", "Keys");

    MidiOutputNode restored (provider);
    restored.restoreState (saved);
    EXPECT_TRUE (restored.isDeviceOpen());
    EXPECT_EQ (restored.getDeviceIdentifier(), "24-0");
    EXPECT_EQ (restored.getDeviceName(), "24-0");   // the fake device names itself by its identifier

    // A file written before names were stored opens the identifier as it stands.
    auto legacy = saved.createCopy();
    legacy.removeProperty ("deviceName", nullptr);
    MidiOutputNode old (provider);
    old.restoreState (legacy);
    EXPECT_EQ (old.getDeviceIdentifier(), "20-0");
    EXPECT_TRUE (old.isDeviceOpen());
}

TEST (MidiPortNames, TheInputNodeSavesTheNameAndResolvesItsDevice)
{
    MidiInputNode node;
    node.midiDevice = "20-0";
    node.midiDeviceName = "Keys";
    MidiInputNode restored;
    restored.restoreState (node.saveState());
    EXPECT_EQ (restored.midiDeviceName, "Keys");
    EXPECT_EQ (restored.resolveDevice (midiPortList ({ { "Pads", "20-0" }, { "Keys", "24-0" } })), "24-0");

    // "Any device" keeps no name.
    restored.midiDevice = {};
    EXPECT_FALSE (restored.saveState().hasProperty ("midiDeviceName"));
    EXPECT_TRUE (restored.resolveDevice (midiPortList ({ { "Keys", "24-0" } })).isEmpty());
}

} // namespace orvel::test

/*
 * Checks which port is picked as the default MIDI output from a list of device names, and what
 * happens when that choice is made again after the list has changed. The first test is a table of
 * name lists and expected indexes. The second gives the choice local callbacks that list and open
 * fake outputs and record what is handed on and shown as status. Those callbacks and fakes hold
 * references to the test's locals, so the locals are declared before the choice and outlive it.
 */
#include "TestSupport.h"

#include "ui/main/input/MidiOutputChoice.h"

#include <gtest/gtest.h>

namespace orvel::test::midiOutputChoiceTest
{
namespace
{

struct NamedOutput final : MidiOutputDevice
{
    // Counts itself in the caller's counter and the destructor counts it out again, so the counter
    // is the number of outputs alive at that moment.
    explicit NamedOutput (juce::String n, int& openCount) : name (std::move (n)), open (openCount) { ++open; }
    ~NamedOutput() override { --open; }
    juce::String getIdentifier() const override { return name; }
    void sendMessageNow (const juce::MidiMessage&) override {}
    void sendBlockOfMessages (const juce::MidiBuffer&, double, double) override {}
    void clearAllPendingMessages() override {}
    void startBackgroundSender() override {}
    juce::String name;
    int& open;
};

juce::Array<juce::MidiDeviceInfo> devicesNamed (const juce::StringArray& names)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (const auto& name : names)
        devices.add ({ name, "id:" + name });
    return devices;
}

TEST (MidiOutputChoice, TheFirstMidiPortWinsOverControlAndThroughPorts)
{
    struct Case { juce::StringArray names; int chosen; };
    // Row one skips "Midi Through Port-0" although it contains "Midi". Row two passes over "Synth"
    // at 1 for "Other MIDI" at 2. Row three has no such name left, so the first port that is not a
    // through port wins. In row four "CONTROL" is ruled out just as "Control" is, which leaves -1.
    const Case cases[] = { { { "Midi Through Port-0", "USB MIDI Interface", "Synth" }, 1 },
                           { { "Control Surface MIDI", "Synth", "Other MIDI" }, 2 },
                           { { "Through", "Synth A", "Synth B" }, 1 },
                           { { "Midi Through Port-0", "Nano CONTROL" }, -1 },
                           { {}, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.names.joinIntoString (", "));
        EXPECT_EQ (MidiOutputChoice::chooseDefault (devicesNamed (c.names)), c.chosen);
    }
}

TEST (MidiOutputChoice, AChoiceMadeAgainClosesTheOldOutputFirstAndSaysWhichOneIsOpen)
{
    juce::StringArray devices { "Midi Through Port-0", "USB MIDI Interface" };
    int open = 0;
    // Captures the array by reference, so assigning new names to it below is what the next
    // openDefault() sees.
    MidiOutputChoice::ListOutputs list = [&devices] { return devicesNamed (devices); };
    MidiOutputChoice::OpenOutput openOutput = [&open] (const juce::MidiDeviceInfo& info)
    { return std::make_unique<NamedOutput> (info.name, open); };
    juce::StringArray handedOn, statuses;
    MidiOutputChoice choice { { list, openOutput,
                                [&] (MidiOutputDevice* output) { handedOn.add (output != nullptr ? output->getName() + " (" + juce::String (open) + " open)" : "none"); },
                                [&statuses] (const juce::String& text) { statuses.add (text); } } };

    choice.openDefault();
    ASSERT_NE (choice.getOutput(), nullptr);
    EXPECT_EQ (choice.getOutput()->getName(), "USB MIDI Interface");
    EXPECT_EQ (statuses.joinIntoString ("|"), "MIDI: USB MIDI Interface");

    devices = { "Midi Through Port-0" };   // the interface was unplugged
    choice.openDefault();
    EXPECT_EQ (choice.getOutput(), nullptr);
    EXPECT_EQ (open, 0);
    // The first "none" comes before anything was opened, so the receiver is told to let go ahead
    // of each choice. The "(1 open)" was counted at the moment of handing over.
    EXPECT_EQ (handedOn.joinIntoString ("|"), "none|USB MIDI Interface (1 open)|none");
    EXPECT_EQ (statuses[1], "No MIDI output");

    devices = { "Synth" };
    openOutput = [] (const juce::MidiDeviceInfo&) { return std::unique_ptr<MidiOutputDevice>(); };   // it cannot be opened
    choice.openDefault();
    EXPECT_EQ (choice.getOutput(), nullptr);
    EXPECT_EQ (statuses[2], "No MIDI output");
}

} // namespace
} // namespace orvel::test::midiOutputChoiceTest

/*
 * Answers port queries through two replaceable functions, one for each direction, kept in
 * function-local statics. inputs() and outputs() call the current function each time, so no list
 * is cached here. Nested ScopedReplacements must end in reverse order, because each puts back what
 * it found.
 */
#include "ui/editors/io/MidiDeviceLists.h"

#include <utility>

namespace orvel
{

MidiDeviceLists::Lister& MidiDeviceLists::inputLister()
{
    static Lister lister = [] { return juce::MidiInput::getAvailableDevices(); };
    return lister;
}

MidiDeviceLists::Lister& MidiDeviceLists::outputLister()
{
    static Lister lister = [] { return juce::MidiOutput::getAvailableDevices(); };
    return lister;
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceLists::inputs()
{
    // Calling an empty std::function throws, hence the test.
    const auto& lister = inputLister();
    return lister ? lister() : juce::Array<juce::MidiDeviceInfo>();
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceLists::outputs()
{
    const auto& lister = outputLister();
    return lister ? lister() : juce::Array<juce::MidiDeviceInfo>();
}

MidiDeviceLists::ScopedReplacement::ScopedReplacement (Lister inputs, Lister outputs)
    : previousInputs (std::exchange (inputLister(), std::move (inputs))),
      previousOutputs (std::exchange (outputLister(), std::move (outputs)))
{
}

MidiDeviceLists::ScopedReplacement::~ScopedReplacement()
{
    inputLister() = std::move (previousInputs);
    outputLister() = std::move (previousOutputs);
}

} // namespace orvel

/*
 * Keeps one replaceable function in a function-local static. inputsFor calls whatever it holds at
 * that moment, while a ScopedReplacement swaps in another and puts the former one back on
 * destruction, so nested replacements must end in reverse order.
 */
#include "ui/editors/io/AudioInputDeviceLists.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"

#include <utility>

namespace orvel
{

AudioInputDeviceLists::Lister& AudioInputDeviceLists::lister()
{
    static Lister engineInputs = [] (const AudioInputNode& node)
    {
        juce::StringArray names;
        auto* track = node.getTrack();
        if (track == nullptr)
            return names;

        auto& devices = track->getEdit().getEngine().getDeviceManager();
        // Null entries are skipped, so a name's position in the result can differ from the device
        // manager's index.
        for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
            if (auto* device = devices.getWaveInputDevice (i))
                names.add (device->getName());
        return names;
    };
    return engineInputs;
}

juce::StringArray AudioInputDeviceLists::inputsFor (const AudioInputNode& node)
{
    const auto& current = lister();
    // Calling an empty std::function throws, so it is tested first.
    return current ? current (node) : juce::StringArray();
}

AudioInputDeviceLists::ScopedReplacement::ScopedReplacement (Lister replacement)
    : previous (std::exchange (lister(), std::move (replacement)))
{
}

AudioInputDeviceLists::ScopedReplacement::~ScopedReplacement()
{
    lister() = std::move (previous);
}

} // namespace orvel

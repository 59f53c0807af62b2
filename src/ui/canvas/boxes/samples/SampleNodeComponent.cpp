#include "ui/canvas/boxes/samples/SampleNodeComponent.h"

#include "composition/nodes/samples/SampleNodeAudio.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

SampleNodeComponent::SampleNodeComponent (CompositionNode* nodeToShow, SampleNodeAudio* audioToShow)
    : NodeComponent (nodeToShow), audio (nodeToShow != nullptr ? audioToShow : nullptr)
{
    setSize (160, 110);
}

bool SampleNodeComponent::hasWaveform() const
{
    return audio != nullptr && audio->thumbnail.getTotalLength() > 0.0;
}

juce::StringArray SampleNodeComponent::getBodyLines() const
{
    if (audio == nullptr || hasWaveform())
        return {};
    const auto& file = audio->storedFile;
    if (file == juce::File())
        return { "No Audio" };
    // The file's name tells the user which one to bring back or replace.
    return { file.existsAsFile() ? "Cannot read the file" : "File missing", file.getFileName() };
}

bool SampleNodeComponent::refreshThumbnail()
{
    if (audio == nullptr)
        return false;
    // What the body shows follows the thumbnail's source, how much of it is read, and the file:
    // a read in progress repaints every frame, a new source or a read that ended between two
    // frames once more.
    const auto& thumbnail = audio->thumbnail;
    const Shown now { thumbnail.getHashCode(), thumbnail.getNumSamplesFinished(), thumbnail.getTotalLength(),
                      audio->storedFile.getFullPathName().hashCode64() };
    reading = now != shown;
    if (! reading)
        return false;
    shown = now;
    repaint();
    return true;
}

bool SampleNodeComponent::paintWaveform (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (audio == nullptr)
        return false;
    if (! hasWaveform())
    {
        const auto lines = getBodyLines();
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (getTitleFont (10.0f));
        if (lines.size() < 2)
        {
            g.drawText (lines[0], area, juce::Justification::centred, true);
            return false;
        }
        const float h = std::min (area.getHeight() * 0.5f, 14.0f);
        g.drawText (lines[0], area.withHeight (h).withCentre ({ area.getCentreX(), area.getCentreY() - h * 0.5f }),
                    juce::Justification::centred, true);
        g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
        g.drawText (lines[1], area.withHeight (h).withCentre ({ area.getCentreX(), area.getCentreY() + h * 0.5f }),
                    juce::Justification::centred, true);
        return false;
    }

    auto& thumbnail = audio->thumbnail;
    g.setColour (ThemePalette::getWaveformColour());
    thumbnail.drawChannels (g, area.toNearestInt(), 0.0, thumbnail.getTotalLength(), 1.0f);
    return true;
}

} // namespace orvel

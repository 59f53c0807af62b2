/*
 * Turns the active lyrics into a MIDI phrase, renders it through the plug-in and writes the audio
 * to a file. The static steps can be used alone; start chains them on a detached thread and brings
 * the result back through the message queue, also when no thread could be launched.
 */
#include "ui/editors/instruments/LorvasBounce.h"

#include "audio/lorvas/LorvasPlugin.h"
#include "base/DetachedTask.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"

namespace orvel
{

juce::MidiBuffer LorvasBounce::makeMidi (int numNotes)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < juce::jmax (1, numNotes); ++i)
    {
        const int note = firstNote + i % 12;
        // The product is formed in 64 bits, so it is not computed as an overflowing int.
        const auto start = (int) ((juce::int64) i * samplesPerNote);
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 102), start);
        // The note fills four fifths of its slot: 22050 * 4 / 5 = 17640 samples, which leaves a
        // gap before the next note on at 22050.
        midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), start + samplesPerNote * 4 / 5);
    }
    return midi;
}

double LorvasBounce::lengthSeconds (int numNotes)
{
    // The 0.5 has to match samplesPerNote / sampleRate; four notes give 3 s, the last second being
    // room for the tail.
    return juce::jmax (1, numNotes) * 0.5 + 1.0;
}

int LorvasBounce::notesFor (const LorvasPlugin& plugin)
{
    return juce::jmax (1, plugin.getStateSyllableCount (plugin.getActiveLyricStateIndex()));
}

juce::File LorvasBounce::defaultFile()
{
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("lorvas_bounce.wav");
}

juce::AudioBuffer<float> LorvasBounce::render (LorvasPlugin& plugin, int numNotes)
{
    // The plug-in caps the length; notes past the cap are simply not heard.
    return plugin.renderToBuffer (makeMidi (numNotes), sampleRate, lengthSeconds (numNotes));
}

bool LorvasBounce::writeFile (const juce::AudioBuffer<float>& audio, const juce::File& destination,
                              const WavStreamOpener& openStream)
{
    if (audio.getNumSamples() <= 0)
        return false;
    return writeBufferAsWav (audio, sampleRate, destination, openStream);
}

void LorvasBounce::start (engine::Plugin::Ptr plugin, const juce::File& destination, std::function<void (Result)> done,
                          WavStreamOpener openStream)
{
    // This raw pointer stays valid in the task because the task also captures the owning plugin
    // pointer.
    auto* voice = dynamic_cast<LorvasPlugin*> (plugin.get());
    const int notes = voice != nullptr ? notesFor (*voice) : 0;

    // Shared because both the task and the failed-launch branch below need the one completion.
    auto finish = std::make_shared<std::function<void (Result)>> (std::move (done));
    const bool launched = launchDetachedTask ([plugin, voice, notes, destination, finish, openStream = std::move (openStream)]() mutable
    {
        Result result;
        result.file = destination;
        result.numNotes = notes;
        if (voice != nullptr)
            result.written = writeFile (render (*voice, notes), destination, openStream);
        if (! result.written)
            ORVEL_LOG_WARN ("LorvasBounce::start: could not write %s", destination.getFullPathName().toRawUTF8());

        // The plug-in is let go of on the message thread, where the engine's objects are released.
        juce::MessageManager::callAsync ([plugin = std::move (plugin), finish, result]() mutable
        {
            plugin = nullptr;
            if (*finish)
                (*finish) (result);
        });
    });
    if (! launched)
    {
        ORVEL_LOG_WARN ("LorvasBounce::start: no thread for the render");
        juce::MessageManager::callAsync ([finish, destination, notes]
        {
            if (*finish)
                (*finish) ({ false, destination, notes });
        });
    }
}

} // namespace orvel

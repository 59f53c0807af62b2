/*
 * Splits the creation of a plug-in into two steps that the caller controls. A request reaching
 * PendingFormat just stores its callback; finishLoading later answers the stored callbacks, each
 * with a new QuietInstance and an empty error text. parametersPerInstance is read at that second
 * step, so it must be set before finishLoading. The format's other queries give fixed answers and
 * need no plug-in file on disk.
 */
#pragma once

// A hosted-plug-in format for tests: its instances stay "loading" until the test finishes them,
// and then come up as plug-ins without sound.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

namespace orvel::test
{

/** A hosted plug-in without sound: one stereo output; it produces MIDI when asked to. */
class QuietInstance : public juce::AudioPluginInstance
{
public:
    /** numParameters float parameters "p1", "p2" … named "Param 1", "Param 2" … */
    QuietInstance (juce::String instanceName, bool makesMidi, int numParameters = 0)
        : AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo())),
          nameText (std::move (instanceName)), midiOut (makesMidi)
    {
        // With the default of 0 the loop adds nothing. Ownership of each parameter passes to the
        // instance.
        for (int i = 1; i <= numParameters; ++i)
            addHostedParameter (std::make_unique<QuietParameter> (i));
    }
    const juce::String getName() const override { return nameText; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Clears the audio because the buffer may arrive with old samples in it. The MIDI buffer is
    // left as it came, so even an instance that reports MIDI output adds no events of its own.
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return midiOut; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Nothing is written, so parameter values do not survive saving and restoring the state.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    // Fills in the name alone; the other fields keep what the caller had in them.
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }

private:
    struct QuietParameter final : Parameter
    {
        explicit QuietParameter (int number) : index (number) {}
        float getValue() const override { return value; }
        void setValue (float newValue) override { value = newValue; }
        float getDefaultValue() const override { return 0.5f; }
        // Cut to the length asked for: "Param 12" with a maximum of 5 becomes "Param".
        juce::String getName (int maximumLength) const override { return ("Param " + juce::String (index)).substring (0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        juce::String getParameterID() const override { return "p" + juce::String (index); }

        int index;
        // Starts at the value getDefaultValue reports, so a new instance stands at its defaults.
        float value = 0.5f;
    };

    juce::String nameText;
    bool midiOut;
};

/** A plug-in format whose instances are created only when the test calls finishLoading. */
class PendingFormat : public juce::AudioPluginFormat
{
public:
    PendingFormat (juce::String formatName, juce::String instanceName)
        : formatNameText (std::move (formatName)), instanceNameText (std::move (instanceName))
    {
    }

    juce::String getName() const override { return formatNameText; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    // Answers the waiting requests in the order they came, then empties the list so that a second
    // call cannot answer them again. With nothing waiting it does nothing.
    void finishLoading (bool makesMidi = false)
    {
        for (auto& callback : pending)
            callback (std::make_unique<QuietInstance> (instanceNameText, makesMidi, parametersPerInstance), {});
        pending.clear();
    }

    // Callbacks not yet answered; the size is the number of instances still loading.
    std::vector<PluginCreationCallback> pending;
    /** Float parameters each finished instance has. */
    int parametersPerInstance = 0;

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        // Description, sample rate and block size are ignored, and the callback is not run here,
        // so whoever asked keeps waiting.
        pending.push_back (std::move (callback));
    }

    juce::String formatNameText, instanceNameText;
};

} // namespace orvel::test

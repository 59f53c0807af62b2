#pragma once

#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/widgets/SectionBlock.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <memory>

namespace orvel
{

namespace engine
{
class SamplerPlugin;
}

/** The editor of a Plugin node playing the built-in eight-slot drum sampler ("pettor"). Eight
    pads show the sampler's sounds; the selected one shows its gain and pan, a button that loads
    an audio file into it and an Audition button that sounds its key note while held, with a
    waveform preview of its file. Only the output gain and pan belong to the node.

    Gain and pan write the slot's pair together and report an edit; a loaded file is kept with
    the node (its bytes go into the node's saved state, within the node's size cap) and reports
    one that takes an undo snapshot at once; a file that cannot be kept changes nothing and says
    why in the status text. At most one audition note sounds; it is released before the
    selection, the node or the panel changes, and never sent to a node the project no longer
    holds. Without a sampler the row controls and Audition are disabled. Message thread only. */
class PettorEditorPanel : public InstrumentEditorPanel
{
public:
    static constexpr int numSlots = 8;
    static constexpr float auditionVelocity = 0.75f;
    static constexpr const char* sampleFilePatterns = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg";

    struct SoundRow
    {
        /** A pad: slot number, note name and sound name on a rounded field. */
        class Pad : public juce::Button
        {
        public:
            Pad();
            void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

            juce::String soundName, noteText;
            int slotIndex = 0;
        };

        Pad pad;
        juce::Slider gain, pan;
        juce::TextButton load { "Load..." };
    };

    /** The waveform of the selected sound's file. Thumbnails come from one cache that every
        open preview shares, so a file drawn once is not read again while a preview lives. */
    class SamplePreview : public juce::Component,
                          private juce::ChangeListener
    {
    public:
        /** The process's thumbnail cache of 16 thumbnails, alive while some preview holds it. */
        class SharedCache
        {
        public:
            SharedCache();
            juce::AudioThumbnailCache& get() noexcept { return cache; }

        private:
            juce::AudioThumbnailCache cache;
        };

        static constexpr int samplesPerThumbnailSample = 256;

        /** The cache the live previews share, or a new one when none lives. */
        static std::shared_ptr<SharedCache> acquireSharedCache();
        /** How many times previews have opened a file to read it (diagnostics and tests). */
        static int getFileReadCount() noexcept { return fileReads.load(); }

        SamplePreview();
        ~SamplePreview() override;

        /** Shows the file at the path (empty: none); the same path again does nothing. */
        void setFile (const juce::String& path);
        const juce::String& getFile() const noexcept { return currentPath; }
        const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail; }
        SharedCache* getSharedCache() const noexcept { return sharedCache.get(); }
        /** The text drawn in place of a waveform, empty while one is drawn. */
        juce::String getPlaceholderText() const;

        void paint (juce::Graphics& g) override;

    private:
        class CountingSource;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        static std::atomic<int> fileReads;

        juce::AudioFormatManager formats;
        std::shared_ptr<SharedCache> sharedCache;
        juce::AudioThumbnail thumbnail;
        juce::String currentPath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePreview)
    };

    explicit PettorEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~PettorEditorPanel() override;

    /** "C3" for 60, "C-2" for 0, "G8" for 127; "--" outside 0..127. */
    static juce::String noteNameFor (int note);

    /** Selects a slot (clamped to 0..7): releases the audition note, shows the slot's controls. */
    void selectSound (int slot);
    int getSelectedSlot() const noexcept { return selectedSlot; }
    /** Opens the load dialog for a slot; without a sampler nothing happens. */
    void showLoadDialog (int slot);
    /** Loads a picked file into a slot and keeps it with the node; false (with a status text)
        when the file cannot be kept, and false without a word when the slot no longer exists. */
    bool loadSample (int slot, const juce::File& file);
    /** The note the Audition button sounds now, -1 when none. */
    int getAuditionNote() const noexcept { return auditionNote; }

    void syncFromPlugin() override;
    void showPresets() override;
    void pluginRebound() override;
    void setNode (CompositionNode* newNode) override;

    int getPreferredHeight() override;
    void resized() override;

    engine::SamplerPlugin* getSampler() const noexcept { return sampler; }

    SectionBlock soundsBox { "Sounds" }, selectedBox { "Selected sound" }, outputBox { "Output" };
    std::array<SoundRow, numSlots> rows;
    SamplePreview preview;
    juce::Label nameLabel, infoLabel, gainLabel { {}, "Gain" }, panLabel { {}, "Pan" };
    juce::TextButton auditionButton { "Audition" };

private:
    void setupControls();
    void setSlotGains (int slot);
    void audition();
    void releaseAuditionNote();
    bool slotExists (int slot) const;
    /** The bound node when the project (if the panel knows it) still holds it, else null. */
    PluginNode* liveNode() const;

    engine::SamplerPlugin* sampler = nullptr;
    juce::Uuid boundNodeId { juce::Uuid::null() };
    int selectedSlot = 0;
    int auditionNote = -1;
    int slotAwaitingFile = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PettorEditorPanel)
};

} // namespace orvel

// Damaged compressed audio reaching a sample node through its editor says so in the status line,
// with its own reason: what cannot be played is refused and the node keeps its audio; a file cut
// short or holding damaged samples loads what is there and says what it plays.

#include "core/project/ConnectionTestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "support/DamagedAudio.h"
#include "support/SyntheticInput.h"

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "ui/editors/samples/GranularEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

namespace orvel::test::damagedAudioStatusTest
{
namespace
{

/** The damaged files, built in the test from a second of a stereo tone. */
struct DamagedFiles
{
    explicit DamagedFiles (const TempFolder& folder)
    {
        const auto tone = sineBuffer (2, 44100, 44100.0);
        EXPECT_TRUE (writeAudioFile (folder / "whole.wav", tone, 44100.0));
        for (const char* name : { "half.flac", "header.flac" })
            EXPECT_TRUE (writeAudioFile (folder / name, tone, 44100.0));
        EXPECT_TRUE (keepFirstPart (folder / "half.flac", 0.5));
        EXPECT_TRUE (keepFirstBytes (folder / "header.flac", 100));
        EXPECT_TRUE (writeMp3File (folder / "half.mp3", tone, 44100));
        EXPECT_TRUE (keepFirstPart (folder / "half.mp3", 0.5));
        EXPECT_TRUE (writeBytes (folder / "one-hertz.wav", wavBytes (1, 1, false, 64, sineAt (44100.0))));
        EXPECT_TRUE (writeBytes (folder / "many.wav", wavBytes (65, 44100, false, 64, sineAt (44100.0))));
        EXPECT_TRUE (writeBytes (folder / "damage.wav", wavBytes (2, 44100, true, 1000, damagedSample)));
    }
};

const char* const cutShort = ", but it is cut short: 0.";
const char* const ofASecond = " s of its 1.00 s are there";

struct Case
{
    const char* file;
    juce::String status;  // the whole status, or its start when `partOf` is set
    juce::String partOf;  // a text the status also holds
    bool loads;
};

const Case cases[] = {
    { "half.flac", juce::String ("Loaded half.flac") + cutShort, ofASecond, true },
    { "half.mp3", juce::String ("Loaded half.mp3") + cutShort, ofASecond, true },
    { "header.flac", "Couldn't load header.flac: it is cut off before its first sample", {}, false },
    { "one-hertz.wav", "Couldn't load one-hertz.wav: its sample rate of 1 Hz is not one Orvel plays", {}, false },
    { "many.wav", "Couldn't load many.wav: too many channels: it has 65, Orvel plays up to 64", {}, false },
    { "damage.wav",
      "Loaded damage.wav, but it holds 2000 damaged samples, played as silence or at +12 dBFS",
      {}, true },
};

struct DamagedAudioStatus : ConnectionTest
{
    DamagedAudioStatus()
    {
        tolerateXErrors();
        project->ensureMasterTrack();
    }

    ~DamagedAudioStatus() override
    {
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
    }

    /** A node of the kind that holds whole.wav, wired as the program wires it, with its editor. */
    template <typename NodeType>
    NodeType& nodeWithEditor()
    {
        panel.reset();
        auto* node = static_cast<NodeType*> (project->addNode (std::make_unique<NodeType>()));
        node->wavesFolder = (files / "waves").getFullPathName();
        node->loadAudioFile (files / "whole.wav");
        node->name = node->name + juce::String (++made);
        panel = NodeEditorPanel::createForNode (node);
        EXPECT_NE (panel, nullptr);
        panel->project = project.get();
        panel->getPanelTimer().stopTimer();
        panel->onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, 1200, 400);
        return *node;
    }

    /** Loads each case through the editor; checks the status and whether the node took the file. */
    void loadEveryCase (const std::function<void (const juce::File&)>& load, const SampleNodeAudio& sample)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.file);
            statuses.clear();
            const auto before = sample.storedFile;
            load (files / c.file);
            ASSERT_EQ (statuses.size(), 1) << statuses.joinIntoString (" | ");
            if (c.partOf.isEmpty())
            {
                EXPECT_EQ (statuses[0], c.status);
            }
            else
            {
                EXPECT_TRUE (statuses[0].startsWith (c.status)) << statuses[0];
                EXPECT_TRUE (statuses[0].endsWith (c.partOf)) << statuses[0];
            }
            EXPECT_EQ (sample.storedFile != before, c.loads);
        }
    }

    TempFolder files;
    DamagedFiles damaged { files };
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<NodeEditorPanel> panel;
    juce::StringArray statuses;
    int made = 0;
};
} // namespace

TEST_F (DamagedAudioStatus, TheSlicerEditorSaysWhatItLoadedOrWhyNot)
{
    auto& node = nodeWithEditor<Slicer>();
    auto& editor = dynamic_cast<SlicerEditorPanel&> (*panel);
    loadEveryCase ([&] (const juce::File& file) { editor.loadFile (file); }, node.sample);
    // The last file loaded plays its damage as silence and +12 dBFS at most.
    EXPECT_LE (peakOf (*node.getAudioBuffer()), 4.0f);
}

TEST_F (DamagedAudioStatus, TheWaveformEditorSaysWhatItLoadedOrWhyNot)
{
    auto& node = nodeWithEditor<Waveform>();
    auto& editor = dynamic_cast<WaveformEditorPanel&> (*panel);
    loadEveryCase ([&] (const juce::File& file) { editor.loadFile (file); }, node.sample);
}

TEST_F (DamagedAudioStatus, TheGranularEditorSaysWhatItLoadedOrWhyNot)
{
    auto& node = nodeWithEditor<Granular>();
    auto& editor = dynamic_cast<GranularEditorPanel&> (*panel);
    loadEveryCase ([&] (const juce::File& file) { editor.loadFile (file); }, node.sample);
    EXPECT_LE (peakOf (*node.getAudioBuffer()), 4.0f);
}

} // namespace orvel::test::damagedAudioStatusTest

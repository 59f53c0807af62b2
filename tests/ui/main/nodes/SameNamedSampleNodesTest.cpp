// Two Waveforms that load files of the same name through their editors keep their own engine
// tracks: both are heard, deleting one leaves the other playing, and the saved project opens
// with both heard, also as a version that did not mark its tracks' owners wrote it.

#include "composition/nodes/samples/Waveform.h"
#include "engine/model/AudioTrack.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/model/Edit.h"
#include "engine/playback/OfflineRenderer.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/main/MainWindowFixture.h"

#include <cmath>

namespace orvel::test::sameNamedSampleNodesTest
{
namespace
{

constexpr double rate = 44100.0;
constexpr double lowHz = 330.0, highHz = 880.0;

struct SameNamedSamples : MainWindowFixture
{
    void TearDown() override
    {
        dialogs::setPicker ({});
        MainWindowFixture::TearDown();
    }

    OrvelProject& project() const { return main->getProject(); }

    /** A two-second tone written as <folder>/<name>.wav (four beats at 120 BPM: played as written). */
    juce::File tone (const juce::String& folder, const juce::String& name, double hz)
    {
        const auto dir = files / folder;
        EXPECT_TRUE (dir.createDirectory().wasOk());
        const auto file = dir.getChildFile (name + ".wav");
        EXPECT_TRUE (engine::test::writeSineFile (file, rate, hz, 2.0));
        return file;
    }

    /** The size of one frequency in the left channel's second half second. */
    static double amplitudeAt (const juce::AudioBuffer<float>& audio, double hz)
    {
        const int from = audio.getNumSamples() / 2;
        double re = 0.0, im = 0.0;
        for (int i = from; i < audio.getNumSamples(); ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * hz * i / rate;
            re += audio.getSample (0, i) * std::cos (phase);
            im += audio.getSample (0, i) * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (audio.getNumSamples() - from);
    }

    /** Which of the two tones the project plays (offline, one second). */
    std::pair<bool, bool> heard() const
    {
        const auto out = engine::OfflineRenderer::renderToBuffer (*project().getEdit(), engine::test::renderOptions (1.0, rate));
        return { amplitudeAt (out, lowHz) > 0.02, amplitudeAt (out, highHz) > 0.02 };
    }

    Waveform* waveformNamed (const juce::String& name) const
    {
        for (const auto& node : project().getNodes())
            if (auto* waveform = dynamic_cast<Waveform*> (node.get()); waveform != nullptr && waveform->name == name)
                return waveform;
        return nullptr;
    }

    /** Selects the node's box (which docks its editor) and loads the file with its "Load File" button. */
    void loadThroughEditor (Waveform& node, const juce::File& file)
    {
        auto* box = main->getCanvas()->findComponentForNode (&node);
        ASSERT_NE (box, nullptr);
        startNewClickSequence();
        ASSERT_TRUE (clickComponent (*box));
        ASSERT_TRUE (pumpUntil ([&] { return main->getEditorPanel() != nullptr && main->getEditorPanel()->getNode() == &node; }));
        auto* load = findChild<juce::Button> (*main->getEditorPanel(), [] (juce::Button& b) { return b.getTitle() == "Load Audio File"; });
        ASSERT_NE (load, nullptr);
        dialogs::setPicker ([file] (const dialogs::PickRequest&, std::function<void (const juce::Array<juce::URL>&)> answer)
                            { answer ({ juce::URL (file) }); });
        startNewClickSequence();
        ASSERT_TRUE (clickComponent (*load));
        ASSERT_TRUE (pumpUntil ([&] { return node.name == file.getFileNameWithoutExtension(); })) << node.name;
    }
};

TEST_F (SameNamedSamples, TwoWaveformsOfOneFileNameBothSoundAndKeepTheirTracksThroughDeleteSaveAndOpen)
{
    project().setTempo (120.0);
    dropOnCanvas ({ tone ("drop", "first", lowHz).getFullPathName() }, { 300, 300 });
    dropOnCanvas ({ tone ("drop", "second", highHz).getFullPathName() }, { 700, 300 });
    auto* first = waveformNamed ("first");
    auto* second = waveformNamed ("second");
    ASSERT_TRUE (first != nullptr && second != nullptr);
    ASSERT_EQ (heard(), std::make_pair (true, true));

    loadThroughEditor (*first, tone ("a", "loop", lowHz));
    loadThroughEditor (*second, tone ("b", "loop", highHz));
    ASSERT_EQ (first->name, second->name);
    EXPECT_EQ (heard(), std::make_pair (true, true)) << "each Waveform plays its own loop";
    ASSERT_NE (project().findTrackForNode (first), nullptr);
    EXPECT_NE (project().findTrackForNode (first), project().findTrackForNode (second));

    const auto saved = files / "two loops.ovi";
    ASSERT_TRUE (main->saveProjectTo (saved));

    // Deleting the first with the Delete key takes only its own tracks.
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*main->getCanvas()->findComponentForNode (first)));
    main->getCanvas()->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*main->getCanvas(), juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_TRUE (pumpUntil ([&] { return waveformNamed ("loop") == second && project().getNodes().size() == 2; }));
    EXPECT_EQ (heard(), std::make_pair (false, true)) << "the second still plays";

    // The saved project, and the same file as an older version wrote it (tracks without owner
    // marks, found by their names), open with both heard.
    auto older = juce::parseXML (saved);
    ASSERT_NE (older, nullptr);
    int unmarked = 0;
    std::function<void (juce::XmlElement&)> unmark = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("TRACK"))
            for (int i = e.getNumAttributes(); --i >= 0;)
                if (const auto attribute = e.getAttributeName (i); attribute.startsWith ("orvel"))
                {
                    e.removeAttribute (attribute);
                    ++unmarked;
                }
        for (auto* child : e.getChildIterator())
            unmark (*child);
    };
    unmark (*older);
    ASSERT_GT (unmarked, 0) << "the saved tracks name their owners";
    const auto olderFile = files / "two loops, older.ovi";
    ASSERT_TRUE (older->writeTo (olderFile));

    for (const auto& file : { saved, olderFile })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (main->loadProject (file));
        int loops = 0;
        for (const auto& node : project().getNodes())
            loops += node->name == "loop" ? 1 : 0;
        ASSERT_EQ (loops, 2);
        EXPECT_EQ (heard(), std::make_pair (true, true));
    }
}

} // namespace
} // namespace orvel::test::sameNamedSampleNodesTest

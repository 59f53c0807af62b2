/*
 * Drives the granular editor panel with sent mouse events, list choices, seeded draws and file
 * drops, and checks what reaches its node, what it draws and where its controls stand. The fixture
 * adds a node holding a one-second sine to a project and wires its player; a test then calls
 * open(), because panel and recorder are null before it. Edits are judged by two fields()
 * snapshots compared through changed(), and by the recorder's list, where true stands for an undo
 * snapshot and false for a continuous edit. The panel goes on the desktop, so each test first
 * asserts a display.
 */
#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "support/NodeChangeRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/GranularEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvel::test::granularEditorPanelTest
{
namespace
{

/** A Granular node of a real project (its player wired) with the editor the program makes for
    it on the desktop, its reports recorded. */
struct GranularEditorScene : ConnectionTest
{
    GranularEditorScene()
    {
        tolerateXErrors();
        project->ensureMasterTrack();
        // The project takes ownership of the node; this plain pointer is valid only while the
        // project keeps it.
        node = static_cast<Granular*> (project->addNode (std::make_unique<Granular>()));
        // Set before the load below, so that the load already finds the temporary folder in place.
        node->wavesFolder = (files / "waves").getFullPathName();
        node->loadAudioFile (sine ("pad.wav", 1.0));
        node->name = "Granular 1";
        project->wireUpGranular (node);
        project->updateGranularRouting (node);
    }

    ~GranularEditorScene() override
    {
        if (panel != nullptr)
        {
            panel->removeFromDesktop();
            panel->setLookAndFeel (nullptr);
        }
    }

    // Writes a 220 Hz tone at 44.1 kHz into the temporary folder. A failed write fails the test
    // but still returns the path.
    juce::File sine (const juce::String& name, double seconds)
    {
        const auto file = files / name;
        EXPECT_TRUE (engine::test::writeSineFile (file, 44100.0, 220.0, seconds));
        return file;
    }

    // Makes the panel through the program's own factory and shows it at the given width. The
    // recorder is attached before the panel gets its size and is shown, so a report sent while it
    // opens is caught too.
    GranularEditorPanel& open (int width = 1200)
    {
        auto made = NodeEditorPanel::createForNode (node);
        panel.reset (dynamic_cast<GranularEditorPanel*> (made.release()));
        EXPECT_NE (panel, nullptr);
        panel->project = project.get();
        // With the timer stopped, the panel changes only through what a test does, not through a
        // tick between two steps.
        panel->getPanelTimer().stopTimer();
        recorder = std::make_unique<NodeChangeRecorder> (*panel);
        panel->onBeforeRewire = [this] { ++rewires; };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, width, panel->getPreferredHeight() + NodeEditorPanel::headerHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
        return *panel;
    }

    // Takes a snapshot of the node as text, so that numbers, names and the file name fit in one
    // map. The mode, the envelope, the name and the file are added by hand beside the parameter
    // list.
    std::map<juce::String, juce::String> fields() const
    {
        std::map<juce::String, juce::String> f;
        for (const auto& parameter : node->getParameters())
            f[parameter.id] = juce::String (parameter.getValue());
        f["granularMode"] = juce::String (node->granularMode.load());
        f["envelopeType"] = juce::String (node->envelopeType.load());
        f["name"] = node->name;
        f["file"] = node->sample.storedFile.getFileName();
        return f;
    }

    // Gives the keys whose values differ. Both maps must hold the same keys: at() throws for a key
    // that is missing from the earlier one.
    static std::set<juce::String> changed (const std::map<juce::String, juce::String>& before,
                                           const std::map<juce::String, juce::String>& after)
    {
        std::set<juce::String> out;
        for (const auto& [key, value] : after)
            if (before.at (key) != value)
                out.insert (key);
        return out;
    }

    TempFolder files;
    Granular* node = nullptr;
    // Declared before the panel and so destroyed after it: a component must not outlive the look
    // and feel it uses.
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<GranularEditorPanel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
    // Counts the panel's onBeforeRewire calls, which open() hooks up.
    int rewires = 0;
};

TEST_F (GranularEditorScene, OpeningReportsNothingAndEachControlChangesOnlyItsField)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    EXPECT_TRUE (recorder->reports.empty());
    EXPECT_EQ (p.modeButton.getButtonText(), "Free-Running");
    EXPECT_EQ (p.envelopeBox.getSelectedId(), 1);

    // Each knob, dragged: its own parameter only, reported as a continuous edit.
    for (size_t i = 0; i < p.knobs.size(); ++i)
    {
        // Knobs and specs run in parallel: the knob at an index belongs to the spec at the same
        // index.
        const auto& spec = GranularEditorPanel::getKnobSpecs()[i];
        SCOPED_TRACE (spec.parameterId);
        EXPECT_EQ (p.knobs[i].slider.getValue(), spec.defaultValue);
        EXPECT_EQ (p.knobs[i].slider.getTitle(), spec.accessibleTitle);
        const auto before = fields();
        recorder->clear();
        // Makes the next press a first click, not the continuation of the click on the knob
        // before.
        startNewClickSequence();
        auto& s = p.knobs[i].slider;
        const auto centre = s.getLocalBounds().toFloat().getCentre();
        // One whole drag: the pointer arrives, presses, moves 40 pixels up and lets go. The last
        // event has no button set, which makes it the release.
        sendMouseEvent (s, centre, {});
        sendMouseEvent (s, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (s, centre + juce::Point<float> (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (s, centre + juce::Point<float> (0.0f, -40.0f), {});
        EXPECT_EQ (changed (before, fields()), (std::set<juce::String> { spec.parameterId }));
        // The slider holds a double and the parameter a float, so the cast is what allows an exact
        // comparison.
        EXPECT_EQ ((float) s.getValue(), node->findParameter (spec.parameterId)->getValue());
        ASSERT_FALSE (recorder->reports.empty());
        // The number of reports in a drag is left open; at least one must come, and none may ask
        // for an undo snapshot.
        for (const bool r : recorder->reports)
            EXPECT_FALSE (r);
    }

    // The mode button and the envelope list take an undo snapshot at once.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::String field;
        juce::String value;
    };
    // The order matters: the first click takes the mode from 0 to 1, the second back to 0, which
    // the button text after the loop relies on. List ids start at 1 and the stored type at 0, so
    // id 3 stores 2.
    const Case cases[] = {
        { "mode", [&] { clickComponent (p.modeButton); }, "granularMode", "1" },
        { "mode back", [&] { clickComponent (p.modeButton); }, "granularMode", "0" },
        { "envelope", [&] { p.envelopeBox.setSelectedId (3, juce::sendNotificationSync); }, "envelopeType", "2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startNewClickSequence();
        const auto before = fields();
        recorder->clear();
        c.act();
        EXPECT_EQ (changed (before, fields()), (std::set<juce::String> { c.field }));
        EXPECT_EQ (fields()[c.field], c.value);
        // Exactly one report for each action; a second one would mean two undo steps for one
        // click.
        EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
    }
    EXPECT_EQ (p.modeButton.getButtonText(), "Free-Running");
    EXPECT_EQ (rewires, 0) << "no control rebuilds the track";
}

TEST_F (GranularEditorScene, SeededRandomizeKeepsGainPicksFreeRunningAndKeepsPitchWithinSevenSemitones)
{
    ASSERT_TRUE (displayAvailable());
    const WaveLibrary library ({ { "Bell", "01.wav", sine ("01.wav", 0.05) }, { "Drone", "02.wav", sine ("02.wav", 0.05) } });
    auto& p = open();
    p.setWaveLibrary (&library);
    p.project = nullptr;   // the node alone: 500 draws without rebuilding tracks
    node->setParameterValue ("gain", 1.37f);
    // Starts from the other mode so that the first draw has to change it. Later seeds already
    // begin in free running.
    node->granularMode = Granular::midiTriggered;

    std::set<int> envelopes;
    std::set<juce::String> waves;
    for (unsigned int seed = 1; seed <= 500; ++seed)
    {
        // A fresh generator for each seed, so a failure can be repeated from the seed it prints.
        std::mt19937 generator (seed);
        p.randomizeWith (generator);
        ASSERT_EQ (node->findParameter ("gain")->getValue(), 1.37f) << seed;
        ASSERT_EQ (node->granularMode.load(), Granular::freeRunning) << seed;
        const float pitch = node->findParameter ("pitch")->getValue();
        ASSERT_TRUE (pitch >= -7.0f && pitch <= 7.0f) << seed << ": " << pitch;
        const float position = node->findParameter ("position")->getValue();
        ASSERT_TRUE (position >= 0.1f && position <= 0.9f) << seed;
        ASSERT_LE (node->findParameter ("reverseProb")->getValue(), 0.4f) << seed;
        envelopes.insert (node->envelopeType.load());
        waves.insert (node->sample.presetWaveId);
    }
    // Over 500 draws each of the three envelopes and both library waves must have come up at least
    // once, so neither choice is stuck.
    EXPECT_EQ (envelopes, (std::set<int> { 0, 1, 2 }));
    EXPECT_EQ (waves.size(), 2u);
    EXPECT_EQ (p.modeButton.getButtonText(), "Free-Running") << "the controls follow";
    // Rounding to steps of 0.5 moves a value by at most 0.25: a pitch of 3.3 shows as 3.5, which
    // is 0.2 away.
    EXPECT_NEAR (p.knobs[4].slider.getValue(), node->findParameter ("pitch")->getValue(), 0.25) << "on the knob's half-step grid";
    EXPECT_EQ (recorder->reports, std::vector<bool> (500, true));
}

TEST_F (GranularEditorScene, TheScatterBandAndTheNoAudioText)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    auto& d = p.display;
    const auto frame = d.getFrame();

    struct Case
    {
        float position, scatter;
        bool band;
        float from, to;   // as fractions of the frame's width
    };
    // The band is centred on the position, as wide as the scatter, and cut at the frame. 0.9 with
    // 0.6 spans 0.6 to 1.2 and is cut to 1.0; 0.2 with 0.2 spans 0.1 to 0.3. A scatter of 0.01
    // gives no band.
    for (const auto& c : { Case { 0.5f, 0.01f, false, 0, 0 }, Case { 0.9f, 0.6f, true, 0.6f, 1.0f }, Case { 0.2f, 0.2f, true, 0.1f, 0.3f } })
    {
        SCOPED_TRACE (c.scatter);
        node->setParameterValue ("position", c.position);
        node->setParameterValue ("scatter", c.scatter);
        const auto band = d.getScatterBand();
        EXPECT_EQ (! band.isEmpty(), c.band);
        if (c.band)
        {
            EXPECT_NEAR (band.getStart(), frame.getX() + c.from * frame.getWidth(), 0.01f);
            EXPECT_NEAR (band.getEnd(), frame.getX() + c.to * frame.getWidth(), 0.01f);
        }
    }
    // The band is drawn: near the right edge the colour is the band's, not the field's.
    node->setParameterValue ("position", 0.9f);
    node->setParameterValue ("scatter", 0.6f);
    const auto bg = d.findColour (OrvelLookAndFeel::fieldBackgroundColourId);
    const auto image = renderComponent (d, bg);
    // The band is translucent, so the expected pixel is its colour at 15 % laid over the field
    // background.
    const auto bandColour = over (bg, ThemePalette::getNodeTypeColour (11).withAlpha (0.15f));
    EXPECT_TRUE (pixelNear (image, (int) frame.getRight() - 3, (int) frame.getY() + 3, bandColour, 4));
    // 0.3 of the width lies left of the band's start at 0.6, so the band colour must not be found
    // there.
    EXPECT_FALSE (pixelNear (image, (int) (frame.getX() + 0.3f * frame.getWidth()), (int) frame.getY() + 3, bandColour, 4));

    // A node without audio: the text, and neither band nor line.
    Granular empty;
    // A scatter that would show a band if there were audio, so the empty band below is due to the
    // missing audio alone.
    empty.setParameterValue ("scatter", 0.6f);
    p.setNode (&empty);
    EXPECT_TRUE (d.getScatterBand().isEmpty());
    const auto blank = renderComponent (d, bg);
    int textPixels = 0;
    // Counts the pixels that differ from the background in a box of 120 by 16 around the centre,
    // where the text stands.
    for (int y = (int) frame.getCentreY() - 8; y < (int) frame.getCentreY() + 8; ++y)
        for (int x = (int) frame.getCentreX() - 60; x < (int) frame.getCentreX() + 60; ++x)
            textPixels += colourNear (blank.getPixelAt (x, y), bg, 12) ? 0 : 1;
    EXPECT_GT (textPixels, 20) << "\"No Audio Loaded\" is drawn";
    EXPECT_TRUE (pixelNear (blank, (int) frame.getRight() - 3, (int) frame.getY() + 3, bg, 4)) << "no band";
    // The empty node is a local and dies before the panel does, so the panel must be given the
    // fixture's node again.
    p.setNode (node);
}

TEST_F (GranularEditorScene, LayoutsAt899And900PixelsAndARexDropIsRefused)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open (899);
    EXPECT_LT (p.modeButton.getBottom(), p.toolbar.getY() + 1) << "narrow: the control row above the toolbar";
    EXPECT_EQ (p.pitchSection.getX(), p.engineSection.getX());
    EXPECT_GT (p.pitchSection.getY(), p.engineSection.getBottom());

    // One pixel wider than before: 900 is the first width that gets the wide layout.
    p.setSize (900, p.getPreferredHeight() + NodeEditorPanel::headerHeight);
    EXPECT_GT (p.modeButton.getX(), p.toolbar.getRight()) << "wide: the controls right of the toolbar";
    EXPECT_EQ (p.modeButton.getY(), p.toolbar.getY());
    EXPECT_EQ (p.pitchSection.getY(), p.engineSection.getY());
    // The engine section takes four tenths of the inner width, rounded down, and the pitch section
    // the rest after a gap of 12. An inner width of 884 would give 353 and 519.
    const int w = p.getContentBounds().reduced (8).getWidth();
    EXPECT_EQ (p.engineSection.getWidth(), w * 4 / 10);
    EXPECT_EQ (p.pitchSection.getX(), p.engineSection.getRight() + 12);
    EXPECT_EQ (p.pitchSection.getRight(), p.engineSection.getX() + w);
    for (auto& knob : p.knobs)
        EXPECT_GT (knob.getWidth(), 20);

    // One loadable path among those dragged is enough, and case does not count: PAD.OGG makes the
    // third drag welcome although a .rex comes first.
    EXPECT_FALSE (p.isInterestedInFileDrag ({ "/loops/break.rex" }));
    EXPECT_FALSE (p.isInterestedInFileDrag ({ "/loops/break.RX2", "/notes.txt" }));
    EXPECT_TRUE (p.isInterestedInFileDrag ({ "/loops/break.rex", "/a/PAD.OGG" }));
    const auto before = fields();
    // Calls the drop directly, past the interest check, so the drop itself has to refuse the path.
    p.filesDropped ({ (files / "break.rex").getFullPathName() }, 5, 5);
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_TRUE (recorder->reports.empty());

    p.setSize (1200, p.getPreferredHeight() + NodeEditorPanel::headerHeight);
    // The height argument is worked out before the resize, so the first call used the height for
    // the old width. This one asks again at 1200.
    p.setSize (1200, p.getPreferredHeight() + NodeEditorPanel::headerHeight);
    pumpUiMessages (200);
    EXPECT_EQ (p.getWidth(), 1200);
    EXPECT_TRUE (saveScreenshot (p, "granular-editor").existsAsFile());
}

TEST_F (GranularEditorScene, AFileLoadWhilePlayingRewiresAndPlaysAgain)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    project->play();
    // The load runs while the project plays; the checks follow without pumping messages, so the
    // rewire and the restart must be done when it returns.
    p.loadFile (sine ("other.wav", 0.5));
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (rewires, 1);
    EXPECT_EQ (node->name, "Granular 1") << "a Granular keeps its name";
    EXPECT_NEAR (node->sample.lengthInSeconds, 0.5, 0.01);
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
    {
        // The player is looked up under the graph lock, and the block gives the lock back before
        // the project is stopped.
        const juce::ScopedLock lock (project->getGraphLock());
        EXPECT_NE (project->findSamplePlayer (node->getId()), nullptr);
    }
    project->stop();
}

} // namespace
} // namespace orvel::test::granularEditorPanelTest

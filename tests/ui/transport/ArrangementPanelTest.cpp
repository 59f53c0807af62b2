/*
 * Drives the arrangement strip by synthesized mouse and wheel input or by direct calls, then
 * checks its state, its scroll and zoom, and the pixels it paints. A fixture owns the project and
 * the scene arrangement; a second helper puts a panel on its own desktop window, since input is
 * delivered through a window's peer. Tests fill the fixture first and build the panel afterwards,
 * then act, pump posted messages and read the result. Colour checks repeat the expected blend over
 * the strip's background and compare it with a snapshot pixel.
 */
#include "core/project/ProjectTestSupport.h"
#include "song/SongArrangement.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/transport/ArrangementPanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::arrangementPanelTest
{

/** A project on a device-less engine whose clock moves only when the test sets it. */
struct ArrangementFixture
{
    // Turning the timer thread off comes first, so that a later start() marks the clock as playing
    // without moving it. The project then uses the fixture's arrangement in place of its own.
    ArrangementFixture()
    {
        project->getClock().setUsesTimerThread (false);
        project->setSongArrangement (&arrangement);
    }

    // Members go in reverse order, so the arrangement dies before the project. Pointing the
    // project back at its own arrangement here keeps it from holding a pointer to a destroyed one.
    ~ArrangementFixture() { project->setSongArrangement (&project->getOwnSongArrangement()); }

    void addSceneSection (const char* name, int bars, int scene = -1, int repeats = 1, bool muted = false)
    {
        SongArrangement::Section s;
        s.name = name;
        s.lengthBars = bars;
        s.sceneIndex = scene;
        s.repeats = repeats;
        s.muted = muted;
        arrangement.addSection (s);
    }

    void addSongSection (const char* name, double start, double length, juce::uint32 colour)
    {
        // The section goes straight into the document's list, with start and length in beats.
        // Tests add their sections before they build the panel, so no refresh has to pick them up.
        auto section = song::SongSection::over (name, start, length);
        section.colour = colour;
        project->getSongController().getDocument().sections.push_back (section);
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    SongArrangement arrangement;
};

/** The panel alone on a window, so that synthesized input reaches it. */
struct ShownArrangement
{
    // addToDesktop gives the window its peer, without which the input helpers have nothing to send
    // to. The panel fills the window from 0, 0, so panel and window coordinates are equal.
    explicit ShownArrangement (OrvelProject* project, int width = 1200, int height = 60) : panel (project)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (40, 40, width, height);
        panel.setBounds (0, 0, width, height);
        window.addAndMakeVisible (panel);
        window.addToDesktop (0);
        window.setVisible (true);
        pumpPostedMessages();
    }

    ~ShownArrangement()
    {
        // The window lets go of the look-and-feel before the members are destroyed, because JUCE
        // expects no component to refer to one that is being deleted.
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    juce::Colour pixelAt (float x, float y)
    {
        // The snapshot is taken at scale 1, so a panel coordinate is also an image pixel.
        // Fractions are cut off: y = 2.5 reads row 2.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        return image.getPixelAt ((int) x, (int) y);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    ArrangementPanel panel;
};

bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    // The channels are unsigned bytes that promote to int, so 10 - 13 gives -3 and std::abs works
    // as expected. All three channels must be within the tolerance; alpha is not compared.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

void wheelAt (juce::Component& component, juce::Point<float> local, float deltaY, juce::ModifierKeys mods)
{
    // The assertion leaves this helper alone, not the calling test, and needs its void return
    // type. The modifiers are global state: they are set before the event so that handlers see
    // them, and cleared after it so that they do not leak into later input.
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    const auto inPeer = peer->globalToLocal (component.localPointToGlobal (local));
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                            juce::Time::currentTimeMillis() + syntheticMouseClockLead(), wheel);
    juce::ModifierKeys::currentModifiers = {};
}

//==============================================================================
TEST (ArrangementPanel, ArrSwitchesTheSceneArrangementForAnEmptySongAndSongPlaybackOtherwise)
{
    ASSERT_TRUE (displayAvailable());
    for (const bool songHasSections : { false, true })
    {
        // A new fixture for each pass keeps the first pass's switch state out of the second.
        // Without song sections the click enables the scene arrangement and leaves song playback
        // off; with one it does the reverse.
        ArrangementFixture f;
        f.addSceneSection ("Intro", 4);
        if (songHasSections)
            f.addSongSection ("Verse", 0.0, 16.0, 0xff3366cc);
        ShownArrangement shown (f.project.get());
        auto& controller = f.project->getSongController();
        ASSERT_FALSE (shown.panel.getArrButton().getToggleState());

        startNewClickSequence();
        ASSERT_TRUE (clickComponent (shown.panel.getArrButton()));
        pumpPostedMessages();
        EXPECT_TRUE (shown.panel.getArrButton().getToggleState());
        EXPECT_EQ (f.arrangement.isEnabled(), ! songHasSections) << songHasSections;
        EXPECT_EQ (controller.isSongPlaybackEnabled(), songHasSections) << songHasSections;

        shown.panel.refresh();
        EXPECT_TRUE (shown.panel.getArrButton().getToggleState()) << "the switch reads the state back";
    }
}

TEST (ArrangementPanel, SongSectionsAreFaintWhileSongPlaybackIsOff)
{
    ASSERT_TRUE (displayAvailable());
    ArrangementFixture f;
    const juce::Colour blue (0xff2050e0);
    f.addSongSection ("Verse", 0.0, 64.0, blue.getARGB());
    // The scene arrangement is on but song playback is not, so the switch shows as on while the
    // song's blocks must still be painted as inactive.
    f.arrangement.setEnabled (true);
    ShownArrangement shown (f.project.get());
    shown.panel.refresh();
    EXPECT_TRUE (shown.panel.getArrButton().getToggleState()) << "on through the scene arrangement";

    // A spot inside the block (bars 0..16 at 30 px a bar) well clear of its text and the playhead.
    const auto track = shown.panel.getTrackArea();
    // 64 beats are 16 bars of 4, or 480 px at 30 px a bar. An x of 300 px is bar 10, inside the
    // block.
    const auto spot = juce::Point<float> (track.getX() + 300.0f, track.getY() + 2.5f);
    const auto background = ThemePalette::getBackgroundColour().darker (0.1f);
    // The same blue is blended at both strengths. The pixel must match the faint blend and miss
    // the strong one, so a block painted at full strength fails both checks.
    const auto faint = background.overlaidWith (blue.withAlpha (0.25f));
    const auto strong = background.overlaidWith (blue.withAlpha (0.65f));
    const auto seen = shown.pixelAt (spot.x, spot.y);
    EXPECT_TRUE (closeTo (seen, faint)) << seen.toDisplayString (false) << " vs " << faint.toDisplayString (false);
    EXPECT_FALSE (closeTo (seen, strong));
}

TEST (ArrangementPanel, MutedSceneSectionIsLabelledWithSceneAndRepeatsAndFilledFaintly)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        int scene, repeats;
        const char* label;
    };
    // Scene indices count from 0 and labels from 1, so index 2 reads "[3]" and -1 leaves the
    // bracket out; a repeat count of 1 shows no multiplier. The literals are split after \x97
    // because a hex escape takes in every hex digit that follows, and would swallow the "3".
    // CharPointer_UTF8 is needed because a plain char pointer is not read as UTF-8.
    const Case cases[] = { { 2, 3, "Bridge [3] \xc3\x97" "3" }, { -1, 1, "Bridge" }, { 0, 2, "Bridge [1] \xc3\x97" "2" },
                           { 15, SongArrangement::maxBars, "Bridge [16] \xc3\x97" "1048576" } };
    for (const auto& c : cases)
    {
        SongArrangement::Section s;
        s.name = "Bridge";
        s.sceneIndex = c.scene;
        s.repeats = c.repeats;
        EXPECT_EQ (ArrangementPanel::sectionLabel (s), juce::String (juce::CharPointer_UTF8 (c.label)));
    }

    ArrangementFixture f;
    f.addSceneSection ("Bridge", 8, 2, 3, true);
    f.arrangement.setEnabled (true);
    ShownArrangement shown (f.project.get());
    const auto track = shown.panel.getTrackArea();
    const auto background = ThemePalette::getBackgroundColour().darker (0.1f);
    // Muting shows twice: the scene's colour loses most of its saturation and is filled at 0.2
    // instead of 0.4. The sample at 200 px lies inside even a single pass of the section, 8 bars
    // at 30 px being 240 px.
    const auto muted = ThemePalette::getSourceColour (2).withSaturation (0.15f);
    const auto seen = shown.pixelAt (track.getX() + 200.0f, track.getY() + 4.0f);
    EXPECT_TRUE (closeTo (seen, background.overlaidWith (muted.withAlpha (0.2f)))) << seen.toDisplayString (false);
    EXPECT_FALSE (closeTo (seen, background.overlaidWith (ThemePalette::getSourceColour (2).withAlpha (0.4f))));
}

TEST (ArrangementPanel, PlaybackScrollsThePlayheadBackToThirtyPercentPastEighty)
{
    ASSERT_TRUE (displayAvailable());
    ArrangementFixture f;
    f.addSceneSection ("Long", 400);
    f.arrangement.setEnabled (true);
    ShownArrangement shown (f.project.get());
    auto& clock = f.project->getClock();
    const float trackWidth = shown.panel.getTrackArea().getWidth();
    const float pixels = shown.panel.getPixelsPerBar();
    clock.start();
    ASSERT_TRUE (f.project->isPlaying());

    struct Case
    {
        double bar;
        float expectedScroll;
    };
    // The first whole bar beyond 80 % of the track. With a track of 1000 px and 30 px a bar, 800 /
    // 30 is 26.67, so bar 27 is taken: its playhead at 810 px is past 800, and the scroll becomes
    // 810 - 300 = 510.
    const double pastEighty = std::floor (0.8 * trackWidth / pixels) + 1.0;
    const Case cases[] = {
        { 1.0, 0.0f },                                                   // well inside: no scroll
        { pastEighty, (float) pastEighty * pixels - 0.3f * trackWidth }, // jumps back to 30 %
        { 2.0, 2.0f * pixels - 0.1f * trackWidth < 0.0f ? 0.0f : 2.0f * pixels - 0.1f * trackWidth }, // left of the view: 10 %
    };
    // The order of the cases matters, as each starts from the scroll the one before left. Bar 2 is
    // left of the view only because the jump has already scrolled past it; its target of 10 %
    // would be negative on a wide track and is held at 0.
    for (const auto& c : cases)
    {
        // The clock takes beats, so the bar is multiplied by the beats per bar. Calling uiFrame()
        // directly stands for one frame and needs no running frame clock.
        clock.setPosition (c.bar * clock.getBeatsPerBar());
        shown.panel.uiFrame();
        EXPECT_NEAR (shown.panel.getScrollX(), c.expectedScroll, 0.01f) << c.bar;
        const float playheadX = (float) c.bar * pixels - shown.panel.getScrollX();
        EXPECT_LE (playheadX, 0.8f * trackWidth + 0.01f) << c.bar;
    }
    clock.stop();
}

TEST (ArrangementPanel, FollowsTheFrameClockWhileTheTransportBarDoes)
{
    // No window is needed here, since only the following state is read. The strip does not react
    // to the clock by itself: refreshActivity() on the bar passes the change on, both after the
    // start and after the stop.
    ArrangementFixture f;
    f.addSceneSection ("Intro", 8);
    TransportPanel bar (f.project.get());
    auto* strip = bar.getArrangementStrip();
    ASSERT_NE (strip, nullptr);
    EXPECT_FALSE (strip->isFollowingFrames()) << "at rest the strip keeps no frame clock running";
    f.project->getClock().start();
    bar.refreshActivity();
    EXPECT_TRUE (strip->isFollowingFrames());
    f.project->getClock().stop();
    bar.refreshActivity();
    EXPECT_FALSE (strip->isFollowingFrames());
}

TEST (ArrangementPanel, CtrlWheelZoomStaysWithinLimitsAndKeepsTheBarUnderTheMouse)
{
    ASSERT_TRUE (displayAvailable());
    ArrangementFixture f;
    f.addSceneSection ("Long", 400);
    ShownArrangement shown (f.project.get());
    const float mouseX = 600.0f;
    const float trackX = shown.panel.getTrackArea().getX();

    // Scroll away from 0 first, so that keeping the bar in place shows.
    wheelAt (shown.panel, { mouseX, 30.0f }, -2.0f, {});
    ASSERT_GT (shown.panel.getScrollX(), 0.0f);

    // Each step multiplies the zoom by 1 + 0.3 * delta. From 30 the five steps in give 39, 50.7,
    // 65.91, then 80 and 80 at the upper limit. A step of -1 gives 56, the steps of -3 give 5.6,
    // then 4 and 4 at the lower limit, and 0.5 ends at 4.6.
    const float deltas[] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -3.0f, -3.0f, -3.0f, 0.5f };
    for (const float delta : deltas)
    {
        // The bar under the mouse is the scroll plus the mouse's distance into the track, divided
        // by the zoom. It is taken before the wheel event, since both values change with it.
        const float barBefore = (shown.panel.getScrollX() + mouseX - trackX) / shown.panel.getPixelsPerBar();
        const float pixelsBefore = shown.panel.getPixelsPerBar();
        wheelAt (shown.panel, { mouseX, 30.0f }, delta, juce::ModifierKeys::ctrlModifier);
        const float pixels = shown.panel.getPixelsPerBar();
        const float expected = juce::jlimit (4.0f, 80.0f, (1.0f + 0.3f * delta) * pixelsBefore);
        EXPECT_FLOAT_EQ (pixels, expected) << delta;
        EXPECT_GE (pixels, 4.0f);
        EXPECT_LE (pixels, 80.0f);
        // At a scroll of 0 the view cannot go further left to hold the bar in place, so the
        // position is compared only while some scroll remains.
        if (shown.panel.getScrollX() > 0.0f)
        {
            EXPECT_NEAR ((shown.panel.getScrollX() + mouseX - trackX) / pixels, barBefore, 1.0e-3f) << delta;
        }
    }
}

TEST (ArrangementPanel, DoubleClickRightClickAndMoreOpenTheSongViewAndAPlainPressDoesNot)
{
    ASSERT_TRUE (displayAvailable());
    ArrangementFixture f;
    f.addSceneSection ("Intro", 8);
    ShownArrangement shown (f.project.get());
    int opened = 0;
    shown.panel.onOpenSongView = [&] { ++opened; };
    const juce::Point<float> spot { 300.0f, 30.0f };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    struct Case
    {
        const char* gesture;
        std::function<void()> run;
        int opens;
    };
    // Each gesture is a run of events, where empty modifiers mean that no button is down, so they
    // release a press. The double click sends two full clicks but must open the view once, not
    // twice.
    const Case cases[] = {
        { "plain press", [&] { sendMouseEvent (shown.panel, spot, left); sendMouseEvent (shown.panel, spot, {}); }, 0 },
        { "plain drag", [&] { sendMouseEvent (shown.panel, spot, left); sendMouseEvent (shown.panel, spot.translated (40, 0), left);
                              sendMouseEvent (shown.panel, spot.translated (40, 0), {}); }, 0 },
        { "right click", [&] { sendMouseEvent (shown.panel, spot, right); sendMouseEvent (shown.panel, spot, {}); }, 1 },
        { "double click", [&] { for (int i = 0; i < 2; ++i) { sendMouseEvent (shown.panel, spot, left); sendMouseEvent (shown.panel, spot, {}); } }, 1 },
        { "more button", [&] { clickComponent (shown.panel.getMoreButton()); }, 1 },
    };
    for (const auto& c : cases)
    {
        // The counter and the click sequence start afresh, so that presses of one case do not join
        // those of the next into a double click. The move without buttons puts the pointer on the
        // spot before the gesture.
        opened = 0;
        startNewClickSequence();
        sendMouseEvent (shown.panel, spot, {});
        c.run();
        pumpPostedMessages();
        EXPECT_EQ (opened, c.opens) << c.gesture;
    }
    EXPECT_EQ (shown.panel.getScrollX(), 0.0f) << "a press or drag moves nothing";
}

TEST (ArrangementPanel, WithoutAProjectItShowsItsBackgroundAndChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    ShownArrangement shown (nullptr);
    int opened = 0;
    shown.panel.onOpenSongView = [&] { ++opened; };
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (shown.panel.getArrButton()));
    pumpPostedMessages();
    EXPECT_FALSE (shown.panel.getArrButton().getToggleState());
    // The first wheel event would scroll and the second would zoom if there were a project. Both
    // values must stay where they start, at 0 and at 30 px a bar.
    wheelAt (shown.panel, { 600.0f, 30.0f }, -2.0f, {});
    wheelAt (shown.panel, { 600.0f, 30.0f }, 1.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (shown.panel.getScrollX(), 0.0f);
    EXPECT_EQ (shown.panel.getPixelsPerBar(), 30.0f);
    shown.panel.uiFrame();
    const auto track = shown.panel.getTrackArea();
    EXPECT_TRUE (closeTo (shown.pixelAt (track.getCentreX(), track.getCentreY()), ThemePalette::getBackgroundColour().darker (0.1f)));
    ASSERT_TRUE (clickComponent (shown.panel.getMoreButton()));
    pumpPostedMessages();
    EXPECT_EQ (opened, 1) << "the Song view can still be asked for";
}

TEST (ArrangementPanel, AnEmptyProjectsStripSaysWhereASongIsMade)
{
    ASSERT_TRUE (displayAvailable());
    const auto background = ThemePalette::getBackgroundColour().darker (0.1f);
    // The brightest pixel over the strip from 40 to 400 px, against the background: text stands
    // well above it.
    const auto brightestAfterTheStart = [&background] (ShownArrangement& shown)
    {
        const auto track = shown.panel.getTrackArea();
        const auto image = shown.panel.createComponentSnapshot (shown.panel.getLocalBounds(), true, 1.0f);
        float most = 0.0f;
        // Starting 40 px in leaves out the single 30 px section used further down, so its own
        // block does not count as text.
        for (int x = (int) track.getX() + 40; x < (int) track.getX() + 400; ++x)
            for (int y = (int) track.getY(); y < (int) track.getBottom(); ++y)
                most = std::max (most, image.getPixelAt (x, y).getPerceivedBrightness() - background.getPerceivedBrightness());
        return most;
    };

    ArrangementFixture f;
    {
        // The inner block takes this window off the desktop before the arrangement changes, and
        // the next panel is built on the new state.
        ShownArrangement shown (f.project.get());
        EXPECT_GT (brightestAfterTheStart (shown), 0.2f) << "the hint is drawn";
    }
    f.addSceneSection ("", 1); // one bar, 30 px, unlabelled: the rest of the strip stays clear
    {
        ShownArrangement shown (f.project.get());
        EXPECT_LT (brightestAfterTheStart (shown), 0.05f) << "sections in place of the hint";
    }
    ShownArrangement withoutProject (nullptr);
    EXPECT_LT (brightestAfterTheStart (withoutProject), 0.05f) << "no project, no hint";
}

// A strip too narrow for the whole hint shows the short one whole, rather than the long one cut
// off mid-word (which would end in "F1...").
TEST (ArrangementPanel, ANarrowEmptyStripShowsTheShortHintWhole)
{
    ASSERT_TRUE (displayAvailable());
    const auto background = ThemePalette::getBackgroundColour().darker (0.1f);
    const auto font = OrvelLookAndFeel::getFont (0, 11.0f);
    const float shortWidth = font.getStringWidthFloat (ArrangementPanel::shortEmptyHint);
    // A premise of the checks below: if the two hints were of similar width, looking for empty
    // space after the short one would prove little.
    ASSERT_LT (shortWidth, font.getStringWidthFloat (ArrangementPanel::emptyHint) / 2.0f);

    ArrangementFixture f;
    ShownArrangement shown (f.project.get(), 320);
    const auto track = shown.panel.getTrackArea();
    ASSERT_LT (track.getWidth() - 16.0f, font.getStringWidthFloat (ArrangementPanel::emptyHint)) << "the strip is narrow";
    const auto image = shown.panel.createComponentSnapshot (shown.panel.getLocalBounds(), true, 1.0f);
    const auto brightestIn = [&] (float from, float to)
    {
        float most = 0.0f;
        for (int x = (int) from; x < (int) to; ++x)
            for (int y = (int) track.getY(); y < (int) track.getBottom(); ++y)
                most = std::max (most, image.getPixelAt (x, y).getPerceivedBrightness() - background.getPerceivedBrightness());
        return most;
    };
    // The text begins 8 px into the track, and the same margin is kept on the right, which gives
    // the 16 px above. The second range starts 6 px after the measured width, so that soft glyph
    // edges do not count as more text.
    const float textStart = track.getX() + 8.0f;
    EXPECT_GT (brightestIn (textStart, textStart + shortWidth), 0.2f) << "the short hint is drawn";
    EXPECT_LT (brightestIn (textStart + shortWidth + 6.0f, track.getRight() - 8.0f), 0.05f) << "nothing after it";
}

TEST (ArrangementPanel, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    ArrangementFixture f;
    f.addSceneSection ("Intro", 4, 0);
    f.addSceneSection ("Verse", 8, 1, 2);
    f.addSceneSection ("Bridge", 8, 2, 3, true);
    f.addSceneSection ("Chorus", 8, 3);
    f.addSceneSection ("Outro", 4);
    f.arrangement.setEnabled (true);
    ShownArrangement shown (f.project.get(), 1200, 60);
    shown.panel.refresh();
    f.project->getClock().start();
    // 6 bars of 4 beats plus 2 is beat 26, the middle of bar index 6. The intro fills indices 0 to
    // 3, so the playhead stands in the verse.
    f.project->getClock().setPosition (6.0 * 4.0 + 2.0);
    shown.panel.uiFrame();
    const auto file = saveScreenshot (shown.panel, "arrangement-panel");
    f.project->getClock().stop();
    // Reading the file back proves that a whole image was written, at one pixel for each unit of
    // the panel's size.
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 60);
}

} // namespace orvel::test::arrangementPanelTest

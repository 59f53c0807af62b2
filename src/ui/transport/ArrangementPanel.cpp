/*
 * Draws the song as a scrolling, zooming row of blocks and switches arranged playback on and off.
 * documentHasSections decides which of the two song forms is in charge; the switch, the scroll
 * limit and the painting all ask it, so they must keep agreeing. Bars become pixels as bar *
 * pixelsPerBar - scrollX, plus the track's left edge when painting. uiFrame moves scrollX to keep
 * the playhead in view, and changes to scroll, zoom or size end in clampScroll.
 */
#include "ui/transport/ArrangementPanel.h"

#include "core/project/OrvelProject.h"
#include "core/project/playback/SectionArrangementPlayer.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

ArrangementPanel::ArrangementPanel (OrvelProject* projectToShow) : project (projectToShow)
{
    // The button flips its state before onClick runs, so arrClicked reads the state the user
    // wants.
    arrButton.setClickingTogglesState (true);
    arrButton.setTooltip ("Enable/disable song arrangement");
    arrButton.setTitle ("Enable Arrangement");
    arrButton.onClick = [this] { arrClicked(); };
    moreButton.setTooltip ("Open the arrangement editor (F10)");
    moreButton.setTitle ("Open Arrangement View");
    moreButton.onClick = [this]
    {
        if (onOpenSongView != nullptr)
            onOpenSongView();
    };
    addAndMakeVisible (arrButton);
    addAndMakeVisible (moreButton);
    refresh();
}

ArrangementPanel::~ArrangementPanel()
{
    // The frame clock was given a pointer to this panel, so the panel must leave it before it is
    // destroyed.
    UiFrameClock::Pump::instance().unsubscribe (this);
}

// Scene indices count from 0 but are shown from 1: "Verse" with scene index 2 and 3 repeats reads
// "Verse [3] ×3". A negative index means no scene, and fewer than 2 repeats add nothing.
juce::String ArrangementPanel::sectionLabel (const SongArrangement::Section& section)
{
    auto label = section.name;
    if (section.sceneIndex >= 0)
        label << " [" << (section.sceneIndex + 1) << "]";
    if (section.repeats >= 2)
        label << juce::String (juce::CharPointer_UTF8 (" \xc3\x97")) << section.repeats;
    return label;
}

// Also false without a project, so code taking the other branch still needs its own null check
// before it uses the project.
bool ArrangementPanel::documentHasSections() const
{
    return project != nullptr && ! project->getSongController().getDocument().sections.empty();
}

bool ArrangementPanel::isSongPlaybackOn() const
{
    return project != nullptr && project->getSongController().isSongPlaybackEnabled();
}

int ArrangementPanel::currentSceneSection() const
{
    return project != nullptr ? project->getArrangementPlayer().getCurrentSection() : -1;
}

void ArrangementPanel::setFollowingFrames (bool follow)
{
    // Repeated calls with the same value must not subscribe twice.
    if (follow == followingFrames)
        return;
    followingFrames = follow;
    if (follow)
        UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
    else
    {
        UiFrameClock::Pump::instance().unsubscribe (this);
        // Notes the current section so that the first frame after a later subscription does not
        // take it for a change.
        lastSectionIndex = currentSceneSection();
        repaint();
    }
}

void ArrangementPanel::refresh()
{
    if (project != nullptr)
    {
        const auto* arrangement = project->getSongArrangement();
        // Either kind of arranged playback lights the switch. Setting it without a notification
        // keeps arrClicked from running.
        const bool on = isSongPlaybackOn() || (arrangement != nullptr && arrangement->isEnabled());
        arrButton.setToggleState (on, juce::dontSendNotification);
    }
    repaint();
}

void ArrangementPanel::arrClicked()
{
    if (project == nullptr)
    {
        arrButton.setToggleState (false, juce::dontSendNotification);   // nothing to switch
        return;
    }
    const bool on = arrButton.getToggleState();
    if (! documentHasSections())
    {
        if (auto* arrangement = project->getSongArrangement())
            arrangement->setEnabled (on);
    }
    else
    {
        project->getSongController().setSongPlaybackEnabled (on);
    }
    // Comes after the switch has been set, so that the end is worked out from the new state.
    project->updateArrangementEndBeat();
    repaint();
}

juce::Rectangle<float> ArrangementPanel::getTrackArea() const
{
    // Keeps 36 pixels free on the left, 28 on the right and 2 above and below. A strip of 300 by
    // 24 gives a track at (36, 2) of 236 by 20; one only 50 wide gives a track of width 0, not a
    // negative one.
    const auto b = getLocalBounds();
    const int left = juce::jmin (b.getWidth(), 36);
    const int rest = b.getWidth() - left;
    const int width = rest - juce::jmin (rest, 28);
    return { (float) (b.getX() + left), (float) (b.getY() + 2), (float) width, (float) juce::jmax (b.getHeight() - 4, 0) };
}

void ArrangementPanel::resized()
{
    const auto b = getLocalBounds().reduced (0, 2);
    // This button ends at pixel 34 and the other one needs the last 26, which fits the 36 and 28
    // that getTrackArea leaves free. Change these numbers together.
    arrButton.setBounds (b.getX() + 2, b.getY(), juce::jmin (32, juce::jmax (0, b.getWidth() - 2)), b.getHeight());
    moreButton.setBounds (b.getRight() - 2 - 24, b.getY(), 24, b.getHeight());
    // A wider track shortens the furthest scroll, so the old position may now lie beyond it.
    clampScroll();
}

void ArrangementPanel::clampScroll()
{
    if (project == nullptr)
    {
        scrollX = 0.0f;
        return;
    }
    double lengthBars = 0.0;
    if (! documentHasSections())
    {
        if (const auto* arrangement = project->getSongArrangement())
            lengthBars = (double) arrangement->getTotalBars();
    }
    else
    {
        const auto& document = project->getSongController().getDocument();
        // Content ending at beat 62 in bars of 4 beats is 15.5 bars long and counts as 16.
        lengthBars = std::ceil (document.getContentEndBeat() / juce::jmax (document.beatsPerBar, 1));
    }
    const float trackWidth = getTrackArea().getWidth();
    // Allows two empty bars after the end: 16 bars at 30 pixels on a track 236 wide can scroll by
    // 60 + 480 - 236 = 304. Content shorter than the track gives 0.
    const float maxScroll = juce::jmax (2.0f * pixelsPerBar + (float) lengthBars * pixelsPerBar - trackWidth, 0.0f);
    if (! std::isfinite (scrollX) || scrollX < 0.0f)
        scrollX = 0.0f;
    else
        scrollX = juce::jmin (scrollX, maxScroll);
}

void ArrangementPanel::uiFrame()
{
    if (project == nullptr)
        return;
    const auto* arrangement = project->getSongArrangement();
    const bool active = isSongPlaybackOn() || (arrangement != nullptr && arrangement->isEnabled());
    if (active && project->isPlaying())
    {
        auto& clock = project->getClock();
        const double bar = clock.getBeat() / juce::jmax (clock.getBeatsPerBar(), 1);
        const float trackWidth = getTrackArea().getWidth();
        const float x = (float) bar * pixelsPerBar - scrollX;
        // Turns the page before the playhead reaches the right edge: on a track 236 wide, passing
        // 188.8 scrolls so that it stands at 70.8. Near the end clampScroll allows less, and the
        // playhead runs on to the right.
        if (x > 0.8f * trackWidth)
        {
            scrollX = (float) bar * pixelsPerBar - 0.3f * trackWidth;
            clampScroll();
        }
        else if (x < 0.0f)
        {
            // The playhead lies left of the view, as after a jump back; it is brought in at a
            // tenth of the width.
            scrollX = (float) bar * pixelsPerBar - 0.1f * trackWidth;
            clampScroll();
        }
        repaint();
        lastSectionIndex = currentSceneSection();
    }
    else if (const int index = currentSceneSection(); index != lastSectionIndex)
    {
        // With no playback to follow, only a change of section needs a new drawing.
        lastSectionIndex = index;
        repaint();
    }
}

void ArrangementPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only the pop-up click opens the Song view; a plain press leaves the strip as it is.
    if (e.mods.isPopupMenu() && onOpenSongView != nullptr)
        onOpenSongView();
}

void ArrangementPanel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onOpenSongView != nullptr)
        onOpenSongView();
}

void ArrangementPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (project == nullptr)
        return;
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
    {
        const float oldPixels = pixelsPerBar;
        const float newPixels = juce::jlimit (minPixelsPerBar, maxPixelsPerBar, (1.0f + 0.3f * wheel.deltaY) * oldPixels);
        // The bar under the mouse stays where it is.
        const float a = e.position.x - (float) (getLocalBounds().getX() + juce::jmin (getWidth(), 36));
        // With scroll 60, the mouse 90 pixels into the track and 30 pixels per bar, the mouse is
        // on bar 5. A delta of 0.5 zooms to 34.5, so the scroll becomes 5 * 34.5 - 90 = 82.5.
        scrollX = (scrollX + a) / oldPixels * newPixels - a;
        pixelsPerBar = newPixels;
    }
    else
    {
        // Sideways movement counts only when there is no vertical one. A delta of 1 moves three
        // bars towards the start, whatever the zoom.
        const float d = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
        scrollX += d * pixelsPerBar * -3.0f;
    }
    clampScroll();
    repaint();
}

void ArrangementPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour().darker (0.1f));
    if (project == nullptr)
        return;
    const auto track = getTrackArea();
    // Sections in the Song document win over the scene-based arrangement. The helpers below use
    // the project unchecked, relying on the return above.
    if (documentHasSections())
        paintSongSections (g, track);
    else if (const auto* arrangement = project->getSongArrangement(); arrangement == nullptr || arrangement->getNumSections() == 0)
        paintEmptyHint (g, track);
    else
        paintSceneSections (g, track);
}

void ArrangementPanel::paintEmptyHint (juce::Graphics& g, juce::Rectangle<float> track)
{
    // A new project has no song: say where one is made rather than show a blank strip.
    // A narrow strip takes the short form: cut off, the long one would end in "F1...".
    const auto font = OrvelLookAndFeel::getFont (0, 11.0f);
    const auto area = track.reduced (8.0f, 0.0f);
    // Measured with the font it is drawn in, after the margin of 8 pixels on both sides is taken
    // off.
    const auto* text = font.getStringWidthFloat (emptyHint) <= area.getWidth() ? emptyHint : shortEmptyHint;
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (font);
    g.drawText (text, area.toNearestInt(), juce::Justification::centredLeft, true);
}

void ArrangementPanel::paintSongSections (juce::Graphics& g, juce::Rectangle<float> track)
{
    const auto& document = project->getSongController().getDocument();
    const bool songOn = isSongPlaybackOn();
    // At least 1, as the positions below are divided by it.
    const double bpb = juce::jmax (document.beatsPerBar, 1);
    juce::Graphics::ScopedSaveState clip (g);
    // Blocks are placed at their full size here, so the clip is what keeps them and the playhead
    // off the buttons.
    g.reduceClipRegion (track.toNearestInt());
    g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    for (const auto& section : document.sections)
    {
        // Pulls both ends in by a pixel to part neighbouring blocks: start beat 16 of 4-beat bars
        // at 30 pixels, track left 36 and no scroll gives x 157, and 16 beats of length give a
        // width of 118.
        const float sx = (float) (section.startBeat / bpb) * pixelsPerBar + track.getX() - scrollX + 1.0f;
        const float sw = (float) (section.lengthBeats / bpb) * pixelsPerBar - 2.0f;
        if (! std::isfinite (sx) || ! std::isfinite (sw) || sx > track.getRight() || sx + sw < track.getX())
            continue;
        const juce::Rectangle<float> block { sx, track.getY() + 1.0f, juce::jmax (sw, 0.0f),
                                             juce::jmax (track.getHeight() - 2.0f, 0.0f) };
        g.setColour (juce::Colour (section.colour).withAlpha (songOn ? 0.65f : 0.25f));
        g.fillRoundedRectangle (block, 2.0f);
        g.setColour (ThemePalette::getTextColour());
        g.drawText (section.name, block.reduced (3.0f).toNearestInt(), juce::Justification::centredLeft, true);
    }
    const float x = (float) (project->getClock().getBeat() / bpb) * pixelsPerBar + track.getX() - scrollX;
    g.setColour (ThemePalette::getPlayheadColour());
    g.drawVerticalLine (juce::roundToInt (x), track.getY(), track.getBottom());
}

// Works without a clip region: each block is cut to the track by hand, and blocks wholly outside
// are skipped.
void ArrangementPanel::paintSceneSections (juce::Graphics& g, juce::Rectangle<float> track)
{
    const auto* arrangement = project->getSongArrangement();
    if (arrangement == nullptr || track.getWidth() <= 0.0f)
        return;
    const int playing = currentSceneSection();
    g.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
    for (int i = 0; i < arrangement->getNumSections(); ++i)
    {
        const auto* section = arrangement->getSection (i);
        const float sx = (float) section->startBar * pixelsPerBar - scrollX + track.getX();
        const float sw = (float) section->lengthBars * pixelsPerBar;
        if (sx >= track.getRight() || sx + sw <= track.getX())
            continue;
        auto colour = section->sceneIndex >= 0 ? ThemePalette::getSourceColour (section->sceneIndex)
                                               : ThemePalette::getSecondaryTextColour();
        if (section->muted)
            colour = colour.withSaturation (0.15f);
        // A block from -24 to 96 on a track starting at 36 is cut to x 36 and width 60. The label
        // starts at the cut edge, so a section that is partly scrolled out still shows its name.
        const float x0 = juce::jmax (track.getX(), sx);
        const float w0 = juce::jmin (track.getRight(), sx + sw) - x0;
        const juce::Rectangle<float> block { x0, track.getY(), w0, track.getHeight() };
        g.setColour (colour.withAlpha (section->muted ? 0.2f : 0.4f));
        g.fillRoundedRectangle (block, 3.0f);
        if (i == playing)
        {
            g.setColour (ThemePalette::getPlayheadColour());
            g.drawRoundedRectangle (block, 3.0f, 1.5f);
        }
        else
        {
            g.setColour (colour.withAlpha (0.8f));
            g.drawRoundedRectangle (block, 3.0f, 1.0f);
        }
        g.setColour (ThemePalette::getTextColour().withAlpha (section->muted ? 0.45f : 1.0f));
        g.drawText (sectionLabel (*section), juce::Rectangle<float> { x0 + 3.0f, track.getY(), w0 - 6.0f, track.getHeight() }.toNearestInt(),
                    juce::Justification::centredLeft, true);
    }

    if (arrangement->isEnabled() && project->isPlaying())
    {
        auto& clock = project->getClock();
        const double bar = clock.getBeat() / juce::jmax (clock.getBeatsPerBar(), 1);
        // Held to the track's edges, since nothing clips it here.
        const float x = juce::jlimit (track.getX(), track.getRight(), (float) bar * pixelsPerBar - scrollX + track.getX());
        g.setColour (ThemePalette::getPlayheadColour());
        g.fillRect (x - 1.0f, track.getY(), 2.0f, track.getHeight());
    }
    else if (! arrangement->isEnabled() && arrangement->getNumSections() > 0)
    {
        // Dims the whole track, blocks and labels included, while the arrangement is switched off.
        g.setColour (ThemePalette::getShadowColour());
        g.fillRect (track);
    }
}

} // namespace orvel

#pragma once

#include "song/SongArrangement.h"
#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class OrvelProject;

/** The compact Song strip at the right end of the transport bar: an "Arr" switch for arranged
    playback, the song's section blocks with a moving playhead, and "..." for the Song view.
    It shows the Song document's sections when the document has any, else the project's
    scene-based arrangement. It holds no song data, only its scroll, zoom and the section it
    last painted. Repaints from the shared frame clock at 15 frames per second while showing.
    Message thread only. */
class ArrangementPanel : public juce::Component,
                         private UiFrameClock::Listener
{
public:
    static constexpr int framesPerSecond = 15;
    static constexpr float minPixelsPerBar = 4.0f;
    static constexpr float maxPixelsPerBar = 80.0f;

    explicit ArrangementPanel (OrvelProject* projectToShow);
    ~ArrangementPanel() override;

    /** Brings the "Arr" switch up to date with the project's arranged playback and repaints. */
    void refresh();

    OrvelProject* getProject() const noexcept { return project; }

    /** Set by the owner: opens the Song view when it is not open (it never closes it). */
    std::function<void()> onOpenSongView;

    /** Subscribes to or leaves the shared frame clock; leaving repaints the resting state. */
    void setFollowingFrames (bool follow);
    bool isFollowingFrames() const noexcept { return followingFrames; }

    /** The label of a scene-based section: its name, " [n]" for scene n, " ×r" for r repeats. */
    static juce::String sectionLabel (const SongArrangement::Section& section);
    /** What the strip says while the project has neither song nor scene sections. */
    static constexpr const char* emptyHint = "No song yet: double-click here or press F10 to open the Song view";
    /** The same, for a strip too narrow for it. */
    static constexpr const char* shortEmptyHint = "No song yet: press F10";

    float getScrollX() const noexcept { return scrollX; }
    float getPixelsPerBar() const noexcept { return pixelsPerBar; }
    /** Where the section blocks lie, in local coordinates. */
    juce::Rectangle<float> getTrackArea() const;

    juce::TextButton& getArrButton() noexcept { return arrButton; }
    juce::TextButton& getMoreButton() noexcept { return moreButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** One frame of the clock (public so that tests can step it). */
    void uiFrame() override;
    bool wantsFrame() override { return UiFrameClock::isShowingOnScreen (*this); }

private:
    bool documentHasSections() const;
    bool isSongPlaybackOn() const;
    int currentSceneSection() const;
    void arrClicked();
    void clampScroll();
    void paintSongSections (juce::Graphics&, juce::Rectangle<float> track);
    void paintSceneSections (juce::Graphics&, juce::Rectangle<float> track);
    void paintEmptyHint (juce::Graphics&, juce::Rectangle<float> track);

    OrvelProject* project = nullptr;
    juce::TextButton arrButton { "Arr" };
    juce::TextButton moreButton { "..." };
    float scrollX = 0.0f;
    float pixelsPerBar = 30.0f;
    int lastSectionIndex = -1;
    bool followingFrames = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementPanel)
};

} // namespace orvel

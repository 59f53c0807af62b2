#pragma once

// The Song view's state and the operations its parts share. Private to src/ui/song (and the
// tests): SongView.cpp holds the shell and the refresh cycle, SongViewLayout.cpp the layout pass,
// SongViewRows.cpp rows, previews, geometry and selection. The parts work on this state:
// SongViewPainter paints it, SongViewToolbar wires the controls, SongViewGestures takes the mouse
// and SongViewCommands the commands, keys and drag-and-drop.

#include "song/controller/SongLibraryEntry.h"
#include "song/model/SongAutomationLane.h"
#include "song/model/SongClip.h"
#include "song/model/SongRecipe.h"
#include "song/model/SongSection.h"
#include "ui/song/SongClipboard.h"
#include "ui/song/SongGesture.h"
#include "ui/song/SongRecipeEditor.h"
#include "ui/song/SongSelection.h"
#include "ui/song/SongView.h"
#include "ui/widgets/ZoomScrollStrip.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orvel
{

class CompositionNode;
class NodeEditorPanel;
class SongViewCommands;
class SongViewGestures;
class SongViewPainter;
class SongViewToolbar;

namespace song
{
class SongController;
class SongDocument;
} // namespace song

/** What one paint of the Song view wrote as text, with the box each text was set in. Tests and
    diagnostics hand one to the view; painting fills it only while one is set. */
struct SongViewPaintTrace
{
    struct Text
    {
        juce::String text;
        juce::Rectangle<float> box;
    };
    std::vector<Text> texts;
    /** Notes drawn by the clips' note previews. */
    int notesDrawn = 0;

    /** The texts drawn whose box starts inside the area (left and top edges inclusive). */
    juce::StringArray textsIn (juce::Rectangle<float> area) const
    {
        juce::StringArray found;
        for (const auto& t : texts)
            if (area.contains (t.box.getPosition()))
                found.add (t.text);
        return found;
    }
    const Text* find (const juce::String& text) const
    {
        for (const auto& t : texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }
};

class SongView::Impl : public juce::ScrollBar::Listener,
                       public juce::ChangeListener
{
public:
    /** One timeline row: a part row (laneId null) or a song automation row. */
    struct LaneRow
    {
        juce::Uuid partId { juce::Uuid::null() };
        juce::Uuid laneId { juce::Uuid::null() };
        int top = 0;      // pixels from the top of the first row (content coordinates)
        int height = 0;
        bool isAutomation = false;
    };

    struct PreviewNote
    {
        double startBeat = 0.0;
        double endBeat = 0.0;
        int pitch = 60;
        float velocity = 0.0f;
    };

    /** The note and audio preview of one clip performance, built once per performance. */
    struct ClipPreview
    {
        std::shared_ptr<const song::PerformanceRevision> performance;
        std::vector<PreviewNote> notes;
        int lowPitch = 48;
        int highPitch = 72;
        double longestNote = 0.0;   // lets painting skip to the notes a view can show
        std::unique_ptr<juce::AudioThumbnail> thumbnail;
    };

    static constexpr int partRowHeight = 90;
    static constexpr int automationRowHeight = 94;
    static constexpr double minPixelsPerBeat = 2.0;
    static constexpr double maxPixelsPerBeat = 320.0;
    static constexpr int thumbnailCacheSize = 24;
    static constexpr int thumbnailSamplesPerPoint = 512;
    static constexpr int maxRepetitions = 2048;

    explicit Impl (SongView& owner);
    ~Impl() override;

    //==============================================================================
    // State, in the order the view's description gives it
    SongView& owner;
    OrvelProject* project = nullptr;
    song::SongController* controller = nullptr;
    juce::int64 seenRevision = 0;
    bool needsRefresh = true;
    bool updatingControls = false;
    bool editorVisible = true;
    std::uint8_t libraryTab = 0;   // 0 States, 1 Scenes
    double pixelsPerBeat = 22.0;
    double scrollBeat = 0.0;
    double cursorBeat = 0.0;
    double playheadBeat = 0.0;
    double snapBeats = 1.0;        // 0: no snapping
    int laneScrollY = 0;
    int libraryScrollY = 0;
    int editorHeight = 280;
    juce::String statusMessage;
    juce::Uuid selectedSectionId { juce::Uuid::null() };
    juce::Uuid selectedPartId { juce::Uuid::null() };
    juce::Uuid selectedLaneId { juce::Uuid::null() };
    juce::Uuid selectedEnvelopeId { juce::Uuid::null() };
    int selectedPointIndex = -1;
    int selectedLibraryIndex = -1;
    std::vector<juce::Uuid> selectedClipIds;
    std::set<juce::String> collapsedPartIds;   // part ids in text form
    std::vector<LaneRow> rows;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { thumbnailCacheSize };
    std::map<const song::PerformanceRevision*, std::unique_ptr<ClipPreview>> clipPreviews;
    std::vector<int> libraryItems;
    SongClipboard clipboard;

    // Gesture state (mouse gestures and drag-and-drop)
    int dragMode = 0;   // 0 none; 1..15 as the gestures number them
    float dragStartX = 0.0f, dragStartY = 0.0f;
    bool dragMoved = false;
    juce::Uuid dragItemId { juce::Uuid::null() };
    double dragOriginBeat = 0.0;
    double dragOriginLength = 0.0;
    double dragDeltaBeats = 0.0;
    double dragNewLength = 0.0;
    juce::Uuid dragTargetPartId { juce::Uuid::null() };
    bool libraryDragStarted = false;
    juce::Rectangle<float> marqueeRect;
    juce::Point<float> dropPoint;
    bool dropHover = false;

    // Children, in creation order
    juce::TextButton songPlaybackButton, playButton, stopButton, recordButton, loopButton;
    juce::TextButton addSectionButton, generateButton, fitButton, backButton;
    juce::TextButton duplicateButton, splitButton, deleteButton, newVariationButton;
    juce::TextButton lockNotesButton, loopClipButton, muteButton, freezeButton;
    juce::TextButton addAutomationButton, returnToSongButton, editorToggleButton;
    juce::TextButton statesTabButton, scenesTabButton, placeAtCursorButton;
    juce::TextButton createSongButton, convertLegacyButton;
    juce::ComboBox snapBox, automationModeBox;
    juce::TextEditor searchField;
    juce::Label positionLabel, tempoLabel, titleLabel, detailLabel, statusLabel, snapLabel, automationLabel;
    ZoomScrollStrip zoomStrip;
    juce::ScrollBar laneScrollBar { true };
    juce::TextEditor renameEditor;
    juce::Viewport editorViewport;

    // Inline rename
    juce::Uuid renameTargetId { juce::Uuid::null() };
    bool renameIsSection = false;

    // Recipe editor (its node, panel and the clip, recipe and revision it shows)
    SongRecipeEditor recipeEditor { editorViewport };
    // The gesture in progress; its mode and previews are mirrored into the drag fields above
    SongGesture gesture;

    // Areas written by the layout pass
    juce::Rectangle<int> toolbarArea, transportArea, headerArea, libraryArea, libraryHeaderArea, libraryListArea;
    juce::Rectangle<int> rulerArea, sectionArea, laneHeaderArea, lanesArea, inspectorArea, editorDivider, editorArea;
    juce::Rectangle<int> statusArea, dropLanesArea;

    /** Set by tests and diagnostics to learn which texts a paint wrote. */
    SongViewPaintTrace* paintTrace = nullptr;

    /** The colour roles, looked up once at the start of each paint. */
    struct PaintColours
    {
        juce::Colour background, text, accent, panel, field, selectedRow, hairline;
    };
    PaintColours colours;

    //==============================================================================
    // Shell and refresh cycle (SongView.cpp)
    void setProject (OrvelProject* newProject);
    void refreshAll();
    void onFrame();
    void updateTransportReadouts (double beat);
    void commitAndNotify (bool fullRefresh, bool markAllRecipes);
    void setStatusMessage (const juce::String& text);
    void applyColours();
    void onZoomStripZoom (double factor);
    /** Control states that follow the document and the selection (toggles, enabling). */
    void refreshToolbarState();
    /** Opens, keeps or closes the recipe editor for the primary selected clip. */
    void refreshEditor (bool force);
    /** Empties the viewport, deletes the panel and then the detached node, clears the ids. */
    void closeRecipeEditor();
    bool hasSelection() const;
    song::SongDocument* getDocument() const;
    int getBeatsPerBar() const;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Layout (SongViewLayout.cpp)
    void layoutComponents();
    void updateScrollBars();
    int inspectorHeightFor (int width) const;
    static int toolbarHeightFor (int width);

    // Rows, previews, geometry and selection (SongViewRows.cpp)
    void rebuildRows();
    void rebuildLibraryItems();
    void rebuildClipPreviews();
    /** Pairs a performance's notes into a preview (no thumbnail). */
    static std::unique_ptr<ClipPreview> buildNotePreview (const std::shared_ptr<const song::PerformanceRevision>& performance);
    void forgetClipPreviews();
    double contentBeats() const;
    double xToBeat (float x) const;
    float beatToX (double beat) const;
    double snap (double beat, bool free) const;
    const LaneRow* rowAt (float y) const;
    juce::Rectangle<float> rowBounds (const LaneRow& row) const;
    juce::Rectangle<float> clipBounds (const song::SongClip& clip, bool withDragPreview) const;
    /** The clip's start, length and part with the drag preview applied (or not). */
    void clipPlacement (const song::SongClip& clip, bool withDragPreview, double& start, double& length, juce::Uuid& partId) const;
    /** The clip's rectangle in a part row whose view rectangle is given. */
    juce::Rectangle<float> clipBoxInRow (double start, double length, juce::Rectangle<float> row) const;
    juce::Rectangle<float> sectionBounds (const song::SongSection& section, bool withDragPreview) const;
    const song::SongClip* clipAt (juce::Point<float> point) const;
    /** The section under x (or none) and the beat under x. */
    std::pair<const song::SongSection*, double> sectionAt (float x) const;
    const song::SongAutomationLane* findLane (const juce::Uuid& laneId) const;
    const song::AutomationEnvelope* findEnvelope (const juce::Uuid& laneId, const juce::Uuid& envelopeId) const;
    bool isClipSelected (const juce::Uuid& clipId) const;
    void selectClip (const juce::Uuid& clipId, bool additive, bool openEditor);
    void selectSection (const juce::Uuid& sectionId);
    void selectAutomationLaneImpl (const juce::Uuid& laneId);
    void beginRename (const juce::Uuid& id, bool isSection);
    void commitRename();
    void cancelRename();
    void zoomAround (double factor, float anchorX);
    void fitToContent();

    // Painting (SongViewPainter), kept here for the tests and benchmarks that reach it
    /** One ruler label: the beat it stands at, its text and whether it is a bar line. */
    struct RulerTick
    {
        double beat = 0.0;
        juce::String text;
        bool isBar = false;
    };
    /** The grid step in beats for a zoom: one beat above 25 px per beat, else a bar, doubled
        until it spans 42 px. */
    static double rulerStep (double pixelsPerBeat, int beatsPerBar);
    /** The ruler's lines and labels from the scroll position up to one step past lastBeat. */
    static std::vector<RulerTick> rulerTicks (double scrollBeat, double lastBeat, double pixelsPerBeat, int beatsPerBar);
    void paint (juce::Graphics& g);
    PaintColours lookUpColours() const;

    // Recipe editor and automation menu (SongViewRecipeEditor.cpp)
    void addAutomationMenu();

    /** Every button of the view, in creation order. */
    std::vector<juce::TextButton*> allButtons();

    // The parts that work on this state, each with one job
    std::unique_ptr<SongViewPainter> painter;    // the paint of every area
    std::unique_ptr<SongViewToolbar> toolbar;    // toolbar, inspector and library actions
    std::unique_ptr<SongViewGestures> gestures;  // the mouse
    std::unique_ptr<SongViewCommands> commands;  // commands, clipboard, keys and drag-and-drop

private:
    void createChildren();
    JUCE_DECLARE_NON_COPYABLE (Impl)
};

} // namespace orvel

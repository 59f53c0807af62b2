// The Song view with 1,000 clips on ten parts, 100 of them selected, shown at 1400 x 800.
// One drag step: the pointer moves a beat further, the view previews the move of the 100 clips
// and paints itself. Target: under 16 ms. One whole gesture: press, one drag step, release (the
// move of the 100 clips committed to the document on a copy, the view refreshed) and a paint.

#include "audio/OwnPluginTypes.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/song/SongViewImpl.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace orvel;

/** Ten parts of a hundred 4-beat clips each, one every 8 beats, all sharing one recipe. */
void fillDocument (song::SongDocument& doc)
{
    // The clips below refer to this recipe by its id alone, so the document needs it in its list.
    song::SongRecipe recipe;
    doc.recipes.push_back (recipe);
    for (int p = 0; p < 10; ++p)
    {
        song::SongPart part;
        part.name = "Part " + juce::String (p + 1);
        doc.parts.push_back (part);
        for (int c = 0; c < 100; ++c)
        {
            song::SongClip clip;
            clip.partId = part.id;
            clip.recipeId = recipe.id;
            clip.name = "Clip " + juce::String (c + 1);
            // Clips start at beats 0, 8, 16 and so on and last 4 beats, which leaves 4 free beats
            // after each. The drags below move a clip by at most 3 beats: one at 8 to 12 reaches
            // 11 to 15 and stays clear of its neighbour at 16.
            clip.startBeat = c * 8.0;
            clip.lengthBeats = 4.0;
            clip.status = song::SongClip::Status::Ready;
            clip.performance = std::make_shared<song::PerformanceRevision>();
            doc.clips.push_back (clip);
        }
    }
    doc.enabled = true;
}

// Makes a left-button event by hand, so gestures run without a real pointer. The view is both the
// event's component and its originator, so both points are in view coordinates; down stays the
// press point throughout a gesture.
juce::MouseEvent eventAt (SongView& view, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, juce::Time::getCurrentTime(),
             down, juce::Time::getCurrentTime(), 1, dragged };
}

// Sets up the project, view and selection, then calls body once. The body runs the benchmark loop
// itself, so none of this set-up is timed.
template <typename Body>
void withDraggableView (benchmark::State& state, Body&& body)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        // The inner block destroys the view, project and engine before the default look and feel
        // is reset and the local one it points to goes away.
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        registerOwnPluginTypes (engine.getPluginManager());
        OrvelProject project (engine);
        fillDocument (project.getSongController().getDocument());

        UiFrameClock::Pump clock;
        SongView view (clock);
        view.setBounds (0, 0, 1400, 800);
        view.setProject (&project);
        auto& impl = view.getImpl();
        // The drag step's pixel offsets rely on this scale: 20 pixels are one beat.
        impl.pixelsPerBeat = 20.0;
        impl.refreshAll();
        const auto& doc = project.getSongController().getDocument();
        // Every tenth of the 1,000 clips, so ten on each part. The first selected one, which both
        // benchmarks grab, is the first part's clip at beat 0.
        for (size_t i = 0; i < doc.clips.size(); i += 10)
            impl.selectedClipIds.push_back (doc.clips[i].id);
        impl.editorVisible = false;
        // Refreshes again after the selection and the editor's visibility have changed, so that
        // this work falls outside the loop.
        impl.refreshAll();

        juce::Image image (juce::Image::ARGB, 1400, 800, true);
        body (state, view, impl, image);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Draws the view with its children into the shared image, through a fresh graphics context each
// time.
void paint (SongView& view, juce::Image& image)
{
    juce::Graphics g (image);
    view.paintEntireComponent (g, false);
}

// The press and release stay outside the loop, so an iteration is one pointer move and one paint
// within a single long gesture.
void SongViewDragStep (benchmark::State& state)
{
    withDraggableView (state,
                       [] (benchmark::State& s, SongView& view, SongView::Impl& impl, juce::Image& image)
                       {
                           const auto& grabbed = *impl.getDocument()->findClip (impl.selectedClipIds.front());
                           const auto down = impl.clipBounds (grabbed, false).getCentre();
                           view.mouseDown (eventAt (view, down, down, false));
                           float dx = 0.0f;
                           for (auto _ : s)
                           {
                               // The offset cycles through 20, 40 and 60 pixels, or 1, 2 and 3
                               // beats. It differs from the previous step every time and is never
                               // zero, so each iteration has a new move to preview.
                               dx = dx >= 60.0f ? 20.0f : dx + 20.0f;
                               view.mouseDrag (eventAt (view, down + juce::Point<float> (dx, 0.0f), down, true));
                               paint (view, image);
                           }
                           // Checked before the release, while the gesture is still under way.
                           // Without it, a press that failed to start a move would yield a fast
                           // but meaningless time.
                           if (impl.dragMode != 1 || impl.dragDeltaBeats <= 0.0)
                               s.SkipWithError ("the drag previews no move");
                           view.mouseUp (eventAt (view, down, down, true));
                       });
}
BENCHMARK (SongViewDragStep)->Unit (benchmark::kMillisecond);

// Every iteration is a complete gesture that changes the document, so the next one starts from the
// positions it left behind.
void SongViewWholeDrag (benchmark::State& state)
{
    withDraggableView (state,
                       [] (benchmark::State& s, SongView& view, SongView::Impl& impl, juce::Image& image)
                       {
                           // The direction alternates, so the grabbed clip goes from beat 0 to 1
                           // and back and does not drift over many iterations. The first move has
                           // to go right, because that clip starts at beat 0.
                           double direction = 1.0;
                           for (auto _ : s)
                           {
                               // Looked up afresh in each iteration, because the release commits a
                               // changed document. The start beat is copied for the same reason:
                               // the reference should not be used after mouseUp.
                               const auto& grabbed = *impl.getDocument()->findClip (impl.selectedClipIds.front());
                               const double before = grabbed.startBeat;
                               const auto down = impl.clipBounds (grabbed, false).getCentre();
                               const auto to = down + juce::Point<float> ((float) (direction * impl.pixelsPerBeat), 0.0f);
                               view.mouseDown (eventAt (view, down, down, false));
                               view.mouseDrag (eventAt (view, to, down, true));
                               view.mouseUp (eventAt (view, to, down, true));
                               // Painted after the release, so the image shows the committed
                               // positions and not the preview.
                               paint (view, image);
                               // An exact comparison suits whole beats such as 0 + 1 = 1. It also
                               // requires the move to be exactly one beat, so a release that moves
                               // the clip by any other amount stops the run as well.
                               if (impl.getDocument()->findClip (impl.selectedClipIds.front())->startBeat != before + direction)
                               {
                                   s.SkipWithError ("the release moved nothing");
                                   break;
                               }
                               direction = -direction;
                           }
                       });
}
BENCHMARK (SongViewWholeDrag)->Unit (benchmark::kMillisecond);
} // namespace

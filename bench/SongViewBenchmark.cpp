// One paint of the Song view at 1600 x 1000 over a song of 500 clips (ten parts of fifty clips,
// each eight beats long with a dense note preview of 512 notes, every other one looping over a
// two-beat performance), three sections, a tempo lane and a lane under the first part, at the
// default zoom with the view scrolled into the middle of the song. Target: under 10 ms.

#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/song/SongViewImpl.h"
#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::shared_ptr<const orvel::song::PerformanceRevision> densePerformance (int notes, double lengthBeats, int seed)
{
    auto performance = std::make_shared<orvel::song::PerformanceRevision>();
    performance->lengthBeats = lengthBeats;
    const double step = lengthBeats / notes;
    for (int i = 0; i < notes; ++i)
    {
        const int pitch = 36 + (i * 7 + seed) % 48;
        performance->events.push_back ({ i * step, juce::MidiMessage::noteOn (1, pitch, 0.4f + 0.1f * (float) (i % 6)) });
        performance->events.push_back ({ i * step + step * 3.0, juce::MidiMessage::noteOff (1, pitch) });
    }
    std::stable_sort (performance->events.begin(), performance->events.end(),
                      [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    return performance;
}

/** wholeView: the view with its children, as a full repaint draws it; else the view's own
    painting, which is what the frame clock repaints while the transport moves. */
void paint500Clips (benchmark::State& state, bool wholeView)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        engine::Engine engine (std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>());
        OrvelProject project (engine);
        auto& document = project.getSongController().getDocument();

        for (int p = 0; p < 10; ++p)
        {
            song::SongPart part;
            part.name = "Part " + juce::String (p + 1);
            part.endpointNodeId = juce::Uuid();
            part.colour = 0xff000000u | (juce::uint32) (0x3a5f8f + p * 0x131f07);
            document.parts.push_back (part);
            for (int i = 0; i < 50; ++i)
            {
                song::SongClip clip;
                clip.partId = part.id;
                clip.name = "Clip " + juce::String (i + 1);
                clip.startBeat = i * 8.0;
                clip.lengthBeats = 8.0;
                clip.loop = i % 2 == 1;
                clip.performance = clip.loop ? densePerformance (128, 2.0, p + i) : densePerformance (512, 8.0, p + i);
                clip.status = song::SongClip::Status::Ready;
                document.clips.push_back (clip);
            }
        }
        for (int s = 0; s < 3; ++s)
            document.sections.push_back (song::SongSection::over ("Section " + juce::String (s + 1), s * 128.0, 128.0));
        song::SongAutomationLane tempo;
        tempo.address = song::songTempoAddress();
        tempo.name = "Tempo";
        song::AutomationEnvelope envelope;
        envelope.lengthBeats = 400.0;
        envelope.points = { { 0.0, 0.3f }, { 200.0, 0.5f }, { 400.0, 0.4f } };
        envelope.sanitise();
        tempo.envelopes.push_back (envelope);
        document.automationLanes.push_back (tempo);
        auto cutoff = tempo;
        cutoff.id = juce::Uuid();
        cutoff.name = "Cutoff";
        cutoff.address = { document.parts.front().endpointNodeId, "cutoff", juce::Uuid::null() };
        document.automationLanes.push_back (cutoff);

        UiFrameClock::Pump clock;
        SongView view (clock);
        view.setBounds (0, 0, 1600, 1000);
        view.setProject (&project);
        auto& impl = view.getImpl();
        impl.scrollBeat = 150.0;
        impl.updateScrollBars();

        juce::Image target (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        SongViewPaintTrace trace;
        for (auto _ : state)
        {
            trace = {};
            impl.paintTrace = &trace;
            juce::Graphics g (target);
            if (wholeView)
                view.paintEntireComponent (g, true);
            else
                impl.paint (g);
        }
        impl.paintTrace = nullptr;
        state.counters["clips"] = (double) document.clips.size();
        state.counters["notesDrawn"] = trace.notesDrawn;
        view.setProject (nullptr);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void SongViewPaint500Clips (benchmark::State& state) { paint500Clips (state, false); }
void SongViewPaint500ClipsWithChildren (benchmark::State& state) { paint500Clips (state, true); }
} // namespace

BENCHMARK (SongViewPaint500Clips)->Unit (benchmark::kMillisecond);
BENCHMARK (SongViewPaint500ClipsWithChildren)->Unit (benchmark::kMillisecond);

// Exporting a factory demo project to a 24-bit WAV file at 48 kHz, 8 bars without tail, on the
// calling thread: the "rtf" counter is seconds of audio per second of export (render, file
// writing, loudness measurement and the read-back check together). Target: 20 or more.

#include "DemoExportSupport.h"

namespace
{

void ExportDemoProject (benchmark::State& state)
{
    orvel::bench::DemoProjectBench demo ((int) state.range (0));
    if (demo.project == nullptr)
    {
        state.SkipWithError ("the factory demo projects are not built");
        return;
    }
    state.SetLabel (demo.name.toStdString());

    orvel::ProjectAudioExport::Options options;
    options.range = orvel::ProjectAudioExport::Range::bars;
    options.bars = 8;
    orvel::bench::measureExports (state, *demo.project, options);
}
BENCHMARK (ExportDemoProject)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace

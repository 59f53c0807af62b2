#pragma once

namespace orvel::engine
{

/** Passed to Plugin::initialise before playback or an offline render. */
struct PluginInitialisationInfo
{
    double startTime = 0.0;
    double sampleRate = 44100.0;
    int blockSizeSamples = 256;
    bool isRendering = false; // an offline render: hosted instances run non-realtime
};

} // namespace orvel::engine

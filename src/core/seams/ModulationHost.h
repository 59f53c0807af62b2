#pragma once

namespace orvel
{

/** What the transport, the clock hooks and the 60 Hz pass need of the modulation matrix and its
    targets. The clock-thread calls (everything but refreshPluginParamBindings and
    stopAutomationRecording) run under the graph lock and must not block: they are the step that
    drives the render, live and offline, so what they write reaches the next rendered block. */
class ModulationHost
{
public:
    virtual ~ModulationHost() = default;

    /** Copies each routed node and plug-in parameter's set value into its target's base value. */
    virtual void syncNodeParamTargetBases() = 0;
    /** Copies source parameters into their "mod:" targets. */
    virtual void syncSourceParamTargets() = 0;
    /** The base value of the tempo target "global:tempo". */
    virtual void setTempoTargetBase (double bpm) = 0;
    virtual void processAutomationSources (double beat, double tempo) = 0;
    virtual void process (double elapsedSeconds, double beat, double tempo) = 0;
    virtual void applyNodeParamModulation() = 0;
    virtual void applyGranularModulation() = 0;
    /** Writes each routed plug-in parameter's modulation as its offset, which the rendering
        thread adds at the next block (the parameter keeps its set value). */
    virtual void applyPluginParamModulation() = 0;
    /** Writes each Plugin node's modulated gain and pan, and each Waveform lane's modulated gain,
        as offsets on the volume stages of their tracks, which the next block applies (the
        stages keep their set values). */
    virtual void applyMixModulation() = 0;
    /** Takes every plug-in parameter's and track volume's modulation offset back to 0 (song
        playback drives them, and a render starts without them). */
    virtual void clearPluginParamModulation() = 0;
    /** Message thread: binds the routed plug-in parameters, players and track volumes again
        when the matrix or the graph changed. */
    virtual void refreshPluginParamBindings() = 0;

    /** True while at least one route drives the tempo target; its current value then. */
    virtual bool isTempoDriven() const = 0;
    virtual double getTempoTargetValue() const = 0;

    virtual void syncToTransport (double beat, double tempo) = 0;
    /** Resets every automation source (the transport was put at beat 0). */
    virtual void resetAutomationSources() = 0;
    /** Ends the recording of every recording automation source. */
    virtual void stopAutomationRecording() = 0;
};

} // namespace orvel

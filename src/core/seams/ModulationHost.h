#pragma once

namespace orvel
{

/** What the transport, the clock hooks and the 60 Hz pass need of the modulation matrix and its
    targets. The clock-thread calls (everything but applyPluginParamModulation and
    stopAutomationRecording) run under the graph lock and must not block. */
class ModulationHost
{
public:
    virtual ~ModulationHost() = default;

    /** Copies each node parameter's set value into its target's base value. */
    virtual void syncNodeParamTargetBases() = 0;
    /** Copies source parameters into their "mod:" targets. */
    virtual void syncSourceParamTargets() = 0;
    /** The base value of the tempo target "global:tempo". */
    virtual void setTempoTargetBase (double bpm) = 0;
    virtual void processAutomationSources (double beat, double tempo) = 0;
    virtual void process (double elapsedSeconds, double beat, double tempo) = 0;
    virtual void applyNodeParamModulation() = 0;
    virtual void applyGranularModulation() = 0;
    /** Message thread: writes the plug-in parameter targets to the hosted plug-ins. */
    virtual void applyPluginParamModulation() = 0;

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

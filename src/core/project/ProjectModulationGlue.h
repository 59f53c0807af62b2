#pragma once

#include "core/project/ProjectTreeSection.h"
#include "core/seams/EnvelopeTrigger.h"
#include "core/seams/ModulationHost.h"
#include "core/seams/ModulationSourceHost.h"

namespace orvel
{

class AutomationSource;
class ModulationMatrix;
class OrvelProject;

/** The project's own modulation matrix behind the seams the rest of the project calls: the clock
    hooks' modulation steps, envelope triggers from note delivery, the matrix's child of the project
    tree and the transport bar's sources. The writes of node, plug-in and granular values are not
    part of it yet: those steps do nothing. */
class ProjectModulationGlue final : public ModulationHost,
                                    public EnvelopeTrigger,
                                    public ProjectTreeSection,
                                    public ModulationSourceHost
{
public:
    ProjectModulationGlue (OrvelProject& owner, ModulationMatrix& matrixToUse) : project (owner), matrix (matrixToUse) {}

    // ModulationHost
    void syncNodeParamTargetBases() override {}
    void syncSourceParamTargets() override;
    void setTempoTargetBase (double bpm) override;
    void processAutomationSources (double beat, double tempo) override;
    void process (double elapsedSeconds, double beat, double tempo) override;
    void applyNodeParamModulation() override {}
    void applyGranularModulation() override {}
    void applyPluginParamModulation() override {}
    bool isTempoDriven() const override;
    double getTempoTargetValue() const override;
    void syncToTransport (double beat, double tempo) override;
    void resetAutomationSources() override;
    void stopAutomationRecording() override;

    // EnvelopeTrigger
    void triggerEnvelopes (const juce::String& nodeIdText, bool noteOn) override;

    // ProjectTreeSection
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    // ModulationSourceHost
    int getNumAutomationSources() const override;
    bool isAutomationSourceRecording (int index) const override;
    void startAutomationRecording (int index) override;
    void stopAutomationRecording (int index) override;
    juce::String addTempoDriftSource (int kind) override;

private:
    /** The automation source at an index among the automation sources, or null. Structural
        changes happen on the message thread only, so the pointer stays valid while it is used. */
    AutomationSource* findAutomationSource (int index) const;

    OrvelProject& project;
    ModulationMatrix& matrix;
};

} // namespace orvel

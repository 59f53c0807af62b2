/*
 * Forwards the project's modulation calls to its matrix and adds what the matrix calls alone do
 * not give. Tempo questions go to the project's tempo target, with the project's own tempo as the
 * fallback when there is none. Automation sources are addressed by their position among
 * themselves, which findAutomationSource works out by walking the matrix. Recording is started and
 * stopped only after such a walk has ended.
 */
#include "core/project/ProjectModulationGlue.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "core/project/OrvelProject.h"

namespace orvel
{

void ProjectModulationGlue::syncSourceParamTargets()
{
    matrix.syncSourceParamTargets();
}

void ProjectModulationGlue::setTempoTargetBase (double bpm)
{
    if (auto* tempo = project.getTempoModTarget())
        tempo->setBaseValue ((float) bpm);
}

void ProjectModulationGlue::processAutomationSources (double beat, double tempo)
{
    matrix.processAutomationSources (beat, tempo);
}

void ProjectModulationGlue::process (double elapsedSeconds, double beat, double tempo)
{
    matrix.process (elapsedSeconds, beat, tempo);
}

bool ProjectModulationGlue::isTempoDriven() const
{
    const auto* tempo = project.getTempoModTarget();
    // A tempo target that exists but has no active route does not count as driving the tempo.
    return tempo != nullptr && tempo->hasActiveRoutes();
}

double ProjectModulationGlue::getTempoTargetValue() const
{
    const auto* tempo = project.getTempoModTarget();
    return tempo != nullptr ? (double) tempo->getCurrentValue() : project.getTempo();
}

void ProjectModulationGlue::syncToTransport (double beat, double tempo)
{
    matrix.syncToTransport (beat, tempo);
}

void ProjectModulationGlue::resetAutomationSources()
{
    matrix.forEachSource ([] (ModSource& source)
    {
        // Sources of other kinds are passed over and keep their state.
        if (source.getKind() == ModSource::automationKind)
            source.reset();
    });
}

void ProjectModulationGlue::stopAutomationRecording()
{
    // stopRecording takes the matrix lock itself: collect first, stop after.
    std::vector<AutomationSource*> recording;
    matrix.forEachSource ([&recording] (ModSource& source)
    {
        if (auto* automation = dynamic_cast<AutomationSource*> (&source); automation != nullptr && automation->isRecording())
            recording.push_back (automation);
    });
    for (auto* automation : recording)
        automation->stopRecording();
}

void ProjectModulationGlue::triggerEnvelopes (const juce::String& nodeIdText, bool noteOn)
{
    matrix.triggerEnvelopes (nodeIdText, noteOn);
}

juce::ValueTree ProjectModulationGlue::toValueTree() const
{
    return matrix.toValueTree();
}

void ProjectModulationGlue::fromValueTree (const juce::ValueTree& tree)
{
    matrix.fromValueTree (tree);
}

// The per-index recording methods go through this lookup. It hands the pointer out of the visit,
// so their calls on the source happen after forEachSource has returned.
AutomationSource* ProjectModulationGlue::findAutomationSource (int index) const
{
    AutomationSource* found = nullptr;
    int seen = 0;
    matrix.forEachSource ([&] (ModSource& source)
    {
        // The kind is tested first, so seen advances for automation sources only: with an LFO
        // followed by two automation sources, index 1 is the third source. The same test is what
        // permits the static_cast.
        if (source.getKind() == ModSource::automationKind && seen++ == index)
            found = static_cast<AutomationSource*> (&source);
    });
    // A negative or too large index gives null, which the callers treat as "not recording" or as
    // nothing to do.
    return index >= 0 ? found : nullptr;
}

int ProjectModulationGlue::getNumAutomationSources() const
{
    int count = 0;
    matrix.forEachSource ([&count] (ModSource& source)
    {
        if (source.getKind() == ModSource::automationKind)
            ++count;
    });
    return count;
}

bool ProjectModulationGlue::isAutomationSourceRecording (int index) const
{
    const auto* automation = findAutomationSource (index);
    return automation != nullptr && automation->isRecording();
}

void ProjectModulationGlue::startAutomationRecording (int index)
{
    if (auto* automation = findAutomationSource (index))
        automation->startRecording();
}

void ProjectModulationGlue::stopAutomationRecording (int index)
{
    if (auto* automation = findAutomationSource (index))
        automation->stopRecording();
}

juce::String ProjectModulationGlue::addTempoDriftSource (int kind)
{
    return project.addTempoDriftSource (kind).toString();
}

} // namespace orvel

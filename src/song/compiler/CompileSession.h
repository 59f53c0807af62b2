#pragma once

#include "song/compiler/CompileEventCollector.h"
#include "song/compiler/CompileOptions.h"
#include "song/compiler/CompileResult.h"
#include "song/compiler/CompilerConductor.h"
#include "song/model/SongRecipe.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{
class CompositionNode;
class ModTarget;
class ModulationMatrix;
class NodeParameter;
}

namespace orvel::song
{

class DetachedModulationAutomation;

/** The working state of one compile: checks the recipe, builds and wires the private nodes
    (prepare), runs the step loop (runSteps) and hands out the result (finish). SongCompiler::compile
    runs the three in a row; tests drive them separately to look inside the loop. Everything it
    builds belongs to it and goes with it. */
class CompileSession
{
public:
    /** The recipe and options must outlive the session; `cancel` may be null. */
    CompileSession (const SongRecipe& recipe, const CompileOptions& options, const std::atomic<bool>* cancel);
    ~CompileSession();

    /** Entry checks, graph reading, node creation, modulation and wiring. A failure returns its
        result (and the session is done); an empty optional means the loop may run. */
    std::optional<CompileResult> prepare();

    /** Runs steps up to (not including) `endStep`, at most getNumSteps(). A failure (cancel seen
        at a multiple of 256 steps, budget exceeded) returns its result. */
    std::optional<CompileResult> runSteps (std::int64_t endStep);

    /** Note-offs for held notes, the budget check, the stable sort and the result. */
    CompileResult finish();

    std::int64_t getNumSteps() const noexcept { return numSteps; }
    std::int64_t getNextStep() const noexcept { return nextStep; }

    /** A built node by its id text (null when not built); for looking inside a compile. */
    CompositionNode* findBuiltNode (const juce::String& idText) const;
    const CompilerConductor& getConductor() const noexcept { return conductor; }

private:
    struct Connection
    {
        juce::String source, target;
        int sourcePort = 0, targetPort = 0;
    };

    struct ParameterSlot
    {
        NodeParameter* parameter = nullptr;
        float base = 0.0f;
        std::shared_ptr<ModTarget> target;
        std::vector<const SongAutomationLane*> recipeLanes;
        std::vector<const SongAutomationLane*> songLanes;
    };

    struct NodeRecord
    {
        std::unique_ptr<CompositionNode> node;
        juce::String idText;
        int recordedState = -1;
        double ratio = 1.0;
        std::vector<ParameterSlot> parameters;
    };

    static CompileResult fail (CompileStatus status, const juce::String& message);
    std::optional<CompileResult> selectModulation (const juce::StringArray& needed);
    void makeTargets();
    void wire();
    void stepParameters (double beat);

    const SongRecipe& recipe;
    const CompileOptions& options;
    const std::atomic<bool>* cancel;

    juce::ValueTree nodeList;
    std::map<juce::String, juce::ValueTree> nodeTrees;
    std::vector<Connection> connections;
    std::vector<NodeRecord> records;
    std::vector<CompileEventCollector::RoutedNode> routed;
    std::unique_ptr<ModulationMatrix> matrix;
    std::unique_ptr<DetachedModulationAutomation> automation;
    CompilerConductor conductor;
    std::shared_ptr<PerformanceRevision> performance;
    std::unique_ptr<CompileEventCollector> collector;
    juce::String destinationText;
    juce::StringArray triggerIds;

    std::int64_t numSteps = 0;
    std::int64_t nextStep = 0;
};

} // namespace orvel::song

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

class OrvelProject;
class Granular;
class Slicer;
class Waveform;

/** Changes what feeds a sample node's engine tracks, always in one order: remember whether the
    project plays and stop it, the caller's before-rewire step (the mixer panel lets go of the
    tracks), unwire the node's own tracks, change the node, wire and route it again, and play
    again when it played. Without a project only the change runs. The Waveform, Slicer and
    Granular editors and the canvas's file drops all reload through it. Message thread. */
class SampleNodeRewire
{
public:
    struct Steps
    {
        std::function<void()> beforeRewire;
        std::function<void()> unwire;
        std::function<void()> change;
        std::function<void()> wire;
    };

    static void run (OrvelProject* project, const Steps& steps);

    /** run for a Waveform node: its lane tracks unwired, wired and routed anew. */
    static void reloadWaveform (OrvelProject* project, Waveform& node, std::function<void()> beforeRewire,
                                std::function<void()> change);
    /** run for a Slicer node: its player track unwired, wired and routed anew. */
    static void reloadSlicer (OrvelProject* project, Slicer& node, std::function<void()> beforeRewire,
                              std::function<void()> change);
    /** run for a Granular node: its player track unwired, wired and routed anew. */
    static void reloadGranular (OrvelProject* project, Granular& node, std::function<void()> beforeRewire,
                                std::function<void()> change);
};

} // namespace orvel

#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

class PluginNode;

/*  What the Plugin node needs of the program's built-in instruments and effects. The engine
    plug-in classes implement these small interfaces; the node reaches them by the plug-in's
    type name and a dynamic cast, so it depends on nothing but the engine's generic plug-in. */

/** An instrument that takes the Plugin node's modulation as an offset per setting: its sound
    uses the setting plus the offset, clamped to the setting's range; 0 means no modulation. The
    node's ticks (clock thread) write every listed setting's offset, 0 included, so a route that
    goes leaves the setting as the user set it. */
class ModulationOffsetTarget
{
public:
    virtual ~ModulationOffsetTarget() = default;
    /** Atomically stores the setting's offset (not finite counts as 0). Returns false for ids the
        instrument does not modulate. Lock-free, no allocation. */
    virtual bool setModulationOffset (const juce::String& settingId, float offset) noexcept = 0;
};

/** An instrument whose whole patch travels in the Plugin node's saved tree. A patch key that is
    also a bound property of the plug-in's state names the same setting (see
    takeBoundParameterValues). */
class PatchTreeOwner
{
public:
    virtual ~PatchTreeOwner() = default;
    virtual juce::ValueTree createPatchTree() const = 0;
    virtual void applyPatchTree (const juce::ValueTree&) = 0;
};

/** The formant voice's lyric states (at most 16), which a Plugin node exposes as its states. */
class LyricStateOwner
{
public:
    static constexpr int maxLyricStates = 16;

    virtual ~LyricStateOwner() = default;
    virtual int getLyricStateCount() const = 0;
    virtual int getActiveLyricStateIndex() const = 0;
    virtual void applyParamsFromState (int index) = 0;
    /** Returns the count after the call (16, unchanged, when full). */
    virtual int addLyricState() = 0;
    virtual int duplicateLyricState() = 0;
    virtual void removeLyricState (int index) = 0;
};

namespace BuiltInTypes
{
// Engine plug-in type names of the built-in instruments and effects.
constexpr const char* fourOsc = "4osc";
constexpr const char* sampler = "sampler";
constexpr const char* tidwel = "orvel_tidwel";
constexpr const char* lorvas = "orvel_lorvas";
constexpr const char* quarro = "orvel_quarro";
} // namespace BuiltInTypes

/** True exactly for "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter", "utility". */
bool isInternalEffectId (const juce::String& id);
/** True for the built-in instrument ids and the built-in effect ids (an empty id, a hosted
    plug-in, is neither). */
bool isInternalPluginId (const juce::String& id);
/** True exactly for "ambrel", "pettor", "tidwel", "lorvas", "quarro". */
bool isInternalInstrumentId (const juce::String& id);
/** The engine plug-in type name an internal instrument id is created as ("ambrel" is "4osc"),
    empty for other ids. */
juce::String engineTypeForInternalInstrument (const juce::String& id);

/** After the wiring has created a built-in plug-in for the node: copies the node's pending patch
    tree for its internal type onto the plug-in. A drum sampler needs no tree: its first eight
    sounds are pointed at fresh copies of the default kit and its custom samples are written to
    files of its own and assigned to their slots. A node without a pending tree for its type, or
    without a plug-in of the matching type, is left unchanged. Message thread. */
void applyInstrumentStateToPlugin (PluginNode& node);

} // namespace orvel

namespace orvel
{
namespace engine
{
class Plugin;
}

/** The engine four-oscillator synth's current settings as the tree "AmbrelPatch". */
juce::ValueTree createFourOscPatchTree (engine::Plugin& fourOsc);
/** Applies an "AmbrelPatch" to a four-oscillator synth: oscillators by child position (those
    without a child keep their values), then the synth's own keys. A missing or damaged key takes
    its default; values are clamped to the parameters' ranges. */
void applyFourOscPatchTree (engine::Plugin& fourOsc, const juce::ValueTree& patch);
/** Writes each bound parameter's explicit value into the patch property of the same name, where
    the patch has one. A patch owner's settings follow its parameters only on the audio thread, at
    the next block, smoothed and with modulation added; the parameters hold what was set, the
    same values the edit saves with the plug-in. Taking them makes the two saved copies agree,
    whether or not a block has been rendered since the last change. Message thread. */
void takeBoundParameterValues (const engine::Plugin& plugin, juce::ValueTree& patch);
/** Applies an "InternalEffectPatch": each automatable parameter whose id (spaces as "_", or else
    the id unchanged) is a key takes that value, clamped; the others keep theirs. */
void applyInternalEffectPatch (engine::Plugin& effect, const juce::ValueTree& patch);

} // namespace orvel

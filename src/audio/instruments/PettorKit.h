#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{
namespace engine
{
class Plugin;
}

/*  The default kit of the drum sampler ("Pettor"): eight factory drum samples, copied to files
    of their own in the per-user temporary root and loaded as the sampler's first sounds. Every
    operation that takes a plug-in leaves any plug-in other than a sampler (or null) alone.
    Message thread. */

inline constexpr int numPettorKitSlots = 8;

/** A default drum-sampler slot: display name, factory sample name and note. */
struct PettorKitSlot
{
    const char* name;
    const char* factorySample;
    int note;
};
/** Slot 0..7 of the default kit (slot 0 for other indices). */
const PettorKitSlot& getPettorKitSlot (int slot);

/** The folder of the default kit's temporary copies: "OrvelPettor" in the per-user temporary
    root (empty when the root is refused). */
juce::File getPettorKitFolder();
/** The folder of drum-sampler nodes' custom samples: "orvel_pettor_samples" in the per-user
    temporary root (empty when the root is refused). */
juce::File getPettorCustomSampleFolder();

/** The factory drum sample of a default slot, read into memory; empty when it is missing. */
juce::MemoryBlock loadFactoryDrumSample (int slot);
/** Writes a default slot's bytes to "<name>.wav" in the kit folder, which is made when missing.
    A file that already holds exactly these bytes is left untouched. Returns the file, or an
    empty File when it cannot be written. */
juce::File writeTempDrumWav (const juce::String& name, const juce::MemoryBlock& bytes);
/** Loads the eight default samples into a sampler as new sounds (a missing sample or file skips
    its slot with an ERROR line). Logs the number configured: INFO with all eight, WARN below.
    Returns that number; -1 when the plug-in is no sampler. */
int configureDefaultPettorKit (engine::Plugin* sampler);
/** Re-points a restored sampler's sounds 0..min(count, 8)-1 at fresh copies of the default
    samples (notes, gains and excerpts stay). Returns the number re-pointed. */
int restorePettorKitFiles (engine::Plugin* sampler);

} // namespace orvel

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel
{

/** The base of every modulation source: something that turns time, notes, levels or controller
    input into one number that the modulation matrix routes to parameters.

    The matrix owns its sources. It stores `beat` and `tempo` before every advance and every
    transport sync, and calls advance, the value getters, the offset operations, reset, setSeed,
    noteOn and noteOff while holding its spin lock, on the clock thread (or the message thread's
    timer while the clock is stopped). Those calls never allocate, lock or wait.

    Settings that the panel writes from the message thread while the clock thread reads them are
    relaxed atomics in the kinds; structural changes take the matrix lock through `matrixLock`. */
class ModSource
{
public:
    /** Kind numbers, saved as "type". */
    enum Kind
    {
        lfoKind = 0,
        envelopeKind,
        stepSequencerKind,
        randomKind,
        envelopeFollowerKind,
        audioSidechainKind,
        macroKnobKind,
        midiKind,
        miniNotationKind,
        oscKind,
        automationKind,
        numKinds
    };

    /** The name a new source of a kind gets; empty for an unknown kind. */
    static juce::String getDefaultName (int kind);
    /** The "sourceType" text of a kind; empty for an unknown kind. */
    static juce::String getSourceTypeName (int kind);
    /** The kind whose "sourceType" text equals the given one exactly, or -1. */
    static int getKindForSourceType (const juce::String& sourceType);

    /** One of the source's own settings that routes may modulate. */
    struct SourceParam
    {
        juce::String paramId;
        juce::String displayName;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
        /** The stored setting, without any modulation offset. */
        std::function<float()> getCurrentValue;
    };

    virtual ~ModSource();

    /** The current output. */
    virtual float getValue() const = 0;
    /** The output as if the source ran at `rateMultiplier` times its own speed. */
    virtual float getValueAtRate (float rateMultiplier) const;
    /** Moves the source on by the elapsed wall-clock seconds, reading `beat` as its kind needs. */
    virtual void advance (double deltaSeconds) = 0;
    /** Restarts the running state (phase, stage, smoothing). */
    virtual void reset() = 0;
    virtual void noteOn();
    virtual void noteOff();
    /** Reseeds the source's generator; kinds without one ignore it. */
    virtual void setSeed (std::uint64_t seed);
    /** The source's modulatable settings in a fixed order. Allocates: not for the clock thread. */
    virtual std::vector<SourceParam> getModulatableSourceParams() const;
    /** Sets every modulation offset of the source's own settings to 0. */
    virtual void clearSourceParamModulation();
    /** Adds to the offset of the setting whose id equals `paramId`; other ids change nothing. */
    virtual void addSourceParamModulation (const juce::String& paramId, float amount);
    /** A "ModSource" tree with the common keys; the kinds add "sourceType" and their own. */
    virtual juce::ValueTree toValueTree() const;
    /** Reads the common keys ("type" and "sourceType" are the matrix's business). */
    virtual void fromValueTree (const juce::ValueTree& tree);

    int getKind() const noexcept { return kind; }
    /** The source's colour from the twelve source colours. */
    juce::Colour getColour() const;

    /** The owning matrix's spin lock (not owned); set by the matrix when it adds the source. */
    void setMatrixLock (juce::SpinLock* lock) noexcept { matrixLock = lock; }
    juce::SpinLock* getMatrixLock() const noexcept { return matrixLock; }

    juce::Uuid id;
    juce::String name;
    /** -1 until the matrix assigns one of the twelve source colours. */
    int colourPaletteIndex = -1;
    /** The transport position in beats and the tempo, stored by the matrix. */
    double beat = 0.0;
    double tempo = 120.0;

    static const juce::Identifier treeType;

protected:
    explicit ModSource (int kindNumber);

    /** Holds the matrix lock, when there is one, for a structural change. */
    class ScopedMatrixLock
    {
    public:
        explicit ScopedMatrixLock (const ModSource& source) noexcept : lock (source.matrixLock)
        {
            if (lock != nullptr)
                lock->enter();
        }
        ~ScopedMatrixLock()
        {
            if (lock != nullptr)
                lock->exit();
        }
        ScopedMatrixLock (const ScopedMatrixLock&) = delete;
        ScopedMatrixLock& operator= (const ScopedMatrixLock&) = delete;

    private:
        juce::SpinLock* lock;
    };

private:
    const int kind;
    juce::SpinLock* matrixLock = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ModSource)
};

} // namespace orvel

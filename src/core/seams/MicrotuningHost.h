#pragma once

namespace orvel
{

/** What the note senders ask of the process-wide microtuning, per note and from any thread. */
class MicrotuningHost
{
public:
    virtual ~MicrotuningHost() = default;

    /** The tuning the program follows, for the life of the process. */
    static MicrotuningHost& getProcessTuning();

    /** Whether a tuning other than equal temperament is in force. */
    virtual bool isActive() const noexcept = 0;
    /** Retuning of a note relative to 12-tone equal temperament, in semitones; 0 when none is in force. */
    virtual double retuningInSemitones (int note) const noexcept = 0;
    /** Whether the tuning in force excludes the note; false when none is. */
    virtual bool shouldFilterNote (int note) const noexcept = 0;
};

} // namespace orvel

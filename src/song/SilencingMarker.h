#pragma once

namespace orvel::song
{

/** A per-thread flag, false by default, that is true while a node's reset (or the project's
    all-notes-off into the song queue) runs on the thread. Every push into a song MIDI input
    queue carries it, so the song's reader can tell silencing messages from played ones. */
class SilencingMarker
{
public:
    static bool isSet() noexcept;

    /** Sets the marker for its lifetime and restores the previous value afterwards. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool previous;
    };
};

} // namespace orvel::song

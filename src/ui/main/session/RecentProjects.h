#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace orvel
{

/** The list of projects last opened or saved (ten at most, newest first), kept in a file as
    stored paths, one a line, so that it reads true on another machine. Every change is written
    at once, durably. Message thread only. */
class RecentProjects
{
public:
    /** The list in the file the function names when asked (the application's "recent.txt"; the
        folder may change while the program runs, as its tests move their home). */
    explicit RecentProjects (std::function<juce::File()> listFile = applicationListFile);

    /** "recent.txt" in the application's data folder. */
    static juce::File applicationListFile();

    const juce::RecentlyOpenedFilesList& getList() const noexcept { return list; }

    /** Reads the list file again; a missing or oversized one leaves the list empty. */
    void load();
    void save();
    /** Puts the file first in the list and writes it. */
    void add (const juce::File& file);
    /** Takes the file out of the list and writes it. */
    void remove (const juce::File& file);
    bool contains (const juce::File& file) const { return list.getAllFilenames().contains (file.getFullPathName()); }
    /** Empties the list and writes the empty file, so cleared entries stay gone. */
    void clear();

    static constexpr int maximumEntries = 10;
    static constexpr juce::int64 maximumListBytes = 64 * 1024;

private:
    std::function<juce::File()> listFile;
    juce::RecentlyOpenedFilesList list;

    JUCE_DECLARE_NON_COPYABLE (RecentProjects)
};

} // namespace orvel

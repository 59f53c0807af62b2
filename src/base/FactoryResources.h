#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
class Component;
}

namespace orvel
{

/** The kinds of factory content: each is a subfolder of the factory content folder holding
    files of one extension. */
enum class FactoryContentKind : std::int32_t
{
    waves = 0,
    drumKitSamples = 1,
    demoProjects = 2,
    patternMidi = 3,
    drumMidi = 4,
    documentationImages = 5
};

namespace resources
{

/** One factory file: its name without and with the extension, and the file. */
struct FactoryItem
{
    juce::String name;
    juce::String fileName;
    juce::File file;
};

/** The subfolder names of the kinds, in kind order. */
const juce::StringArray& getFactoryContentSubfolders();

/** The largest factory file that is read; bigger files load as empty bytes. */
constexpr std::int64_t maxFactoryItemBytes = 64 * 1024 * 1024;

/** The box shown once per run when no factory content was found, and the folder picker it can
    open. The default shows an alert window over the parent and a native folder chooser; tests
    pass their own. */
class FactoryContentPicker
{
public:
    virtual ~FactoryContentPicker() = default;

    /** Shows the box asynchronously; onClose gets true when "Choose folder..." was pressed. */
    virtual void showMissingContentBox (juce::Component* parent, const juce::String& title, const juce::String& message,
                                        std::function<void (bool chooseFolder)> onClose) = 0;

    /** Lets the user pick a folder asynchronously; onChosen gets an empty file when nothing was chosen. */
    virtual void chooseFolder (const juce::String& title, const juce::File& startFolder,
                               std::function<void (const juce::File&)> onChosen) = 0;
};

/** Finds the factory content folder once per run and lists, caches and reads its items. All
    state is guarded by one mutex; lists leave as copies.

    Candidates, in this order (empty and repeated paths left out): the folder chosen in this run,
    ORVEL_RESOURCES_DIR, the folder named in "resourcesDir.txt" of the application data folder,
    <exe dir>/OrvelResources, <exe dir>/../share/orvel/OrvelResources, the system folders
    (/usr/local/share/orvel/OrvelResources, /usr/share/orvel/OrvelResources) and the checkout's
    own resources folder. The first that holds the file "waves/01.wav" is the root. */
class FactoryContentLocator
{
public:
    /** Where the candidates come from; the process-wide locator takes them from the process. */
    struct Places
    {
        juce::String resourcesDirVariable;  // ORVEL_RESOURCES_DIR; empty counts as unset
        juce::File homeFolder;              // for a leading "~"
        juce::File applicationDataFolder;   // holds "resourcesDir.txt"
        juce::File executableFolder;
        juce::Array<juce::File> systemFolders;
        juce::File developmentFolder;

        static Places fromProcess();
    };

    explicit FactoryContentLocator (Places places, std::unique_ptr<FactoryContentPicker> picker = {});
    ~FactoryContentLocator();

    juce::File getFactoryContentRoot();
    juce::StringArray getProbedPaths();
    std::vector<FactoryItem> getFactoryItems (int kind);
    FactoryItem findFactoryItem (int kind, const juce::String& name);
    juce::MemoryBlock loadFactoryItemByName (int kind, const juce::String& name);

    void setFactoryContentFolder (const juce::File& folder);
    void persistFactoryContentFolder (const juce::File& folder);

    /** Shows the missing-content box when no factory content was found, at most once per locator. */
    void reportMissingOnce (juce::Component* parent);

    /** How many times the candidates were probed. */
    int getProbeCount();

    /** The folder test: the folder holds "waves/01.wav" as a regular file. */
    static bool isFactoryContentFolder (const juce::File& folder);

private:
    void findFactoryContentLocked();
    juce::File resolvePlace (const juce::String& text) const;
    void chooseFolderAfterBox();

    const Places places;
    std::unique_ptr<FactoryContentPicker> picker;

    std::mutex lock;
    bool probed = false;
    juce::File root;
    juce::File chosenFolder;
    juce::StringArray probedPaths;
    std::map<int, std::vector<FactoryItem>> itemCache;
    bool dialogShown = false;
    int probeCount = 0;

    // Cleared when the locator goes, so a late box or chooser callback does nothing.
    std::shared_ptr<FactoryContentLocator*> alive;
};

/** The process-wide locator behind the functions below, created on first use. */
FactoryContentLocator& processFactoryContent();

void findFactoryContent();
juce::File getFactoryContentRoot();
juce::StringArray getProbedPaths();
std::vector<FactoryItem> getFactoryItems (int kind);
FactoryItem findFactoryItem (int kind, const juce::String& name);

/** The item's bytes when it is a regular file no larger than maxFactoryItemBytes; empty otherwise. */
juce::MemoryBlock loadFactoryItemData (const FactoryItem& item);
juce::MemoryBlock loadFactoryItemByName (int kind, const juce::String& name);
void setFactoryContentFolder (const juce::File& folder);
void persistFactoryContentFolder (const juce::File& folder);
void reportMissingOnce (juce::Component* parent);

} // namespace resources
} // namespace orvel

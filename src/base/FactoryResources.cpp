/*
 * Finds the folder holding the factory content and lists and loads the items in it. A locator
 * probes an ordered list of candidate folders on first demand, then keeps the root, the probed
 * paths and the item lists under one mutex until another folder is set. When nothing is found, it
 * can show a box once and let the user choose a folder, which is checked, written to a text file
 * and put first in the next probe. The free functions at the end work on one locator shared by the
 * process, apart from loadFactoryItemData, which needs no locator.
 */
#include "base/FactoryResources.h"

#include "base/AppFolders.h"
#include "base/AppIdentity.h"
#include "base/Logger.h"
#include "base/RegularFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

#ifndef ORVEL_DEVELOPMENT_RESOURCES_DIR
#define ORVEL_DEVELOPMENT_RESOURCES_DIR ""
#endif

namespace orvel::resources
{

namespace
{
// Indexed by kind in step with getFactoryContentSubfolders, so both lists must keep the same
// length and order: kind 3 is "pattern_midi" with ".mid".
const juce::StringArray& factoryKindExtensions()
{
    static const juce::StringArray extensions { ".wav", ".wav", ".ovi", ".mid", ".mid", ".png" };
    return extensions;
}

// Largest resourcesDir.txt that is read; a bigger one is passed over as if it were not there.
constexpr std::int64_t maxResourcesDirFileBytes = 16384;

/** The default box and chooser: an alert window over the parent and the native folder chooser. */
class WindowFactoryContentPicker final : public FactoryContentPicker
{
public:
    void showMissingContentBox (juce::Component* parent, const juce::String& title, const juce::String& message,
                                std::function<void (bool)> onClose) override
    {
        // Built here rather than from message-box options, which would give Escape to the last button: Escape and
        // Return both mean "OK", and only a click (or its initial) opens the folder chooser.
        auto* box = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, parent);
        box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
        box->addButton ("Choose folder...", 1, juce::KeyPress ('c'));
        // The box deletes itself when it is dismissed, which is why nothing here owns it. Only
        // result 1, the folder button, reaches onClose as true.
        box->enterModalState (true, juce::ModalCallbackFunction::create ([onClose] (int result) { onClose (result == 1); }), true);
    }

    void chooseFolder (const juce::String& title, const juce::File& startFolder,
                       std::function<void (const juce::File&)> onChosen) override
    {
        // The callback holds a reference to the chooser because it must outlive this function
        // while the dialog is open. A cancelled dialog passes on an empty File.
        auto chooser = std::make_shared<juce::FileChooser> (title, startFolder, juce::String(), true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chooser, onChosen] (const juce::FileChooser& finished) { onChosen (finished.getResult()); });
    }
};
} // namespace

const juce::StringArray& getFactoryContentSubfolders()
{
    static const juce::StringArray subfolders { "waves", "pettor_drums", "demo_projects", "pattern_midi", "drum_midi", "doc_images" };
    return subfolders;
}

// Takes a snapshot of the places: a later change of the environment variable has no effect on a
// locator already built from it.
FactoryContentLocator::Places FactoryContentLocator::Places::fromProcess()
{
    Places result;
    result.resourcesDirVariable = juce::SystemStats::getEnvironmentVariable ("ORVEL_RESOURCES_DIR", {});
    result.homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    result.applicationDataFolder = getApplicationDataFolder();
    result.executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    result.systemFolders = { juce::File ("/usr/local/share/orvel/OrvelResources"), juce::File ("/usr/share/orvel/OrvelResources") };
    if (juce::String (ORVEL_DEVELOPMENT_RESOURCES_DIR).isNotEmpty())
        result.developmentFolder = juce::File (ORVEL_DEVELOPMENT_RESOURCES_DIR);
    return result;
}

// A null picker selects the window-based one. The shared cell "alive" holds a pointer to this
// locator, and dialog callbacks copy the cell instead of capturing "this".
FactoryContentLocator::FactoryContentLocator (Places placesToUse, std::unique_ptr<FactoryContentPicker> pickerToUse)
    : places (std::move (placesToUse)),
      picker (pickerToUse != nullptr ? std::move (pickerToUse) : std::make_unique<WindowFactoryContentPicker>()),
      alive (std::make_shared<FactoryContentLocator*> (this))
{
}

// A box or chooser may still be open; its callback then finds null in the shared cell and does
// nothing.
FactoryContentLocator::~FactoryContentLocator()
{
    *alive = nullptr;
}

// One file, waves/01.wav, stands for the whole content; the other subfolders are not checked.
bool FactoryContentLocator::isFactoryContentFolder (const juce::File& folder)
{
    return folder != juce::File() && isRegularFile (folder.getChildFile ("waves").getChildFile ("01.wav"));
}

// "~" gives the home folder, "~/x" its child "x", "/x" is used as it is, and any other text is
// relative to the working directory. The "./" in front keeps a text such as "~x" relative, as
// juce::File would otherwise take it for an absolute path.
juce::File FactoryContentLocator::resolvePlace (const juce::String& text) const
{
    if (text.isEmpty())
        return {};
    if (text == "~" || text.startsWith ("~/"))
        return places.homeFolder.getChildFile (text.substring (2));
    if (text.startsWithChar ('/'))
        return juce::File (text);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("./" + text);
}

// The caller must hold the lock.
void FactoryContentLocator::findFactoryContentLocked()
{
    if (probed)
        return;
    // Set before the outcome is known, so a failed search is not repeated on every query either;
    // setFactoryContentFolder allows a new one.
    probed = true;
    ++probeCount;

    root = juce::File();
    probedPaths.clear();

    // The order is the priority: the chosen folder, the environment variable, the remembered
    // folder, places beside the executable, the system folders and last the development folder.
    // The first one that qualifies wins.
    juce::Array<juce::File> candidates;
    candidates.add (chosenFolder);
    candidates.add (resolvePlace (places.resourcesDirVariable));

    const auto remembered = places.applicationDataFolder.getChildFile ("resourcesDir.txt");
    if (places.applicationDataFolder != juce::File() && isRegularFile (remembered)
        && remembered.getSize() <= maxResourcesDirFileBytes)
        candidates.add (resolvePlace (remembered.loadFileAsString().trim()));

    if (places.executableFolder != juce::File())
    {
        candidates.add (places.executableFolder.getChildFile ("OrvelResources"));
        // An executable in /usr/bin leads to /usr/share/orvel/OrvelResources.
        candidates.add (places.executableFolder.getChildFile ("../share/orvel/OrvelResources"));
    }
    candidates.addArray (places.systemFolders);
    candidates.add (places.developmentFolder);

    for (const auto& candidate : candidates)
    {
        const auto path = candidate.getFullPathName();
        // Places that are not set have an empty path and are skipped, as are repeats, such as a
        // system folder already reached through the executable's place.
        if (path.isEmpty() || probedPaths.contains (path))
            continue;

        // Recorded before the check, so after a success the list ends with the root, and after a
        // failure it names every folder tried.
        probedPaths.add (path);
        if (isFactoryContentFolder (candidate))
        {
            root = candidate;
            break;
        }
    }

    if (root != juce::File())
        ORVEL_LOG_INFO ("Factory content: %s", root.getFullPathName().toRawUTF8());
    else
        ORVEL_LOG_ERROR ("Factory content not found. Probed: %s", probedPaths.joinIntoString (" | ").toRawUTF8());
}

juce::File FactoryContentLocator::getFactoryContentRoot()
{
    const std::lock_guard<std::mutex> guard (lock);
    findFactoryContentLocked();
    return root;
}

juce::StringArray FactoryContentLocator::getProbedPaths()
{
    const std::lock_guard<std::mutex> guard (lock);
    findFactoryContentLocked();
    return probedPaths;
}

// Reads the counter without starting a probe.
int FactoryContentLocator::getProbeCount()
{
    const std::lock_guard<std::mutex> guard (lock);
    return probeCount;
}

// Returns a copy, so a caller's list stays valid when the cache is cleared by a folder change.
std::vector<FactoryItem> FactoryContentLocator::getFactoryItems (int kind)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (const auto cached = itemCache.find (kind); cached != itemCache.end())
        return cached->second;

    findFactoryContentLocked();
    std::vector<FactoryItem> items;
    if (root != juce::File())
    {
        // A kind outside 0 to 5 lists the files lying directly in the root, whatever their
        // extension.
        const bool known = kind >= 0 && kind < getFactoryContentSubfolders().size();
        const auto folder = known ? root.getChildFile (getFactoryContentSubfolders()[kind]) : root;
        const auto pattern = "*" + (known ? factoryKindExtensions()[kind] : juce::String());

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern, juce::File::FollowSymlinks::yes))
            if (isRegularFile (file))
                items.push_back ({ file.getFileNameWithoutExtension(), file.getFileName(), file });

        // Directory order is not defined, so the list is sorted by character code: "10.wav" comes
        // before "2.wav".
        std::sort (items.begin(), items.end(),
                   [] (const FactoryItem& a, const FactoryItem& b) { return a.fileName.compare (b.fileName) < 0; });
    }

    // An empty list is cached too, so a kind without files, or a missing root, costs one lookup
    // until the folder changes.
    itemCache[kind] = items;
    return items;
}

// The name has no extension and must match in case. If several files share it, the first in file
// name order is returned; no match gives an item with an empty file.
FactoryItem FactoryContentLocator::findFactoryItem (int kind, const juce::String& name)
{
    for (auto& item : getFactoryItems (kind))
        if (item.name == name)
            return item;
    return {};
}

juce::MemoryBlock FactoryContentLocator::loadFactoryItemByName (int kind, const juce::String& name)
{
    const auto item = findFactoryItem (kind, name);
    return item.file == juce::File() ? juce::MemoryBlock() : loadFactoryItemData (item);
}

// Nothing is probed here: the next query does it with this folder as first candidate. If the
// folder doesn't qualify, the search goes on to the other places.
void FactoryContentLocator::setFactoryContentFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard (lock);
    chosenFolder = folder;
    probed = false;
    root = juce::File();
    itemCache.clear();
}

// The full path written here is what findFactoryContentLocked reads back at a later start, trimmed
// and resolved as an absolute path.
void FactoryContentLocator::persistFactoryContentFolder (const juce::File& folder)
{
    places.applicationDataFolder.createDirectory();
    places.applicationDataFolder.getChildFile ("resourcesDir.txt")
        .replaceWithText (folder.getFullPathName(), false, false, "\r\n");
    setFactoryContentFolder (folder);
}

void FactoryContentLocator::reportMissingOnce (juce::Component* parent)
{
    // This call takes and releases the lock itself, so it has to come before the block below: a
    // std::mutex can't be locked twice by the same thread.
    if (getFactoryContentRoot() != juce::File())
        return;

    juce::StringArray paths;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Test and set happen under one lock, so of two threads arriving together one shows the
        // box. The paths are copied out to let the box open with the lock free.
        if (dialogShown)
            return;
        dialogShown = true;
        paths = probedPaths;
    }

    const auto message = juce::String ("Orvel's factory content (waves, drum kit, demo projects, MIDI clips) was not found. "
                                       "The plugins use the copy installed with the Orvel application - download Orvel from ")
                       + productWebAddress + ", or point Orvel at a OrvelResources folder.\n\nLooked in:\n  "
                       + paths.joinIntoString ("\n  ");

    picker->showMissingContentBox (parent, "Factory content not found", message,
                                   [token = alive] (bool chooseFolder)
                                   {
                                       // Closing the box with "OK" ends here, and the box is not
                                       // shown again by this locator.
                                       if (chooseFolder && *token != nullptr)
                                           (*token)->chooseFolderAfterBox();
                                   });
}

void FactoryContentLocator::chooseFolderAfterBox()
{
    picker->chooseFolder ("Locate the OrvelResources folder", places.homeFolder,
                          [token = alive] (const juce::File& folder)
                          {
                              // The locator may have been destroyed while the chooser was open; an
                              // empty File means that the user cancelled.
                              auto* self = *token;
                              if (self == nullptr || folder == juce::File())
                                  return;

                              // A folder that fails the check is neither stored nor used, so a
                              // wrong choice leaves the current state as it was.
                              if (isFactoryContentFolder (folder))
                              {
                                  self->persistFactoryContentFolder (folder);
                                  ORVEL_LOG_INFO ("Factory content folder chosen: %s (takes effect at the next launch)",
                                                  folder.getFullPathName().toRawUTF8());
                              }
                              else
                              {
                                  ORVEL_LOG_WARN ("Chosen folder has no waves/01.wav: %s", folder.getFullPathName().toRawUTF8());
                              }
                          });
}

// Built on the first call from any thread; C++ guarantees that this happens once.
FactoryContentLocator& processFactoryContent()
{
    static FactoryContentLocator locator (FactoryContentLocator::Places::fromProcess());
    return locator;
}

// Drops the result: the point is to run the probe now, so that later queries find it done.
void findFactoryContent()
{
    processFactoryContent().getFactoryContentRoot();
}

juce::File getFactoryContentRoot()
{
    return processFactoryContent().getFactoryContentRoot();
}

juce::StringArray getProbedPaths()
{
    return processFactoryContent().getProbedPaths();
}

std::vector<FactoryItem> getFactoryItems (int kind)
{
    return processFactoryContent().getFactoryItems (kind);
}

FactoryItem findFactoryItem (int kind, const juce::String& name)
{
    return processFactoryContent().findFactoryItem (kind, name);
}

// An item that is not a regular file, is larger than maxFactoryItemBytes or fails to load gives an
// empty block; the reset drops what a failed read may have left.
juce::MemoryBlock loadFactoryItemData (const FactoryItem& item)
{
    juce::MemoryBlock data;
    if (isRegularFile (item.file) && item.file.getSize() <= maxFactoryItemBytes && ! item.file.loadFileAsData (data))
        data.reset();
    return data;
}

juce::MemoryBlock loadFactoryItemByName (int kind, const juce::String& name)
{
    return processFactoryContent().loadFactoryItemByName (kind, name);
}

void setFactoryContentFolder (const juce::File& folder)
{
    processFactoryContent().setFactoryContentFolder (folder);
}

void persistFactoryContentFolder (const juce::File& folder)
{
    processFactoryContent().persistFactoryContentFolder (folder);
}

void reportMissingOnce (juce::Component* parent)
{
    processFactoryContent().reportMissingOnce (parent);
}

} // namespace orvel::resources

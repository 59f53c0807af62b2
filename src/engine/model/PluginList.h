#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

class AudioTrack;

/** A track's ordered, owning chain of plug-ins. The plug-ins' state trees are children of the
    track's tree in the same order; a saved plug-in of an unknown type stays in the tree
    untouched, has no object and is skipped here. Message thread only. */
class PluginList
{
public:
    explicit PluginList (AudioTrack&);
    ~PluginList();

    int size() const noexcept { return plugins.size(); }
    Plugin* operator[] (int index) const { return plugins[index].get(); }
    Plugin* const* begin() const noexcept { return plugins.begin(); }
    Plugin* const* end() const noexcept { return plugins.end(); }
    int indexOf (const Plugin* p) const { return plugins.indexOf (p); }
    juce::Array<Plugin*> getPlugins() const;

    /** Inserts at index (-1 or past the end appends). A plug-in in another list leaves it first.
        False when the plug-in belongs to another edit. */
    bool insertPlugin (const Plugin::Ptr&, int index, void* selectionManager = nullptr);
    void removePlugin (const Plugin::Ptr&);

    /** The last VolumeAndPan / LevelMeter of the chain, or none. */
    class VolumeAndPanPlugin* getVolumePlugin() const;
    class LevelMeterPlugin* getLevelMeterPlugin() const;

    template <typename PluginClass>
    PluginClass* findFirstPluginOfType() const
    {
        for (auto* p : plugins)
            if (auto* typed = dynamic_cast<PluginClass*> (p))
                return typed;
        return nullptr;
    }

private:
    friend class AudioTrack;
    void restoreFromState();
    void releaseAll();

    AudioTrack& track;
    juce::ReferenceCountedArray<Plugin> plugins;

    JUCE_DECLARE_NON_COPYABLE (PluginList)
};

} // namespace orvel::engine

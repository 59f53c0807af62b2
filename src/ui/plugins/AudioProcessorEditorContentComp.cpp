/*
 * Hosts a plug-in's editor inside a window and keeps the two the same size. The constructor picks
 * a native or generic editor, listens to it and takes on its size. From then on size travels both
 * ways: an editor that resizes itself makes this component follow, and a resize of this component
 * is handed down to the editor, with layingOut telling the two apart.
 */
#include "ui/plugins/AudioProcessorEditorContentComp.h"

#include "base/Logger.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
constexpr int contentMinimumSide = 8;

bool isAppleAudioUnit (const juce::PluginDescription& d)
{
    return d.pluginFormatName == "AudioUnit" && d.manufacturerName == "Apple";
}
} // namespace

AudioProcessorEditorContentComp::AudioProcessorEditorContentComp (engine::ExternalPlugin& p, bool forceGenericEditor)
    : plugin (p)
{
    setOpaque (true);

    if (auto* instance = plugin.getAudioPluginInstance())
    {
        const auto description = instance->getPluginDescription();
        if (forceGenericEditor || isAppleAudioUnit (description))
        {
            ORVEL_LOG_INFO ("Using generic editor for \"%s\" because its native editor is disabled for stability",
                            description.name.toRawUTF8());
        }
        else
        {
            // createEditorIfNeeded runs the plug-in's own code, so an exception stops here and
            // leaves editor null, as does a plug-in without an editor. The null check below then
            // builds the generic one.
            try
            {
                if (instance->hasEditor())
                    editor.reset (instance->createEditorIfNeeded());
            }
            catch (...)
            {
                editor.reset();
                ORVEL_LOG_ERROR ("Plugin editor creation threw for \"%s\"", plugin.getName().toRawUTF8());
            }
        }

        if (editor == nullptr)
            editor = std::make_unique<juce::GenericAudioProcessorEditor> (*instance);

        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
    }

    sizeToEditor();
}

AudioProcessorEditorContentComp::~AudioProcessorEditorContentComp()
{
    // The listener goes first, so the dying editor cannot call back into this half-destroyed
    // object.
    if (editor != nullptr)
        editor->removeComponentListener (this);
    editor.reset();
}

juce::ComponentBoundsConstrainer* AudioProcessorEditorContentComp::getDesiredConstrainer()
{
    return editor != nullptr ? editor->getConstrainer() : nullptr;
}

void AudioProcessorEditorContentComp::visibilityChanged()
{
    if (editor == nullptr || ! isVisible())
        return;
    // A component can be visible while its window is not yet on screen, and JUCE gives keyboard
    // focus only to showing components.
    if (editor->isShowing())
        editor->grabKeyboardFocus();
    editor->toFront (false);
}

void AudioProcessorEditorContentComp::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
}

void AudioProcessorEditorContentComp::resized()
{
    if (editor == nullptr)
        return;
    // setBounds calls componentMovedOrResized before it returns; the flag makes that call return
    // early, so our own layout does not report a plug-in change.
    const juce::ScopedValueSetter<bool> laying (layingOut, true);
    editor->setBounds (getLocalBounds());
}

void AudioProcessorEditorContentComp::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || layingOut)
        return;
    plugin.changed();
    sizeToEditor();
}

void AudioProcessorEditorContentComp::sizeToEditor()
{
    // Without an editor the result is 8 x 8; an editor of 5 x 300 gives 8 x 300, and resized()
    // then widens the editor to 8.
    const auto w = editor != nullptr ? editor->getWidth() : 0;
    const auto h = editor != nullptr ? editor->getHeight() : 0;
    setSize (juce::jmax (contentMinimumSide, w), juce::jmax (contentMinimumSide, h));
}

} // namespace orvel

#pragma once

#include "engine/plugins/ExternalPlugin.h"

#include <memory>

namespace orvel
{

/** What a hosted plug-in's window shows: the instance's own editor, or the framework's generic
    parameter editor when the native one is forced off, is known to be unstable (Apple's Audio
    Units) or fails to build. Follows the editor's size and tells the edit when it changes.
    Message thread only. */
class AudioProcessorEditorContentComp : public engine::Plugin::EditorComponent,
                                        private juce::ComponentListener
{
public:
    AudioProcessorEditorContentComp (engine::ExternalPlugin&, bool forceGenericEditor);
    ~AudioProcessorEditorContentComp() override;

    bool allowWindowResizing() override { return false; }
    juce::ComponentBoundsConstrainer* getDesiredConstrainer() override;
    bool prefersNativeScale() override { return false; }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void sizeToEditor();

    engine::ExternalPlugin& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE (AudioProcessorEditorContentComp)
};

} // namespace orvel

#pragma once

#include "song/arrangement/ArrangementProject.h"

namespace orvel
{

class OrvelProject;

/** The project's side of the arrangement operations: its nodes, key, metre and tempo, its
    modulation matrix, built-in instruments and effects, cable wiring, the Mixer's channel rule
    (MixerChannelConnector), the transport, the scene manager and the section arrangement. Holds the project by reference; message thread. */
class ProjectArrangementAccess : public ArrangementProject
{
public:
    explicit ProjectArrangementAccess (OrvelProject& projectToUse) : project (projectToUse) {}

    std::vector<CompositionNode*> getNodes() const override;
    CompositionNode* findNode (const juce::Uuid& id) const override;
    Key getMasterKey() const override;
    int getBeatsPerBar() const override;
    ModulationMatrix* getModulationMatrix() override;
    CompositionNode* addNode (std::unique_ptr<CompositionNode> node) override;
    PluginNode* loadInternalInstrument (const juce::String& builtInId) override;
    std::unique_ptr<PluginNode> makeTrackEffect (PluginNode& instrument, const juce::String& builtInId,
                                                 const juce::String& engineType) override;
    void wireConnection (CompositionNode& source, CompositionNode& target) override;
    MixerInput connectToMixer (MixerNode& mixer, PluginNode& output) override;
    double getTempo() const override;
    void stopTransport() override;
    void captureScene (int slot, const juce::String& name) override;
    SongArrangement* getSongArrangement() override;
    void updateArrangementEndBeat() override;

private:
    OrvelProject& project;
};

} // namespace orvel

#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "auxsend": sends its track's audio into aux bus "busNumber" (0..31) at the level of
    parameter "sendLevel" (a fader position). */
class AuxSendPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "auxsend";
    static constexpr int maxBusNumber = 31;

    explicit AuxSendPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Aux Send"; }
    juce::String getPluginType() override { return xmlTypeName; }

    int getBusNumber() const;
    void setBusNumber (int);
    float getGainDb() const;
    void setGainDb (float dB);

    AutomatableParameter::Ptr sendLevel;
};

} // namespace orvel::engine

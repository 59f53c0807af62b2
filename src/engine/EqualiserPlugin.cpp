/*
 * Creates the equaliser's parameters from a table with one row per band, adding frequency, gain
 * and Q for each. Every gain defaults to 0 dB, so putting the parameters back to their defaults
 * gives a flat curve.
 */
#include "engine/EqualiserPlugin.h"

namespace orvel::engine
{

EqualiserPlugin::EqualiserPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    struct Band
    {
        const char *freqID, *gainID, *qID, *freqProp, *gainProp, *qProp;
        float defaultFreq;
    };
    // The row number is the index into freq, gain and q: row 0 starts at 80 Hz, row 3 at 8000 Hz.
    // The first three texts of a row serve as both parameter ID and name, so rewording one changes
    // the ID as well.
    const Band bands[numBands] = {
        { "Low-pass freq", "Low-pass gain", "Low-pass Q", "loFreq", "loGain", "loQ", 80.0f },
        { "Mid freq 1", "Mid gain 1", "Mid Q 1", "midFreq1", "midGain1", "midQ1", 500.0f },
        { "Mid freq 2", "Mid gain 2", "Mid Q 2", "midFreq2", "midGain2", "midQ2", 2000.0f },
        { "High-pass freq", "High-pass gain", "High-pass Q", "hiFreq", "hiGain", "hiQ", 8000.0f },
    };

    for (int i = 0; i < numBands; ++i)
    {
        const auto& b = bands[i];
        freq[i] = addBoundParameter (b.freqID, b.freqID, { 20.0f, 20000.0f }, b.defaultFreq, b.freqProp, "Hz");
        gain[i] = addBoundParameter (b.gainID, b.gainID, { -20.0f, 20.0f }, 0.0f, b.gainProp, "dB");
        q[i] = addBoundParameter (b.qID, b.qID, { 0.1f, 4.0f }, 0.7f, b.qProp);
    }
}

void EqualiserPlugin::resetToFlat()
{
    for (auto* p : getAutomatableParameters())
        p->setParameter (p->getDefaultValue(), juce::sendNotificationSync);
}

} // namespace orvel::engine

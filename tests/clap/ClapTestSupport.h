#pragma once

// Loading the test CLAP plug-ins (built by the tests, see fixtures/clap) and reading their probes.

#include "clap/CLAPPluginFormat.h"
#include "clap/CLAPPluginInstance.h"
#include "fixtures/clap/ClapFixtureProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace orvel::test::clapSupport
{

inline juce::File fixtureFile (const char* variant)
{
    return juce::File (ORVEL_CLAP_FIXTURES).getChildFile (juce::String (variant) + ".clap");
}

/** The probe of a fixture library (the same loaded copy the host uses). */
inline ClapFixtureProbe& probeOf (const char* variant)
{
    void* library = ::dlopen (fixtureFile (variant).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error ("fixture library missing");
    auto* get = reinterpret_cast<ClapFixtureProbe* (*) ()> (::dlsym (library, "orvel_clap_fixture_probe"));
    return *get();
}

/** The probe with everything but the entry's counts cleared. */
inline ClapFixtureProbe& freshProbe (const char* variant)
{
    auto& probe = probeOf (variant);
    const auto inits = probe.entryInitCalls, deinits = probe.entryDeinitCalls;
    std::memset (&probe, 0, sizeof (probe));
    probe.entryInitCalls = inits;
    probe.entryDeinitCalls = deinits;
    return probe;
}

inline juce::OwnedArray<juce::PluginDescription> listFixture (const char* variant)
{
    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureFile (variant).getFullPathName());
    return found;
}

/** Creates the fixture's plug-in of the given listing index through the format. */
inline std::unique_ptr<juce::CLAPPluginInstance> createFixture (const char* variant, int index = 0)
{
    auto found = listFixture (variant);
    if (index >= found.size())
        return nullptr;
    juce::CLAPPluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[index], 48000.0, 256, error);
    return std::unique_ptr<juce::CLAPPluginInstance> (dynamic_cast<juce::CLAPPluginInstance*> (instance.release()));
}

/** The host structure the plug-in was given, and its extensions. */
inline const clap_host_t* hostOf (const ClapFixtureProbe& probe)
{
    return static_cast<const clap_host_t*> (probe.host);
}

template <typename Extension>
const Extension* hostExtension (const ClapFixtureProbe& probe, const char* id)
{
    auto* host = hostOf (probe);
    return static_cast<const Extension*> (host->get_extension (host, id));
}

/** Collects the framework's log lines while it exists. */
class CapturedClapLog : public juce::Logger
{
public:
    CapturedClapLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturedClapLog() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines;

    juce::String lineStartingWith (const juce::String& prefix) const
    {
        for (auto& l : lines)
            if (l.startsWith (prefix))
                return l;
        return {};
    }

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }

private:
    juce::Logger* previous;
};

} // namespace orvel::test::clapSupport

#pragma once

// Engine hosts for tests: a private home folder (settings, temporary folders), the device types
// a test chooses (JACK alone, a fake device, none), a JACK server on its dummy backend, and
// counting of the host's log lines.

#include "TestSupport.h"
#include "core/host/OrvelEngine.h"
#include "base/LogLines.h"
#include "engine/EngineBehaviour.h"
#include "engine/devices/FakeAudioIODeviceType.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/playback/RenderTestSupport.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::test
{

/** HOME points at a fresh folder for the object's lifetime: the host's settings live in
    <home>/.config/Orvel. */
struct ScopedHome
{
    TempFolder home;
    ScopedEnv homeVariable { "HOME", home.get().getFullPathName() };

    juce::File dataFolder() const { return home.get().getChildFile (".config/Orvel"); }
    juce::File settingsFile() const { return dataFolder().getChildFile ("Settings.xml"); }
    juce::File temporaryFolder() const { return dataFolder().getChildFile ("Temporary"); }
};

/** Offers exactly the device types a test fills in; no system types. */
class ChosenDeviceTypes : public engine::EngineBehaviour
{
public:
    using Filler = std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)>;

    explicit ChosenDeviceTypes (Filler f) : fill (std::move (f)) {}

    bool addSystemAudioIODeviceTypes() override { return false; }
    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        if (fill != nullptr)
            fill (types);
    }

private:
    Filler fill;
};

inline std::unique_ptr<engine::EngineBehaviour> jackOnly()
{
    return std::make_unique<ChosenDeviceTypes> ([] (auto& types)
                                                { types.add (juce::AudioIODeviceType::createAudioIODeviceType_JACK()); });
}

inline std::unique_ptr<engine::EngineBehaviour> noDeviceTypes()
{
    return std::make_unique<ChosenDeviceTypes> (nullptr);
}

/** The fake device with outputs "Out 1".."Out n" and inputs "In 1".."In m". */
inline std::unique_ptr<engine::EngineBehaviour> fakeDevice (int numOutputs, int numInputs)
{
    return std::make_unique<ChosenDeviceTypes> (
        [numOutputs, numInputs] (auto& types)
        {
            juce::StringArray outs, ins;
            for (int i = 1; i <= numOutputs; ++i)
                outs.add ("Out " + juce::String (i));
            for (int i = 1; i <= numInputs; ++i)
                ins.add ("In " + juce::String (i));
            types.add (new engine::FakeAudioIODeviceType (outs, ins));
        });
}

/** A JACK server on its dummy backend (48000 Hz, 256 frames, a 5 s client timeout so that a
    loaded machine does not get clients thrown out) under a name of its own, with
    JACK_DEFAULT_SERVER naming it while the object lives; the server is killed at the end. */
class DummyJackServer
{
public:
    static bool isInstalled()
    {
        return juce::File (jackdPath).existsAsFile() && juce::File (jackLspPath).existsAsFile()
            && juce::File (jackDisconnectPath).existsAsFile();
    }

    DummyJackServer()
        : name ("orvel_test_" + juce::String (::getpid()) + "_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())),
          serverVariable ("JACK_DEFAULT_SERVER", name)
    {
        pid = startProcess ({ jackdPath, "--no-realtime", "-t", "5000", "-n", name.toStdString(), "-d", "dummy", "-r", "48000", "-p", "256" });
        ready = waitUntilReachable();
    }

    ~DummyJackServer()
    {
        if (pid > 0)
        {
            // A server that is killed outright keeps its slot in the user's JACK server registry
            // for good, and after eight such slots no new server starts on the machine: it gets
            // ample time (it normally leaves within 0.1 s) before that last resort.
            ::kill (pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 2000 && ::waitpid (pid, &status, WNOHANG) == 0; ++i)
                juce::Thread::sleep (10);
            if (::waitpid (pid, &status, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
            }
        }
    }

    bool isReady() const noexcept { return ready; }

    /** Waits until the server has removed every client but its own "system" ports (a slow
        dummy server refuses a new client while it still removes the old one), then checks that
        it answers again. */
    bool settle() const
    {
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            const auto list = ports();
            const bool onlySystem = ! list.isEmpty()
                                 && std::all_of (list.begin(), list.end(), [] (const juce::String& p) { return p.startsWith ("system:"); });
            if (onlySystem)
                return waitUntilReachable();
            juce::Thread::sleep (25);
        }
        return false;
    }

    /** The server's ports, as "client:port". */
    juce::StringArray ports() const
    {
        juce::StringArray list;
        list.addLines (juce::String (runProcess ({ jackLspPath }).out));
        list.removeEmptyStrings();
        return list;
    }

    /** Breaks a connection as a patchbay does; true when the server made the change. */
    bool disconnect (const juce::String& source, const juce::String& destination) const
    {
        return runProcess ({ jackDisconnectPath, source.toStdString(), destination.toStdString() }).exitCode == 0;
    }

    DummyJackServer (const DummyJackServer&) = delete;
    DummyJackServer& operator= (const DummyJackServer&) = delete;

private:
    static constexpr const char* jackdPath = "/usr/bin/jackd";
    static constexpr const char* jackLspPath = "/usr/bin/jack_lsp";
    static constexpr const char* jackDisconnectPath = "/usr/bin/jack_disconnect";

    bool waitUntilReachable() const
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            type->scanForDevices();
            if (! type->getDeviceNames (false).isEmpty())
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    juce::String name;
    ScopedEnv serverVariable;
    int pid = -1;
    bool ready = false;
};

/** Counts log lines written from now on. */
class LogCounter
{
public:
    LogCounter (const char* levelName, juce::String lineText)
        : level (levelName), text (std::move (lineText)), start (countLogLines (level, text))
    {
    }

    int count() const { return countLogLines (level, text) - start; }

private:
    const char* level;
    juce::String text;
    int start;
};

using engine::test::pumpMessages;
using engine::test::waitFor;

} // namespace orvel::test

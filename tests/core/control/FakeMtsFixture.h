#pragma once

#include "TestSupport.h"

#include "core/control/MTSLibrary.h"
#include "core/control/MTSManager.h"
#include "base/Logger.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <memory>

namespace orvel::test
{

/** A private copy of the fake MTS-ESP library (mode 0755 in a folder of its own, so it passes the
    loader's file checks and has state of its own), with the fake's controls through which a
    test plays other programs. */
class FakeMts
{
public:
    explicit FakeMts (const char* builtLibrary = ORVEL_FAKE_MTS_LIBRARY, const juce::String& name = "libMTS.so")
        : file (folder / name)
    {
        if (! juce::File (builtLibrary).copyFileTo (file))
            ADD_FAILURE() << "cannot copy " << builtLibrary;
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);

        controls = ::dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (controls == nullptr)
            ADD_FAILURE() << "cannot open the fake library: " << ::dlerror();
    }

    ~FakeMts()
    {
        if (controls != nullptr)
            ::dlclose (controls);
    }

    template <typename Signature>
    Signature* control (const char* name) const
    {
        auto* symbol = controls != nullptr ? ::dlsym (controls, name) : nullptr;
        if (symbol == nullptr)
            ADD_FAILURE() << "the fake lacks " << name;
        return reinterpret_cast<Signature*> (symbol);
    }

    juce::String calls() const { return control<const char*()> ("fakeMts_calls")(); }
    void clearCalls() const { control<void()> ("fakeMts_clearCalls")(); }
    void setOtherMaster (bool present) const { control<void (int)> ("fakeMts_setOtherMaster") (present ? 1 : 0); }
    void setFrequency (int note, double hz) const { control<void (int, double)> ("fakeMts_setFrequency") (note, hz); }
    void setFiltered (int note, bool filtered) const { control<void (int, int)> ("fakeMts_setFiltered") (note, filtered ? 1 : 0); }
    void setOtherScaleName (const char* name) const { control<void (const char*)> ("fakeMts_setOtherScaleName") (name); }
    void setOtherClients (int count) const { control<void (int)> ("fakeMts_setOtherClients") (count); }
    const double* table() const { return control<const double*()> ("fakeMts_table")(); }
    juce::String publishedScaleName() const { return control<const char*()> ("fakeMts_scaleName")(); }
    int registeredClients() const { return control<int()> ("fakeMts_registeredClients")(); }
    bool masterRegistered() const { return control<int()> ("fakeMts_masterRegistered")() != 0; }

    TempFolder folder;
    juce::File file;

private:
    void* controls = nullptr;
};

/** Points the process's microtuning manager at a library for one scope; afterwards the manager
    is off, back on the process's own library, with 12-TET as its master tuning. */
class ScopedManagerLibrary
{
public:
    explicit ScopedManagerLibrary (MTSLibrary& library)
    {
        auto& mts = MTSManager::getInstance();
        mts.setMode (MTSManager::Mode::off);
        mts.setLibrary (library);
    }

    ~ScopedManagerLibrary()
    {
        auto& mts = MTSManager::getInstance();
        mts.setMode (MTSManager::Mode::off);
        mts.setLibrary (MTSLibrary::getInstance());
        mts.setMode (MTSManager::Mode::master);
        mts.resetTo12Tet();
        mts.setMode (MTSManager::Mode::off);
    }

    ScopedManagerLibrary (const ScopedManagerLibrary&) = delete;
    ScopedManagerLibrary& operator= (const ScopedManagerLibrary&) = delete;
};

/** The log lines written since construction. */
class LogSince
{
public:
    LogSince()
    {
        Logger::instance().flush();
        start = Logger::instance().getLogFile().getSize();
    }

    juce::String text() const
    {
        Logger::instance().flush();
        juce::FileInputStream in (Logger::instance().getLogFile());
        if (! in.openedOk() || ! in.setPosition (start))
            return {};
        return in.readEntireStreamAsString();
    }

private:
    juce::int64 start = 0;
};

} // namespace orvel::test

#pragma once

// A window test's own session: a fresh home folder, its own runtime folder (so no other running
// program answers for it) and a sample store of its own under a test folder.

#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace orvel::test
{

struct FreshSessionFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", (files / "store").getFullPathName() };
};

} // namespace orvel::test

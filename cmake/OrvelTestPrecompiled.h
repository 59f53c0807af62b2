// The tests' precompiled header: the program's, plus the test framework.
#pragma once

#include "OrvelPrecompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

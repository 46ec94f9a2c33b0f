// The fixture every white-box test starts from: a clean error state, line 1, the
// allocation-failure switch off, and nothing left in the arena afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../common/printable.h"

#include "arena/arena.h"
#include "host/error.h"

namespace kro_test {

constexpr unsigned kNone = 0xFFFFFFFFu;  // "no line" / "no column" in the error state

using ::Printable;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        kro::ArenaFailAfter(0, false);
        kro::ArenaReleaseAll();
    }
    // Also used between the cases of a table.
    static void Reset() {
        kro::ArenaFailAfter(0, false);
        kro::g_nCurrentLine = 1;
        kro::SetError(0, -1);
    }
};

}  // namespace kro_test

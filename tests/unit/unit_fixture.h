// The fixture every white-box test starts from: a clean error state, line 1, the
// allocation-failure switch off, and nothing left in the arena afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../common/printable.h"

#include "arena/arena.h"
#include "host/error.h"
#include "kro.h"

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

// A host function that hands back its first argument: a number plus the argument count,
// anything else as its text.
inline int KRO_CALL EchoHost(int nArgs, ArgList pArgs) {
    const char* szText = nullptr;
    double d = 0;
    if (KRO_GetParam(0, &szText, &d, pArgs) == VT_NUMBER)
        KRO_SetResult(nullptr, d + nArgs, VT_NUMBER);
    else
        KRO_SetResult(szText, 0, VT_STRING);
    return 0;
}

}  // namespace kro_test

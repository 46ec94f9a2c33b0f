// The fixture every white-box test starts from: a clean error state, line 1, the
// allocation-failure switch off, and nothing left in the arena afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arena/arena.h"
#include "host/error.h"

namespace kro_test {

constexpr unsigned kNone = 0xFFFFFFFFu;  // "no line" / "no column" in the error state

// A text with its control and high bytes escaped, for the trace of a table case.
inline std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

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

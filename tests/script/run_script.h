// Runs scripts through the public header only and captures what a host sees afterwards
// (the result record and the error state), with the expectation rows the tables use.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../common/printable.h"

#include "kro.h"

namespace kro_script {

constexpr unsigned kNone = 0xFFFFFFFFu;    // "no line" / "no column" in the error state
constexpr unsigned kAnyPos = 0xFFFFFFFEu;  // an expected line or column a row leaves unchecked

struct Outcome {
    int kind = -1;
    double number = 0;
    bool hasText = false;
    std::string text;
    int code = -1;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;
};

// The error state is read before the result text on purpose: a result text has to stay
// readable across calls that are not entry points.
inline Outcome Capture(const Value& v) {
    Outcome o;
    o.code = KRO_GetError(&o.line, &o.column);
    char buffer[KRO_ERROR_BUFFER_SIZE] = {};
    KRO_GetErrorStringEnglish(buffer);
    o.message = buffer;
    o.kind = v.nKind;
    o.number = v.dNumber;
    o.hasText = v.szText != nullptr;
    if (o.hasText) o.text = v.szText;
    return o;
}

inline Outcome RunMem(const std::string& script) {
    Value v{};
    KRO_InterpretMem(&v, script.c_str());
    return Capture(v);
}

// A path below the tests/ directory.
inline std::string DataPath(const std::string& relative) {
    return std::string(KRO_TEST_DATA_DIR) + "/" + relative;
}

inline Outcome RunFile(const std::string& path) {
    Value v{};
    KRO_InterpretFile(&v, path.c_str());
    return Capture(v);
}

// What a row expects. Text, message, line and column are only checked when given.
struct Expect {
    int kind = TK_END;
    bool checkNumber = false;
    double number = 0;  // NaN expects any NaN
    const char* text = nullptr;
    int code = 0;
    unsigned line = kAnyPos;
    unsigned column = kAnyPos;
    const char* message = nullptr;
};

inline Expect Num(double n) {
    Expect e;
    e.kind = TK_NUMBER;
    e.checkNumber = true;
    e.number = n;
    return e;
}
inline Expect Str(const char* s) {
    Expect e;
    e.kind = TK_STRING;
    e.text = s;
    return e;
}
inline Expect Ref(const char* name) {
    Expect e = Str(name);
    e.kind = TK_REF;
    return e;
}
inline Expect Empty() { return Expect{}; }
// A failed run: the error value with this code, line and column (no column by default).
inline Expect Err(int code, unsigned line, unsigned column = kNone) {
    Expect e;
    e.kind = TK_ERROR;
    e.code = code;
    e.line = line;
    e.column = column;
    return e;
}
// A script that compiles to no statement (function definitions only): nothing, and no error.
inline Expect NoStatements() {
    Expect e = Empty();
    e.message = "Ok";
    return e;
}
inline Expect WithMessage(Expect e, const char* message) {
    e.message = message;
    return e;
}

using ::Printable;

inline void ExpectOutcome(const Outcome& o, const Expect& e) {
    EXPECT_EQ(o.kind, e.kind);
    EXPECT_EQ(o.code, e.code) << o.message;
    if (e.line != kAnyPos) {
        EXPECT_EQ(o.line, e.line) << o.message;
    }
    if (e.column != kAnyPos) {
        EXPECT_EQ(o.column, e.column) << o.message;
    }
    if (e.message) {
        EXPECT_EQ(o.message, e.message);
    }
    if (e.checkNumber) {
        if (std::isnan(e.number)) {
            EXPECT_TRUE(std::isnan(o.number)) << o.number;
        } else {
            EXPECT_EQ(o.number, e.number);
        }
    }
    if (e.text) {
        EXPECT_TRUE(o.hasText);
        EXPECT_EQ(Printable(o.text), Printable(e.text));
    }
    if (e.kind == TK_ERROR || e.kind == TK_END) {
        // The error value and the empty value carry neither text nor number.
        EXPECT_FALSE(o.hasText) << Printable(o.text);
        EXPECT_EQ(o.number, 0.0);
    }
}

struct Case {
    std::string script;
    Expect expect;
};

inline void CheckScript(const std::string& script, const Expect& e) {
    SCOPED_TRACE("script \"" + Printable(script) + "\"");
    ExpectOutcome(RunMem(script), e);
}

template <size_t N>
void CheckAll(const Case (&cases)[N]) {
    for (const Case& c : cases) CheckScript(c.script, c.expect);
}

}  // namespace kro_script

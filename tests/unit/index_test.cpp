// The name indexes must answer exactly as a search of the list from its head: scripts
// that build long lists of numbered names and names that only look like numbers, copy,
// overwrite, refill and walk them (for-in, while they change) give the same outcome with
// the indexes as with linear lookups.
#include <cmath>
#include <cstdint>
#include <string>

#include "kro.h"
#include "unit_fixture.h"
#include "vars/index.h"

namespace kro_test {
namespace {

struct Outcome {
    int nKind;
    double dNumber;
    bool bText;
    std::string text;
    int nCode;
    unsigned nLine;
    unsigned nColumn;
};

Outcome Interpret(const std::string& script, bool bLinear) {
    kro::g_bLinearLookups = bLinear;
    Value v{};
    KRO_InterpretMem(&v, script.c_str());
    Outcome r{v.nKind, v.dNumber, v.szText != nullptr, v.szText ? v.szText : "", 0, 0, 0};
    r.nCode = KRO_GetError(&r.nLine, &r.nColumn);
    kro::g_bLinearLookups = false;
    return r;
}

// A fixed sequence, so that a failure can be run again.
struct Lcg {
    uint64_t n;
    unsigned Next(unsigned nBound) {
        n = n * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((n >> 33) % nBound);
    }
};

// A member name as a script writes it: numbers dense and sparse, and texts a careless
// index would take for numbers.
std::string Name(Lcg& g) {
    static const char* const aLookalikes[] = {"'01'", "'-0'", "' 1'", "'1 '", "'1e3'", "'1.0'", "'007'",
                                              "'x'", "'4294967296'", "'4294967295'", "-1", "2.5",
                                              "1e6", "'0'", "'12'", "4294967296"};
    switch (g.Next(4)) {
        case 0:
            return aLookalikes[g.Next(sizeof aLookalikes / sizeof *aLookalikes)];
        case 1:
            return "'" + std::to_string(g.Next(300)) + "'";
        default:
            return std::to_string(g.Next(g.Next(2) ? 80 : 600));
    }
}

std::string Script(uint64_t nSeed) {
    Lcg g{nSeed};
    std::string s = "function A() {}\na = new A()\nb = a\nt = 0\n";
    for (int i = 0; i < 120; i++) {
        const std::string owner = g.Next(4) ? "a" : "b";
        switch (g.Next(9)) {
            case 0:
            case 1:
                s += owner + "[" + Name(g) + "] = " + std::to_string(g.Next(1000)) + "\n";
                break;
            case 2:
            case 3:
                s += "t = (t * 31 + " + owner + "[" + Name(g) + "]) % 1000003\n";
                break;
            case 4: {
                const unsigned nFrom = g.Next(500);
                s += "for (i = " + std::to_string(nFrom) + "; i < " + std::to_string(nFrom + g.Next(90)) +
                     "; i++) " + owner + "[i] = i + " + std::to_string(g.Next(9)) + "\n";
                break;
            }
            case 5:
                s += g.Next(2) ? "b = a\n" : "a = b\n";
                break;
            case 6:
                // Global numbered names: objects made by new, and members of them.
                s += "o = new A()\no[" + Name(g) + "] = 3\nt = (t * 31 + o[" + Name(g) + "]) % 1000003\n";
                break;
            case 7: {
                // A walk in order, from where k stands or from the start, while the list
                // changes under it: a member set, the owner shared or replaced.
                const std::string changes[] = {owner + "[" + Name(g) + "] = 7", g.Next(2) ? "b = a" : "a = b",
                                               owner + " = new A()", "x = 1"};
                const std::string change = changes[g.Next(4)];
                s += g.Next(2) ? "n = 0\n" : "n = 0\nk = 0\n";
                s += "for (k in " + owner + ") {\n  n++\n  t = (t * 31 + " + owner + "[k]) % 1000003\n  if (n == " +
                     std::to_string(g.Next(40)) + ") " + change + "\n}\nt = (t * 31 + n) % 1000003\n";
                break;
            }
            default:
                s += g.Next(6) ? "t = (t * 31 + " + owner + "." + std::to_string(g.Next(100)) + ") % 1000003\n"
                               : owner + " = new A()\n";
                break;
        }
    }
    return s + "t";
}

class IndexTest : public EngineTest {};

TEST_F(IndexTest, AnswersAsALinearSearch) {
    for (uint64_t nSeed = 1; nSeed <= 60; nSeed++) {
        const std::string script = Script(nSeed);
        SCOPED_TRACE(script);
        const Outcome indexed = Interpret(script, false);
        const Outcome linear = Interpret(script, true);
        EXPECT_EQ(indexed.nKind, linear.nKind);
        EXPECT_EQ(indexed.nCode, 0);
        EXPECT_EQ(indexed.nCode, linear.nCode);
        if (indexed.nCode) {  // a run that ends well leaves no position of interest
            EXPECT_EQ(indexed.nLine, linear.nLine);
            EXPECT_EQ(indexed.nColumn, linear.nColumn);
        }
        EXPECT_TRUE(indexed.dNumber == linear.dNumber || (std::isnan(indexed.dNumber) && std::isnan(linear.dNumber)));
        EXPECT_EQ(indexed.bText, linear.bText);
        EXPECT_EQ(indexed.text, linear.text);
    }
}

}  // namespace
}  // namespace kro_test

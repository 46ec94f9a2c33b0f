// Packed expressions and shared name texts: a packed list comes back exactly as it went
// in, equal names share one text for as long as any holder keeps it, and a packed node
// makes its list for one evaluation, then keeps the one it makes the next time.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "arena/text.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/run_state.h"
#include "statements/statements.h"
#include "unit_fixture.h"
#include "vars/vars.h"

namespace kro_test {
namespace {

using namespace kro;

// Packs a copy of pList and unpacks it; every field must come back bit for bit, texts as
// the same blocks. Both lists are released.
void ExpectRoundTrip(Token* pList) {
    std::vector<uint8_t> bytes(PackedSize(pList));
    std::vector<Token> want;
    for (Token* t = pList; t; t = t->pNext) want.push_back(*t);
    PackTokens(pList, bytes.data());
    EXPECT_EQ(0xFF, bytes.back());
    Token* pBack = UnpackTokens(bytes.data());
    ASSERT_NE(nullptr, pBack);
    size_t i = 0;
    for (const Token* t = pBack; t; t = t->pNext, i++) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, want.size());
        EXPECT_EQ(want[i].nKind, t->nKind);
        EXPECT_EQ(0, std::memcmp(&want[i].dNumber, &t->dNumber, sizeof(double)));
        EXPECT_EQ(want[i].szText, t->szText);
    }
    EXPECT_EQ(want.size(), i);
    FreeTokenList(pBack);
    EXPECT_EQ(bytes.size(), ReleasePacked(bytes.data()));
}

class PackedTest : public EngineTest {
protected:
    const size_t kReadyLimit = g_nReadyTokenLimit;
    void TearDown() override {
        g_nReadyTokenLimit = kReadyLimit;
        EngineTest::TearDown();
        ResetRunState();
    }
};

TEST_F(PackedTest, ConvertedListsComeBackExactly) {
    for (const char* szText :
         {"x = x + 1", "s += 'two words' + f(1, \"a\")", "y = x++ + --z", "-(a) * -0.5", "a = 1e300 / 3 >>> 2",
          "v = 2147483648 - 2147483647 + 127 + 128 - 129", "var k in o", "p = new P(1) && !q || ~r", ""}) {
        SCOPED_TRACE(szText);
        const size_t nBefore = ArenaBlockCount();
        Token* pList = ConvertToPostfix(szText);
        ASSERT_NE(nullptr, pList);
        ExpectRoundTrip(pList);
        EXPECT_EQ(nBefore, ArenaBlockCount());
    }
}

TEST_F(PackedTest, AnyTokenComesBackExactly) {
    // Numbers at the edges of the short forms, and tokens the lexer never makes: a name
    // carrying a number, an operator carrying an unusual one, a number with a text.
    const double kNumbers[] = {0.0,  -0.0,  127,       128,  -128, -129, 2147483647, -2147483648.0,
                               2147483648.0, 0.5, 1e300, std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::infinity()};
    TokenList list;
    for (double d : kNumbers) ASSERT_TRUE(AppendToken(&list, nullptr, d, TK_NUMBER));
    ASSERT_TRUE(AppendToken(&list, NewText("n", 1), 3, TK_NAME));
    ASSERT_TRUE(AppendToken(&list, NewText("s", 1), -0.0, TK_STRING));
    ASSERT_TRUE(AppendToken(&list, NewText("7", 1), 7, TK_NUMBER));
    ASSERT_TRUE(AppendToken(&list, nullptr, kPostfixMarker, TK_INC));
    ASSERT_TRUE(AppendToken(&list, nullptr, 2.5, TK_ADD));
    ASSERT_TRUE(AppendToken(&list, NewText("o", 1), 13, TK_ADD));
    ASSERT_TRUE(AppendToken(&list, nullptr, 0, TK_END));
    ExpectRoundTrip(list.pFirst);
    EXPECT_EQ(0u, ArenaBlockCount());
}

TEST_F(PackedTest, EqualNamesShareOneTextWhileHeld) {
    char* a = NewSharedText("abc", 3);
    char* b = NewSharedText("abcd", 3);  // the same three characters
    char* c = NewSharedText("abd", 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(2u, HeaderOf(a)->nRefs);
    ReleaseText(a);
    ReleaseText(b);
    ReleaseText(c);
    EXPECT_EQ(0u, ArenaBlockCount());
    // Many names, let go of in a scrambled order: each one still held is found as the
    // same block after every release, and a name let go of is made afresh.
    constexpr int kNames = 3000;
    std::vector<char*> held(kNames);
    auto name = [](int i) { return "n" + std::to_string(i); };
    for (int i = 0; i < kNames; i++) held[i] = NewSharedText(name(i).c_str(), name(i).size());
    for (int step = 0; step < kNames; step++) {
        const int i = (step * 1237) % kNames;
        ReleaseText(held[i]);
        held[i] = nullptr;
        if (step % 100 != 0) continue;
        for (int j = 0; j < kNames; j++) {
            char* s = NewSharedText(name(j).c_str(), name(j).size());
            ASSERT_NE(nullptr, s);
            if (held[j]) EXPECT_EQ(held[j], s) << j;
            else EXPECT_EQ(1u, HeaderOf(s)->nRefs) << j;
            ReleaseText(s);
        }
    }
    EXPECT_EQ(0u, ArenaBlockCount());
}

TEST_F(PackedTest, PackedNodeKeepsItsListFromItsSecondRun) {
    g_nReadyTokenLimit = 0;
    FlowNode* n = CompileProgram("x = x + 1\n");
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(nullptr, n->pTokens);
    // A ready list of the same text first, so that x and what is cached about it exist.
    Value v{};
    Token* pReady = ConvertToPostfix("x = x + 1");
    ASSERT_NE(nullptr, pReady);
    EvaluatePostfix(&v, pReady, &g_pGlobalVars);
    FreeTokenList(pReady);
    ReleaseValue(&v);
    const size_t nBefore = ArenaBlockCount();
    EvaluateUnkeptNode(&v, n, &g_pGlobalVars);
    EXPECT_EQ(2, v.dNumber);
    ReleaseValue(&v);
    EXPECT_EQ(nullptr, n->pTokens);
    EXPECT_EQ(nBefore, ArenaBlockCount());  // the first list went after its evaluation
    EvaluateUnkeptNode(&v, n, &g_pGlobalVars);
    EXPECT_EQ(3, v.dNumber);
    ReleaseValue(&v);
    ASSERT_NE(nullptr, n->pTokens);
    EvaluatePostfix(&v, n->pTokens, &g_pGlobalVars);
    EXPECT_EQ(4, v.dNumber);
    ReleaseValue(&v);
}

}  // namespace
}  // namespace kro_test

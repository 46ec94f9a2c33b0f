// Source preparation: comments blanked in place, tabs and carriage returns, the
// character test with its line and column.
#include <cstring>
#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "unit_fixture.h"

namespace kro_test {
namespace {

struct PrepareCase {
    const char* szInput;
    const char* szOutput;  // the prepared text (up to the bad character on failure)
    int nResult;           // 0, or ERR_INPUT_CHAR
    int nLine;             // g_nCurrentLine on return: the error line, or the last line reached
    unsigned nColumn;      // error column; unused when nResult is 0
};

const PrepareCase kPrepareCases[] = {
    // Line comments vanish up to their newline, which stays.
    {"x = 1 // note\ny = 2", "x = 1 \ny = 2", 0, 2, 0},
    // A block comment becomes one blank per character and keeps its newlines.
    {"a /* one\ntwo */ b", "a       \n       b", 0, 2, 0},
    {"a /* open to the end", "a                   ", 0, 1, 0},
    // The star of the opener can start the closer; a closer ends at its slash.
    {"a /*/ b", "a     b", 0, 1, 0},
    {"a /**/ b", "a      b", 0, 1, 0},
    {"a /* x **/ b", "a          b", 0, 1, 0},
    // Outside a block comment star-slash is ordinary text.
    {"a */ b", "a */ b", 0, 1, 0},
    // Slash-star inside a line comment opens a block that outlives the line.
    {"a // b /* c\nd */ e", "a \n     e", 0, 2, 0},
    // Slashes inside a block comment hide the rest of the line past the closer, which
    // still writes its one blank.
    {"a /* // */ b\nc", "a     \nc", 0, 2, 0},
    // Markers are found inside string literals too.
    {"s = 'a//b'\nt = 1", "s = 'a\nt = 1", 0, 2, 0},
    {"s = '/*x*/'", "s = '     '", 0, 1, 0},
    // Carriage returns are dropped and end no line; a tab is one blank.
    {"a\r\nb\r\n", "a\nb\n", 0, 3, 0},
    {"a\rb", "ab", 0, 1, 0},
    {"a\tb", "a b", 0, 1, 0},
    {"", "", 0, 1, 0},
    // Anything may stand inside a comment.
    {"a // # ~ $ @\nb", "a \nb", 0, 2, 0},
    {"/* $ ` \n ? : */ c", "       \n        c", 0, 2, 0},
    // A bad character ends preparation at its line and column.
    {"x = 1\ny #", "x = 1\ny ", 2, 2, 3},
    {"s = '#'", "s = '", 2, 1, 6},  // quotes do not protect
    {"a ~ b", "a ", 2, 1, 3},
    {"x = \xE9", "x = ", 2, 1, 5},
    {"x\x01", "x", 2, 1, 2},
    {"\r\r#", "", 2, 1, 1},  // carriage returns take no column
    {"\t#", " ", 2, 1, 2},   // a tab takes one
    {"/**/#", "    ", 2, 1, 5},
    {"/*/#", "   ", 2, 1, 4},
    {"// x\n  #", "\n  ", 2, 2, 3},
    {"/*\n\n*/ #", "  \n\n   ", 2, 3, 4},
};

class PrepareTest : public EngineTest {};

TEST_F(PrepareTest, Table) {
    for (const PrepareCase& c : kPrepareCases) {
        SCOPED_TRACE(Printable(c.szInput));
        Reset();
        kro::g_nCurrentLine = 42;  // preparation must start counting at 1 itself
        // Exactly the promised room, so that a sanitizer sees any overrun.
        const size_t nSize = std::strlen(c.szInput) + 1;
        std::unique_ptr<char[]> pOut(new char[nSize]);
        std::memset(pOut.get(), 'X', nSize);

        EXPECT_EQ(c.nResult, kro::PrepareSource(c.szInput, pOut.get()));
        EXPECT_EQ(std::string(c.szOutput), std::string(pOut.get()));
        EXPECT_EQ(c.nLine, kro::g_nCurrentLine);
        EXPECT_EQ(c.nResult, kro::g_nErrorCode);
        if (c.nResult != 0) {
            EXPECT_EQ(static_cast<unsigned>(c.nLine), kro::g_nErrorLine);
            EXPECT_EQ(c.nColumn, kro::g_nErrorColumn);
        }
    }
}

}  // namespace
}  // namespace kro_test

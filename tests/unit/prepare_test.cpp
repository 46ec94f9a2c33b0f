// Source preparation: comments blanked in place, tabs and carriage returns, the
// character test with its line and column.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine_limits.h"
#include "frontend/frontend.h"
#include "unit_fixture.h"

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
#include <sys/mman.h>
#define KRO_TEST_LONGEST_TEXT 1
#endif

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

#ifdef KRO_TEST_LONGEST_TEXT
// The longest text a run accepts, in the memory of a few pages: one chunk of a file
// mapped again and again, and a last chunk of its own that ends the text with the
// terminator. The text is its own output buffer: preparing newlines writes every byte as
// it was.
class LongestText {
public:
    explicit LongestText(char cFill) {
        const size_t nChunks = (kro::kMaxScriptLength + 1 + kChunk - 1) / kChunk;
        const size_t nInLast = kro::kMaxScriptLength - (nChunks - 1) * kChunk;  // text bytes there
        f_ = std::tmpfile();
        if (!f_) return;
        std::string chunk(kChunk, cFill);
        std::fwrite(chunk.data(), 1, kChunk, f_);
        chunk[nInLast] = '\0';
        std::fwrite(chunk.data(), 1, kChunk, f_);
        std::fflush(f_);
        nBytes_ = nChunks * kChunk;
        void* p = mmap(nullptr, nBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        pText_ = static_cast<char*>(p);
        for (size_t i = 0; i < nChunks; i++)
            if (mmap(pText_ + i * kChunk, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE,
                     fileno(f_), i + 1 == nChunks ? static_cast<off_t>(kChunk) : 0) == MAP_FAILED)
                return;
        bMapped_ = true;
    }
    ~LongestText() {
        if (pText_) munmap(pText_, nBytes_);
        if (f_) std::fclose(f_);
    }
    char* Text() const { return bMapped_ ? pText_ : nullptr; }

private:
    static constexpr size_t kChunk = size_t{1} << 20;
    FILE* f_ = nullptr;
    char* pText_ = nullptr;
    size_t nBytes_ = 0;
    bool bMapped_ = false;
};

// Lines and columns count from 1 and go up by at most one per character (the build checks
// the limit against their type), so the longest accepted text takes them to the top of
// their type and no further: a text of newlines only ends on line INT_MAX. One pass over
// 2 GiB takes seconds, so only optimised builds make it; sanitizer builds, which would
// see a counter pass its type, are too slow for it.
#if defined(NDEBUG) && !defined(KRO_NO_POOL)
TEST_F(PrepareTest, LongestTextEndsOnTheLastLine) {
    static_assert(kro::kMaxScriptLength == static_cast<size_t>(INT_MAX) - 1, "the limit this case reaches");
    const LongestText text('\n');
    if (!text.Text()) GTEST_SKIP() << "cannot map a text of 2 GiB here";
    EXPECT_EQ(0, kro::PrepareSource(text.Text(), text.Text()));
    EXPECT_EQ(INT_MAX, kro::g_nCurrentLine);
    EXPECT_EQ(0, kro::g_nErrorCode);
}
#endif
#endif

}  // namespace
}  // namespace kro_test

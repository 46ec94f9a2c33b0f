// Reference-counted texts: every text a Value or a variable can point to during a run.
//
// A text is an arena block with a small header in front of its characters. Every
// holder (a token of a compiled list, an operand on the stack, a string variable,
// the callback result) owns one reference; the block goes back to the arena when the
// last one is dropped, so a variable never keeps a released text and temporaries of
// a loop do not pile up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro {

struct TextHeader {
    uint32_t nRefs;
    uint32_t nLength;    // characters before the terminator
    uint32_t nCapacity;  // characters the block has room for, terminator excluded
    uint8_t bPinned;     // handed to a host: kept until the run ends
    uint8_t bCompiled;   // the text of a name token of a compiled expression
    uint8_t bShared;     // made by NewSharedText: equal names find this block
    void* pCache;        // what the engine derived from this text once (owned by the engine)
};

// A new text of nLength characters copied from pChars (may be null: then uninitialised),
// terminated, with one reference; null with ERR_NO_MEMORY recorded.
char* NewText(const char* pChars, size_t nLength);
// As NewText, for the names the engine's caches keep (callees, path components): marked
// as the text of a name of a compiled expression.
char* NewCachedText(const char* pChars, size_t nLength);
// The text of a name: while any holder keeps a text of these characters made here, the
// same block with one reference more, else a new one. Names that stand many times in a
// program then take their text, and what the engine derives from it, once.
char* NewSharedText(const char* pChars, size_t nLength);
// Forgets the shared texts (the arena's blocks are being released).
void ForgetSharedTexts();
// An arena copy of a NUL-terminated text, with one reference.
char* DuplicateText(const char* szText);
inline TextHeader* HeaderOf(const char* szText) {
    return reinterpret_cast<TextHeader*>(const_cast<char*>(szText)) - 1;
}
// Releases a text whose last reference has gone.
void FreeText(char* szText);
// Adds a reference; null is ignored.
inline char* RetainText(char* szText) {
    if (szText) HeaderOf(szText)->nRefs++;
    return szText;
}
// Drops a reference; the last one releases the block. Null is ignored.
inline void ReleaseText(char* szText) {
    if (szText && --HeaderOf(szText)->nRefs == 0) FreeText(szText);
}
inline size_t TextLength(const char* szText) { return HeaderOf(szText)->nLength; }

}  // namespace kro

namespace kro {
// Longest text a run may make; longer ones fail with ERR_NO_MEMORY. Test hosts (the
// fuzz target) lower it so that a script doubling a string cannot exhaust the machine.
extern size_t g_nMaxTextLength;
// Releases what the engine cached on a text (the variable store owns that cache).
void ReleaseTextCache(void* pCache);
}  // namespace kro

// Reference-counted texts in the arena.
#include "arena/text.h"

#include <cstring>

#include "arena/arena.h"
#include "host/error.h"

namespace kro {

size_t g_nMaxTextLength = 0x7FFFFFF0u;

char* NewText(const char* pChars, size_t nLength) {
    if (nLength > g_nMaxTextLength) {
        RecordOutOfMemory();
        return nullptr;
    }
    TextHeader* h = static_cast<TextHeader*>(PoolAlloc(sizeof(TextHeader) + nLength + 1));
    if (!h) return nullptr;
    h->nRefs = 1;
    h->nLength = static_cast<uint32_t>(nLength);
    h->nCapacity = static_cast<uint32_t>(nLength);
    h->bQuiet = 0;
    h->bPinned = 0;
    h->bCompiled = 0;
    h->pCache = nullptr;
    char* s = reinterpret_cast<char*>(h + 1);
    if (pChars) std::memcpy(s, pChars, nLength);
    s[nLength] = '\0';
    return s;
}

char* NewTextQuiet(const char* pChars, size_t nLength) {
    if (nLength > g_nMaxTextLength) return nullptr;
    TextHeader* h = static_cast<TextHeader*>(ArenaAllocQuiet(sizeof(TextHeader) + nLength + 1));
    if (!h) return nullptr;
    h->nRefs = 1;
    h->nLength = h->nCapacity = static_cast<uint32_t>(nLength);
    h->bQuiet = 1;
    h->bPinned = 0;
    h->bCompiled = 1;  // the callee names of cached calls
    h->pCache = nullptr;
    char* s = reinterpret_cast<char*>(h + 1);
    std::memcpy(s, pChars, nLength);
    s[nLength] = '\0';
    return s;
}

char* DuplicateText(const char* szText) { return NewText(szText, std::strlen(szText)); }

void FreeText(char* szText) {
    TextHeader* h = HeaderOf(szText);
    if (h->pCache) ReleaseTextCache(h->pCache);
    if (h->bQuiet)
        ArenaFree(h);
    else
        PoolFree(h, sizeof(TextHeader) + h->nCapacity + 1);
}

}  // namespace kro

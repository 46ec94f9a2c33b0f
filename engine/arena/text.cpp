// Reference-counted texts in the arena.
#include "arena/text.h"

#include <cstdlib>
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
    h->bPinned = 0;
    h->bCompiled = 0;
    h->bShared = 0;
    h->pCache = nullptr;
    char* s = reinterpret_cast<char*>(h + 1);
    if (pChars) std::memcpy(s, pChars, nLength);
    s[nLength] = '\0';
    return s;
}

char* NewCachedText(const char* pChars, size_t nLength) {
    char* s = NewText(pChars, nLength);
    if (s) HeaderOf(s)->bCompiled = 1;  // the callee names of cached calls
    return s;
}

char* DuplicateText(const char* szText) { return NewText(szText, std::strlen(szText)); }

namespace {

// The shared texts: an open-addressing set of the live ones, probed linearly. It holds
// no reference; a text leaves it when its last holder lets go. Like the arena's own
// table it is storage of the library, not a block of the run: it is emptied when the
// run's blocks go and kept for the next run unless one large run grew it. A text that
// finds no room in it is not shared, and the run ends for want of memory.
char** g_pShared = nullptr;
size_t g_nSharedCapacity = 0;  // a power of two, or 0
size_t g_nSharedCount = 0;

size_t HashChars(const char* p, size_t n) {
    uint64_t h = 14695981039346656037ULL;
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
    return static_cast<size_t>(h ^ (h >> 29));
}

size_t HomeSlot(const char* p, size_t n) { return HashChars(p, n) & (g_nSharedCapacity - 1); }

bool GrowShared() {
    const size_t nNew = g_nSharedCapacity ? g_nSharedCapacity * 2 : 256;
    char** pNew = static_cast<char**>(std::calloc(nNew, sizeof(char*)));
    if (!pNew) return false;
    char** pOld = g_pShared;
    const size_t nOld = g_nSharedCapacity;
    g_pShared = pNew;
    g_nSharedCapacity = nNew;
    for (size_t i = 0; i < nOld; i++) {
        if (!pOld[i]) continue;
        size_t j = HomeSlot(pOld[i], TextLength(pOld[i]));
        while (g_pShared[j]) j = (j + 1) & (nNew - 1);
        g_pShared[j] = pOld[i];
    }
    std::free(pOld);
    return true;
}

// Takes a text out of the set, moving back the ones its slot had pushed further on.
void Unshare(char* szText) {
    if (!g_nSharedCapacity) return;
    const size_t nMask = g_nSharedCapacity - 1;
    size_t i = HomeSlot(szText, TextLength(szText));
    while (g_pShared[i] && g_pShared[i] != szText) i = (i + 1) & nMask;
    if (!g_pShared[i]) return;
    g_pShared[i] = nullptr;
    g_nSharedCount--;
    for (size_t j = (i + 1) & nMask; g_pShared[j]; j = (j + 1) & nMask) {
        const size_t k = HomeSlot(g_pShared[j], TextLength(g_pShared[j]));
        // The entry at j may move to the hole at i when its home is not in (i, j].
        if ((j > i && (k <= i || k > j)) || (j < i && k <= i && k > j)) {
            g_pShared[i] = g_pShared[j];
            g_pShared[j] = nullptr;
            i = j;
        }
    }
}

}  // namespace

char* NewSharedText(const char* pChars, size_t nLength) {
    const size_t nHash = HashChars(pChars, nLength);
    size_t i = 0;
    if (g_nSharedCapacity) {
        const size_t nMask = g_nSharedCapacity - 1;
        for (i = nHash & nMask; g_pShared[i]; i = (i + 1) & nMask) {
            char* s = g_pShared[i];
            if (TextLength(s) == nLength && std::memcmp(s, pChars, nLength) == 0) return RetainText(s);
        }
    }
    char* s = NewText(pChars, nLength);
    if (!s) return nullptr;
    if ((g_nSharedCount + 1) * 2 > g_nSharedCapacity) {
        if (!GrowShared()) {
            RecordOutOfMemory();  // the text itself is whole, only not shared
            return s;
        }
        i = nHash & (g_nSharedCapacity - 1);
        while (g_pShared[i]) i = (i + 1) & (g_nSharedCapacity - 1);
    }
    g_pShared[i] = s;
    g_nSharedCount++;
    HeaderOf(s)->bShared = 1;
    return s;
}

void ForgetSharedTexts() {
    if (g_nSharedCapacity > 4096) {
        std::free(g_pShared);
        g_pShared = nullptr;
        g_nSharedCapacity = 0;
    } else if (g_pShared) {
        std::memset(g_pShared, 0, g_nSharedCapacity * sizeof(char*));
    }
    g_nSharedCount = 0;
}

void FreeText(char* szText) {
    TextHeader* h = HeaderOf(szText);
    if (h->bShared) Unshare(szText);
    if (h->pCache) ReleaseTextCache(h->pCache);
    PoolFree(h, sizeof(TextHeader) + h->nCapacity + 1);
}

}  // namespace kro

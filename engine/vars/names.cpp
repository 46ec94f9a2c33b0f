// The per-text cache of name information.
#include "vars/names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "eval/budget.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/interpret.h"
#include "statements/statements.h"
#include "vars/vars.h"

namespace kro {

namespace {

// Cuts the member components after the first one (which is nFirst long), as FindMember
// would meet them, storing the first nCapacity of them and counting all. False when the
// path holds anything FindMember would treat in a way the parts cannot show (an empty or
// malformed component, text after a ']'), or when FindLastSeparator would not name the
// last part: such paths always take the uncached path.
bool CutParts(const char* s, size_t nFirst, size_t nLength, PathPart* aParts, uint32_t nCapacity,
              uint32_t* pnParts) {
    uint32_t n = 0;
    size_t pos = nFirst;
    size_t nLastOffset = 0;
    while (pos < nLength) {
        PathPart part{};
        part.nOffset = static_cast<uint32_t>(pos);
        if (s[pos] == '.') {
            const char* szRest = s + pos + 1;
            const size_t nSep = FindFirstSeparator(szRest);
            const size_t nName = nSep ? nSep : std::strlen(szRest);
            if (!nName) return false;
            part.nSpan = static_cast<uint32_t>(1 + nName);
            part.nNameLength = static_cast<uint32_t>(nName);
            part.bWord = IsMemberWord(szRest, nName);
            if (part.bWord) part.nWord = NameWord(szRest, nName);
        } else if (s[pos] == '[') {
            char c = 0;
            size_t nIndex = 0;
            if (!ScanExpression(s + pos + 1, &c, &nIndex, true) || c != ']' || !nIndex) return false;
            part.bIndex = true;
            part.nSpan = static_cast<uint32_t>(nIndex + 2);
        } else {
            return false;
        }
        if (n < nCapacity) aParts[n] = part;
        nLastOffset = pos;
        pos += part.nSpan;
        n++;
    }
    *pnParts = n;
    // FindLastSeparator must agree, or an assignment would cut the path elsewhere.
    return n == 0 || FindLastSeparator(s, true) == nLastOffset;
}

void FreeCall(CallInfo* c) {
    if (!c) return;
    for (int i = 0; i < c->nArgs; i++) {
        FreeTokenList(c->aArgs[i].pList);
        ReleaseCompiled(c->aArgs[i].pCode);
    }
    ReleaseText(c->szCallee);
    ArenaFree(c->aArgs);
    ArenaFree(c);
}

}  // namespace

NameInfo* MakeNameInfo(char* szText) {
    TextHeader* h = HeaderOf(szText);
    // Only names of compiled expressions are worth the cache; a name made while running
    // (the name of a new object) is read once or twice.
    if (!h->bCompiled) return nullptr;
    const size_t nLength = h->nLength;
    const bool bCall = EndsWithParen(szText);
    const size_t nSep = FindFirstSeparator(szText);
    const size_t nFirst = nSep ? nSep : nLength;
    // A call text is never cut into parts. The parts are counted before the block is
    // made, so that it holds exactly those there are: a name of deeply nested indexes
    // has one part however long it is.
    constexpr uint32_t kFewParts = 8;
    PathPart aFew[kFewParts];
    uint32_t nParts = 0;
    const bool bCut = !bCall && szText[0] != '.' && szText[0] != '[' &&
                      (!nSep || CutParts(szText, nFirst, nLength, aFew, kFewParts, &nParts));
    if (!bCut) nParts = 0;
    const size_t nBytes = sizeof(NameInfo) + nParts * sizeof(PathPart);
    NameInfo* pInfo = static_cast<NameInfo*>(PoolAlloc(nBytes));
    if (!pInfo) return nullptr;
    *pInfo = NameInfo{};
    pInfo->nBytes = static_cast<uint32_t>(nBytes);
    pInfo->nLength = static_cast<uint32_t>(nLength);
    pInfo->nFirstLength = static_cast<uint32_t>(nFirst);
    pInfo->bCall = bCall;
    pInfo->bThis = pInfo->nFirstLength == 4 && std::strncmp(szText, "this", 4) == 0;
    if (nFirst < kWordName) pInfo->nFirstWord = NameWord(szText, nFirst);
    pInfo->aParts = reinterpret_cast<PathPart*>(pInfo + 1);
    pInfo->bCached = bCut;
    if (bCut) {
        if (nParts <= kFewParts)
            std::copy(aFew, aFew + nParts, pInfo->aParts);
        else
            CutParts(szText, nFirst, nLength, pInfo->aParts, nParts, &nParts);
        pInfo->nParts = nParts;
        for (uint32_t i = 0; pInfo->bCached && i < pInfo->nParts; i++) {
            PathPart& part = pInfo->aParts[i];
            if (part.bIndex) continue;
            part.szName = NewCachedText(szText + part.nOffset + 1, part.nNameLength);
            if (!part.szName) pInfo->bCached = false;
        }
        if (!pInfo->bCached) {
            for (uint32_t i = 0; i < pInfo->nParts; i++) ReleaseText(pInfo->aParts[i].szName);
            pInfo->nParts = 0;
        }
    }
    pInfo->bPlain = pInfo->bCached && !pInfo->nParts && !pInfo->bThis;
    h->pCache = pInfo;
    return pInfo;
}

void GiveObjectNameInfo(char* szText, Variable* pGlobal) {
    // A plain name of digits, which never reach kMaxNameLength: one component, no parts.
    TextHeader* h = HeaderOf(szText);
    NameInfo* pInfo = static_cast<NameInfo*>(PoolAlloc(sizeof(NameInfo)));
    if (!pInfo) return;
    *pInfo = NameInfo{};
    pInfo->nBytes = sizeof(NameInfo);
    pInfo->nLength = pInfo->nFirstLength = h->nLength;
    pInfo->aParts = reinterpret_cast<PathPart*>(pInfo + 1);
    pInfo->bCached = pInfo->bPlain = true;
    if (h->nLength < kWordName) pInfo->nFirstWord = NameWord(szText, h->nLength);
    pInfo->pGlobal = pGlobal;
    h->bCompiled = 1;
    h->pCache = pInfo;
}

void ReleaseTextCache(void* p) {
    NameInfo* pInfo = static_cast<NameInfo*>(p);
    for (uint32_t i = 0; i < pInfo->nParts; i++) {
        ReleaseText(pInfo->aParts[i].szName);
        FreeTokenList(pInfo->aParts[i].pIndex);
    }
    FreeCall(pInfo->pCall);
    PoolFree(pInfo, pInfo->nBytes);
}

namespace {

// The first evaluation of an index part: its text is converted (and the list kept once
// the conversion succeeds) within the nesting level, which counts the copy. Test hosts'
// budget pays for the conversion, which a text that fails to convert meets every time.
void EvaluateIndexFirst(Value* pv, PathPart& part, const char* szPath, Variable** pScope) {
    if (!EnterNestingWithCopy(part.nSpan)) return;
    if (g_nWorkBudget && !SpendCompile(part.nSpan)) {
        SetError(kErrorBudget, -1);
    } else if (char* szIndex = NewText(szPath + part.nOffset + 1, part.nSpan - 2)) {
        part.pIndex = ConvertToPostfix(szIndex);
        ReleaseText(szIndex);
    }
    if (part.pIndex && (!g_nWorkBudget || SpendIndex(part.pIndex))) EvaluatePostfix(pv, part.pIndex, pScope);
    LeaveNestingWithCopy(part.nSpan);
}

}  // namespace

bool ResolvePartName(PathPart& part, const char* szPath, Variable** pScope, PartName* pOut) {
    if (!part.bIndex) {
        pOut->szName = part.szName;
        pOut->nLength = part.nNameLength;
        pOut->bWord = part.bWord;
        pOut->nWord = part.nWord;
        return true;
    }
    // As EvaluateText of the index text: the nesting check, then the conversion (kept
    // once it succeeds), then the evaluation.
    Value v = g_ErrorValue;
    if (!part.pIndex) {
        EvaluateIndexFirst(&v, part, szPath, pScope);
    } else if (EnterNesting()) {
        if (!g_nWorkBudget || SpendIndex(part.pIndex)) EvaluatePostfix(&v, part.pIndex, pScope);
        LeaveNesting();
    }
    return IndexName(v, pOut);
}

bool IndexName(Value v, PartName* pOut) {
    if (v.nKind == TK_NUMBER) {
        const uint32_t n = ToUint32(v.dNumber);
        pOut->nNumber = n;
        if (pOut->bDeferDigits) return true;
        pOut->nLength = DecimalText(n, pOut->aDigits);
        pOut->szName = pOut->aDigits;
        return true;
    }
    if (v.nKind == TK_STRING || v.nKind == TK_REF) {
        pOut->nKind = v.nKind;
        pOut->szHeld = v.szText;
        pOut->szName = v.szText;
        pOut->nLength = v.szText ? TextLength(v.szText) : 0;
        return v.szText != nullptr;
    }
    ReleaseValue(&v);
    return false;
}

void DropPartName(PartName* p) {
    ReleaseText(p->szHeld);
    p->szHeld = nullptr;
}

}  // namespace kro

// Token lists: the postfix lists of compiled expressions and the conversion's
// operator stack. Records come from the arena and are released as soon as they are
// popped.
#include "arena/arena.h"
#include "arena/text.h"
#include "frontend/frontend.h"

namespace kro {

namespace {

// Takes over the caller's reference to szText even when it fails: without a record the text is
// released here, so a caller that gets 0 back must not release it again.
Token* NewTokenRecord(char* szText, double dNumber, int nKind) {
    Token* t = static_cast<Token*>(PoolAlloc(sizeof(Token)));
    if (!t) {
        ReleaseText(szText);
        return nullptr;
    }
    t->szText = szText;
    t->dNumber = dNumber;
    t->nKind = nKind;
    t->pNext = nullptr;
    return t;
}

}  // namespace

int PushToken(TokenList* pList, char* szText, double dNumber, int nKind) {
    Token* t = NewTokenRecord(szText, dNumber, nKind);
    if (!t) return 0;
    t->pNext = pList->pFirst;
    pList->pFirst = t;
    // Only a push onto an empty list sets pLast, because the new record is then both ends; a later
    // AppendToken relies on it.
    if (!pList->pLast) pList->pLast = t;
    return 1;
}

int AppendToken(TokenList* pList, char* szText, double dNumber, int nKind) {
    Token* t = NewTokenRecord(szText, dNumber, nKind);
    if (!t) return 0;
    if (pList->pLast)
        pList->pLast->pNext = t;
    else
        pList->pFirst = t;
    pList->pLast = t;
    return 1;
}

// The text reference moves to the caller, who must release it. On an empty list the three outputs
// stay unwritten.
int PopToken(TokenList* pList, char** pszText, double* pdNumber, int* pnKind) {
    Token* t = pList->pFirst;
    if (!t) return 0;
    *pszText = t->szText;
    *pdNumber = t->dNumber;
    *pnKind = t->nKind;
    pList->pFirst = t->pNext;
    // Without this reset, the next AppendToken would link its record behind the one freed below.
    if (!pList->pFirst) pList->pLast = nullptr;
    PoolFree(t, sizeof(Token));
    return 1;
}

// Takes the bare first record, so a TokenList that held the chain keeps stale pointers until its
// owner resets them.
void FreeTokenList(Token* pList) {
    while (pList) {
        Token* pNext = pList->pNext;
        ReleaseText(pList->szText);
        PoolFree(pList, sizeof(Token));
        pList = pNext;
    }
}

}  // namespace kro

// The work budget of test hosts (eval/budget.h): what a list, a step and a text cost. Kept
// out of line, so that the callers in the hot paths hold only the test of the count.
#include "eval/budget.h"

#include <cstring>

#include "arena/text.h"
#include "engine_limits.h"
#include "host/error.h"

namespace kro {

unsigned long long g_nWorkBudget = 0;

KRO_NOINLINE bool SpendText(const char* szText) {
    if (SpendBytes(std::strlen(szText))) return true;
    SetError(kErrorBudget, -1);
    return false;
}

KRO_NOINLINE void SpendList(const Token* pList) {
    unsigned long long nUnits = 0;
    size_t nBytes = 0;
    for (const Token* t = pList; t; t = t->pNext) {
        nUnits++;
        if (t->nKind == TK_NEW) nUnits += kCallUnits;
        if (t->nKind != TK_NAME || !t->szText) continue;
        const size_t n = TextLength(t->szText);
        nBytes += n;
        if (n && t->szText[n - 1] == ')') nUnits += kCallUnits;  // a call
    }
    SpendWork(nUnits + nBytes / kNameBytesPerUnit);
}

KRO_NOINLINE bool SpendIndex(const Token* pList, size_t nConverted) {
    if (!pList->pNext) return true;
    SpendCompile(nConverted);
    SpendList(pList);
    if (g_nWorkBudget > 1) return true;
    SetError(kErrorBudget, -1);
    return false;
}

KRO_NOINLINE bool SpendStep(const Token* pList) {
    if (--g_nWorkBudget == 0) {
        g_nWorkBudget = 1;
        return false;
    }
    if (pList) SpendList(pList);
    return true;
}

}  // namespace kro

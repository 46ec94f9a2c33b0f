// The compiled form of an expression (see compiled.h): translation of a postfix list
// into steps on doubles, and the run of those steps.
//
// What the translation accepts is chosen so that running it cannot be told from the
// postfix machine: operands are number literals and plain names, operators are the
// number operators without side effects, and an assignment may only come last, into
// the name the list starts with. Reading a plain name that holds a number has no
// effect, so the steps may read the names when they meet them instead of when an
// operator takes them; a name that holds anything else stops the run before anything
// has happened, and the machine starts over. Only a zero divisor fails inside the
// steps, at the operator where the machine fails too.
#include "eval/compiled.h"

#include <cmath>
#include <cstring>

#include "arena/arena.h"
#include "eval/eval.h"
#include "host/error.h"
#include "vars/vars.h"

#if defined(_MSC_VER)
#define KRO_NOINLINE __declspec(noinline)
#else
#define KRO_NOINLINE __attribute__((noinline))
#endif

namespace kro {

#ifdef KRO_REFERENCE_EVAL
bool g_bReferenceEval = true;
#else
bool g_bReferenceEval = false;
#endif

namespace {

// Where a step's operand (the right one of a binary operator) comes from.
enum Source : uint8_t { SRC_STACK, SRC_CONST, SRC_NAME };

struct Step {
    uint8_t nOp;      // the operator's kind; 0 pushes the operand
    uint8_t nSource;  // a literal or a name right before its operator is taken directly
    union {
        double dConst;
        char* szName;
    };
};

// Deeper lists are left to the machine; the steps keep their stack in a local array.
constexpr int kMaxDepth = 16;
// Longer lists are left to the machine too.
constexpr int kMaxTokens = 1024;

bool IsNumberUnary(int k) { return k == TK_NEG || k == TK_NOT || k == TK_BITNOT; }
bool IsNumberBinary(int k) { return k >= TK_ADD && k <= TK_GE; }

// A name that is read with one lookup and no other effect when it holds a number: no
// member path, not "this", not a call.
bool IsPlainNameToken(const Token* t) {
    if (t->nKind != TK_NAME || !t->szText) return false;
    // A separator or a call would make the name's information cut it up, which may
    // evaluate nothing but may record a malformed index: leave those to the machine.
    if (std::strpbrk(t->szText, ".[()")) return false;
    const NameInfo* pInfo = NameInfoOf(t->szText);
    return pInfo && pInfo->bPlain;
}

bool Truth(double d) { return d != 0 && !std::isnan(d); }

// l op r on two numbers, exactly as the binary operators compute it; false with the
// error recorded for a zero divisor.
bool NumberBinary(int nOp, double a, double b, double* pOut) {
    switch (nOp) {
        case TK_ADD: *pOut = a + b; return true;
        case TK_SUB: *pOut = a - b; return true;
        case TK_MUL: *pOut = a * b; return true;
        case TK_DIV:
            if (b == 0) break;
            *pOut = a / b;
            return true;
        case TK_MOD: {
            const uint32_t d = ToUint32(b);
            if (b == 0 || d == 0) break;
            *pOut = ToUint32(a) % d;
            return true;
        }
        case TK_BITAND: *pOut = ToUint32(a) & ToUint32(b); return true;
        case TK_BITOR: *pOut = ToUint32(a) | ToUint32(b); return true;
        case TK_XOR: *pOut = ToUint32(a) ^ ToUint32(b); return true;
        case TK_SHL: *pOut = static_cast<uint32_t>(ToUint32(a) << (ToUint32(b) & 31)); return true;
        case TK_SHR: {
            const int32_t v = ToInt32(a);
            const int s = ToInt32(b) & 31;
            *pOut = v < 0 ? ~(~v >> s) : v >> s;
            return true;
        }
        case TK_USHR: *pOut = ToUint32(a) >> (ToUint32(b) & 31); return true;
        case TK_AND: *pOut = Truth(a) && Truth(b); return true;
        case TK_OR: *pOut = Truth(a) || Truth(b); return true;
        case TK_EQ: *pOut = a == b; return true;
        case TK_NE: *pOut = !(a == b); return true;
        case TK_LT: *pOut = a < b; return true;
        case TK_GT: *pOut = a > b; return true;
        case TK_LE: *pOut = a <= b; return true;
        case TK_GE: *pOut = a >= b; return true;
        default: return false;  // not reached: the translation takes no other operator
    }
    SetError(ERR_DIVIDE_BY_ZERO, -1);
    return false;
}

// The number a plain name holds; false when it holds anything else or needs a lookup.
inline bool ReadNumber(char* szName, Variable** pScope, double* pOut) {
    const Variable* v = FindPlainBound(szName, pScope);
    if (!v || v->Type != VT_NUMBER) return false;
    *pOut = v->dValue;
    return true;
}

}  // namespace

struct CompiledExpr {
    uint32_t nSteps;
    uint32_t nStore;       // 0, or the assignment operator applied to pTarget at the end
    const Token* pTarget;  // the name the list starts with, when nStore is set
    Step* aSteps;          // right after the record, in the same block
    // Runs that found a name holding no number, and runs that completed: a list whose
    // names seldom hold numbers goes back to the machine for good.
    uint32_t nMisses;
    uint32_t nHits;
};

namespace {
// Misses before a list may be given up.
constexpr uint32_t kMaxMisses = 16;
}  // namespace


KRO_NOINLINE CompiledExpr* CompileExpression(const Token* pList) {
    int nTokens = 0;
    const Token* pLast = nullptr;
    for (const Token* t = pList; t; t = t->pNext) {
        if (++nTokens > kMaxTokens) return NotCompiled();
        pLast = t;
    }
    // A lone operand and an assignment of one operand keep the machine's direct paths.
    if (nTokens <= 3) return NotCompiled();
    const Token* pFirst = pList;
    const Token* pStop = nullptr;  // the token the steps end before
    uint32_t nStore = 0;
    if (IsAssignKind(pLast->nKind)) {
        if (pList->nKind != TK_NAME || !pList->szText) return NotCompiled();
        nStore = static_cast<uint32_t>(pLast->nKind);
        pFirst = pList->pNext;
        pStop = pLast;
    }
    // Steps never outnumber tokens.
    const size_t nBytes = sizeof(CompiledExpr) + static_cast<size_t>(nTokens) * sizeof(Step);
    CompiledExpr* pCode = static_cast<CompiledExpr*>(ArenaAllocQuiet(nBytes));
    if (!pCode) return NotCompiled();
    pCode->nStore = nStore;
    pCode->nMisses = 0;
    pCode->nHits = 0;
    pCode->pTarget = nStore ? pList : nullptr;
    pCode->aSteps = reinterpret_cast<Step*>(pCode + 1);
    uint32_t nSteps = 0;
    int nDepth = 0;
    bool bOk = true;
    for (const Token* t = pFirst; bOk && t != pStop; t = t->pNext) {
        const int k = t->nKind;
        Step s;
        s.nOp = 0;
        s.nSource = SRC_STACK;
        s.dConst = 0;
        if (k == TK_NUMBER || k == TK_NAME) {
            if (k == TK_NUMBER) {
                s.nSource = SRC_CONST;
                s.dConst = t->dNumber;
            } else if (IsPlainNameToken(t)) {
                s.nSource = SRC_NAME;
                s.szName = t->szText;
            } else {
                bOk = false;
                break;
            }
            // An operand right before an operator is that operator's (right) operand.
            const Token* pNext = t->pNext;
            const int kNext = pNext && pNext != pStop ? pNext->nKind : -1;
            if (IsNumberUnary(kNext)) {
                s.nOp = static_cast<uint8_t>(kNext);
                nDepth++;
                t = pNext;
            } else if (IsNumberBinary(kNext)) {
                if (nDepth < 1) bOk = false;  // malformed: the machine reports it
                s.nOp = static_cast<uint8_t>(kNext);
                t = pNext;
            } else {
                nDepth++;
            }
        } else if (IsNumberUnary(k)) {
            if (nDepth < 1) bOk = false;
            s.nOp = static_cast<uint8_t>(k);
        } else if (IsNumberBinary(k)) {
            if (nDepth < 2) bOk = false;
            s.nOp = static_cast<uint8_t>(k);
            nDepth--;
        } else {
            bOk = false;
        }
        if (nDepth > kMaxDepth) bOk = false;
        pCode->aSteps[nSteps++] = s;
    }
    if (!bOk || nDepth != 1) {
        ArenaFree(pCode);
        return NotCompiled();
    }
    pCode->nSteps = nSteps;
    return pCode;
}

namespace {

// The steps; false on a name holding no number.
inline bool RunSteps(const CompiledExpr* pCode, Value* pResult, Variable** pScope) {
    double aStack[kMaxDepth];
    double* pTop = aStack;  // the first free slot
    for (const Step *s = pCode->aSteps, *pEnd = s + pCode->nSteps; s != pEnd; ++s) {
        double r;
        if (s->nSource == SRC_CONST)
            r = s->dConst;
        else if (s->nSource == SRC_NAME) {
            if (!ReadNumber(s->szName, pScope, &r)) return false;
        } else
            r = *--pTop;
        switch (s->nOp) {
            case 0: *pTop++ = r; break;
            case TK_NEG: *pTop++ = -r; break;
            case TK_NOT: *pTop++ = Truth(r) ? 0 : 1; break;
            case TK_BITNOT: *pTop++ = static_cast<uint32_t>(~ToUint32(r)); break;
            case TK_ADD: pTop[-1] += r; break;
            case TK_SUB: pTop[-1] -= r; break;
            case TK_MUL: pTop[-1] *= r; break;
            case TK_LT: pTop[-1] = pTop[-1] < r; break;
            default:
                if (!NumberBinary(s->nOp, pTop[-1], r, &pTop[-1])) {
                    *pResult = g_ErrorValue;
                    return true;
                }
                break;
        }
    }
    double d = aStack[0];
    if (pCode->nStore == TK_ASSIGN) {
        // As the machine's "x y =" with a number y.
        Variable* pBound = FindPlainBound(pCode->pTarget->szText, pScope);
        if (pBound && pBound->Type != VT_FUNCTION && pBound->Type != VT_EXTVAR) {
            StoreNumberInto(pBound, d);
        } else {
            char* szTarget = RetainText(pCode->pTarget->szText);
            const bool bStored = SetNumberVariable(szTarget, d, pScope) != nullptr;
            ReleaseText(szTarget);
            if (!bStored) {
                SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
                *pResult = g_ErrorValue;
                return true;
            }
        }
    } else if (pCode->nStore) {
        // As the machine's "x y op=" with a number y.
        const Token* t = pCode->pTarget;
        double dOld;
        Variable* v = FindPlainBound(t->szText, pScope);
        if (v && v->Type == VT_NUMBER) {
            dOld = v->dValue;
            if (!NumberBinary(BaseOperator(static_cast<int>(pCode->nStore)), dOld, d, &d)) {
                *pResult = g_ErrorValue;
                return true;
            }
            StoreNumberInto(v, d);
        } else {
            const Value left = {RetainText(t->szText), t->dNumber, t->nKind, nullptr};
            const Value right = {nullptr, d, TK_NUMBER, nullptr};
            if (!ApplyBinary(static_cast<int>(pCode->nStore), left, right, pResult, pScope)) *pResult = g_ErrorValue;
            return true;
        }
    }
    *pResult = {nullptr, d, TK_NUMBER, nullptr};
    return true;
}

}  // namespace

KRO_NOINLINE bool RunCompiled(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    if (RunSteps(pCode, pResult, pScope)) {
        pCode->nHits++;
        return true;
    }
    if (++pCode->nMisses >= kMaxMisses && pCode->nMisses > pCode->nHits) {
        ArenaFree(pCode);
        *ppCode = NotCompiled();
    }
    return false;
}

void ReleaseCompiled(CompiledExpr* pCode) {
    if (pCode && !IsNotCompiled(pCode)) ArenaFree(pCode);
}

}  // namespace kro

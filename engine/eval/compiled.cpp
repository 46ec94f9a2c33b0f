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
//
// An element "x[i]" (x a plain name, i a number or a plain name) is an operand too: its
// lookup has no effect when i holds a number, and a store of a number into it is made
// as the assignment makes it, without evaluating i a second time for a new member
// (which the machine does, to no effect, for such an index).
#include "eval/compiled.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "arena/arena.h"
#include "engine_limits.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "host/error.h"
#include "host/interpret.h"
#include "vars/array_part.h"
#include "vars/vars.h"

namespace kro {

#ifdef KRO_REFERENCE_EVAL
bool g_bReferenceEval = true;
#else
bool g_bReferenceEval = false;
#endif
bool g_bCompileAtFirstRun = false;

namespace {

// Where a step's operand (the right one of a binary operator) comes from.
enum Source : uint8_t { SRC_STACK, SRC_CONST, SRC_NAME, SRC_ELEMENT, SRC_MEMBER };

// An element "x[i]" the steps read or store into. Its index list is made by the
// machine's first evaluation of the element; until then every run misses.
struct ElementSite {
    char* szText;   // the name text
    NameInfo* pInfo;
    const Token* pIndex;  // the index's one token, once it is known to be a number or a plain name
    uint8_t nState;
};
enum SiteState : uint8_t { SITE_PENDING, SITE_READY, SITE_OTHER };

struct Step {
    uint8_t nOp;      // the operator's kind; 0 pushes the operand
    uint8_t nSource;  // a literal or a name right before its operator is taken directly
    union {
        double dConst;
        char* szName;
        ElementSite* pSite;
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
    // A path or a call is cut into parts when its information is made, and what that
    // finds wrong must be met at the machine's moment: such names are never looked at.
    if (std::strpbrk(t->szText, ".[()")) return false;
    const NameInfo* pInfo = NameInfoOf(t->szText);
    return pInfo && pInfo->bPlain;
}

// An index the steps read without effect: a number, or a plain name holding one.
bool IsElementIndex(const Token* t) { return !t->pNext && (t->nKind == TK_NUMBER || IsPlainNameToken(t)); }

// "x[i]": x a plain first component, then one '[' part and nothing else. Whether its
// index is a number or a plain name is known once the machine has converted it.
bool IsElementToken(const Token* t) {
    if (t->nKind != TK_NAME || !t->szText || std::strpbrk(t->szText, ".()") || !std::strchr(t->szText, '['))
        return false;
    const NameInfo* pInfo = NameInfoOf(t->szText);
    if (!pInfo || !pInfo->bCached || pInfo->bThis || pInfo->bCall || pInfo->nParts != 1 || !pInfo->aParts[0].bIndex)
        return false;
    const Token* pIndex = pInfo->aParts[0].pIndex;
    return !pIndex || IsElementIndex(pIndex);
}

// "x x ++" or "x x --", x a plain name or an element.
bool IsStepShape(const Token* pList) {
    const Token* t1 = pList->pNext;
    const Token* t2 = t1->pNext;
    return (t2->nKind == TK_INC || t2->nKind == TK_DEC) && t2->dNumber == kPostfixMarker && t1->nKind == TK_NAME &&
           (IsPlainNameToken(pList) || IsElementToken(pList));
}

// The number a plain name holds; false when it holds anything else. A plain name's
// first lookup in the global list has no effect either, beyond the record it remembers.
inline bool ReadNumber(char* szName, Variable** pScope, double* pOut) {
    const Variable* v = FindPlainAtHand(szName, pScope);
    if (!v) v = FindCachedVariable(szName, pScope);
    if (!v || v->Type != VT_NUMBER) return false;
    *pOut = v->dValue;
    return true;
}

// Looks at the index of an element once the machine has converted it.
KRO_NOINLINE void ResolveSite(ElementSite* p) {
    const Token* t = p->pInfo->aParts[0].pIndex;
    if (!t) return;
    p->pIndex = t;
    p->nState = IsElementIndex(t) ? SITE_READY : SITE_OTHER;
}

// The owner of an element and the number its index gives, when the machine would find
// them without any effect: false when the machine must evaluate the element (its
// index is not yet converted or not a number, or one more level of nesting might be
// refused). A missing owner is not looked at further (*ppOwner null), as the machine
// does not evaluate the index then.
inline bool ElementIndex(ElementSite* p, Variable** pScope, Variable** ppOwner, uint32_t* pn) {
    if (p->nState != SITE_READY) {
        if (p->nState == SITE_PENDING) ResolveSite(p);
        if (p->nState != SITE_READY) return false;
    }
    *ppOwner = FindFirstComponent(p->szText, p->pInfo, pScope);
    if (!*ppOwner) return true;
    double d;
    if (p->pIndex->nKind == TK_NUMBER)
        d = p->pIndex->dNumber;
    else if (!ReadNumber(p->pIndex->szText, pScope, &d))
        return false;
    if (!NestingHasRoom()) return false;
    *pn = ToUint32(d);
    return true;
}

// The number an element holds (0 when it or its owner is missing); false when it holds
// anything else, or the machine must evaluate it.
KRO_NOINLINE bool ReadElement(ElementSite* p, Variable** pScope, double* pOut) {
    Variable* pOwner;
    uint32_t n;
    if (!ElementIndex(p, pScope, &pOwner, &n)) return false;
    if (pOwner && HasArrayPart(pOwner)) {
        const ArrayPart* a = ArrayPartOf(pOwner);
        *pOut = n < a->nCount ? a->aValues[n] : 0;
        return true;
    }
    const Variable* v = pOwner ? FindMemberByName(pOwner, nullptr, 0, n) : nullptr;
    if (!v) {
        *pOut = 0;
        return true;
    }
    if (v->Type != VT_NUMBER) return false;
    *pOut = v->dValue;
    return true;
}

// What became of a store: made, failed with its error recorded, or not attempted
// (STORE_MISS: nothing has happened, and the machine evaluates the whole list).
enum StoreOutcome { STORE_DONE, STORE_FAILED, STORE_MISS };

// Stores d into the element v that the lookup of n found, or into a new one when none
// was found, as the assignment makes the store.
StoreOutcome PutElement(Variable* pOwner, uint32_t n, Variable* v, double d) {
    if (v) {
        StoreNumberInto(v, d);
        return STORE_DONE;
    }
    VarFields f;
    f.dValue = d;
    if (AddNumberedMember(pOwner, n, f)) return STORE_DONE;
    SetErrorIfNone(ERR_VAR_NAME);  // as a store that failed silently
    return STORE_FAILED;
}

// PutElement for an element its owner's array part takes (ArrayPartTakes).
StoreOutcome PutPartElement(Variable* pOwner, uint32_t n, double d) {
    if (StoreInArrayPartFast(pOwner, n, d) == PART_STORED) return STORE_DONE;
    SetErrorIfNone(ERR_VAR_NAME);  // memory ran out, as for a record
    return STORE_FAILED;
}

// "x[i] = d" as the assignment makes it, or STORE_MISS when the assignment must be the
// machine's (a missing owner's error, an index that is not a number, a function's or a
// host variable's record, no room to nest). The general store is not called from here:
// it would evaluate the index a level deeper in the stack than the machine does, and
// might meet the nesting limit where the machine does not.
KRO_NOINLINE StoreOutcome StoreElement(ElementSite* p, double d, Variable** pScope) {
    Variable* pOwner;
    uint32_t n;
    if (!ElementIndex(p, pScope, &pOwner, &n) || !pOwner) return STORE_MISS;
    if (ArrayPartTakes(pOwner, n)) return PutPartElement(pOwner, n, d);
    Variable* v = FindMemberByName(pOwner, nullptr, 0, n);
    if (v && (v->Type == VT_FUNCTION || v->Type == VT_EXTVAR)) return STORE_MISS;
    return PutElement(pOwner, n, v, d);
}

// "x[i] y op=" with a number y (nOp the operator without '='), or "x[i] x[i] ++" alone
// (TK_ADD or TK_SUB with 1), as the machine makes them: the element is read (0 when
// missing), the operator applied, and the result stored; the result in *pOut. Misses
// as StoreElement does, and on an element that holds no number.
KRO_NOINLINE StoreOutcome UpdateElement(ElementSite* p, int nOp, double d, Variable** pScope, double* pOut) {
    Variable* pOwner;
    uint32_t n;
    if (!ElementIndex(p, pScope, &pOwner, &n) || !pOwner) return STORE_MISS;
    if (ArrayPartTakes(pOwner, n)) {
        const double dOld = HasArrayPart(pOwner) && n < ArrayPartCount(pOwner) ? ArrayPartElement(pOwner, n) : 0;
        if (!NumberBinary(nOp, dOld, d, pOut)) return STORE_FAILED;
        return PutPartElement(pOwner, n, *pOut);
    }
    Variable* v = FindMemberByName(pOwner, nullptr, 0, n);
    if (v && v->Type != VT_NUMBER) return STORE_MISS;
    if (!NumberBinary(nOp, v ? v->dValue : 0, d, pOut)) return STORE_FAILED;
    return PutElement(pOwner, n, v, *pOut);
}

}  // namespace

// What a compiled form looks like as a whole: the commonest small ones run without the
// loop over steps.
enum Shape : uint32_t {
    SHAPE_STEPS,  // any list the translation takes
    SHAPE_ONE,    // one name alone
    SHAPE_PAIR,   // "a b op": two operands (literals or names) and a number operator
    SHAPE_STEP,   // "x x ++" or "x x --" alone: x is stepped in place
    SHAPE_ELEMENT_STEPS,  // any list with an element
};

namespace {
RunFunction RunOf(const CompiledExpr* pCode);
}  // namespace

struct CompiledExpr {
    RunFunction pRun;  // first: see RunOfForm
    uint32_t nShape;
    uint32_t nSteps;
    uint32_t nStore;       // 0, or the assignment operator applied to pTarget at the end
    const Token* pTarget;  // the name the list starts with, when nStore is set
    ElementSite* pTargetSite;  // "x[i] ... =", "x[i] ... op=", "x[i] x[i] ++": the element stored into
    Step* aSteps;          // after the record, in the same block
    // Runs that found a name holding no number, and runs that completed: a list whose
    // names seldom hold numbers goes back to the machine for good.
    uint32_t nMisses;
    uint32_t nHits;
};

static_assert(std::is_standard_layout_v<CompiledExpr> && offsetof(CompiledExpr, pRun) == 0,
              "a form starts with its run");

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
    // A literal alone, and an assignment of one operand, keep the machine's direct paths,
    // unless an element is involved.
    if (nTokens == 1 && pList->nKind != TK_NAME) return NotCompiled();
    const bool bStepShape = nTokens == 3 && IsStepShape(pList);
    if (nTokens == 3 && !bStepShape && IsAssignKind(pLast->nKind) && !IsElementToken(pList->pNext) &&
        !IsElementToken(pList))
        return NotCompiled();
    const Token* pFirst = pList;
    const Token* pStop = nullptr;  // the token the steps end before
    uint32_t nStore = 0;
    if (bStepShape) {
        // The value of the rest (x, unread) is dropped: no steps at all.
        nStore = static_cast<uint32_t>(pLast->nKind);
        pFirst = pStop = pLast;
    } else if (IsAssignKind(pLast->nKind)) {
        if (pList->nKind != TK_NAME || !pList->szText) return NotCompiled();
        // A store that could evaluate an index or make a call would nest from within the
        // steps' frames, deeper in the stack than the machine nests, and might meet the
        // nesting limit where the machine does not: such stores are the machine's, unless
        // the steps make them (an element).
        if (std::strpbrk(pList->szText, "[(") && !IsElementToken(pList)) return NotCompiled();
        nStore = static_cast<uint32_t>(pLast->nKind);
        pFirst = pList->pNext;
        pStop = pLast;
    }
    const bool bElementTarget = nStore && IsElementToken(pList);
    size_t nSites = bElementTarget;
    bool bMembers = false;  // member paths read by ReadMemberNumber (vars.h)
    for (const Token* t = pFirst; t != pStop; t = t->pNext) nSites += IsElementToken(t);
    // Steps never outnumber tokens; the sites follow them.
    // The steps start at their own alignment (the record's size is not a multiple of it
    // where pointers have 4 bytes).
    constexpr size_t kHead = (sizeof(CompiledExpr) + alignof(Step) - 1) / alignof(Step) * alignof(Step);
    static_assert(sizeof(Step) % alignof(ElementSite) == 0, "the sites follow the steps aligned");
    const size_t nBytes = kHead + static_cast<size_t>(nTokens) * sizeof(Step) + nSites * sizeof(ElementSite);
    CompiledExpr* pCode = static_cast<CompiledExpr*>(ArenaAlloc(nBytes));
    if (!pCode) return NotCompiled();
    pCode->nStore = nStore;
    pCode->nMisses = 0;
    pCode->nHits = 0;
    pCode->pTarget = nStore ? pList : nullptr;
    pCode->aSteps = reinterpret_cast<Step*>(reinterpret_cast<char*>(pCode) + kHead);
    ElementSite* pNextSite = reinterpret_cast<ElementSite*>(pCode->aSteps + nTokens);
    // Makes the site of an element token.
    auto NewSite = [&pNextSite](const Token* t) {
        ElementSite* p = pNextSite++;
        p->szText = t->szText;
        p->pInfo = NameInfoOf(t->szText);
        p->pIndex = nullptr;
        p->nState = SITE_PENDING;
        return p;
    };
    pCode->pTargetSite = bElementTarget ? NewSite(pList) : nullptr;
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
            } else if (IsElementToken(t)) {
                s.nSource = SRC_ELEMENT;
                s.pSite = NewSite(t);
            } else if (IsMemberPathName(t->szText)) {
                s.nSource = SRC_MEMBER;
                s.szName = t->szText;
                bMembers = true;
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
    if (!bOk || nDepth != (bStepShape ? 0 : 1)) {
        ArenaFree(pCode);
        return NotCompiled();
    }
    pCode->nSteps = nSteps;
    const Step* a = pCode->aSteps;
    // Elements keep the small shapes small: a list with one runs the steps.
    if (nSites || bMembers)
        pCode->nShape = SHAPE_ELEMENT_STEPS;
    else if (bStepShape)
        pCode->nShape = SHAPE_STEP;
    else if (!nStore && nSteps == 1 && a[0].nOp == 0)
        pCode->nShape = SHAPE_ONE;
    else if (!nStore && nSteps == 2 && a[0].nOp == 0 && a[1].nSource != SRC_STACK && IsNumberBinary(a[1].nOp))
        pCode->nShape = SHAPE_PAIR;
    else
        pCode->nShape = SHAPE_STEPS;
    pCode->pRun = RunOf(pCode);
    return pCode;
}

namespace {

// The operand of a step that takes it directly (a literal or a plain name: the small
// shapes have no element).
inline bool ReadSource(const Step& s, Variable** pScope, double* pOut) {
    if (s.nSource == SRC_CONST) {
        *pOut = s.dConst;
        return true;
    }
    return ReadNumber(s.szName, pScope, pOut);
}

// Stores d into the list's target as the machine's "x y =" with a number y does; false
// with the error recorded when the store fails.
inline StoreOutcome StoreTarget(const CompiledExpr* pCode, double d, Variable** pScope) {
    if (pCode->pTargetSite) return StoreElement(pCode->pTargetSite, d, pScope);
    Variable* pBound = FindPlainAtHand(pCode->pTarget->szText, pScope);
    if (pBound && pBound->Type != VT_FUNCTION && pBound->Type != VT_EXTVAR) {
        StoreNumberInto(pBound, d);
        return STORE_DONE;
    }
    // The translation took no target that evaluates an index or makes a call.
    char* szTarget = RetainText(pCode->pTarget->szText);
    const bool bStored = SetNumberVariable(szTarget, d, pScope) != nullptr;
    ReleaseText(szTarget);
    if (!bStored) SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
    return bStored ? STORE_DONE : STORE_FAILED;
}

// The steps; false on a name holding no number. kElements: the list has elements (the
// lists without keep the loop they had before elements were steps).
template <bool kElements>
KRO_NOINLINE bool RunSteps(const CompiledExpr* pCode, Value* pResult, Variable** pScope) {
    double aStack[kMaxDepth];
    double* pTop = aStack;  // the first free slot
    for (const Step *s = pCode->aSteps, *pEnd = s + pCode->nSteps; s != pEnd; ++s) {
        double r;
        if (s->nSource == SRC_CONST)
            r = s->dConst;
        else if (s->nSource == SRC_NAME) {
            if (!ReadNumber(s->szName, pScope, &r)) return false;
        } else if (!kElements || s->nSource == SRC_STACK) {
            r = *--pTop;
        } else if (s->nSource == SRC_MEMBER) {
            if (!ReadMemberNumber(s->szName, pScope, &r)) return false;
        } else if (!ReadElement(s->pSite, pScope, &r)) {
            return false;
        }
        // Every operator has a case of its own, so that one jump leads to its line.
        bool bOk = true;
        switch (s->nOp) {
            case 0: *pTop++ = r; break;
            case TK_NEG: *pTop++ = NumberUnary(TK_NEG, r); break;
            case TK_NOT: *pTop++ = NumberUnary(TK_NOT, r); break;
            case TK_BITNOT: *pTop++ = NumberUnary(TK_BITNOT, r); break;
            case TK_ADD: bOk = NumberBinary(TK_ADD, pTop[-1], r, &pTop[-1]); break;
            case TK_SUB: bOk = NumberBinary(TK_SUB, pTop[-1], r, &pTop[-1]); break;
            case TK_MUL: bOk = NumberBinary(TK_MUL, pTop[-1], r, &pTop[-1]); break;
            case TK_DIV: bOk = NumberBinary(TK_DIV, pTop[-1], r, &pTop[-1]); break;
            case TK_MOD: bOk = NumberBinary(TK_MOD, pTop[-1], r, &pTop[-1]); break;
            case TK_BITAND: bOk = NumberBinary(TK_BITAND, pTop[-1], r, &pTop[-1]); break;
            case TK_BITOR: bOk = NumberBinary(TK_BITOR, pTop[-1], r, &pTop[-1]); break;
            case TK_XOR: bOk = NumberBinary(TK_XOR, pTop[-1], r, &pTop[-1]); break;
            case TK_SHL: bOk = NumberBinary(TK_SHL, pTop[-1], r, &pTop[-1]); break;
            case TK_SHR: bOk = NumberBinary(TK_SHR, pTop[-1], r, &pTop[-1]); break;
            case TK_USHR: bOk = NumberBinary(TK_USHR, pTop[-1], r, &pTop[-1]); break;
            case TK_AND: bOk = NumberBinary(TK_AND, pTop[-1], r, &pTop[-1]); break;
            case TK_OR: bOk = NumberBinary(TK_OR, pTop[-1], r, &pTop[-1]); break;
            case TK_EQ: bOk = NumberBinary(TK_EQ, pTop[-1], r, &pTop[-1]); break;
            case TK_NE: bOk = NumberBinary(TK_NE, pTop[-1], r, &pTop[-1]); break;
            case TK_LT: bOk = NumberBinary(TK_LT, pTop[-1], r, &pTop[-1]); break;
            case TK_GT: bOk = NumberBinary(TK_GT, pTop[-1], r, &pTop[-1]); break;
            case TK_LE: bOk = NumberBinary(TK_LE, pTop[-1], r, &pTop[-1]); break;
            case TK_GE: bOk = NumberBinary(TK_GE, pTop[-1], r, &pTop[-1]); break;
            default: bOk = NumberBinary(s->nOp, pTop[-1], r, &pTop[-1]); break;  // not reached
        }
        if (!bOk) {
            *pResult = g_ErrorValue;
            return true;
        }
    }
    double d = kElements && !pCode->nSteps ? 0 : aStack[0];
    StoreOutcome nStored = STORE_DONE;
    if (pCode->nStore == TK_ASSIGN) {
        nStored = StoreTarget(pCode, d, pScope);
    } else if (kElements && pCode->pTargetSite) {
        // "x[i] y op=", or "x[i] x[i] ++" alone (the one list with such a store, and no
        // steps: it adds or takes 1).
        const int nStore = static_cast<int>(pCode->nStore);
        const bool bStep = nStore == TK_INC || nStore == TK_DEC;
        const int nOp = bStep ? (nStore == TK_INC ? TK_ADD : TK_SUB) : BaseOperator(nStore);
        nStored = UpdateElement(pCode->pTargetSite, nOp, bStep ? 1 : d, pScope, &d);
    } else if (pCode->nStore) {
        // As the machine's "x y op=" with a number y.
        const Token* t = pCode->pTarget;
        Variable* v = FindPlainAtHand(t->szText, pScope);
        if (v && v->Type == VT_NUMBER) {
            if (NumberBinary(BaseOperator(static_cast<int>(pCode->nStore)), v->dValue, d, &d))
                StoreNumberInto(v, d);
            else
                nStored = STORE_FAILED;
        } else {
            const Value left = {RetainText(t->szText), t->dNumber, t->nKind, nullptr};
            const Value right = {nullptr, d, TK_NUMBER, nullptr};
            if (!ApplyBinary(static_cast<int>(pCode->nStore), left, right, pResult, pScope)) *pResult = g_ErrorValue;
            return true;
        }
    }
    if (nStored == STORE_MISS) return false;
    if (nStored == STORE_FAILED)
        *pResult = g_ErrorValue;
    else
        *pResult = {nullptr, d, TK_NUMBER, nullptr};
    return true;
}

// The runs of the shapes, one function each, called through the form: each takes only
// the registers its shape needs. A run that misses counts the miss (see Missed); one
// that completes counts a hit.
// A miss; a form that misses more often than it runs is given up for good.
KRO_NOINLINE bool Missed(CompiledExpr** ppCode) {
    CompiledExpr* pCode = *ppCode;
    if (++pCode->nMisses >= kMaxMisses && pCode->nMisses > pCode->nHits) {
        ArenaFree(pCode);
        *ppCode = NotCompiled();
    }
    return false;
}

inline bool Hit(CompiledExpr* pCode, Value* pResult, double d) {
    *pResult = {nullptr, d, TK_NUMBER, nullptr};
    pCode->nHits++;
    return true;
}

// One name alone.
bool RunOne(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    double d;
    if (!ReadSource(pCode->aSteps[0], pScope, &d)) return Missed(ppCode);
    return Hit(pCode, pResult, d);
}

// "a b op".
bool RunPair(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    const Step* a = pCode->aSteps;
    double l, r, d;
    if (!ReadSource(a[0], pScope, &l) || !ReadSource(a[1], pScope, &r)) return Missed(ppCode);
    if (!NumberBinary(a[1].nOp, l, r, &d)) {
        *pResult = g_ErrorValue;
        pCode->nHits++;
        return true;
    }
    return Hit(pCode, pResult, d);
}

// "a b op" with a comparison, as RunPair runs it: the operator is known where the run is
// chosen, and so is whether b is a literal (as in a loop's "i < 1000"), so neither is
// looked at again. A comparison cannot fail.
template <int kOp, bool kConstRight>
bool RunComparison(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    const Step* a = pCode->aSteps;
    double l, r, d;
    if (!ReadSource(a[0], pScope, &l)) return Missed(ppCode);
    if (kConstRight)
        r = a[1].dConst;
    else if (!ReadSource(a[1], pScope, &r))
        return Missed(ppCode);
    NumberBinary(kOp, l, r, &d);
    return Hit(pCode, pResult, d);
}

template <int kOp>
RunFunction ComparisonRun(const Step& right) {
    return right.nSource == SRC_CONST ? RunComparison<kOp, true> : RunComparison<kOp, false>;
}

// "x x ++" or "x x --" alone: as the machine's, the early copy is stepped in place.
bool RunStep(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    Variable* v = FindPlainAtHand(pCode->pTarget->szText, pScope);
    if (!v || v->Type != VT_NUMBER) return Missed(ppCode);
    const double d = pCode->nStore == TK_INC ? NumberUnary(TK_INC, v->dValue) : NumberUnary(TK_DEC, v->dValue);
    StoreNumberInto(v, d);
    return Hit(pCode, pResult, d);
}

template <bool kElements>
bool RunAllSteps(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    if (!RunSteps<kElements>(pCode, pResult, pScope)) return Missed(ppCode);
    pCode->nHits++;
    return true;
}

RunFunction RunOf(const CompiledExpr* pCode) {
    switch (pCode->nShape) {
        case SHAPE_ONE: return RunOne;
        case SHAPE_PAIR:
            switch (pCode->aSteps[1].nOp) {
                case TK_EQ: return ComparisonRun<TK_EQ>(pCode->aSteps[1]);
                case TK_NE: return ComparisonRun<TK_NE>(pCode->aSteps[1]);
                case TK_LT: return ComparisonRun<TK_LT>(pCode->aSteps[1]);
                case TK_GT: return ComparisonRun<TK_GT>(pCode->aSteps[1]);
                case TK_LE: return ComparisonRun<TK_LE>(pCode->aSteps[1]);
                case TK_GE: return ComparisonRun<TK_GE>(pCode->aSteps[1]);
                default: return RunPair;
            }
        case SHAPE_STEP: return RunStep;
        case SHAPE_ELEMENT_STEPS: return RunAllSteps<true>;
        default: return RunAllSteps<false>;
    }
}

}  // namespace

namespace {

// A node without a form yet, or one run on the machine alone.
KRO_NOINLINE bool EvaluateWithoutForm(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    if (!pCode && !g_bCompileAtFirstRun) {
        // A node that runs once (a short eval's) is not worth its translation.
        *ppCode = SeenOnce();
    } else if (g_bReferenceEval) {
        // From now on the node calls the machine without coming here.
        *ppCode = NotCompiled();
    } else {
        if (!pCode || pCode == SeenOnce()) pCode = *ppCode = CompileExpression(pList);
        if (!IsNotCompiled(pCode)) return pCode->pRun(ppCode, pResult, pScope);
    }
    return false;
}

}  // namespace

KRO_NOINLINE bool EvaluateWithCode(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    if (reinterpret_cast<uintptr_t>(pCode) > 2 && !g_bReferenceEval) return pCode->pRun(ppCode, pResult, pScope);
    return EvaluateWithoutForm(pResult, ppCode, pList, pScope);
}

void ReleaseCompiled(CompiledExpr* pCode) {
    if (reinterpret_cast<uintptr_t>(pCode) > 2) ArenaFree(pCode);
}

}  // namespace kro

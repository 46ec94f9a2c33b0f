// The compiled form of an expression (see compiled.h): translation of a postfix list
// into steps on doubles, the run of those steps, and blocks of them: the flow nodes that
// have forms, run one after the other without the executor's walk in between.
//
// What the translation accepts is chosen so that running it cannot be told from the
// postfix machine: operands are number literals and plain names, operators are the
// number operators without side effects, and an assignment may only come last, into
// the name the list starts with. Reading a plain name that holds a number has no
// effect, so the steps may read the names when they meet them instead of when an
// operator takes them; a name that holds anything else stops the run before anything
// has happened, and the machine evaluates that list instead. Only a zero divisor fails
// inside the steps, at the operator where the machine fails too.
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
#include "eval/budget.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "host/error.h"
#include "host/interpret.h"
#include "statements/statements.h"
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

// An element "x[i]" the steps read or store into. Its index list is made by the
// machine's first evaluation of the element; until then every run misses.
struct ElementSite {
    char* szText;   // the name text
    NameInfo* pInfo;
    const Token* pIndex;  // the index's one token, once it is known to be a number or a plain name
    uint8_t nState;
};
enum SiteState : uint8_t { SITE_PENDING, SITE_READY, SITE_OTHER };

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

// The record of a plain name when it holds a number, else null. A plain name's first
// lookup in the global list has no effect either, beyond the record it remembers.
// (The number is read by the caller, so that a step's top can stay in a register.)
KRO_ALWAYS_INLINE const Variable* NumberRecord(char* szName, Variable** pScope) {
    // FindPlainAtHand, written out so that every step inlines it.
    const NameInfo* pInfo = NameInfoOf(szName);
    const Variable* v = nullptr;
    if (pInfo && pInfo->bPlain) {
        v = pInfo->pGlobal;
        if (pScope != &g_pGlobalVars)
            for (const Variable* p = *pScope; p; p = p->pNext)
                if (NameEquals(p, szName, pInfo->nFirstLength)) {
                    v = p;
                    break;
                }
    }
    if (!v) v = FindCachedVariable(szName, pScope);
    return v && v->Type == VT_NUMBER ? v : nullptr;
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
    else if (const Variable* v = NumberRecord(p->pIndex->szText, pScope))
        d = v->dValue;
    else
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

// What a step does. An operand is pushed, or taken at once by the binary operator right
// after it (one code per operator and the place its right operand comes from); the last
// step of a list finishes it: its value, or the store into its target.
enum StepCode : uint8_t {
    PUSH_CONST,
    PUSH_NAME,
    PUSH_ELEMENT,
    PUSH_MEMBER,  // "o.m", "this.m": read by ReadMemberNumber (vars/paths.cpp)
    NEG,
    NOT,
    BITNOT,
    // The finishing steps.
    END,             // the value is the top
    SET_NAME,        // "x ... =": the top stored into the plain name x
    UPDATE_NAME,     // "x ... op=": x op top, stored into x
    STEP_NAME,       // "x x ++" or "x x --" alone: x stepped in place
    SET_ELEMENT,     // "x[i] ... ="
    UPDATE_ELEMENT,  // "x[i] ... op=", and "x[i] x[i] ++" (1 pushed before it)
    BINARY,          // then three codes per operator from '+' to '>=', see BinaryCode
    PAIR = BINARY + 3 * (TK_GE - TK_ADD + 1)  // then two per operator, see PairCode
};
// Where a binary operator's right operand comes from.
enum Right : uint8_t { RIGHT_STACK, RIGHT_CONST, RIGHT_NAME };
constexpr int BinaryCode(int nOp, int nRight) { return BINARY + (nOp - TK_ADD) * 3 + nRight; }
// "a b op" with a a plain name and b a literal or a plain name: one step for the three
// tokens, with b in the next step's place.
constexpr int PairCode(int nOp, int nRight) { return PAIR + (nOp - TK_ADD) * 2 + (nRight == RIGHT_NAME); }
// What makes an operator's code the last step of a list without a store.
constexpr int kLast = PairCode(TK_GE, RIGHT_NAME) + 1 - BINARY;
static_assert(PairCode(TK_GE, RIGHT_NAME) + kLast < 256, "a step's code is a byte");

struct Step {
    uint8_t nCode;
    uint8_t nOp;      // UPDATE_*: the operator without '='; STEP_NAME: TK_INC or TK_DEC
    uint8_t nAssign;  // UPDATE_NAME: the compound assignment, for the general operator
    union {
        double dConst;          // PUSH_CONST, the binary codes' RIGHT_CONST
        char* szName;           // PUSH_NAME, PUSH_MEMBER, the binary codes' RIGHT_NAME
        const Token* pTarget;   // SET_NAME, UPDATE_NAME, STEP_NAME
        ElementSite* pSite;     // PUSH_ELEMENT, SET_ELEMENT, UPDATE_ELEMENT
    };
};

// Deeper lists are left to the machine; the steps keep their stack in a local array.
constexpr int kMaxDepth = 16;
// Longer lists are left to the machine too.
constexpr int kMaxTokens = 1024;

}  // namespace

// A form: its counts, then its steps, then the element sites they use, in one block.
struct CompiledExpr {
    // Runs that found a name holding no number, and runs that completed: a list whose
    // names seldom hold numbers goes back to the machine for good.
    uint32_t nMisses;
    uint32_t nHits;
};

namespace {

constexpr size_t kStepsAt = (sizeof(CompiledExpr) + alignof(Step) - 1) / alignof(Step) * alignof(Step);
inline Step* StepsOf(CompiledExpr* pCode) { return reinterpret_cast<Step*>(reinterpret_cast<char*>(pCode) + kStepsAt); }

// Misses before a list may be given up.
constexpr uint32_t kMaxMisses = 16;

bool IsNumberUnary(int k) { return k == TK_NEG || k == TK_NOT || k == TK_BITNOT; }
bool IsNumberBinary(int k) { return k >= TK_ADD && k <= TK_GE; }

// Makes the site of an element token in the next free place.
ElementSite* NewSite(const Token* t, ElementSite** ppNext) {
    ElementSite* pSite = (*ppNext)++;
    pSite->szText = t->szText;
    pSite->pInfo = NameInfoOf(t->szText);
    pSite->pIndex = nullptr;
    pSite->nState = SITE_PENDING;
    return pSite;
}

// The step of a list's operand: pushed, or (bTaken) taken by the binary operator nOp
// right after it. False for an operand the steps do not read.
bool OperandStep(const Token* t, bool bTaken, int nOp, ElementSite** ppNextSite, Step* s) {
    if (t->nKind == TK_NUMBER) {
        s->nCode = static_cast<uint8_t>(bTaken ? BinaryCode(nOp, RIGHT_CONST) : PUSH_CONST);
        s->dConst = t->dNumber;
    } else if (IsPlainNameToken(t)) {
        s->nCode = static_cast<uint8_t>(bTaken ? BinaryCode(nOp, RIGHT_NAME) : PUSH_NAME);
        s->szName = t->szText;
    } else if (!bTaken && IsElementToken(t)) {
        s->nCode = PUSH_ELEMENT;
        s->pSite = NewSite(t, ppNextSite);
    } else if (!bTaken && IsMemberPathName(t->szText)) {
        s->nCode = PUSH_MEMBER;
        s->szName = t->szText;
    } else {
        return false;
    }
    return true;
}


}  // namespace

KRO_NOINLINE CompiledExpr* CompileExpression(const Token* pList) {
    int nTokens = 0;
    const Token* pLast = nullptr;
    for (const Token* t = pList; t; t = t->pNext) {
        if (++nTokens > kMaxTokens) return NotCompiled();
        pLast = t;
    }
    const bool bStepShape = nTokens == 3 && IsStepShape(pList);
    // "x y =" copies y's record, members and all, where a number store would not: it is
    // the machine's (into an element, the steps store the number).
    if (nTokens == 3 && pLast->nKind == TK_ASSIGN && IsPlainNameToken(pList->pNext) && !IsElementToken(pList))
        return NotCompiled();
    const Token* pFirst = pList;
    const Token* pStop = nullptr;  // the token the operand steps end before
    if (bStepShape) {
        pFirst = pStop = pLast;  // the rest (x, unread) has no steps
    } else if (IsAssignKind(pLast->nKind)) {
        if (pList->nKind != TK_NAME || !pList->szText) return NotCompiled();
        // A store that could evaluate an index or make a call would nest from within the
        // steps' frames, deeper in the stack than the machine nests, and might meet the
        // nesting limit where the machine does not: such stores are the machine's, unless
        // the steps make them (an element).
        if (std::strpbrk(pList->szText, "[(") && !IsElementToken(pList)) return NotCompiled();
        pFirst = pList->pNext;
        pStop = pLast;
    }
    const bool bElementTarget = pStop && IsElementToken(pList);
    size_t nSites = bElementTarget;
    for (const Token* t = pFirst; t != pStop; t = t->pNext) nSites += IsElementToken(t);
    // Steps never outnumber the tokens and two more (a step of an element pushes 1, and
    // a finishing step); the sites follow them.
    static_assert(sizeof(Step) % alignof(ElementSite) == 0, "the sites follow the steps aligned");
    const size_t nRoom = static_cast<size_t>(nTokens) + 2;
    CompiledExpr* pCode =
        static_cast<CompiledExpr*>(ArenaAlloc(kStepsAt + nRoom * sizeof(Step) + nSites * sizeof(ElementSite)));
    if (!pCode) return NotCompiled();
    pCode->nMisses = 0;
    pCode->nHits = 0;
    Step* s = StepsOf(pCode);
    ElementSite* pNextSite = reinterpret_cast<ElementSite*>(s + nRoom);
    int nDepth = 0;
    bool bOk = true;
    Step* pLastCode = nullptr;  // the last step made, not a pair's second place
    for (const Token* t = pFirst; bOk && t != pStop; t = t->pNext, ++s) {
        const int k = t->nKind;
        pLastCode = s;
        s->nOp = s->nAssign = 0;
        const Token* pNext = t->pNext;
        const Token* pOp = pNext && pNext != pStop ? pNext->pNext : nullptr;
        if (pOp && pOp != pStop && IsNumberBinary(pOp->nKind) && IsPlainNameToken(t) &&
            (pNext->nKind == TK_NUMBER || IsPlainNameToken(pNext))) {
            s->nCode = static_cast<uint8_t>(PairCode(pOp->nKind, pNext->nKind == TK_NUMBER ? RIGHT_CONST : RIGHT_NAME));
            s->szName = t->szText;
            ++s;  // the place of b: its code is never run
            OperandStep(pNext, false, 0, &pNextSite, s);
            t = pOp;
            nDepth++;
        } else if (k == TK_NUMBER || k == TK_NAME) {
            const int kNext = pNext && pNext != pStop ? pNext->nKind : -1;
            // An element is pushed; the operator after it takes it from the stack.
            const bool bTaken = IsNumberBinary(kNext) && !(k == TK_NAME && !IsPlainNameToken(t));
            bOk = OperandStep(t, bTaken, kNext, &pNextSite, s);
            if (!bTaken) {
                nDepth++;
            } else {
                if (nDepth < 1) bOk = false;  // malformed: the machine reports it
                t = pNext;
            }
        } else if (IsNumberUnary(k)) {
            if (nDepth < 1) bOk = false;
            s->nCode = static_cast<uint8_t>(k == TK_NEG ? NEG : k == TK_NOT ? NOT : BITNOT);
        } else if (IsNumberBinary(k)) {
            if (nDepth < 2) bOk = false;
            s->nCode = static_cast<uint8_t>(BinaryCode(k, RIGHT_STACK));
            nDepth--;
        } else {
            bOk = false;
        }
        if (nDepth > kMaxDepth) bOk = false;
    }
    if (!bOk || nDepth != (bStepShape ? 0 : 1)) {
        ArenaFree(pCode);
        return NotCompiled();
    }
    // The finishing step.
    s->nOp = s->nAssign = 0;
    const int nStore = pStop ? pLast->nKind : 0;
    if (!nStore) {
        s->nCode = END;
        if (pLastCode && pLastCode->nCode >= BINARY) pLastCode->nCode = static_cast<uint8_t>(pLastCode->nCode + kLast);
    } else if (bElementTarget) {
        if (bStepShape) {
            // "x[i] x[i] ++" adds 1 as "x[i] 1 +=" would, to a number.
            s->nCode = PUSH_CONST;
            s->dConst = 1;
            ++s;
            s->nAssign = 0;
        }
        s->nCode = nStore == TK_ASSIGN ? SET_ELEMENT : UPDATE_ELEMENT;
        s->nOp = static_cast<uint8_t>(bStepShape ? (nStore == TK_INC ? TK_ADD : TK_SUB) : BaseOperator(nStore));
        s->pSite = NewSite(pList, &pNextSite);
    } else {
        s->nCode = bStepShape ? STEP_NAME : nStore == TK_ASSIGN ? SET_NAME : UPDATE_NAME;
        s->nOp = static_cast<uint8_t>(bStepShape ? nStore : nStore == TK_ASSIGN ? 0 : BaseOperator(nStore));
        s->nAssign = static_cast<uint8_t>(nStore);
        s->pTarget = pList;
    }
    return pCode;
}

namespace {

// What a list's steps gave: a number, a value written by the general operator or the
// error value (*pResult), or a miss (nothing has happened: the machine evaluates it).
enum RunOutcome { RUN_NUMBER, RUN_VALUE, RUN_MISS };

inline RunOutcome Failed(Value* pResult) {
    *pResult = g_ErrorValue;
    return RUN_VALUE;
}

// "x d =" for a plain name x, as the machine's assignment of a number makes it.
KRO_NOINLINE RunOutcome StoreByName(const Token* pTarget, double d, Variable** pScope, Value* pResult) {
    // The translation took no target that evaluates an index or makes a call.
    char* szTarget = RetainText(pTarget->szText);
    const bool bStored = SetNumberVariable(szTarget, d, pScope) != nullptr;
    ReleaseText(szTarget);
    if (bStored) return RUN_NUMBER;
    SetErrorIfNone(ERR_VAR_NAME);  // a store can fail silently
    return Failed(pResult);
}

// "x d op=" for a plain name x that holds no number: the general operator's.
KRO_NOINLINE RunOutcome UpdateByOperator(const Step& s, double d, Variable** pScope, Value* pResult) {
    const Token* t = s.pTarget;
    const Value left = {RetainText(t->szText), t->dNumber, t->nKind, nullptr};
    const Value right = {nullptr, d, TK_NUMBER, nullptr};
    if (!ApplyBinary(s.nAssign, left, right, pResult, pScope)) *pResult = g_ErrorValue;
    return RUN_VALUE;
}

inline RunOutcome StoreOutcomeOf(StoreOutcome n, Value* pResult) {
    if (n == STORE_DONE) return RUN_NUMBER;
    return n == STORE_MISS ? RUN_MISS : Failed(pResult);
}

// What the steps of a list gave, and the number for RUN_NUMBER.
struct Ran {
    RunOutcome n;
    double d;
};

inline Ran Number(double d) { return {RUN_NUMBER, d}; }

// The steps of one list, from s to its finishing step. The top of their stack is kept
// apart from the rest, so that it can stay in a register.
KRO_ALWAYS_INLINE Ran RunSteps(const Step* s, Variable** pScope, Value* pResult) {
    double aBelow[kMaxDepth];  // the stack under its top
    double* pBelow = aBelow;
    double t = 0;  // the top
    double r;
    const Variable* v;
    for (;; ++s) {
        switch (s->nCode) {
            case PUSH_CONST:
                *pBelow++ = t;
                t = s->dConst;
                break;
            case PUSH_NAME:
                *pBelow++ = t;
                if (!(v = NumberRecord(s->szName, pScope))) return {RUN_MISS, 0};
                t = v->dValue;
                break;
            case PUSH_ELEMENT:
                *pBelow++ = t;
                if (!ReadElement(s->pSite, pScope, &r)) return {RUN_MISS, 0};
                t = r;
                break;
            case PUSH_MEMBER:
                *pBelow++ = t;
                if (!ReadMemberNumber(s->szName, pScope, &r)) return {RUN_MISS, 0};
                t = r;
                break;
            case NEG: t = NumberUnary(TK_NEG, t); break;
            case NOT: t = NumberUnary(TK_NOT, t); break;
            case BITNOT: t = NumberUnary(TK_BITNOT, t); break;
            case END: return {RUN_NUMBER, t};
            case SET_NAME: {
                Variable* pTarget = FindPlainAtHand(s->pTarget->szText, pScope);
                if (pTarget && pTarget->Type != VT_FUNCTION && pTarget->Type != VT_EXTVAR) {
                    StoreNumberInto(pTarget, t);
                    return {RUN_NUMBER, t};
                }
                return {StoreByName(s->pTarget, t, pScope, pResult), t};
            }
            case UPDATE_NAME: {
                Variable* pTarget = FindPlainAtHand(s->pTarget->szText, pScope);
                if (!pTarget || pTarget->Type != VT_NUMBER) return {UpdateByOperator(*s, t, pScope, pResult), 0};
                if (!NumberBinary(s->nOp, pTarget->dValue, t, &t)) return {Failed(pResult), 0};
                StoreNumberInto(pTarget, t);
                return {RUN_NUMBER, t};
            }
            case STEP_NAME: {
                // As the machine's: the early copy is stepped in place.
                Variable* pTarget = FindPlainAtHand(s->pTarget->szText, pScope);
                if (!pTarget || pTarget->Type != VT_NUMBER) return {RUN_MISS, 0};
                t = s->nOp == TK_INC ? NumberUnary(TK_INC, pTarget->dValue) : NumberUnary(TK_DEC, pTarget->dValue);
                StoreNumberInto(pTarget, t);
                return {RUN_NUMBER, t};
            }
            case SET_ELEMENT: return {StoreOutcomeOf(StoreElement(s->pSite, t, pScope), pResult), t};
            case UPDATE_ELEMENT: {
                const RunOutcome n = StoreOutcomeOf(UpdateElement(s->pSite, s->nOp, t, pScope, &r), pResult);
                return {n, r};
            }
// Each operator's codes: its right operand below the top, a literal or a name; a pair;
// and each of them again as the last step of a list without a store (F = kLast), which
// gives the value at once.
#define KRO_OPERATOR_STEPS(K, F, THEN)                                               \
    case F + BinaryCode(K, RIGHT_STACK):                                             \
        r = t;                                                                       \
        t = *--pBelow;                                                               \
        if (!NumberBinary(K, t, r, &t)) return {Failed(pResult), 0};                 \
        THEN;                                                                        \
    case F + BinaryCode(K, RIGHT_CONST):                                             \
        if (!NumberBinary(K, t, s->dConst, &t)) return {Failed(pResult), 0};         \
        THEN;                                                                        \
    case F + BinaryCode(K, RIGHT_NAME):                                              \
        if (!(v = NumberRecord(s->szName, pScope))) return {RUN_MISS, 0};            \
        if (!NumberBinary(K, t, v->dValue, &t)) return {Failed(pResult), 0};         \
        THEN;                                                                        \
    case F + PairCode(K, RIGHT_CONST):                                               \
        *pBelow++ = t;                                                               \
        if (!(v = NumberRecord(s->szName, pScope))) return {RUN_MISS, 0};            \
        ++s;                                                                         \
        if (!NumberBinary(K, v->dValue, s->dConst, &t)) return {Failed(pResult), 0}; \
        THEN;                                                                        \
    case F + PairCode(K, RIGHT_NAME):                                                \
        *pBelow++ = t;                                                               \
        if (!(v = NumberRecord(s->szName, pScope))) return {RUN_MISS, 0};            \
        r = v->dValue;                                                               \
        ++s;                                                                         \
        if (!(v = NumberRecord(s->szName, pScope))) return {RUN_MISS, 0};            \
        if (!NumberBinary(K, r, v->dValue, &t)) return {Failed(pResult), 0};         \
        THEN;
#define KRO_BOTH_STEPS(K) KRO_OPERATOR_STEPS(K, 0, break) KRO_OPERATOR_STEPS(K, kLast, return Number(t))
            KRO_BOTH_STEPS(TK_ADD)
            KRO_BOTH_STEPS(TK_SUB)
            KRO_BOTH_STEPS(TK_MUL)
            KRO_BOTH_STEPS(TK_DIV)
            KRO_BOTH_STEPS(TK_MOD)
            KRO_BOTH_STEPS(TK_BITAND)
            KRO_BOTH_STEPS(TK_AND)
            KRO_BOTH_STEPS(TK_BITOR)
            KRO_BOTH_STEPS(TK_OR)
            KRO_BOTH_STEPS(TK_XOR)
            KRO_BOTH_STEPS(TK_SHL)
            KRO_BOTH_STEPS(TK_SHR)
            KRO_BOTH_STEPS(TK_USHR)
            KRO_BOTH_STEPS(TK_EQ)
            KRO_BOTH_STEPS(TK_NE)
            KRO_BOTH_STEPS(TK_LT)
            KRO_BOTH_STEPS(TK_GT)
            KRO_BOTH_STEPS(TK_LE)
            KRO_BOTH_STEPS(TK_GE)
#undef KRO_BOTH_STEPS
#undef KRO_OPERATOR_STEPS
            default: return {RUN_MISS, 0};  // not reached: the translation makes no other code
        }
    }
}

// A miss; a form that misses more often than it runs is given up for good.
KRO_NOINLINE void Missed(CompiledExpr** ppCode) {
    CompiledExpr* pCode = *ppCode;
    if (++pCode->nMisses >= kMaxMisses && pCode->nMisses > pCode->nHits) {
        ArenaFree(pCode);
        *ppCode = NotCompiled();
    }
}

}  // namespace

KRO_NOINLINE bool RunForm(CompiledExpr** ppCode, Value* pResult, Variable** pScope) {
    CompiledExpr* pCode = *ppCode;
    const Ran ran = RunSteps(StepsOf(pCode), pScope, pResult);
    if (ran.n == RUN_MISS) {
        Missed(ppCode);
        return false;
    }
    if (ran.n == RUN_NUMBER) *pResult = {nullptr, ran.d, TK_NUMBER, nullptr};
    pCode->nHits++;
    return true;
}

namespace {
static_assert(alignof(FlowNode) >= 4, "a block's end carries its kind in a node's low bits");
inline BlockEnd EndAt(FlowNode* n, BlockExit nExit) { return reinterpret_cast<uintptr_t>(n) | nExit; }
}  // namespace

KRO_NOINLINE BlockEnd RunBlock(FlowNode* n, Value* pLast, Variable** pScope) {
    // The value of the node before: every way out writes a new one, or leaves the node
    // to an evaluation that writes every field.
    ReleaseText(pLast->szText);
    pLast->szText = nullptr;
    for (;;) {
        if (g_nWorkBudget && !SpendStep(n->pTokens)) {
            // As the walk ends on a spent budget.
            SetError(kErrorBudget, -1);
            *pLast = g_ErrorValue;
            return EndAt(n, BLOCK_DONE);
        }
        g_nCurrentLine = n->nLine;
        CompiledExpr* pCode = n->pCompiled;
        const Ran ran = RunSteps(StepsOf(pCode), pScope, pLast);
        if (ran.n != RUN_NUMBER) {
            if (ran.n == RUN_MISS) {
                Missed(&n->pCompiled);
                return EndAt(n, BLOCK_STARTED);
            }
            pCode->nHits++;
            return EndAt(n, BLOCK_DONE);  // the general operator's value, or the error value
        }
        pCode->nHits++;
        if (n->nKind == NK_RETURN || g_nErrorCode) {
            *pLast = {nullptr, ran.d, TK_NUMBER, nullptr};
            return EndAt(n, BLOCK_DONE);
        }
        if (n->nKind == NK_CONDITION)
            n = NumberTruth(ran.d) ? n->pTrue : n->pNext;
        else
            n = n->pNext;
        while (n && n->nKind == NK_JOIN) n = n->pNext;
        if (!n || !HasForm(n->pCompiled)) {
            *pLast = {nullptr, ran.d, TK_NUMBER, nullptr};
            return EndAt(n, BLOCK_NEXT);
        }
    }
}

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
        if (!IsNotCompiled(pCode)) return RunForm(ppCode, pResult, pScope);
    }
    return false;
}

}  // namespace

KRO_NOINLINE bool EvaluateWithCode(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope) {
    if (HasForm(*ppCode) && !g_bReferenceEval) return RunForm(ppCode, pResult, pScope);
    return EvaluateWithoutForm(pResult, ppCode, pList, pScope);
}

void ReleaseCompiled(CompiledExpr* pCode) {
    if (HasForm(pCode)) ArenaFree(pCode);
}

}  // namespace kro

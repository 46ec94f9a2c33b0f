// Variables and scopes: finding, reading, creating, assigning, copying and releasing
// variable records, and the this stack.
#include <cstddef>
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "eval/eval.h"
#include "engine_limits.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/run_state.h"
#include "vars/array_part.h"
#include "vars/index.h"
#include "vars/names.h"
#include "vars/vars.h"

namespace kro {

Variable* g_pGlobalVars = nullptr;
ThisNode* g_pThisStack = nullptr;

namespace {

// ReleaseScope follows member lists; deeper chains are left to the end of the run.
constexpr int kMaxReleaseDepth = 64;

// Looks the first component of szPath up in one list; *pbFirstFound tells whether the
// first component was there (a record found there hides one further out, even when a
// member of the path is missing).
Variable* FindPathInList(const char* szPath, Variable** ppList, Variable** pScope, bool* pbFirstFound) {
    const size_t nSep = FindFirstSeparator(szPath);
    const size_t nFirst = nSep ? nSep : std::strlen(szPath);
    Variable* v = nullptr;
    if (ppList == &g_pGlobalVars) {
        v = FindInListIndexed(&g_Run.pGlobalIndex, g_pGlobalVars, szPath, nFirst);
    } else {
        for (v = *ppList; v && !NameEquals(v, szPath, nFirst);) v = v->pNext;
    }
    *pbFirstFound = v != nullptr;
    if (!v) return nullptr;
    return nSep ? FindMember(szPath + nSep, v, pScope) : v;
}

}  // namespace

Variable* StoreInto(Variable* pExisting, const VarFields& f) {
    if (pExisting->Type == VT_FUNCTION && f.Type != VT_FUNCTION && f.Type != VT_EXTFUNC) {
        SetError(ERR_ASSIGN_FUNCTION, -1);
        return nullptr;
    }
    if (pExisting->Type == VT_EXTVAR) {
        if (!pExisting->pSetter) {
            SetError(ERR_EXT_READ_ONLY, -1);
            return nullptr;
        }
        InvokeSetter(pExisting->pSetter, f.Type, f.Type == VT_STRING ? PinForHost(f.szValue) : nullptr, f.dValue);
        return pExisting;
    }
    StoreFields(pExisting, f);
    return pExisting;
}

namespace {

// Global records live for the run, and no newer record of the same name can join the
// list (a name is only added after its lookup failed), except by cutting a longer name
// to 99 characters: a name shorter than that may remember its global record.
void RememberGlobal(NameInfo* pInfo, Variable* v) {
    if (v && !pInfo->bThis && pInfo->nFirstLength < kMaxNameLength) pInfo->pGlobal = v;
}

}  // namespace

Variable* FindFirstComponent(const char* szText, NameInfo* pInfo, Variable** pScope) {
    if (pInfo->bThis) {
        if (!g_pThisStack) {
            SetError(ERR_VAR_TYPE, -1);
            return nullptr;
        }
        return g_pThisStack->pVar;
    }
    if (Variable* v = FindFirstAtHand(szText, pInfo, pScope)) return v;
    Variable* v = FindInListIndexed(&g_Run.pGlobalIndex, g_pGlobalVars, szText, pInfo->nFirstLength);
    RememberGlobal(pInfo, v);
    return v;
}

namespace {

// The member of pOwner that a part of a cached path names, or none.
Variable* FindPartMember(Variable* pOwner, PathPart& part, const char* szText, Variable** pScope) {
    PartName name;
    name.bDeferDigits = true;
    Variable* v = ResolvePartName(part, szText, pScope, &name) ? FindMemberByPart(pOwner, name) : nullptr;
    DropPartName(&name);
    return v;
}

// ResolvePartName for the paths of array parts, out of line: the common paths inline it.
KRO_NOINLINE bool ResolveNameOfPart(PathPart& part, const char* szText, Variable** pScope, PartName* pOut) {
    return ResolvePartName(part, szText, pScope, pOut);
}

// The last part of a cached path in pOwner: its member record as FindPartMember finds
// it, or, when pOwner's members are an array part (still, once the part's name has been
// evaluated), none, with *pnElement the element's number, or -1 when the part has no
// such element (the owner has no member of that name).
Variable* FindLastPart(Variable* pOwner, PathPart& part, const char* szText, Variable** pScope, int64_t* pnElement) {
    *pnElement = -1;
    PartName name;
    name.bDeferDigits = true;
    Variable* v = nullptr;
    if (ResolveNameOfPart(part, szText, pScope, &name)) {
        if (HasArrayPart(pOwner)) {
            const int64_t k = name.nNumber >= 0 ? name.nNumber : DecimalName(name.szName, name.nLength);
            if (k >= 0 && static_cast<uint64_t>(k) < ArrayPartCount(pOwner)) *pnElement = k;
        } else {
            v = FindMemberByName(pOwner, name.szName, name.nLength, name.nNumber);
        }
    }
    DropPartName(&name);
    return v;
}

// A number with nothing else: what an array part holds.
bool IsPlainNumber(const VarFields& f) { return f.Type == VT_NUMBER && !f.pMembers && !f.pParams; }

// Resolves the first nParts member components of a cached path from the record v.
KRO_ALWAYS_INLINE Variable* WalkParts(const char* szText, NameInfo* pInfo, Variable* v, uint32_t nParts,
                                      Variable** pScope) {
    for (uint32_t i = 0; i < nParts && v; i++) v = FindPartMember(v, pInfo->aParts[i], szText, pScope);
    return v;
}

// FindVariable for a name whose information is at hand (or could not be made).
Variable* FindWithNameInfo(char* szText, NameInfo* pInfo, Variable** pScope) {
    if (!pInfo || !pInfo->bCached) return FindVariable(szText, pScope);
    Variable* v = FindFirstComponent(szText, pInfo, pScope);
    return v ? WalkParts(szText, pInfo, v, pInfo->nParts, pScope) : nullptr;
}

Variable* Assign(const char* szPath, const VarFields& f, Variable** pScope, bool bConfined);

// A new member of pOwner named newName (its lookup has failed): an element of its array
// part when the part takes it, else a record (the part turned into records first). The
// owner stands for an element as the record stored into.
KRO_NOINLINE Variable* AddPartMember(Variable* pOwner, const PartName& newName, const VarFields& f) {
    if (IsPlainNumber(f) && (HasArrayPart(pOwner) || !pOwner->pMembers)) {
        const int64_t k = newName.nNumber >= 0 ? newName.nNumber : DecimalName(newName.szName, newName.nLength);
        if (k >= 0 && ArrayPartTakes(pOwner, static_cast<uint32_t>(k))) {
            const PartStore r = StoreInArrayPart(pOwner, static_cast<uint32_t>(k), f.dValue, true);
            if (r != PART_NONE) return r == PART_STORED ? pOwner : nullptr;
        }
    }
    if (!MaterialiseArrayPart(pOwner)) return nullptr;
    Variable* pOldHead = pOwner->pMembers;
    Variable* v = KRO_AddVar(newName.szName, newName.nLength, f, &pOwner->pMembers);
    if (v) IndexNewMember(pOwner, pOldHead, v);
    return v;
}

// The store of AssignText into the last part of its path when the owner's members are
// an array part; as AssignText, the owner standing for an element stored into.
KRO_NOINLINE Variable* AssignPartMember(char* szPath, PathPart& last, Variable* pOwner, const VarFields& f,
                                        Variable** pScope) {
    int64_t nElement;
    Variable* pExisting = FindLastPart(pOwner, last, szPath, pScope, &nElement);
    if (nElement >= 0) {
        if (IsPlainNumber(f)) {
            SetArrayPartElement(pOwner, static_cast<size_t>(nElement), f.dValue);
            return pOwner;
        }
        if (!MaterialiseArrayPart(pOwner)) return nullptr;
        pExisting = FindMemberByName(pOwner, nullptr, 0, nElement);
    }
    if (pExisting) return StoreInto(pExisting, f);
    PartName newName;
    Variable* v = ResolveNameOfPart(last, szPath, pScope, &newName) ? AddPartMember(pOwner, newName, f) : nullptr;
    DropPartName(&newName);
    return v;
}

// AssignVariable for a name text, using what is known about it.
Variable* AssignText(char* szPath, const VarFields& f, Variable** pScope) {
    NameInfo* pInfo = NameInfoOf(szPath);
    if (!pInfo || !pInfo->bCached) return Assign(szPath, f, pScope, false);
    if (pInfo->nParts == 0) {
        if (Variable* v = FindFirstComponent(szPath, pInfo, pScope)) return StoreInto(v, f);
        Variable* pOldHead = g_pGlobalVars;
        Variable* v = KRO_AddVar(szPath, pInfo->nLength, f, &g_pGlobalVars);
        if (v) IndexNewHead(g_Run.pGlobalIndex, pOldHead, v);
        RememberGlobal(pInfo, v);
        return v;
    }
    const unsigned long nOutOfMemory = OutOfMemoryCount();
    Variable* pOwner = FindFirstComponent(szPath, pInfo, pScope);
    if (pOwner) pOwner = WalkParts(szPath, pInfo, pOwner, pInfo->nParts - 1, pScope);
    if (!pOwner) {
        // An owner missing for want of memory (an array part that could not become
        // records) leaves the code that says so.
        if (OutOfMemoryCount() == nOutOfMemory) SetError(ERR_VAR_NAME, -1);
        return nullptr;
    }
    PathPart& last = pInfo->aParts[pInfo->nParts - 1];
    if (HasArrayPart(pOwner)) return AssignPartMember(szPath, last, pOwner, f, pScope);
    if (Variable* pExisting = FindPartMember(pOwner, last, szPath, pScope)) return StoreInto(pExisting, f);
    // A new member is named by evaluating its component once more.
    PartName newName;
    Variable* v = nullptr;
    if (ResolvePartName(last, szPath, pScope, &newName)) {
        if (last.bIndex) {
            v = AddPartMember(pOwner, newName, f);  // perhaps an element
        } else {
            Variable* pOldHead = pOwner->pMembers;
            v = KRO_AddVar(newName.szName, newName.nLength, f, &pOwner->pMembers);
            if (v) IndexNewMember(pOwner, pOldHead, v);
        }
    }
    DropPartName(&newName);
    return v;
}

// The assignment behind AssignVariable and AssignInScope. Lookups search *pScope and,
// unless bConfined, the global list; a new variable without owner goes to the home list.
Variable* Assign(const char* szPath, const VarFields& f, Variable** pScope, bool bConfined) {
    Variable** pHome = bConfined ? pScope : &g_pGlobalVars;
    if (EndsWithParen(szPath)) {
        SetError(ERR_ASSIGN_FUNCTION, -1);
        return nullptr;
    }
    const size_t nSep = FindLastSeparator(szPath);
    Variable* pExisting = nullptr;
    Variable** pTarget = pHome;
    if (nSep) {
        char* szOwner = NewText(szPath, nSep);
        if (!szOwner) return nullptr;
        const unsigned long nOutOfMemory = OutOfMemoryCount();
        Variable* pOwner = FindVariable(szOwner, pScope, bConfined);
        ReleaseText(szOwner);
        if (!pOwner) {
            if (OutOfMemoryCount() == nOutOfMemory) SetError(ERR_VAR_NAME, -1);  // as above
            return nullptr;
        }
        if (!MaterialiseArrayPart(pOwner)) return nullptr;
        pTarget = &pOwner->pMembers;
        pExisting = FindMember(szPath + nSep, pOwner, pScope);
    } else {
        pExisting = FindVariable(szPath, pScope, bConfined);
    }

    if (pExisting) return StoreInto(pExisting, f);

    if (nSep) {
        size_t nLength = 0;
        Value name = ReadPathComponent(szPath + nSep, pScope, &nLength);
        if (name.nKind != TK_STRING && name.nKind != TK_REF) return nullptr;
        Variable* v = KRO_AddVar(name.szText, TextLength(name.szText), f, pTarget);
        ReleaseText(name.szText);
        return v;
    }
    return KRO_AddVar(szPath, std::strlen(szPath), f, pHome);
}

void FreeRecord(Variable* v) {
    // A record of any Type may have had a long member list, or an array part.
    if (v->nFlags & (Variable::kIndexed | Variable::kArrayPart)) {
        FreeMemberIndex(v);
        DropArrayPart(v);
    }
    if (v->HasLongName()) PoolFree(v->Name(), v->nNameLength + 1u);
    PoolFree(v, sizeof(Variable));
}

// Releases one record and, for the call's own objects, what it made in their members.
int ReleaseRecords(const char* szFunctionName, size_t nFunctionName, Variable* v, uint64_t nCallSerial,
                   bool bOwnPrefixOnly, int nDepth) {
    while (v) {
        // Records older than the call, or taken over by a copy, belong to someone else.
        // Once serials run out, a call cannot tell its records from older ones: its
        // objects' members are left to the end of the run.
        if (bOwnPrefixOnly && (v->IsShared() || v->Serial() < nCallSerial || nCallSerial >= Variable::kMaxSerial))
            return 1;
        Variable* pNext = v->pNext;
        switch (v->Type) {
            case VT_STRING:
                ReleaseText(v->szValue);
                break;
            case VT_NUMBER:
            case VT_FUNCTION:
            case VT_EXTFUNC:
                break;
            case VT_OBJECT:
                if (nDepth < kMaxReleaseDepth &&
                    (NameEquals(v, szFunctionName, nFunctionName) || NameEquals(v, "arguments", 9)))
                    ReleaseRecords(szFunctionName, nFunctionName, v->pMembers, nCallSerial, true, nDepth + 1);
                break;
            default:
                return 0;
        }
        FreeRecord(v);
        v = pNext;
    }
    return 1;
}

}  // namespace

// Frame records: the parameters of the script-function calls in progress. They come
// from chunks that stay where they are (the records are linked into local lists), in
// the order of the calls, and a call gives its records back when it returns.
constexpr size_t kFrameChunkRecords = 64;
struct FrameChunk {
    FrameChunk* pNext;
    Variable aRecords[kFrameChunkRecords];
};

namespace {

// The first chunk is the library's own, so that a short run allocates none.
FrameChunk g_FirstFrameChunk;

}  // namespace

void ResetVariables() {
    g_pGlobalVars = nullptr;
    g_pThisStack = nullptr;
    g_FirstFrameChunk.pNext = nullptr;  // the further chunks went with the arena
}

FrameMark MarkFrame() { return {g_Run.pFrameChunk, g_Run.nFrameUsed}; }

void RestoreFrame(const FrameMark& mark) {
    g_Run.pFrameChunk = static_cast<FrameChunk*>(mark.pChunk);
    g_Run.nFrameUsed = mark.nUsed;
}

// Gives a record whose name is in place its fields, its serial and its place at the head
// of *pList: the last steps of making any record, pooled or from frame storage.
// What it reads is read first: the byte fields it writes could otherwise be taken to
// change it.
static Variable* LinkNewRecord(Variable* v, const VarFields& f, Variable** pList) {
    const uint64_t nSerial = g_Run.nNextSerial;
    // A run that made 2^40 records keeps the last serial: see ReleaseRecords.
    if (nSerial < Variable::kMaxSerial) g_Run.nNextSerial = nSerial + 1;
    Variable* pHead = *pList;
    v->Type = 0;  // StoreFields releases nothing of a new record
    StoreFields(v, f);
    v->SetSerial(nSerial);
    v->nFlags = 0;
    v->pNext = pHead;
    *pList = v;
    return v;
}

Variable* AddNumberedMember(Variable* pOwner, uint32_t n, const VarFields& f) {
    if (!MaterialiseArrayPart(pOwner)) return nullptr;
    Variable* pOldHead = pOwner->pMembers;
    Variable* v;
    if (n < 10000000u) {
        // Seven digits and the terminator fit in the record: KRO_AddVar's record, made
        // without copying the name.
        static_assert(Variable::kShortName >= 8, "a seven-digit name is short");
        v = static_cast<Variable*>(PoolAlloc(sizeof(Variable)));
        if (!v) return nullptr;
        std::memset(v->aName, 0, sizeof v->aName);  // padded, as every short name is
        v->nNameLength = static_cast<uint8_t>(DecimalText(n, v->aName));
        LinkNewRecord(v, f, &pOwner->pMembers);
    } else {
        char aDigits[16];
        const size_t nLength = DecimalText(n, aDigits);
        v = KRO_AddVar(aDigits, nLength, f, &pOwner->pMembers);
        if (!v) return nullptr;
    }
    IndexNewMember(pOwner, pOldHead, v, n);
    return v;
}

Variable* AssignNewObject(const char* szName, size_t nLength, uint32_t n, Variable** pScope, bool* pbGlobal) {
    VarFields f;
    f.Type = VT_OBJECT;
    *pbGlobal = false;
    if (pScope != &g_pGlobalVars) {
        const bool bWord = nLength < kWordName;
        const uint64_t nWord = bWord ? NameWord(szName, nLength) : 0;
        for (Variable* v = *pScope; v; v = v->pNext)
            if (bWord ? NameIsWord(v, nWord, nLength) : NameEquals(v, szName, nLength)) return StoreInto(v, f);
    }
    *pbGlobal = true;
    if (Variable* v = FindInListIndexed(&g_Run.pGlobalIndex, g_pGlobalVars, szName, nLength, n)) return StoreInto(v, f);
    Variable* pOldHead = g_pGlobalVars;
    Variable* v = KRO_AddVar(szName, nLength, f, &g_pGlobalVars);
    if (v) IndexNewHead(g_Run.pGlobalIndex, pOldHead, v, n);
    return v;
}

namespace {

// The chunk after a full one (or the first), made when there is none; null when it
// cannot be had (the caller then makes an ordinary record: the run ends after this
// statement).
KRO_NOINLINE FrameChunk* NextFrameChunk() {
    if (!g_Run.pFrameChunk) return g_Run.pFrameChunk = &g_FirstFrameChunk;
    FrameChunk** ppNext = &g_Run.pFrameChunk->pNext;
    if (!*ppNext) {
        FrameChunk* c = static_cast<FrameChunk*>(ArenaAlloc(sizeof(FrameChunk)));
        if (!c) return nullptr;
        c->pNext = nullptr;
        *ppNext = c;
    }
    return g_Run.pFrameChunk = *ppNext;
}

}  // namespace

Variable* AddFrameRecord(const ParamName* pParam, const VarFields& f, Variable** pList) {
    FrameChunk* pChunk = g_Run.pFrameChunk;
    size_t nUsed = g_Run.nFrameUsed;
    if (!pChunk || nUsed == kFrameChunkRecords) {
        pChunk = NextFrameChunk();
        if (!pChunk) return nullptr;
        nUsed = 0;
    }
    g_Run.nFrameUsed = nUsed + 1;
    Variable* v = &pChunk->aRecords[nUsed];
    std::memcpy(v->aName, pParam->aName, Variable::kShortName);
    LinkNewRecord(v, f, pList);
    v->nNameLength = static_cast<uint8_t>(pParam->nLength);
    return v;
}

void DropFrameRecord(Variable* v) {
    if (v->Type == VT_STRING) ReleaseText(v->szValue);
    // Its member list may have grown long during the call, or become an array part.
    if (v->nFlags & (Variable::kIndexed | Variable::kArrayPart)) {
        FreeMemberIndex(v);
        DropArrayPart(v);
    }
}

uint64_t NextVariableSerial() { return g_Run.nNextSerial; }

uint64_t TakeVariableSerial() {
    const uint64_t n = g_Run.nNextSerial;
    if (g_Run.nNextSerial < Variable::kMaxSerial) g_Run.nNextSerial++;  // as LinkNewRecord counts
    return n;
}

void SetNextVariableSerial(uint64_t n) { g_Run.nNextSerial = n < Variable::kMaxSerial ? n : Variable::kMaxSerial; }

Variable* FindCachedVariable(char* szText, Variable** pScope) { return FindWithNameInfo(szText, NameInfoOf(szText), pScope); }

Variable* FindVariable(const char* szPath, Variable** pScope, bool bConfined) {
    const size_t nSep = FindFirstSeparator(szPath);
    const size_t nFirst = nSep ? nSep : std::strlen(szPath);
    if (nFirst == 4 && std::strncmp(szPath, "this", 4) == 0) {
        if (!g_pThisStack) {
            SetError(ERR_VAR_TYPE, -1);
            return nullptr;
        }
        Variable* pThis = g_pThisStack->pVar;
        return nSep ? FindMember(szPath + nSep, pThis, pScope) : pThis;
    }
    bool bFound = false;
    Variable* v = FindPathInList(szPath, pScope, pScope, &bFound);
    if (bFound || bConfined || pScope == &g_pGlobalVars) return v;
    return FindPathInList(szPath, &g_pGlobalVars, pScope, &bFound);
}

namespace {

// A host variable's value, as its getter delivers it. Kept apart from ReadVariable so
// that the common reads stay small.
int ReadThroughGetter(const Variable* v, Value* pv) {
    *pv = g_ErrorValue;
    if (!v->pCode.pGetter) {
        SetError(ERR_EXT_WRITE_ONLY, -1);
        return TK_ERROR;
    }
    g_CallbackResult.nKind = TK_ERROR;
    const unsigned long nOutOfMemory = OutOfMemoryCount();
    if (!InvokeGetter(v->pCode.pGetter)) return TK_ERROR;  // its failure is recorded
    if (g_CallbackResult.nKind == TK_ERROR) {
        // A result whose copy could not be made was delivered: memory ran out.
        if (OutOfMemoryCount() == nOutOfMemory) SetError(ERR_EXT_NO_RESULT, -1);
        return TK_ERROR;
    }
    *pv = TakeCallbackResult();
    return pv->nKind;
}

}  // namespace

int ReadVariable(Value* pv, Variable** pScope) {
    char* szName = pv->szText;
    NameInfo* pInfo = NameInfoOf(szName);
    if (pInfo ? pInfo->bCall : EndsWithParen(szName)) {
        Value r;
        CallFunction(&r, szName, pScope);
        ReleaseText(szName);
        *pv = r;
        return pv->nKind;
    }
    Variable* v;
    if (pInfo && pInfo->bCached && pInfo->nParts) {
        // The last part may name an element of an array part, read without a record (an
        // owner that starts a part while the part's name is evaluated is looked at by
        // FindMemberByName, which makes the records).
        v = FindFirstComponent(szName, pInfo, pScope);
        if (v) v = WalkParts(szName, pInfo, v, pInfo->nParts - 1, pScope);
        PathPart& last = pInfo->aParts[pInfo->nParts - 1];
        if (v && HasArrayPart(v)) {
            Variable* pOwner = v;
            int64_t nElement;
            v = FindLastPart(pOwner, last, szName, pScope, &nElement);
            if (nElement >= 0) {
                ReleaseText(szName);
                *pv = {nullptr, ArrayPartElement(pOwner, static_cast<size_t>(nElement)), TK_NUMBER, nullptr};
                return TK_NUMBER;
            }
        } else if (v) {
            v = FindPartMember(v, last, szName, pScope);
        }
    } else {
        v = FindWithNameInfo(szName, pInfo, pScope);
    }
    if (!v) {
        ReleaseText(szName);
        *pv = {nullptr, 0, TK_NUMBER, nullptr};
        return TK_NUMBER;
    }
    switch (v->Type) {
        case VT_NUMBER:
            ReleaseText(szName);
            *pv = {nullptr, v->dValue, TK_NUMBER, nullptr};
            return TK_NUMBER;
        case VT_STRING: {
            char* szValue = RetainText(v->szValue);
            ReleaseText(szName);
            *pv = {szValue, 0, TK_STRING, nullptr};
            return TK_STRING;
        }
        case VT_FUNCTION:
        case VT_OBJECT:
        case VT_EXTFUNC:
            pv->nKind = TK_REF;  // the text keeps the name it was read under
            return TK_REF;
        case VT_EXTVAR:
            ReleaseText(szName);
            return ReadThroughGetter(v, pv);
        default:
            ReleaseText(szName);
            *pv = g_ErrorValue;
            SetError(ERR_VAR_TYPE, -1);
            return TK_ERROR;
    }
}

Variable* KRO_AddVar(const char* szName, size_t nNameLength, const VarFields& f, Variable** pList) {
    if (!szName || !nNameLength) {
        SetError(ERR_OPERATION, -1);
        return nullptr;
    }
    // A list headed by an array part's marker is the member list of the record whose
    // first field it is: the part becomes records before another record joins them.
    static_assert(offsetof(Variable, pMembers) == 0, "a member list's address is its owner's");
    if (*pList == &g_ArrayPartHead) MaterialiseArrayPart(reinterpret_cast<Variable*>(pList));
    // A name is kept to 99 characters, and up to a NUL it holds, as any C text would be.
    const size_t nMax = nNameLength < kMaxNameLength ? nNameLength : kMaxNameLength;
    size_t n = 0;
    while (n < nMax && szName[n]) n++;
    Variable* v = static_cast<Variable*>(PoolAlloc(sizeof(Variable)));
    if (!v) return nullptr;
    if (n < Variable::kShortName) {
        SetShortName(v, szName, n);
    } else {
        char* pName = static_cast<char*>(PoolAlloc(n + 1));
        if (!pName) {
            PoolFree(v, sizeof(Variable));
            return nullptr;
        }
        std::memcpy(v->aName, &pName, sizeof pName);
        std::memcpy(pName, szName, n);
        pName[n] = '\0';
        v->nNameLength = static_cast<uint8_t>(n);
    }
    return LinkNewRecord(v, f, pList);
}

Variable* AssignVariable(const char* szPath, const VarFields& f, Variable** pScope) {
    return Assign(szPath, f, pScope, false);
}

Variable* AssignInScope(const char* szPath, const VarFields& f, Variable** pList) {
    return Assign(szPath, f, pList, true);
}

Variable* DeclareInScope(const char* szPath, const VarFields& f, Variable** pList) {
    if (Variable* v = FindVariable(szPath, pList, true)) return v;
    return AssignInScope(szPath, f, pList);
}

VarFields ShareFields(Variable* pSource) {
    // A copy shares member records: an array part becomes the records it stands for.
    MaterialiseArrayPart(pSource);
    VarFields f;
    f.Type = pSource->Type;
    if (f.Type == VT_NUMBER)
        f.dValue = pSource->dValue;
    else if (f.Type == VT_STRING)
        f.szValue = pSource->szValue;
    else
        f.pCode = pSource->pCode;
    if (f.Type == VT_EXTVAR)
        f.pSetter = pSource->pSetter;
    else
        f.pParams = pSource->pParams;
    f.pMembers = pSource->pMembers;
    // From now on two variables reach these member records.
    if (f.pMembers) f.pMembers->nFlags |= Variable::kShared;
    return f;
}

bool IsPlainName(const char* szName) {
    return !std::strpbrk(szName, ".[") && std::strcmp(szName, "this") != 0 && !EndsWithParen(szName);
}

Variable* CopyVariable(char* szPath, char* szSource, Variable** pScope) {
    Variable* pSource = FindCachedVariable(szSource, pScope);
    if (!pSource) {
        SetError(ERR_OPERATION, -1);
        return nullptr;
    }
    return AssignText(szPath, ShareFields(pSource), pScope);
}

Variable* SetVariableFields(char* szPath, const VarFields& f, Variable** pScope) { return AssignText(szPath, f, pScope); }

Variable* SetNumberVariable(char* szPath, double d, Variable** pScope) {
    VarFields f;
    f.dValue = d;
    return AssignText(szPath, f, pScope);
}

Variable* SetStringVariable(char* szPath, char* szText, Variable** pScope) {
    VarFields f;
    f.Type = VT_STRING;
    f.szValue = szText;
    return AssignText(szPath, f, pScope);
}

int PushThis(Variable* pVar) {
    ThisNode* n = static_cast<ThisNode*>(PoolAlloc(sizeof(ThisNode)));
    if (!n) return 0;
    n->pVar = pVar;
    n->pNext = g_pThisStack;
    g_pThisStack = n;
    return 1;
}

void PopThis() {
    ThisNode* n = g_pThisStack;
    if (!n) return;
    g_pThisStack = n->pNext;
    PoolFree(n, sizeof(ThisNode));
}

int ReleaseScope(const char* szFunctionName, Variable* pList, uint64_t nCallSerial) {
    if (!pList) return 1;
    return ReleaseRecords(szFunctionName, std::strlen(szFunctionName), pList, nCallSerial, false, 0);
}

ParamName* AppendParamName(const char* szName, ParamName** ppList) {
    ParamName* p = static_cast<ParamName*>(ArenaAlloc(sizeof(ParamName)));
    if (!p) return nullptr;
    p->szName = szName;
    p->pNext = nullptr;
    p->nLength = static_cast<uint32_t>(std::strlen(szName));
    p->bPlain = IsPlainName(szName);
    p->bFramed = p->bPlain && p->nLength && p->nLength < Variable::kShortName;
    std::memset(p->aName, 0, sizeof p->aName);
    if (p->bFramed) std::memcpy(p->aName, szName, p->nLength);
    for (; *ppList; ppList = &(*ppList)->pNext) {
        const ParamName* q = *ppList;
        if (!q->bPlain || (q->nLength == p->nLength && std::memcmp(q->szName, szName, p->nLength) == 0))
            p->bFramed = false;
    }
    *ppList = p;
    return p;
}

ParamName* GetParam(ParamName* pList, int nPosition) {
    for (int i = 0; i < nPosition && pList; i++) pList = pList->pNext;
    return pList;
}

}  // namespace kro

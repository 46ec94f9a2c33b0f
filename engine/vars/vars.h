// The variable store: records and lists, scopes, the this stack, member paths and calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "arena/text.h"
#include "host/value.h"
#include "vars/names.h"

namespace kro {

struct FlowNode;
struct OperandStack;

struct ParamName {
    const char* szName;
    ParamName* pNext;
    uint32_t nLength;
    bool bPlain;  // no member path and not "this": bound without the lookups of an assignment
    // Plain, shorter than a record's name array and unlike every parameter before it, all
    // of them plain: a call that binds the list from its start finds no record of that
    // name in its local list yet, and gives it a frame record made from aName.
    bool bFramed;
    // The name as a record holds it, padded with NULs (bFramed only).
    char aName[sizeof(void*) == 8 ? 8 : 12];
};

// What pCode holds, by Type.
union VarCode {
    FlowNode* pGraph;        // VT_FUNCTION
    HostFunction pFunction;  // VT_EXTFUNC
    HostGetter pGetter;      // VT_EXTVAR
};

// The value fields a variable carries; an assignment or a copy moves them as a whole.
struct VarFields {
    char* szValue = nullptr;  // VT_STRING: the text
    double dValue = 0;
    int Type = VT_NUMBER;
    ParamName* pParams = nullptr;
    struct Variable* pMembers = nullptr;
    VarCode pCode{};
    HostSetter pSetter = nullptr;  // VT_EXTVAR
};

struct Variable {
    Variable* pMembers;  // may be shared with copies (see CopyVariable)
    Variable* pNext;
    // A record holds one kind of value at a time, so the fields of the kinds share their
    // room: a number reads as 0 and a string as no text through any other Type (see
    // Number and Text). Every store writes the fields its Type uses.
    union {
        double dValue;  // VT_NUMBER
        char* szValue;  // VT_STRING: the text; the record owns one reference
        VarCode pCode;  // VT_FUNCTION, VT_EXTFUNC, VT_EXTVAR
    };
    union {
        ParamName* pParams;  // VT_FUNCTION
        HostSetter pSetter;  // VT_EXTVAR
    };
    // The name, at most 99 characters: here when shorter than the array, else a block of
    // its own whose address the array holds. Every object made by new is three or more
    // records for the rest of the run, so the record is kept to three 16-byte pool units.
    char aName[sizeof(void*) == 8 ? 8 : 12];
    uint8_t nNameLength;
    uint8_t Type;
    uint8_t nFlags;
    // Creation order, 40 bits; tells records made during a call from older ones.
    uint8_t nSerialHigh;
    uint32_t nSerialLow;

    static constexpr uint8_t kShared = 1;   // a copy took this record as the head of its member list
    static constexpr uint8_t kIndexed = 2;  // its member list has a name index (index.h)
    static constexpr uint8_t kArrayPart = 4;  // it has had an array part (array_part.h)
    static constexpr size_t kShortName = sizeof(aName);
    static constexpr uint64_t kMaxSerial = (uint64_t{1} << 40) - 1;

    bool HasLongName() const { return nNameLength >= kShortName; }
    char* Name() {
        if (!HasLongName()) return aName;
        char* p;
        std::memcpy(&p, aName, sizeof p);
        return p;
    }
    const char* Name() const { return const_cast<Variable*>(this)->Name(); }
    double Number() const { return Type == VT_NUMBER ? dValue : 0; }
    char* Text() const { return Type == VT_STRING ? szValue : nullptr; }
    bool IsShared() const { return nFlags & kShared; }
    uint64_t Serial() const { return uint64_t{nSerialHigh} << 32 | nSerialLow; }
    void SetSerial(uint64_t n) {
        nSerialHigh = static_cast<uint8_t>(n >> 32);
        nSerialLow = static_cast<uint32_t>(n);
    }
};
static_assert(sizeof(ParamName::aName) == Variable::kShortName, "a parameter's name is copied as one block");
static_assert(sizeof(Variable) == (sizeof(void*) == 8 ? 48 : 40),
              "a record is three 16-byte pool units, also where pointers have 4 bytes");

struct ThisNode {
    Variable* pVar;
    ThisNode* pNext;
};

extern Variable* g_pGlobalVars;
extern ThisNode* g_pThisStack;
// Forgets the global list, the this stack and the frame chunks beyond the library's own
// (the run's arena has been released); part of ResetRunState.
void ResetVariables();

// ---- variables.cpp
// Finds a variable by name or path in *pScope, then in the global list unless bConfined.
Variable* FindVariable(const char* szPath, Variable** pScope, bool bConfined = false);
// Reads the name in *pv (a TK_NAME) or calls it; *pv becomes the value. The kind.
int ReadVariable(Value* pv, Variable** pScope);
Variable* KRO_AddVar(const char* szName, size_t nNameLength, const VarFields& f, Variable** pList);
Variable* AssignVariable(const char* szPath, const VarFields& f, Variable** pScope);
Variable* AssignInScope(const char* szPath, const VarFields& f, Variable** pList);
Variable* DeclareInScope(const char* szPath, const VarFields& f, Variable** pList);
// The next three take name texts (as tokens carry them), whose cached information they use.
Variable* CopyVariable(char* szPath, char* szSource, Variable** pScope);
Variable* SetNumberVariable(char* szPath, double d, Variable** pScope);
Variable* SetStringVariable(char* szPath, char* szText, Variable** pScope);
// AssignVariable for a name text.
Variable* SetVariableFields(char* szPath, const VarFields& f, Variable** pScope);
// FindVariable for a name text.
Variable* FindCachedVariable(char* szText, Variable** pScope);
// The value fields of a record, for a copy that will share its member records (the
// head of its member list is marked shared).
VarFields ShareFields(Variable* pSource);
// A name with no member path, not "this" and not a call: it can be added to a list
// without the lookups of an assignment when the list cannot hold it yet.
bool IsPlainName(const char* szName);
// Assigns to an existing record: a function only takes a function, a host variable's
// setter receives the value, anything else is overwritten.
Variable* StoreInto(Variable* pExisting, const VarFields& f);
int PushThis(Variable* pVar);
void PopThis();
int ReleaseScope(const char* szFunctionName, Variable* pList, uint64_t nCallSerial);
// Frame records for the parameters of a call: a record like KRO_AddVar's for a framed
// parameter (its prepared name is copied as one block), taken from storage the calls
// share in nesting order; null when none can be had. A call marks the storage before
// binding, drops each of its records once unlinked, and restores the mark.
struct FrameMark {
    void* pChunk;
    size_t nUsed;
};
FrameMark MarkFrame();
void RestoreFrame(const FrameMark& mark);
Variable* AddFrameRecord(const ParamName* pParam, const VarFields& f, Variable** pList);
void DropFrameRecord(Variable* v);
ParamName* AppendParamName(const char* szName, ParamName** ppList);
// The node at that position, or none.
ParamName* GetParam(ParamName* pList, int nPosition);
// The serial the next record will get.
uint64_t NextVariableSerial();
// The serial of a new record, which it takes (an array part's new element).
uint64_t TakeVariableSerial();
// Sets it (tests: a run near the end of the serials).
void SetNextVariableSerial(uint64_t n);

// The record of the first component of a cached name, found as FindVariable finds it
// (for "this", the object of the method call, or none with ERR_VAR_TYPE recorded).
Variable* FindFirstComponent(const char* szText, NameInfo* pInfo, Variable** pScope);
// The object new makes, named by szName, the decimal text of n: an empty object assigned
// to that name in pScope, as AssignVariable assigns it. *pbGlobal tells whether the
// record is the global one of that name (a record of the scope's own list takes it).
Variable* AssignNewObject(const char* szName, size_t nLength, uint32_t n, Variable** pScope, bool* pbGlobal);
// A new member of pOwner named by the decimal text of n (its lookup has just failed).
Variable* AddNumberedMember(Variable* pOwner, uint32_t n, const VarFields& f);

// ---- paths.cpp
size_t FindFirstSeparator(const char* szPath);
// bQuiet: an unfinished string in an index records nothing.
size_t FindLastSeparator(const char* szPath, bool bQuiet = false);
// The member name of the component at szText ('.' or '['): a TK_STRING or TK_REF holding
// a new text, and the characters the component occupies; kind TK_ERROR on failure.
Value ReadPathComponent(const char* szText, Variable** pScope, size_t* pnLength);
Variable* FindMember(const char* szPath, Variable* pOwner, Variable** pScope);
// The member after the first one named szName in pOwner's list (*pbFound tells whether
// there is one of that name).
Variable* FindNextMember(Variable* pOwner, const char* szName, size_t nLength, bool* pbFound);
// The step of a for-in loop; its result (the member name, or 0 at the end) in *pResult.
int ForInStep(char* szLoopName, const Value& loopValue, const Value& objectValue, Value* pResult,
              Variable** pScope);
Variable* CreateMemberPath(const char* szPath, Variable** pList);
int CreateParentObjects(const char* szName);
// Whether a script can write szPath as a name: its own first name, then members, each a
// '.' and a name or an index in brackets. Index texts are only measured, not evaluated.
bool IsScriptPath(const char* szPath);
// The member of that name in pOwner's member list; nNumber is the number the name is the
// decimal text of, when the caller knows it, else -1. With a number, szName may be null.
Variable* FindMemberByName(Variable* pOwner, const char* szName, size_t nLength, int64_t nNumber = -1);
// Compares a record's name with a text of known length.
inline bool NameEquals(const Variable* pVar, const char* szName, size_t nLength) {
    if (pVar->nNameLength != nLength) return false;
    const char* pName = pVar->Name();
    for (size_t i = 0; i < nLength; i++)
        if (pName[i] != szName[i]) return false;
    return true;
}
// A record keeps a name shorter than kWordName in the first word of its array, padded
// with NULs (every record is made so), so that such a name compares as one word and
// its length. A name's information keeps the word it looks for (NameWord).
inline uint64_t RecordWord(const Variable* pVar) {
    uint64_t w;
    std::memcpy(&w, pVar->aName, sizeof w);
    return w;
}
static_assert(kWordName <= Variable::kShortName, "a word name is held in the record");
inline bool NameIsWord(const Variable* pVar, uint64_t nWord, size_t nLength) {
    return RecordWord(pVar) == nWord && pVar->nNameLength == nLength;
}
// Gives a new record its name of nLength characters (below Variable::kShortName, no NUL
// among them), padded as NameIsWord needs.
inline void SetShortName(Variable* pVar, const char* szName, size_t nLength) {
    if (nLength < kWordName) {
        const uint64_t w = NameWord(szName, nLength);
        std::memcpy(pVar->aName, &w, sizeof w);
        if (sizeof pVar->aName > sizeof w) std::memset(pVar->aName + sizeof w, 0, sizeof pVar->aName - sizeof w);
    } else {
        std::memset(pVar->aName, 0, sizeof pVar->aName);
        std::memcpy(pVar->aName, szName, nLength);  // where pointers have 4 bytes: 8 to 11 characters
    }
    pVar->nNameLength = static_cast<uint8_t>(nLength);
}
// The member of pOwner that a part's name denotes (see PartName), as FindMemberByName
// finds it.
Variable* FindMemberByPart(Variable* pOwner, const PartName& name);

// A member path the compiled steps read as an operand: a first component (a plain name
// or "this") and '.' members, no index and no call. Reading it has no effect but its
// value when it holds a number.
bool IsMemberPathName(char* szText);
// The number such a path holds (0 when a variable or member of it is missing), found as
// ReadVariable finds it; false, with nothing done, when it holds anything else or
// "this" has no object (the machine reads it then).
bool ReadMemberNumber(char* szText, Variable** pScope, double* pOut);

// ---- calls.cpp
// szCall is a name text (its cached information is used).
void CallFunction(Value* pResult, char* szCall, Variable** pScope);
char* ExtractCallName(const char* szCall);
// The length of the callee name of a call text; 0 when it has none.
size_t CallNameLength(const char* szCall);

// ---- fast reads (inline: the evaluator's hottest paths)
// The record a plain name (no member path, not "this", not a call) already has where
// a lookup would find it: the scope, then the global record the name remembers. Null
// when a full lookup is needed; nothing has happened then.
// The first component of a name (not "this") where the scope has it, else the global
// record the name remembers; null when neither is at hand.
inline Variable* FindFirstAtHand(const char* szText, const NameInfo* pInfo, Variable** pScope) {
    if (pScope == &g_pGlobalVars) return pInfo->pGlobal;
    const size_t n = pInfo->nFirstLength;
    if (n < kWordName) {
        const uint64_t w = pInfo->nFirstWord;
        for (Variable* v = *pScope; v; v = v->pNext)
            if (NameIsWord(v, w, n)) return v;
    } else {
        for (Variable* v = *pScope; v; v = v->pNext)
            if (NameEquals(v, szText, n)) return v;
    }
    return pInfo->pGlobal;
}
inline Variable* FindPlainAtHand(char* szName, Variable** pScope) {
    NameInfo* pInfo = NameInfoOf(szName);
    return pInfo && pInfo->bPlain ? FindFirstAtHand(szName, pInfo, pScope) : nullptr;
}
// Overwrites every field of a record with f (the record takes a reference to f's text).
inline void StoreFields(Variable* v, const VarFields& f) {
    char* szOld = v->Type == VT_STRING ? v->szValue : nullptr;
    if (f.Type == VT_NUMBER)
        v->dValue = f.dValue;
    else if (f.Type == VT_STRING)
        v->szValue = RetainText(f.szValue);
    else
        v->pCode = f.pCode;
    ReleaseText(szOld);
    v->Type = static_cast<uint8_t>(f.Type);
    v->pMembers = f.pMembers;
    if (f.Type == VT_EXTVAR)
        v->pSetter = f.pSetter;
    else
        v->pParams = f.pParams;
}
// Stores a number into a record an assignment of a number would overwrite (neither a
// function nor a host variable): every other field goes, members included.
inline void StoreNumberInto(Variable* v, double d) {
    VarFields f;
    f.dValue = d;
    StoreFields(v, f);
}

}  // namespace kro

// What the engine works out once about a name text and keeps with it: where its
// components are, the converted index expressions, the global record of a plain name,
// and the cut-up call text of a call. The information hangs off the text (its header's
// cache) and goes with it, so a compiled expression resolves its names without cutting
// or converting anything again. Everything here gives exactly the lookups, evaluations
// and errors of the uncached path, at the same moments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arena/text.h"
#include "host/value.h"

namespace kro {

struct Variable;
struct VarFields;
struct NameInfo;

// Names shorter than this compare as one word (vars.h: NameIsWord).
constexpr size_t kWordName = 8;
// The word a record of that name (nLength below kWordName) holds first.
inline uint64_t NameWord(const char* szName, size_t nLength) {
    // Shifted into place as the characters lie in memory: a copy of nLength bytes would
    // be a call.
    uint64_t w = 0;
    for (size_t i = 0; i < nLength; i++) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w |= uint64_t{static_cast<unsigned char>(szName[i])} << (56 - 8 * i);
#else
        w |= uint64_t{static_cast<unsigned char>(szName[i])} << (8 * i);
#endif
    }
    return w;
}

// Whether a member list compares the name as a word: short, and not the digits of a
// number (an element's name, which the lookups by number find wherever it is kept).
inline bool IsMemberWord(const char* szName, size_t nLength) {
    return nLength && nLength < kWordName && !(szName[0] >= '0' && szName[0] <= '9');
}

struct PathPart {
    bool bIndex;           // '[' component; else '.'
    uint32_t nOffset;      // where it starts in the path
    uint32_t nSpan;        // characters it occupies
    char* szName;          // '.': the member name (a cache text)
    uint32_t nNameLength;
    bool bWord;            // '.': a name a member list compares as a word (IsMemberWord)
    uint64_t nWord;        // its NameWord
    Token* pIndex;         // '[': the index expression, converted at its first evaluation
};

struct CompiledExpr;

struct CallArg {
    uint32_t nOffset;
    uint32_t nLength;
    Token* pList;  // converted at the first evaluation
    CompiledExpr* pCode;  // the list's compiled form, as a flow node keeps one
};

struct CallInfo {
    char* szCallee;  // the text before the argument list; null when there is none
    int nArgs;       // arguments that scan cleanly
    bool bScanFails; // the argument after them does not end at ',' or ')'
    CallArg* aArgs;
    // The callee has no owner (no member path, not "this"): its member name is itself.
    bool bPlainCallee;
    // A plain callee's information: the global record it remembers is the one the
    // callee's lookup finds.
    NameInfo* pCalleeInfo;
    // Whether a call of the function last met needs its call object (see BindCall).
    const void* pDecidedFor;
    bool bNeedsCallObject;
    bool bArgsConverted;  // every argument has its list: a call copies nothing
};

struct NameInfo {
    uint32_t nBytes;  // the size of this block, parts included
    uint32_t nLength;
    uint32_t nFirstLength;  // the first component
    bool bCall;             // ends in ')'
    bool bThis;             // the first component is "this"
    bool bCached;           // the parts describe the whole path exactly
    bool bPlain;            // cached, no member parts, not "this", not a call: one lookup
    uint32_t nParts;
    PathPart* aParts;
    uint64_t nFirstWord;    // NameWord of a first component shorter than kWordName
    Variable* pGlobal;      // the global record of the first component, once found
    CallInfo* pCall;        // built at the first call
};

// Makes the information of a name text on its first use; see NameInfoOf.
NameInfo* MakeNameInfo(char* szText);
// Gives the name text of an object made by new (its decimal digits, no information yet)
// the information MakeNameInfo would make for it, with pGlobal the global record of
// that name when the object is it. Nothing happens when memory runs out: the text's
// lookups then take the uncached path.
void GiveObjectNameInfo(char* szText, Variable* pGlobal);
// The information of a name text (a text of the arena's text kind); null when it could
// not be made, and then the caller takes the uncached path.
inline NameInfo* NameInfoOf(char* szText) {
    if (void* p = HeaderOf(szText)->pCache) return static_cast<NameInfo*>(p);
    return MakeNameInfo(szText);
}

// The member name a part denotes: a '.' name as it stands, a '[' index evaluated in
// pScope. Holds a text reference while in use.
struct PartName {
    const char* szName = nullptr;
    size_t nLength = 0;
    int nKind = TK_STRING;  // TK_REF when the index named a function or object
    char* szHeld = nullptr;
    int64_t nNumber = -1;  // an index number: the name is its decimal text
    // Set by a caller that looks the name up by nNumber: a number's digits are then not
    // written (szName stays null) and the lookup writes them only if it needs them.
    bool bDeferDigits = false;
    // A '.' name a member list compares as a word (IsMemberWord), and that word.
    bool bWord = false;
    uint64_t nWord = 0;
    char aDigits[16];
};
bool ResolvePartName(PathPart& part, const char* szPath, Variable** pScope, PartName* pOut);
// The member name an index value gives: a number in decimal (as an unsigned 32-bit
// value), a string or reference by its text; false for any other value. Takes over
// the value's reference.
bool IndexName(Value v, PartName* pOut);
void DropPartName(PartName* p);

}  // namespace kro

// Member paths: cutting a path into components, turning a component into a member
// name, resolving paths through member lists, the for-in step, and the objects a dotted
// host-function name needs.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "engine_limits.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "statements/statements.h"
#include "vars/array_part.h"
#include "vars/index.h"
#include "vars/names.h"
#include "vars/vars.h"

namespace kro {

namespace {

bool IsSeparator(char c) { return c == '.' || c == '['; }

bool ValueIsName(const Value& v) { return v.nKind == TK_STRING || v.nKind == TK_REF; }

// The text the loop variable holds, when the next member's name (nLength characters)
// can be written over it: no holder sees it but the variable's record and the value just
// read from it (released after the step), nothing was derived from it, it has the room,
// and the store would only put the new text in the record's place (a plain name whose
// record holds this text and nothing else). Null for the general path, which makes a new
// text and stores it; the reference switches always take that path.
char* LoopTextToRewrite(char* szLoopName, const Value& loopValue, size_t nLength, Variable** pScope) {
    if (g_bReferenceEval || g_bLinearLookups || loopValue.nKind != TK_STRING || !loopValue.szText) return nullptr;
    const TextHeader* h = HeaderOf(loopValue.szText);
    if (h->nRefs != 2 || h->nCapacity < nLength || h->bPinned || h->bCompiled || h->bShared || h->pCache)
        return nullptr;
    NameInfo* pInfo = NameInfoOf(szLoopName);
    if (!pInfo || !pInfo->bPlain) return nullptr;
    const Variable* v = FindFirstComponent(szLoopName, pInfo, pScope);
    if (!v || v->Type != VT_STRING || v->szValue != loopValue.szText || v->pMembers || v->pParams) return nullptr;
    return loopValue.szText;
}

// Writes k - 1 over the decimal digits of k (k > 0, no leading zero), as DecimalText
// would write it, and ends the text there.
void StepDecimalDown(char* szText, size_t nDigits) {
    size_t i = nDigits;
    while (szText[--i] == '0') szText[i] = '9';
    szText[i]--;
    if (i == 0 && szText[0] == '0' && nDigits > 1) std::memmove(szText, szText + 1, --nDigits);
    szText[nDigits] = '\0';
    HeaderOf(szText)->nLength = static_cast<uint32_t>(nDigits);
}

}  // namespace

size_t FindFirstSeparator(const char* szPath) {
    const size_t n = std::strcspn(szPath, ".[");
    return szPath[n] ? n : 0;
}

size_t FindLastSeparator(const char* szPath, bool bQuiet) {
    const size_t nLength = std::strlen(szPath);
    if (!nLength) return 0;
    if (szPath[nLength - 1] != ']') {
        const char* p = std::strrchr(szPath, '.');
        return p ? static_cast<size_t>(p - szPath) : 0;
    }
    size_t nLast = 0;
    const char* p = szPath;
    while ((p = std::strchr(p, '['))) {
        char cDelimiter = 0;
        size_t n = 0;
        if (!ScanExpression(p + 1, &cDelimiter, &n, bQuiet) || cDelimiter != ']' || !n) return 0;
        nLast = static_cast<size_t>(p - szPath);
        p += n + 2;
    }
    return nLast;
}

Value ReadPathComponent(const char* szText, Variable** pScope, size_t* pnLength) {
    Value name = g_ErrorValue;
    if (szText[0] == '.') {
        const char* szRest = szText + 1;
        const size_t nSep = FindFirstSeparator(szRest);
        const size_t n = nSep ? nSep : std::strlen(szRest);
        if (!n) return name;
        char* s = NewText(szRest, n);
        if (!s) return name;
        *pnLength = 1 + n;
        return {s, 0, TK_STRING, nullptr};
    }
    if (szText[0] != '[') return name;
    char cDelimiter = 0;
    size_t n = 0;
    if (!ScanExpression(szText + 1, &cDelimiter, &n) || cDelimiter != ']' || !n) return name;
    char* szIndex = NewText(szText + 1, n);
    if (!szIndex) return name;
    Value v;
    EvaluateText(&v, szIndex, pScope);
    ReleaseText(szIndex);
    PartName part;
    if (!IndexName(v, &part)) {
        DropPartName(&part);
        return name;
    }
    // A string or reference keeps its own text (texts never change, so sharing is a
    // copy); a number's digits become a text.
    char* s = part.szHeld ? part.szHeld : NewText(part.szName, part.nLength);
    if (!s) return name;
    *pnLength = n + 2;
    return {s, 0, part.nKind, nullptr};
}

Variable* FindMemberByName(Variable* pOwner, const char* szName, size_t nLength, int64_t nNumber) {
    // Most objects have a few members: those are searched here, and only a list found
    // to be long goes to its index (which gives the same answer).
    if (szName && !(pOwner->nFlags & (Variable::kIndexed | Variable::kArrayPart))) {
        size_t n = 0;
        for (Variable* v = pOwner->pMembers; v; v = v->pNext) {
            if (NameEquals(v, szName, nLength)) return v;
            if (++n == kIndexThreshold) break;
        }
        if (n < kIndexThreshold) return nullptr;
    }
    // A record is handed out: an array part becomes its records first.
    if (!MaterialiseArrayPart(pOwner)) return nullptr;
    return FindMemberIndexed(pOwner, szName, nLength, nNumber);
}

Variable* FindMemberByPart(Variable* pOwner, const PartName& name) {
    // A short name compares as one word, down the few members most objects have.
    if (name.bWord && !(pOwner->nFlags & Variable::kIndexed)) {
        size_t n = 0;
        for (Variable* v = pOwner->pMembers; v; v = v->pNext) {
            if (NameIsWord(v, name.nWord, name.nLength)) return v;
            if (++n == kIndexThreshold) break;
        }
        if (n < kIndexThreshold) return nullptr;
    }
    return FindMemberByName(pOwner, name.szName, name.nLength, name.nNumber);
}

bool IsMemberPathName(char* szText) {
    // An index or a call is cut into parts when the information is made, and what that
    // finds wrong must be met at the machine's moment: such names are never looked at.
    if (!szText || !std::strchr(szText, '.') || std::strpbrk(szText, "[()")) return false;
    const NameInfo* pInfo = NameInfoOf(szText);
    return pInfo && pInfo->bCached && !pInfo->bCall && pInfo->nParts;
}

bool ReadMemberNumber(char* szText, Variable** pScope, double* pOut) {
    NameInfo* pInfo = NameInfoOf(szText);
    // Without an object, "this" records an error when the machine reads it.
    if (pInfo->bThis && !g_pThisStack) return false;
    // The lookups of a read (FindWithNameInfo): a '.' part is a name, never evaluated.
    Variable* v = FindFirstComponent(szText, pInfo, pScope);
    for (uint32_t i = 0; v && i < pInfo->nParts; i++) {
        const PathPart& part = pInfo->aParts[i];
        PartName name;
        name.szName = part.szName;
        name.nLength = part.nNameLength;
        name.bWord = part.bWord;
        name.nWord = part.nWord;
        v = FindMemberByPart(v, name);
    }
    if (!v) {
        *pOut = 0;  // a missing variable or member reads as 0
        return true;
    }
    if (v->Type != VT_NUMBER) return false;
    *pOut = v->dValue;
    return true;
}

Variable* FindMember(const char* szPath, Variable* pOwner, Variable** pScope) {
    for (;;) {
        size_t n = 0;
        Value name = ReadPathComponent(szPath, pScope, &n);
        if (!ValueIsName(name)) return nullptr;
        const bool bMore = IsSeparator(szPath[n]);
        Variable* v = FindMemberByName(pOwner, name.szText, TextLength(name.szText));
        ReleaseText(name.szText);
        if (!v || !bMore) return v;
        szPath += n;
        pOwner = v;
    }
}

Variable* FindNextMember(Variable* pOwner, const char* szName, size_t nLength, bool* pbFound) {
    // The record a search from the head finds first, through the list's index when it
    // is long: a loop over a big object does not walk its members again at every step.
    PartName name;
    name.szName = szName;
    name.nLength = nLength;
    // A long list goes to its index by the characters: no word is needed there.
    name.bWord = !(pOwner->nFlags & Variable::kIndexed) && IsMemberWord(szName, nLength);
    if (name.bWord) name.nWord = NameWord(szName, nLength);
    Variable* v = FindMemberByPart(pOwner, name);
    *pbFound = v != nullptr;
    return v ? v->pNext : nullptr;
}

// Out of line: inlined, it makes ApplyBinary, the path of every operator on strings, heavier.
KRO_NOINLINE int ForInStep(char* szLoopName, const Value& loopValue, const Value& objectValue, Value* pResult,
              Variable** pScope) {
    *pResult = {nullptr, 0, TK_NUMBER, nullptr};  // the number 0 ends a for-in loop
    if (!szLoopName) {
        SetError(ERR_OPERATION, -1);
        return 0;
    }
    if (objectValue.nKind != TK_REF) return 1;
    const unsigned long nOutOfMemory = OutOfMemoryCount();
    Variable* pObject = FindCachedVariable(objectValue.szText, pScope);
    if (!pObject) {
        // Missing for want of memory (an array part that could not become records): 4 stays.
        if (OutOfMemoryCount() == nOutOfMemory) SetError(ERR_OPERATION, -1);
        return 0;
    }
    const char* pName;
    size_t nNameLength;
    char aDigits[16];
    if (HasArrayPart(pObject)) {
        // The records of a part run from the highest number down: the member after
        // element k is k - 1, and a name that is no element starts at the newest.
        size_t k = ArrayPartCount(pObject);
        size_t nDigits = 0;  // the loop variable's text is k in decimal, with this many digits
        if (loopValue.nKind != TK_NUMBER && loopValue.szText) {
            const size_t nLength = std::strlen(loopValue.szText);
            const int64_t n = DecimalName(loopValue.szText, nLength);
            if (n >= 0 && static_cast<uint64_t>(n) < k) {
                k = static_cast<size_t>(n);
                nDigits = nLength;
            }
        }
        if (k == 0) return 1;
        if (nDigits) {
            if (char* szText = LoopTextToRewrite(szLoopName, loopValue, 0, pScope)) {
                StepDecimalDown(szText, nDigits);
                *pResult = {RetainText(szText), 0, TK_STRING, nullptr};
                return 1;
            }
        }
        pName = aDigits;
        nNameLength = DecimalText(static_cast<uint32_t>(k - 1), aDigits);
    } else {
        if (!pObject->pMembers) return 1;
        Variable* pChosen = pObject->pMembers;
        if (loopValue.nKind != TK_NUMBER && loopValue.szText) {
            bool bFound = false;
            // A name holds no NUL: the loop variable's text is compared up to its first.
            const size_t nLength = std::strlen(loopValue.szText);
            Variable* pAfter = FindNextMember(pObject, loopValue.szText, nLength, &bFound);
            if (bFound) {
                if (!pAfter) return 1;
                pChosen = pAfter;
            }
        }
        pName = pChosen->Name();
        nNameLength = pChosen->nNameLength;
    }
    if (char* szText = LoopTextToRewrite(szLoopName, loopValue, nNameLength, pScope)) {
        std::memcpy(szText, pName, nNameLength);
        szText[nNameLength] = '\0';
        HeaderOf(szText)->nLength = static_cast<uint32_t>(nNameLength);
        *pResult = {RetainText(szText), 0, TK_STRING, nullptr};
        return 1;
    }
    char* szCopy = NewText(pName, nNameLength);
    if (!szCopy) return 0;
    if (!SetStringVariable(szLoopName, szCopy, pScope)) {
        ReleaseText(szCopy);
        return 0;
    }
    *pResult = {szCopy, 0, TK_STRING, nullptr};
    return 1;
}

Variable* CreateMemberPath(const char* szPath, Variable** pList) {
    for (;;) {
        size_t n = 0;
        Value name = ReadPathComponent(szPath, pList, &n);
        if (!ValueIsName(name)) return nullptr;
        // An object that exists already keeps its members; anything else is assigned.
        Variable* pObject = FindVariable(name.szText, pList, true);
        if (!pObject || pObject->Type != VT_OBJECT) {
            VarFields f;
            f.Type = VT_OBJECT;
            pObject = AssignInScope(name.szText, f, pList);
        }
        ReleaseText(name.szText);
        if (!pObject) return nullptr;
        if (!IsSeparator(szPath[n])) return pObject;
        if (!MaterialiseArrayPart(pObject)) return nullptr;  // records join its list
        szPath += n;
        pList = &pObject->pMembers;
    }
}

bool IsScriptPath(const char* szPath) {
    // A name is the characters IsNameChar takes; the lexer reads a leading digit as a
    // number, and no other byte outside brackets.
    const auto bDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = szPath;
    if (bDigit(*p)) {
        // The only global a digit starts is an object made by new, named by its number
        // in plain decimal (32 bits).
        uint64_t n = 0;
        for (; bDigit(*p) && n <= 0xFFFFFFFFu; p++) n = n * 10 + static_cast<uint64_t>(*p - '0');
        if ((szPath[0] == '0' && p - szPath > 1) || n > 0xFFFFFFFFu) return false;
    } else {
        if (!IsNameChar(*p)) return false;
        while (IsNameChar(*p)) p++;
    }
    while (*p) {
        if (*p == '.') {
            if (!IsNameChar(*++p)) return false;
            while (IsNameChar(*p)) p++;
        } else if (*p == '[') {
            // An index ends at the ']' that closes it, as a lookup cuts it.
            char cDelimiter = 0;
            size_t n = 0;
            if (!ScanExpression(p + 1, &cDelimiter, &n, true) || cDelimiter != ']' || !n) return false;
            p += n + 2;
        } else {
            return false;
        }
    }
    return true;
}

int CreateParentObjects(const char* szName) {
    const size_t nLast = FindLastSeparator(szName);
    if (!nLast) return 1;
    char* szOwner = NewText(szName, nLast);
    if (!szOwner) return 0;
    const size_t nFirst = FindFirstSeparator(szOwner);
    if (!nFirst) {
        // A single owner is never created: registering m.sin needs an existing m.
        ReleaseText(szOwner);
        return 1;
    }
    char* szFirst = NewText(szOwner, nFirst);
    Variable* pObject = nullptr;
    if (szFirst) {
        pObject = FindVariable(szFirst, &g_pGlobalVars, true);
        if (!pObject || pObject->Type != VT_OBJECT) {
            VarFields f;
            f.Type = VT_OBJECT;
            pObject = AssignVariable(szFirst, f, &g_pGlobalVars);
        }
        ReleaseText(szFirst);
    }
    int nResult = 0;
    if (pObject && MaterialiseArrayPart(pObject))
        nResult = CreateMemberPath(szOwner + nFirst, &pObject->pMembers) != nullptr;
    ReleaseText(szOwner);
    return nResult;
}

}  // namespace kro

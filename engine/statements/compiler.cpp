// The statement compiler: turns prepared script text into a flow graph of small nodes,
// each holding at most one postfix expression. Function definitions are carried out
// while compiling.
#include <cstdint>
#include <cstring>
#include <string>

#include "arena/address_map.h"
#include "arena/arena.h"
#include "arena/text.h"
#include "engine_limits.h"
#include "eval/budget.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"
#include "host/interpret.h"
#include "host/run_state.h"
#include "statements/statements.h"
#include "vars/vars.h"

namespace kro {

namespace {

// A compiled statement or list: where control enters, and the node whose pNext receives
// what follows (none when every way through ends in a jump).
struct Compiled {
    FlowNode* pFirst = nullptr;
    FlowNode* pExit = nullptr;
    bool bHasExit = true;
};

// Compared character by character: the keywords are constants, so this compiles to a
// few compares, most of them ending at the first character.
inline bool StartsWith(const char* szText, const char* szPrefix) {
    for (; *szPrefix; szText++, szPrefix++)
        if (*szText != *szPrefix) return false;
    return true;
}

bool IsKeywordEnd(char c) { return c == ';' || c == ' ' || c == '\n' || c == '\0'; }

// Moves to the first character of the set or the end, counting the newlines passed.
const char* SkipTo(const char* pos, const char* szSet) {
    while (*pos && !std::strchr(szSet, *pos)) {
        if (*pos == '\n') g_nCurrentLine++;
        pos++;
    }
    return pos;
}


// A node of the kind holding the list: ready to run while the run's ready lists stay
// small, else packed (its records released). One block per node, so that a packed node
// costs its record and the bytes of its expression.
FlowNode* NewNode(FlowNode** pLink, int nKind, Token* pTokens) {
    size_t nTokens = 0;
    for (const Token* t = pTokens; t; t = t->pNext) nTokens++;
    const bool bReady = nTokens <= UINT16_MAX && g_Run.nReadyTokens + nTokens <= g_nReadyTokenLimit;
    const size_t nBytes = sizeof(FlowNode) + (bReady ? PackedSize(nullptr) : PackedSize(pTokens));
    FlowNode* n = static_cast<FlowNode*>(PoolAlloc(nBytes));
    if (!n) {
        FreeTokenList(pTokens);
        return nullptr;
    }
    std::memset(n, 0, sizeof *n);
    n->nKind = static_cast<uint8_t>(nKind);
    if (bReady) {
        n->pTokens = pTokens;
        n->nReadyTokens = static_cast<uint16_t>(nTokens);
        g_Run.nReadyTokens += nTokens;
        PackTokens(nullptr, reinterpret_cast<uint8_t*>(n + 1));
    } else {
        PackTokens(pTokens, reinterpret_cast<uint8_t*>(n + 1));
    }
    n->nLine = g_nCurrentLine;
    n->pMadeBefore = g_Run.pNewestNode;
    g_Run.pNewestNode = n;
    if (pLink) *pLink = n;
    return n;
}

// Releases a node made by NewNode, its lists and their references.
void FreeNode(FlowNode* n) {
    g_Run.nReadyTokens -= n->nReadyTokens;
    ReleaseCompiled(n->pCompiled);
    FreeTokenList(n->pTokens);
    const size_t nPacked = ReleasePacked(PackedListOf(n));
    PoolFree(n, sizeof(FlowNode) + nPacked);
}

// Adds every identifier of a name operand that is looked up in the current scope: all
// of them but the callee of a plain call, which is looked up in the global list only.
void CollectNames(const char* szText, std::string* pNames) {
    const char* p = szText;
    if (EndsWithParen(szText)) {
        const size_t nCallee = CallNameLength(szText);
        if (nCallee && !std::memchr(szText, '.', nCallee) && !std::memchr(szText, '[', nCallee)) p += nCallee;
    }
    while (*p) {
        if (!IsNameChar(*p)) {
            p++;
            continue;
        }
        const char* q = p;
        while (IsNameChar(*q)) q++;
        if (*p < '0' || *p > '9') {
            pNames->append(p, static_cast<size_t>(q - p));
            pNames->push_back('\1');
        }
        p = q;
    }
}

// What the bodies compiled so far can reach (g_Run.Bodies), by their first node, each an
// arena block. It is asked only when a call site meets a function it has not decided for,
// so the nodes themselves carry nothing for it.
bool KeepBody(BodyInfo* pBody) { return PutAddress(&g_Run.Bodies, pBody->pGraph, pBody); }

const BodyInfo* FindBody(const FlowNode* pGraph) {
    return static_cast<const BodyInfo*>(FindAddress(g_Run.Bodies, pGraph));
}

// Works out what the nodes made since pStop (the body just compiled) can reach.
void DescribeBody(FlowNode* pFirst, FlowNode* pStop) {
    if (!pFirst) return;
    std::string names(1, '\1');
    bool bAnyName = false;
    try {
        for (FlowNode* n = g_Run.pNewestNode; n && n != pStop; n = n->pMadeBefore) {
            int nPrevious = TK_END;
            auto see = [&](const Token& t) {
                if (t.nKind == TK_NAME) CollectNames(t.szText, &names);
                if (t.nKind == TK_VAR && nPrevious != TK_NAME) bAnyName = true;
                nPrevious = t.nKind;
            };
            // A node has its list ready or packed, never both yet.
            for (const Token* t = n->pTokens; t; t = t->pNext) see(*t);
            Token t;
            for (const uint8_t* p = PackedListOf(n); (p = ReadPacked(p, &t)) != nullptr;) see(t);
        }
    } catch (...) {
        RecordOutOfMemory();  // the names could not be held: the run ends
        return;               // unknown: every call builds its call object
    }
    BodyInfo* pBody = static_cast<BodyInfo*>(ArenaAlloc(sizeof(BodyInfo) + names.size() + 1));
    if (!pBody) return;  // unknown: every call builds its call object
    pBody->pGraph = pFirst;
    pBody->bAnyName = bAnyName;
    pBody->szNames = reinterpret_cast<char*>(pBody + 1);
    std::memcpy(pBody->szNames, names.c_str(), names.size() + 1);
    if (!KeepBody(pBody)) ArenaFree(pBody);
}

// Skips blanks, then takes characters up to the stop set. Null when a character that
// cannot be part of a name comes first (error 60 recorded) or when out of memory.
char* ReadName(const char** pPos, const char* szStopSet) {
    const char* pos = SkipBlanks(*pPos, "");
    const char* p = pos;
    while (*p && !std::strchr(szStopSet, *p)) {
        if (!IsIdentifierChar(*p)) {
            SetError(ERR_FUNCTION_DEF, -1);
            return nullptr;
        }
        p++;
    }
    *pPos = p;
    return NewText(pos, static_cast<size_t>(p - pos));
}

bool HasInToken(const Token* pList) {
    for (; pList; pList = pList->pNext)
        if (pList->nKind == TK_IN) return true;
    return false;
}

// Extracts and converts the expression at *pPos; *pcDelimiter is where it stopped.
// *pPos moves to the delimiter.
Token* ConvertExpressionAt(const char** pPos, char* pcDelimiter) {
    size_t n = 0;
    char* szCopy = ExtractExpression(*pPos, pcDelimiter, &n);
    if (!szCopy) return nullptr;
    Token* pList = ConvertToPostfix(szCopy);
    ArenaFree(szCopy);
    if (pList) *pPos += n;
    return pList;
}

// The link that leads into the next statement of a list.
FlowNode** LinkPlace(FlowNode** ppFirst, const Compiled& list, bool bAnyLinked) {
    return bAnyLinked ? &list.pExit->pNext : ppFirst;
}

bool CompileStatementList(const char** pPos, const char* szTerminators, FlowNode* pContinue, FlowNode* pBreak,
                          Compiled* pOut);

bool CompileBody(const char** pPos, FlowNode* pContinue, FlowNode* pBreak, Compiled* pOut) {
    *pPos = SkipBlanks(*pPos, "");
    if (**pPos == '{') {
        (*pPos)++;
        return CompileStatementList(pPos, "}", pContinue, pBreak, pOut);
    }
    return CompileStatementList(pPos, "\n", pContinue, pBreak, pOut);
}

// Extracts the expression at *pPos, which must end at cExpected (else nSyntaxError), then
// converts it; *pPos moves past the delimiter. The delimiter is checked before the
// conversion, so a header that ends wrongly reports its syntax error.
Token* CompileEndingAt(const char** pPos, char cExpected, int nSyntaxError) {
    char cDelimiter = 0;
    size_t n = 0;
    char* szCopy = ExtractExpression(*pPos, &cDelimiter, &n);
    if (!szCopy) return nullptr;
    if (cDelimiter != cExpected) {
        ArenaFree(szCopy);
        SetError(nSyntaxError, -1);
        return nullptr;
    }
    Token* pList = ConvertToPostfix(szCopy);
    ArenaFree(szCopy);
    if (pList) *pPos += n + 1;
    return pList;
}

// Reads "( expression )" after a keyword into a condition node.
FlowNode* CompileHeader(const char** pPos, int nSyntaxError) {
    const char* pos = SkipBlanks(*pPos, "");
    if (*pos != '(') {
        SetError(nSyntaxError, -1);
        return nullptr;
    }
    pos++;
    Token* pList = CompileEndingAt(&pos, ')', nSyntaxError);
    if (!pList) return nullptr;
    *pPos = pos;
    return NewNode(nullptr, NK_CONDITION, pList);
}

bool CompileIf(const char** pPos, FlowNode* pContinue, FlowNode* pBreak, Compiled* pOut) {
    FlowNode* t = CompileHeader(pPos, ERR_IF_SYNTAX);
    if (!t) return false;
    Compiled thenPart, elsePart;
    if (!CompileBody(pPos, pContinue, pBreak, &thenPart)) return false;
    t->pTrue = thenPart.pFirst;
    bool bElse = false;
    *pPos = SkipBlanks(*pPos, "");
    if (StartsWith(*pPos, "else")) {
        *pPos += 4;
        if (!CompileBody(pPos, pContinue, pBreak, &elsePart)) return false;
        t->pNext = elsePart.pFirst;
        bElse = elsePart.pFirst != nullptr;
    }
    const bool bThenJumps = thenPart.pFirst && !thenPart.bHasExit;
    const bool bElseJumps = bElse && !elsePart.bHasExit;
    pOut->pFirst = t;
    if (!bThenJumps) {
        FlowNode* j = NewNode(nullptr, NK_JOIN, nullptr);
        if (!j) return false;
        if (thenPart.pFirst)
            thenPart.pExit->pNext = j;
        else
            t->pTrue = j;
        if (!bElse)
            t->pNext = j;
        else if (!bElseJumps)
            elsePart.pExit->pNext = j;
        pOut->pExit = j;
        pOut->bHasExit = true;
    } else if (!bElse) {
        pOut->pExit = t;  // the false way leaves through the condition
        pOut->bHasExit = true;
    } else {
        pOut->pExit = elsePart.pExit;
        pOut->bHasExit = elsePart.bHasExit;
    }
    return true;
}

// The loop shape: T tests, a false value leaves through the join X, the body leads to
// the step S (for) or straight back to T (while, for-in); continue goes the same way.
bool CompileLoop(const char** pPos, FlowNode* t, FlowNode* s, Compiled* pOut) {
    FlowNode* x = NewNode(&t->pNext, NK_JOIN, nullptr);
    if (!x) return false;
    FlowNode* pAgain = s ? s : t;
    Compiled body;
    if (!CompileBody(pPos, pAgain, x, &body)) return false;
    t->pTrue = body.pFirst ? body.pFirst : pAgain;
    if (body.pFirst && body.bHasExit) body.pExit->pNext = pAgain;
    if (s) s->pNext = t;
    pOut->pFirst = t;
    pOut->pExit = x;
    pOut->bHasExit = true;
    return true;
}

bool CompileWhile(const char** pPos, Compiled* pOut) {
    FlowNode* t = CompileHeader(pPos, ERR_WHILE_SYNTAX);
    return t && CompileLoop(pPos, t, nullptr, pOut);
}

bool CompileFor(const char** pPos, Compiled* pOut) {
    const char* pos = SkipBlanks(*pPos, "");
    if (*pos != '(') {
        SetError(ERR_FOR_SYNTAX, -1);
        return false;
    }
    pos++;
    char cDelimiter = 0;
    Token* pInit = ConvertExpressionAt(&pos, &cDelimiter);
    if (!pInit) return false;
    if (cDelimiter == ')') {
        pos++;
        if (!HasInToken(pInit)) {
            FreeTokenList(pInit);
            SetError(ERR_FOR_SYNTAX, -1);
            return false;
        }
        FlowNode* t = NewNode(nullptr, NK_CONDITION, pInit);
        *pPos = pos;
        return t && CompileLoop(pPos, t, nullptr, pOut);
    }
    if (cDelimiter != ';') {
        FreeTokenList(pInit);
        SetError(ERR_FOR_SYNTAX, -1);
        return false;
    }
    pos++;
    FlowNode* i = NewNode(nullptr, NK_EXPRESSION, pInit);
    if (!i) return false;
    Token* pCondition = CompileEndingAt(&pos, ';', ERR_FOR_SYNTAX);
    if (!pCondition) return false;
    if (pCondition->nKind == TK_END && !pCondition->pNext) {
        FreeTokenList(pCondition);
        pCondition = ConvertToPostfix("1");  // an empty condition is always true
        if (!pCondition) return false;
    }
    FlowNode* t = NewNode(&i->pNext, NK_CONDITION, pCondition);
    if (!t) return false;
    Token* pStep = CompileEndingAt(&pos, ')', ERR_FOR_SYNTAX);
    if (!pStep) return false;
    FlowNode* s = NewNode(nullptr, NK_EXPRESSION, pStep);
    if (!s) return false;
    *pPos = pos;
    if (!CompileLoop(pPos, t, s, pOut)) return false;
    pOut->pFirst = i;
    return true;
}

bool CompileFunctionDefinition(const char** pPos) {
    g_Run.nDefinitions++;
    char* szName = ReadName(pPos, "( ");
    if (!szName) return false;
    const char* pos = SkipBlanks(*pPos, "");
    if (*pos != '(') {
        ReleaseText(szName);
        SetError(ERR_FUNCTION_DEF, -1);
        return false;
    }
    pos++;
    ParamName* pParams = nullptr;
    for (;;) {
        char* szParam = ReadName(&pos, "), ");
        if (!szParam) {
            ReleaseText(szName);
            return false;
        }
        if (szParam[0] && !AppendParamName(szParam, &pParams)) {
            ReleaseText(szName);
            return false;
        }
        pos = SkipBlanks(pos, "),");
        if (*pos == ')') break;
        if (*pos == '\0') {
            ReleaseText(szName);
            SetError(ERR_FUNCTION_DEF, -1);
            return false;
        }
        pos++;
    }
    *pPos = pos + 1;
    Compiled body;
    FlowNode* pBefore = g_Run.pNewestNode;
    if (!CompileBody(pPos, nullptr, nullptr, &body)) {
        ReleaseText(szName);
        return false;
    }
    DescribeBody(body.pFirst, pBefore);
    // A body of function definitions only is an empty body; calling it gives nothing.
    VarFields f;
    f.Type = VT_FUNCTION;
    f.pParams = pParams;
    f.pCode.pGraph = body.pFirst;
    const bool bOk = AssignVariable(szName, f, &g_pGlobalVars) != nullptr;
    ReleaseText(szName);
    return bOk;
}

bool CompileStatementList(const char** pPos, const char* szTerminators, FlowNode* pContinue, FlowNode* pBreak,
                          Compiled* pOut) {
    if (!EnterNesting()) return false;
    struct Leave {
        ~Leave() { LeaveNesting(); }
    } leave;
    FlowNode* pFirst = nullptr;
    Compiled list;  // pExit: the exit of the statement linked last
    bool bAnyLinked = false;
    const bool bBraced = std::strchr(szTerminators, '}') != nullptr;
    const char* pos = SkipBlanks(*pPos, "");
    for (;;) {
        Compiled stmt;
        bool bLinks = true;  // false for definitions and empty blocks
        bool bJump = false;  // return, break, continue: the rest of the list is skipped
        const char c = *pos;
        if (c == '{') {
            pos++;
            if (!CompileStatementList(&pos, "}", pContinue, pBreak, &stmt)) return false;
            bLinks = stmt.pFirst != nullptr;
        } else if (StartsWith(pos, "if ") || StartsWith(pos, "if(")) {
            pos += 2;
            if (!CompileIf(&pos, pContinue, pBreak, &stmt)) return false;
        } else if (StartsWith(pos, "for ") || StartsWith(pos, "for(")) {
            pos += 3;
            if (!CompileFor(&pos, &stmt)) return false;
        } else if (StartsWith(pos, "while ") || StartsWith(pos, "while(")) {
            pos += 5;
            if (!CompileWhile(&pos, &stmt)) return false;
        } else if (StartsWith(pos, "function ")) {
            pos += 9;
            if (!CompileFunctionDefinition(&pos)) return false;
            bLinks = false;
        } else if ((StartsWith(pos, "continue") && IsKeywordEnd(pos[8])) ||
                   (StartsWith(pos, "break") && IsKeywordEnd(pos[5]))) {
            const bool bContinue = c == 'c';
            FlowNode* pTarget = bContinue ? pContinue : pBreak;
            if (!pTarget) {
                SetError(bContinue ? ERR_CONTINUE_OUTSIDE : ERR_BREAK_OUTSIDE, -1);
                return false;
            }
            pos += bContinue ? 8 : 5;
            *LinkPlace(&pFirst, list, bAnyLinked) = pTarget;
            bAnyLinked = true;
            list.bHasExit = false;
            bLinks = false;
            bJump = true;
        } else {
            const bool bReturn = StartsWith(pos, "return") && IsKeywordEnd(pos[6]);
            if (bReturn) pos += 6;
            // Nothing can start a statement here; compiling on would not move.
            if (!bReturn && (c == ',' || c == ')' || c == ']' || (c == '}' && !bBraced))) {
                SetError(ERR_OPERATION, -1);
                return false;
            }
            char cDelimiter = 0;
            Token* pList = ConvertExpressionAt(&pos, &cDelimiter);
            if (!pList) return false;
            stmt.pFirst = stmt.pExit = NewNode(nullptr, bReturn ? NK_RETURN : NK_EXPRESSION, pList);
            if (!stmt.pFirst) return false;
            bJump = bReturn;
        }
        if (bLinks) {
            *LinkPlace(&pFirst, list, bAnyLinked) = stmt.pFirst;
            bAnyLinked = true;
            list.pExit = stmt.pExit;
            list.bHasExit = stmt.bHasExit;
        }
        if (bJump || (bAnyLinked && !list.bHasExit)) {
            pos = SkipTo(pos, szTerminators);
            break;
        }
        pos = SkipBlanks(pos, szTerminators);
        if (*pos == '\0' || std::strchr(szTerminators, *pos)) break;
    }
    if (*pos == '\0') {
        if (bBraced) {
            SetError(ERR_BLOCK_END, -1);
            return false;
        }
    } else {
        if (*pos == '\n') g_nCurrentLine++;
        pos++;
    }
    *pPos = pos;
    pOut->pFirst = pFirst;
    pOut->pExit = list.pExit;
    pOut->bHasExit = pFirst ? list.bHasExit : true;
    return true;
}

}  // namespace

bool ScanExpression(const char* szText, char* pcDelimiter, size_t* pnLength, bool bQuiet) {
    int nParens = 0;
    int nBrackets = 0;
    const char* p = szText;
    for (;; p++) {
        const char c = *p;
        if (c == '\0' || c == ';' || c == '{' || c == '}' || c == '\n') break;
        if (c == ',' && nParens == 0) break;
        if (c == '"' || c == '\'') {
            const size_t n = bQuiet ? LiteralClose(p) : StringLiteralLength(p);
            if (!n) return false;
            p += n;
            continue;
        }
        if (c == '(') nParens++;
        if (c == '[') nBrackets++;
        if (c == ')' && --nParens < 0) break;
        if (c == ']' && --nBrackets < 0) break;
    }
    *pcDelimiter = *p;
    *pnLength = static_cast<size_t>(p - szText);
    return true;
}

char* ExtractExpression(const char* szText, char* pcDelimiter, size_t* pnLength) {
    if (!ScanExpression(szText, pcDelimiter, pnLength)) return nullptr;
    char* s = static_cast<char*>(ArenaAlloc(*pnLength + 1));
    if (!s) return nullptr;
    std::memcpy(s, szText, *pnLength);
    s[*pnLength] = '\0';
    return s;
}

bool BodyMayReach(const FlowNode* pGraph, const char* szName, size_t nLength) {
    if (!pGraph) return false;
    const BodyInfo* pBody = FindBody(pGraph);
    if (!pBody || pBody->bAnyName || nLength > 200) return true;
    char szNeedle[204];
    szNeedle[0] = '\1';
    std::memcpy(szNeedle + 1, szName, nLength);
    szNeedle[nLength + 1] = '\1';
    szNeedle[nLength + 2] = '\0';
    return std::strstr(pBody->szNames, szNeedle) != nullptr;
}

// Kept out of the walk, whose frame every call nests below.
KRO_NOINLINE void EvaluateUnkeptNode(Value* pResult, FlowNode* n, Variable** pScope) {
    Token* pList = UnpackTokens(PackedListOf(n));
    if (!pList) {
        *pResult = g_ErrorValue;
        return;
    }
    const bool bKeep = n->bRan;
    if (bKeep) n->pTokens = pList;
    n->bRan = 1;
    if (g_nWorkBudget) SpendList(pList);
    EvaluatePostfix(pResult, pList, pScope);
    if (!bKeep) FreeTokenList(pList);
}

size_t g_nReadyTokenLimit = 16384;

CompileMark MarkCompiler() { return {g_Run.pNewestNode, g_Run.nDefinitions}; }

void ReleaseNodesBetween(const CompileMark& before, const CompileMark& after) {
    if (after.nDefinitions != before.nDefinitions || g_Run.pNewestNode != after.pNewest) return;
    for (FlowNode* n = after.pNewest; n && n != before.pNewest;) {
        FlowNode* pOlder = n->pMadeBefore;
        FreeNode(n);
        n = pOlder;
    }
    g_Run.pNewestNode = before.pNewest;
}

FlowNode* CompileProgram(const char* szText) {
    g_nCurrentLine = 1;
    Compiled program;
    const char* pos = szText;
    if (!CompileStatementList(&pos, "", nullptr, nullptr, &program)) return nullptr;
    return program.pFirst;
}

}  // namespace kro

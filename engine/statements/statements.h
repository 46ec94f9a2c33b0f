// Statements: the compiler from prepared text to flow graphs, and the executor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/value.h"

namespace kro {

struct Variable;
struct FlowNode;
struct CompiledExpr;

enum NodeKind { NK_JOIN = 0, NK_EXPRESSION = 1, NK_RETURN = 2, NK_CONDITION = 3 };

// What a function body can look up in its own scope, worked out when it is compiled: a
// call need not build a call object that nothing in the body can reach.
struct BodyInfo {
    const FlowNode* pGraph;  // the body's first node
    bool bAnyName;  // a 'var' takes a computed name: any name may be reached
    char* szNames;  // "\1a\1b\1": every identifier the body resolves in its own scope
};

// A node holds its postfix list ready to run, or, once the run's ready lists hold
// g_nReadyTokenLimit tokens, packed (frontend/packed.cpp) right after the record. A
// packed node makes its list when it runs; once it has run before, it keeps the list
// it makes, so a loop or a function body builds its lists once, while a long program
// that runs each line once holds one list at a time beside its packed expressions.
struct FlowNode {
    uint8_t nKind;
    uint8_t bRan;           // packed, evaluated before: the next list made for it is kept
    uint16_t nReadyTokens;  // the tokens of a list ready from the start (counted in the run)
    int nLine;
    Token* pTokens;  // the list ready to run, or null
    FlowNode* pTrue;  // NK_CONDITION: where a true value leads
    FlowNode* pNext;
    FlowNode* pMadeBefore;  // every node of the run, newest first
    CompiledExpr* pCompiled;  // see EvaluateNodeList; null until the node has run twice
};

inline const uint8_t* PackedListOf(const FlowNode* n) { return reinterpret_cast<const uint8_t*>(n + 1); }
// Evaluates a node that has no kept list, as EvaluatePostfix would its list: the list is
// made from the packed form, and kept when the node has run before, else released after.
// Without memory for it the result is the error value with ERR_NO_MEMORY recorded.
void EvaluateUnkeptNode(Value* pResult, FlowNode* n, Variable** pScope);

// False only when a body compiled with its names known can never look up szName in
// its own scope (an empty body reaches nothing).
bool BodyMayReach(const FlowNode* pGraph, const char* szName, size_t nLength);
// The tokens a run's nodes may hold as ready lists from the start; beyond it, nodes
// are made packed. Small programs never get there, nor eval in a loop of one (its nodes
// go after each run); test hosts set 0 to run everything from packed nodes.
extern size_t g_nReadyTokenLimit;

// Where compilation stands: the newest node and the number of definitions made.
struct CompileMark {
    FlowNode* pNewest;
    unsigned long nDefinitions;
};
CompileMark MarkCompiler();
// Releases the nodes made between two marks once they have run, when nothing can reach
// them any more: no function was defined in between, and no node made since is kept.
void ReleaseNodesBetween(const CompileMark& before, const CompileMark& after);

// ---- compiler (compiler.cpp)
// The first node of the script's graph, or null (failure with a code recorded, or no
// node at all).
FlowNode* CompileProgram(const char* szText);
// A new arena copy of the expression at szText, the character it stopped at and the
// characters taken; null on an unfinished string (55) or no memory.
char* ExtractExpression(const char* szText, char* pcDelimiter, size_t* pnLength);
// Scans like ExtractExpression without copying: the length of the expression.
// Returns false where ExtractExpression would fail (an unfinished string; 55 is
// recorded unless bQuiet).
bool ScanExpression(const char* szText, char* pcDelimiter, size_t* pnLength, bool bQuiet = false);

// ---- executor (executor.cpp)
void RunGraph(Value* pResult, FlowNode* pFirst, Variable** pScope);
// Truth of a value as a condition sees it; false with ERR_VAR_TYPE for kinds without one.
bool ValueTruth(const Value& v, bool* pbOk);

}  // namespace kro


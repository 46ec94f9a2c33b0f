// Statements: the compiler from prepared text to flow graphs, and the executor.
#pragma once

#include <cstddef>

#include "host/value.h"

namespace kro {

struct Variable;
struct CompiledExpr;

enum NodeKind { NK_JOIN = 0, NK_EXPRESSION = 1, NK_RETURN = 2, NK_CONDITION = 3 };

// What a function body can look up in its own scope, worked out when it is compiled: a
// call need not build a call object that nothing in the body can reach.
struct BodyInfo {
    bool bAnyName;  // a 'var' takes a computed name: any name may be reached
    char* szNames;  // "\1a\1b\1": every identifier the body resolves in its own scope
};

// The two ints side by side: the node keeps the size it had before it had a form.
struct FlowNode {
    int nKind;
    int nLine;
    Token* pTokens;   // postfix list; null for NK_JOIN
    FlowNode* pTrue;  // NK_CONDITION: where a true value leads
    FlowNode* pNext;
    FlowNode* pMadeBefore;  // every node of the run, newest first
    BodyInfo* pBody;        // on the first node of a function body
    CompiledExpr* pCompiled;  // see EvaluateNodeList; null until the node runs
};

// False only when a body compiled with its names known can never look up szName in
// its own scope (an empty body reaches nothing).
bool BodyMayReach(const FlowNode* pGraph, const char* szName, size_t nLength);
// Forgets the run's nodes (the arena has been released).
void ResetCompiler();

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

namespace kro {
// Test hosts only (the fuzz target): when not 0, the number of nodes a run may still
// evaluate; at 0 the run ends with kErrorBudget. Plain hosts never see it.
extern unsigned long long g_nNodeBudget;
constexpr int kErrorBudget = 9999;
}  // namespace kro

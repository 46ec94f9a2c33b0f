// The compiled form of an expression: a postfix list of numbers, plain names and number
// operators translated once into steps on a stack of doubles. An expression of any
// other shape, or one whose names do not all hold numbers when it runs, is evaluated by
// the postfix machine, which stays the reference for every result and error. Flow nodes
// whose lists have forms run one after the other as a block of steps (RunBlock).
#pragma once

#include <cstdint>

#include "host/value.h"

namespace kro {

struct Variable;
struct CompiledExpr;
struct FlowNode;

// When set, every expression goes through the postfix machine alone. Test hosts and
// the differential fuzz target switch it; a build made with KRO_REFERENCE_EVAL starts
// with it set. Plain hosts never see it.
extern bool g_bReferenceEval;
// Test hosts only: when set, a node's form is made at its first run instead of its second,
// so that a script whose lines run once still meets the compiled forms.
extern bool g_bCompileAtFirstRun;

// The translation of a list, or NotCompiled() when its shape is not one the steps
// handle (or memory for them ran short: nothing is recorded then).
CompiledExpr* CompileExpression(const Token* pList);
// A mark that is no address: tested against a constant on every evaluation.
inline CompiledExpr* NotCompiled() { return reinterpret_cast<CompiledExpr*>(uintptr_t{1}); }
inline bool IsNotCompiled(const CompiledExpr* p) { return reinterpret_cast<uintptr_t>(p) == 1; }
// The mark of a node that has run once and has no form yet.
inline CompiledExpr* SeenOnce() { return reinterpret_cast<CompiledExpr*>(uintptr_t{2}); }
inline bool HasForm(const CompiledExpr* p) { return reinterpret_cast<uintptr_t>(p) > 2; }
// Runs a form: false, with the miss counted, when a name holds no number (nothing has
// happened then).
bool RunForm(CompiledExpr** ppCode, Value* pResult, Variable** pScope);
// Releases a form; the two marks are ignored.
void ReleaseCompiled(CompiledExpr* pCode);

void EvaluatePostfix(Value* pResult, Token* pList, Variable** pScope);

// Evaluates a flow node's list through its compiled form, kept in *ppCode and made at
// the second evaluation (so only nodes that run again pay for one); false, with nothing
// done, when the list has none yet or its run misses: the machine must evaluate it.
bool EvaluateWithCode(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope);
inline void EvaluateNodeList(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope) {
    // The machine is called from here on every path, so that it runs at the same depth of
    // stack whether a form missed or the list has none (the nesting limit is counted in
    // levels and does not depend on it).
    CompiledExpr* pCode = *ppCode;
    bool bDone;
    if (HasForm(pCode) && !g_bReferenceEval)
        bDone = RunForm(ppCode, pResult, pScope);
    else
        bDone = !IsNotCompiled(pCode) && EvaluateWithCode(pResult, ppCode, pList, pScope);
    if (!bDone) EvaluatePostfix(pResult, pList, pScope);
}

// How a block of steps ended at the node it hands back (see RunBlock).
enum BlockExit {
    BLOCK_NEXT,     // the node has not started: the walk takes it as any node (null: the end)
    BLOCK_STARTED,  // the node is paid for and its line set; its form missed, and nothing
                    // has happened: the machine evaluates its list
    BLOCK_DONE,     // the node has been evaluated (or the budget could not pay for it: the
                    // error value): the walk goes on from its value
};
// Runs the nodes from n (one with a form) on as one block while the nodes met have forms:
// each pays its step as the walk would, records its line, runs its steps, and a condition
// branches on the number it gives. The node it stops at is handed back, with *pLast the
// value of the last node evaluated, and how the block ended in the node's low bits (a
// node is aligned to more than 4): one register on every platform, so that the walk's
// frame, which every call nests below, keeps its size.
using BlockEnd = uintptr_t;
inline FlowNode* NodeOfEnd(BlockEnd e) { return reinterpret_cast<FlowNode*>(e & ~uintptr_t{3}); }
inline BlockExit ExitOfEnd(BlockEnd e) { return static_cast<BlockExit>(e & 3); }
BlockEnd RunBlock(FlowNode* n, Value* pLast, Variable** pScope);

}  // namespace kro

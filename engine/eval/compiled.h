// The compiled form of an expression: a postfix list of numbers, plain names and number
// operators translated once into steps on a stack of doubles. An expression of any
// other shape, or one whose names do not all hold numbers when it runs, is evaluated by
// the postfix machine, which stays the reference for every result and error.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/value.h"

namespace kro {

struct Variable;
struct CompiledExpr;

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
// The run of a form's shape: false, with the miss counted, when a name holds no number.
using RunFunction = bool (*)(CompiledExpr** ppCode, Value* pResult, Variable** pScope);
// The run of a form, which every form starts with: a caller runs it without a call in
// between.
inline RunFunction RunOfForm(const CompiledExpr* pCode) {
    RunFunction pRun;
    std::memcpy(&pRun, pCode, sizeof pRun);
    return pRun;
}
// Releases a form; the two marks are ignored.
void ReleaseCompiled(CompiledExpr* pCode);

void EvaluatePostfix(Value* pResult, Token* pList, Variable** pScope);

// Evaluates a flow node's list through its compiled form, kept in *ppCode and made at
// the second evaluation (so only nodes that run again pay for one); false, with nothing
// done, when the list has none yet or its run misses: the machine must evaluate it.
bool EvaluateWithCode(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope);
inline void EvaluateNodeList(Value* pResult, CompiledExpr** ppCode, Token* pList, Variable** pScope) {
    // The machine is called from here on every path, so that it runs at the same depth of
    // stack whether a form missed or the list has none (what it evaluates after a miss
    // may nest, as an element's index does, and meet the nesting limit). A form made
    // already is run from here too (as EvaluateWithCode would run it).
    CompiledExpr* pCode = *ppCode;
    bool bDone;
    if (reinterpret_cast<uintptr_t>(pCode) > 2 && !g_bReferenceEval)
        bDone = RunOfForm(pCode)(ppCode, pResult, pScope);
    else
        bDone = !IsNotCompiled(pCode) && EvaluateWithCode(pResult, ppCode, pList, pScope);
    if (!bDone) EvaluatePostfix(pResult, pList, pScope);
}

}  // namespace kro

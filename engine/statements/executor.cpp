// The flow-graph executor: walks the nodes of a compiled graph, evaluating each node's
// postfix list and branching at conditions, until a return, an error or the end.
#include <cmath>

#include "eval/budget.h"
#include "eval/compiled.h"
#include "eval/eval.h"
#include "eval/number_ops.h"
#include "host/error.h"
#include "statements/statements.h"

namespace kro {

bool ValueTruth(const Value& v, bool* pbOk) {
    *pbOk = true;
    switch (v.nKind) {
        case TK_END: return false;
        case TK_NUMBER: return NumberTruth(v.dNumber);
        case TK_STRING: return TextTruth(v.szText);
        case TK_REF:
        case TK_NAME: return true;
        default:
            *pbOk = false;
            return false;
    }
}

void RunGraph(Value* pResult, FlowNode* pFirst, Variable** pScope) {
    g_bRuntimeError = 1;
    Value last = g_EmptyValue;
    for (FlowNode* n = pFirst; n;) {
        if (n->nKind == NK_JOIN) {
            n = n->pNext;
            continue;
        }
        if (HasForm(n->pCompiled) && !g_bReferenceEval) {
            // Nodes with forms run as one block, which hands back the node it stops at.
            const BlockEnd end = RunBlock(n, &last, pScope);
            n = NodeOfEnd(end);
            if (!n) break;
            if (ExitOfEnd(end) == BLOCK_NEXT) continue;  // a node without a form
            // A node whose form missed is paid for: the machine evaluates its list alone.
            if (ExitOfEnd(end) == BLOCK_STARTED) EvaluatePostfix(&last, n->pTokens, pScope);
        } else {
            if (g_nWorkBudget && !SpendStep(n->pTokens)) {
                // Only test hosts set a budget: it turns endless loops into an ordinary
                // failure. A spent budget stays spent: every later walk of the input, in a
                // call, an eval or a nested run, ends at its first node.
                ReleaseValue(&last);
                SetError(kErrorBudget, -1);
                last = g_ErrorValue;
                break;
            }
            g_nCurrentLine = n->nLine;
            // Both evaluations write every field of the value: only its text needs releasing.
            ReleaseText(last.szText);
            // A node here has no form (it is made at the node's second run), or runs on
            // the reference path.
            if (!n->pTokens)
                EvaluateUnkeptNode(&last, n, pScope);
            else if (IsNotCompiled(n->pCompiled) || !EvaluateWithCode(&last, &n->pCompiled, n->pTokens, pScope))
                EvaluatePostfix(&last, n->pTokens, pScope);
        }
        if (last.nKind == TK_ERROR) break;
        // A return hands its value back even with an error pending (a host function that
        // recorded a code and still delivered): the caller's walk stops after its own
        // node, and the run's own result becomes the error value as the run ends.
        if (n->nKind == NK_RETURN) break;
        if (g_nErrorCode) {
            ReleaseValue(&last);
            last = g_ErrorValue;
            break;
        }
        // A number, what nearly every node gives, has a truth, looked at only by a condition.
        if (last.nKind == TK_NUMBER) {
            n = n->nKind == NK_CONDITION && NumberTruth(last.dNumber) ? n->pTrue : n->pNext;
            continue;
        }
        bool bOk;
        const bool bTrue = ValueTruth(last, &bOk);
        if (!bOk) {
            ReleaseValue(&last);
            SetError(ERR_VAR_TYPE, -1);
            last = g_ErrorValue;
            break;
        }
        n = (n->nKind == NK_CONDITION && bTrue) ? n->pTrue : n->pNext;
    }
    *pResult = last;
}

}  // namespace kro

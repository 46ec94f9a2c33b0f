// The built-in functions eval, parseInt and parseFloat. They are host functions of the
// library, called as any host function is; they read their argument and deliver their
// result through the library's own side of the interface, without the guards.
#include <cmath>

#include "builtins/builtins.h"
#include "eval/budget.h"
#include "eval/eval.h"
#include "host/error.h"
#include "host/extension.h"
#include "host/interpret.h"

namespace kro {

namespace {

// Reads the one argument a built-in takes; false (with nCode recorded) on another count.
bool ReadSingleArgument(int nArgs, int nCode, int* pnType, const char** pszText, double* pdNumber) {
    if (nArgs != 1) {
        SetError(nCode, -1);
        return false;
    }
    *pszText = nullptr;
    *pdNumber = 0;
    *pnType = ReadOwnArgument(0, pszText, pdNumber);
    if (!*pszText) *pszText = "";
    return true;
}

}  // namespace

int RegisterBuiltins() {
    return AddExtrFunction("eval", BuiltinEval) && AddExtrFunction("parseInt", BuiltinParseInt) &&
           AddExtrFunction("parseFloat", BuiltinParseFloat);
}

int KRO_CALL BuiltinEval(int nArgs, ArgList) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, ERR_EVAL_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        DeliverResult(nullptr, d, VT_NUMBER);
        return 1;
    }
    // A nested program of the same run: same arena, error state and global list.
    Value v;
    // A text of function definitions only runs no statement; its definitions are made,
    // so the call succeeds with the empty value rather than failing without a reason.
    if (!RunText(&v, szText, true)) v = g_EmptyValue;
    SetCallbackResult(v);
    ReleaseValue(&v);
    return 1;
}

int KRO_CALL BuiltinParseInt(int nArgs, ArgList) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, ERR_PARSEINT_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        DeliverResult(nullptr, ToInt32(d), VT_NUMBER);
        return 1;
    }
    if (g_nWorkBudget && !SpendText(szText)) return 0;  // eval's text is paid for as it compiles
    const char* pEnd = szText;
    const long n = StrToLong32(szText, &pEnd, 0);
    if (pEnd == szText)
        DeliverResult("NaN", 0, VT_STRING);
    else
        DeliverResult(nullptr, static_cast<double>(n), VT_NUMBER);
    return 1;
}

int KRO_CALL BuiltinParseFloat(int nArgs, ArgList) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, ERR_PARSEFLOAT_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        DeliverResult(nullptr, d, VT_NUMBER);
        return 1;
    }
    if (g_nWorkBudget && !SpendText(szText)) return 0;
    const char* pEnd = szText;
    const double v = StrToDecimal(szText, &pEnd);
    if (pEnd == szText || v == HUGE_VAL || v == -HUGE_VAL)
        DeliverResult("NaN", 0, VT_STRING);
    else
        DeliverResult(nullptr, v, VT_NUMBER);
    return 1;
}

}  // namespace kro

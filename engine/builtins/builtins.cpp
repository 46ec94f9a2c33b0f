// The built-in functions eval, parseInt and parseFloat. They are host functions of the
// library and use the extension interface like any host function.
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
bool ReadSingleArgument(int nArgs, ArgList pArgs, int nCode, int* pnType, const char** pszText, double* pdNumber) {
    if (nArgs != 1) {
        SetError(nCode, -1);
        return false;
    }
    *pszText = nullptr;
    *pdNumber = 0;
    *pnType = ReadArgument(0, pszText, pdNumber, pArgs, false);
    if (!*pszText) *pszText = "";
    return true;
}

}  // namespace

int RegisterBuiltins() {
    return AddExtrFunction("eval", BuiltinEval) && AddExtrFunction("parseInt", BuiltinParseInt) &&
           AddExtrFunction("parseFloat", BuiltinParseFloat);
}

int KRO_CALL BuiltinEval(int nArgs, ArgList pArgs) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, pArgs, ERR_EVAL_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        KRO_SetResult(nullptr, d, VT_NUMBER);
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

int KRO_CALL BuiltinParseInt(int nArgs, ArgList pArgs) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, pArgs, ERR_PARSEINT_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        KRO_SetResult(nullptr, ToInt32(d), VT_NUMBER);
        return 1;
    }
    if (g_nWorkBudget && !SpendText(szText)) return 0;  // eval's text is paid for as it compiles
    const char* pEnd = szText;
    const long n = StrToLong32(szText, &pEnd, 0);
    if (pEnd == szText)
        KRO_SetResult("NaN", 0, VT_STRING);
    else
        KRO_SetResult(nullptr, static_cast<double>(n), VT_NUMBER);
    return 1;
}

int KRO_CALL BuiltinParseFloat(int nArgs, ArgList pArgs) {
    int nType;
    const char* szText;
    double d;
    if (!ReadSingleArgument(nArgs, pArgs, ERR_PARSEFLOAT_ARGS, &nType, &szText, &d)) return 0;
    if (nType == VT_NUMBER) {
        KRO_SetResult(nullptr, d, VT_NUMBER);
        return 1;
    }
    if (g_nWorkBudget && !SpendText(szText)) return 0;
    const char* pEnd = szText;
    const double v = StrToDecimal(szText, &pEnd);
    if (pEnd == szText || v == HUGE_VAL || v == -HUGE_VAL)
        KRO_SetResult("NaN", 0, VT_STRING);
    else
        KRO_SetResult(nullptr, v, VT_NUMBER);
    return 1;
}

}  // namespace kro

// Expression evaluation: the postfix machine, the operators and the shared conversions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arena/text.h"
#include "host/run_state.h"
#include "host/value.h"

namespace kro {

struct Variable;

// The operand stack of one evaluation: a window, starting at nBase, on the run's operand
// array (g_Run.Operands), which nested evaluations share. Every operand owns one reference
// to its text; popped operands are reclaimed at once.
struct OperandStack {
    size_t nBase;
};
bool GrowOperands();

inline void OpenOperandStack(OperandStack* pStack) { pStack->nBase = g_Run.Operands.nCount; }
// Drops every operand the evaluation left behind.
void CloseOperandStack(OperandStack* pStack);
// Pushes an operand; the stack takes over the reference to szText. 0 when out of memory
// (the reference is dropped then).
inline int PushToken(OperandStack*, char* szText, double dNumber, int nKind) {
    if (g_Run.Operands.nCount == g_Run.Operands.nCapacity && !GrowOperands()) {
        ReleaseText(szText);
        return 0;
    }
    g_Run.Operands.pItems[g_Run.Operands.nCount++] = {szText, dNumber, nKind, nullptr};
    return 1;
}
// Pops the top operand into *pOut (the caller takes over its reference); 0 when empty.
inline int PopToken(OperandStack* pStack, Value* pOut) {
    if (g_Run.Operands.nCount <= pStack->nBase) return 0;
    *pOut = g_Run.Operands.pItems[--g_Run.Operands.nCount];
    return 1;
}

// ---- machine.cpp
void EvaluatePostfix(Value* pResult, Token* pList, Variable** pScope);
void EvaluateText(Value* pResult, const char* szText, Variable** pScope);
bool EndsWithParen(const char* szText);
int ConcatTexts(const char* szA, const char* szB, char** pszOut);
// Drops the reference a value holds and makes it the empty value.
void ReleaseValue(Value* pv);

// ---- binary.cpp / unary.cpp
// The operator without '=' that a compound assignment computes with.
inline int BaseOperator(int nKind) {
    switch (nKind) {
        case TK_ADD_ASSIGN: return TK_ADD;
        case TK_SUB_ASSIGN: return TK_SUB;
        case TK_MUL_ASSIGN: return TK_MUL;
        case TK_DIV_ASSIGN: return TK_DIV;
        case TK_MOD_ASSIGN: return TK_MOD;
        case TK_AND_ASSIGN: return TK_BITAND;
        case TK_OR_ASSIGN: return TK_BITOR;
        case TK_XOR_ASSIGN: return TK_XOR;
        case TK_SHL_ASSIGN: return TK_SHL;
        case TK_SHR_ASSIGN: return TK_SHR;
        case TK_USHR_ASSIGN: return TK_USHR;
        default: return nKind;
    }
}

int ApplyBinaryOperator(OperandStack* pStack, int nKind, Variable** pScope);
// The operator on two operands taken off a stack (their references go with them); the
// result in *pResult. 1, or 0 with the error recorded.
int ApplyBinary(int nKind, Value left, Value right, Value* pResult, Variable** pScope);
// Reads a name operand; a function or object becomes the string of its name unless the
// operator wants the reference itself. Other operands stay as they are, so an operand
// resolved once is left alone by the operators.
void ResolveOperand(Value* pv, bool bKeepRef, Variable** pScope);
// l op r for an operator without '=' on operands already resolved; 0 with the error
// recorded.
int ComputeBinary(int nOp, const Value& l, const Value& r, Value* pOut);
int ApplyUnaryOperator(OperandStack* pStack, int nKind, double dNumber, Variable** pScope);
// A postfix ++ or -- applied to the operand token t (the early copy); the new value in
// *pResult. 1, or 0 with the error recorded.
int StepPostfix(const Token* t, int nKind, Value* pResult, Variable** pScope);
extern uint32_t nNewObjectCounter;

// ---- convert.cpp
// The 32-bit views of a number the integer operators take: truncated toward zero, the
// unsigned one wrapping negatives in int32 range and giving 2^31 below it, the signed one
// INT32_MIN outside its range; NaN and infinities fall outside every range. A cast
// truncates as trunc would, so no call is needed (the compiled steps use these too).
inline uint32_t ToUint32(double d) {
    if (d >= 0 && d < 4294967296.0) return static_cast<uint32_t>(d);
    if (d < 0 && d > -2147483649.0) return static_cast<uint32_t>(static_cast<int32_t>(d));
    return d <= -2147483649.0 ? 2147483648u : 0;
}
inline int32_t ToInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}
// The "%f" text of a number, as the C locale prints it, as a new text ("inf", "-inf",
// "nan" for the special values).
char* NumberToText(double d);
// Writes n in decimal with its terminator (at most 11 bytes); the number of digits.
size_t DecimalText(uint32_t n, char* pOut);
// strtol in the C locale, in the given base, with the saturation of a 32-bit long.
long StrToLong32(const char* s, const char** pEnd, int nBase);
// strtoul in the C locale with the saturation of a 32-bit unsigned long.
unsigned long StrToULong32(const char* s, const char** pEnd, int nBase);
// strtod in the C locale restricted to decimal notation: blanks, sign, digits, '.',
// exponent; no hex floats, no "inf" or "nan". *pEnd == s when nothing was converted.
double StrToDecimal(const char* s, const char** pEnd);

}  // namespace kro

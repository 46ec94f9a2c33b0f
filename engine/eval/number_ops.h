// What the operators compute on numbers, and which values are true: written once, here,
// and used alike by the binary and unary operators, the postfix machine, the compiled
// steps and the executor's conditions, so that none of them can drift from the others.
// Everything is inlined where it is called: with a constant operator a call is that
// operator's line alone, with a variable one a single switch.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine_limits.h"
#include "eval/eval.h"
#include "host/error.h"
#include "host/value.h"

namespace kro {

// A number is true when it is neither 0 nor NaN.
KRO_ALWAYS_INLINE bool NumberTruth(double d) { return d != 0 && !std::isnan(d); }
// A text is true when it is not empty.
KRO_ALWAYS_INLINE bool TextTruth(const char* sz) { return sz && sz[0]; }
// The truth operators see: a string by its text, anything else by its number.
KRO_ALWAYS_INLINE bool IsTrue(const Value& v) {
    return v.nKind == TK_STRING ? TextTruth(v.szText) : NumberTruth(v.dNumber);
}

// l op r for the operators from '+' to '>=' (TK_ADD to TK_GE) on two numbers. The
// integer operators work on the 32-bit views of convert.cpp; '&&' and '||' give 1 or 0
// by truth; comparisons give 1 or 0 and are false whenever a NaN takes part, except
// '!='. False with the error recorded: ERR_DIVIDE_BY_ZERO for a zero divisor of '/' or
// '%', ERR_OPERATION for a kind outside the range.
KRO_ALWAYS_INLINE bool NumberBinary(int nOp, double a, double b, double* pOut) {
    switch (nOp) {
        case TK_ADD: *pOut = a + b; return true;
        case TK_SUB: *pOut = a - b; return true;
        case TK_MUL: *pOut = a * b; return true;
        case TK_DIV:
            if (b == 0) break;
            *pOut = a / b;
            return true;
        case TK_MOD: {
            const uint32_t d = ToUint32(b);
            if (b == 0 || d == 0) break;
            *pOut = ToUint32(a) % d;
            return true;
        }
        case TK_BITAND: *pOut = ToUint32(a) & ToUint32(b); return true;
        case TK_BITOR: *pOut = ToUint32(a) | ToUint32(b); return true;
        case TK_XOR: *pOut = ToUint32(a) ^ ToUint32(b); return true;
        case TK_SHL: *pOut = static_cast<uint32_t>(ToUint32(a) << (ToUint32(b) & 31)); return true;
        case TK_SHR: {
            const int32_t v = ToInt32(a);
            const int s = ToInt32(b) & 31;
            *pOut = v < 0 ? ~(~v >> s) : v >> s;  // the sign is copied in
            return true;
        }
        case TK_USHR: *pOut = ToUint32(a) >> (ToUint32(b) & 31); return true;
        case TK_AND: *pOut = NumberTruth(a) && NumberTruth(b); return true;
        case TK_OR: *pOut = NumberTruth(a) || NumberTruth(b); return true;
        case TK_EQ: *pOut = a == b; return true;
        case TK_NE: *pOut = !(a == b); return true;
        case TK_LT: *pOut = a < b; return true;
        case TK_GT: *pOut = a > b; return true;
        case TK_LE: *pOut = a <= b; return true;
        case TK_GE: *pOut = a >= b; return true;
        default:
            SetError(ERR_OPERATION, -1);
            return false;
    }
    SetError(ERR_DIVIDE_BY_ZERO, -1);
    return false;
}

// op v for the operators on one number: '++' and '--' (TK_INC, TK_DEC: the new value),
// '!' (1 for a false number, else 0), '~' (unsigned) and unary '-' (TK_NEG, and any
// other kind: callers pass only these five).
KRO_ALWAYS_INLINE double NumberUnary(int nOp, double v) {
    switch (nOp) {
        case TK_INC: return v + 1;
        case TK_DEC: return v - 1;
        case TK_NOT: return NumberTruth(v) ? 0 : 1;
        case TK_BITNOT: return static_cast<uint32_t>(~ToUint32(v));
        default: return -v;
    }
}

}  // namespace kro

// The Value record as the engine uses it: the operator kinds and the two constant Values.
#pragma once

#include "kro.h"

namespace kro {

// A Value sitting on a list is a Token; the link field is then used.
using Token = Value;

// Kinds beyond the ones a host sees (kro.h). 8 to 14 prefix operators, 15 to 26
// assignments, 27 to 46 binary operators and 'in'.
enum TokenKind {
    TK_LPAREN = 2,
    TK_RPAREN = 3,
    TK_NAME = 7,
    TK_INC = 8,
    TK_DEC = 9,
    TK_VAR = 10,
    TK_NEW = 11,
    TK_NOT = 12,
    TK_BITNOT = 13,
    TK_NEG = 14,
    TK_ASSIGN = 15,
    TK_ADD_ASSIGN = 16,
    TK_SUB_ASSIGN = 17,
    TK_MUL_ASSIGN = 18,
    TK_DIV_ASSIGN = 19,
    TK_MOD_ASSIGN = 20,
    TK_AND_ASSIGN = 21,
    TK_OR_ASSIGN = 22,
    TK_XOR_ASSIGN = 23,
    TK_SHL_ASSIGN = 24,
    TK_SHR_ASSIGN = 25,
    TK_USHR_ASSIGN = 26,
    TK_ADD = 27,
    TK_SUB = 28,
    TK_MUL = 29,
    TK_DIV = 30,
    TK_MOD = 31,
    TK_BITAND = 32,
    TK_AND = 33,
    TK_BITOR = 34,
    TK_OR = 35,
    TK_XOR = 36,
    TK_SHL = 37,
    TK_SHR = 38,
    TK_USHR = 39,
    TK_EQ = 40,
    TK_NE = 41,
    TK_LT = 42,
    TK_GT = 43,
    TK_LE = 44,
    TK_GE = 45,
    TK_IN = 46
};

// The number a postfix ++ or -- carries instead of its precedence.
constexpr double kPostfixMarker = 1.0;

inline bool IsOperandKind(int k) { return k >= TK_NUMBER && k <= TK_NAME; }
inline bool IsUnaryKind(int k) { return k >= TK_INC && k <= TK_NEG; }
inline bool IsAssignKind(int k) { return k >= TK_ASSIGN && k <= TK_USHR_ASSIGN; }
inline bool IsBinaryKind(int k) { return k >= TK_ASSIGN; }
inline bool IsOperatorKind(int k) { return k > TK_NAME; }

extern const Value g_ErrorValue;  // TK_ERROR, no text, 0
extern const Value g_EmptyValue;  // TK_END, no text, 0

}  // namespace kro

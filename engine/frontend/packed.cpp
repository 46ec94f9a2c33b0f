// Packed postfix lists: the compact form in which a compiled expression is kept until it
// runs. A token and its link (32 bytes on 64-bit systems) become one byte for an operator,
// two to five for a small whole number and one and a pointer for a name or string, so a
// long script's program stays in proportion to its text.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "arena/arena.h"
#include "arena/text.h"
#include "frontend/frontend.h"

namespace kro {

static_assert(TK_IN < 63, "every kind fits the six bits of a packed token's first byte");

namespace {

// A token's first byte: its kind in the low six bits, the form of what follows in the
// top two. The end byte is no token: every kind is below 63.
constexpr uint8_t kFormPlain = 0x00;  // operators: nothing; operands: the double or the text
constexpr uint8_t kFormInt8 = 0x40;   // a number that is a small whole number
constexpr uint8_t kFormInt32 = 0x80;  // a number that is a 32-bit whole number
constexpr uint8_t kFormFull = 0xC0;   // any token: the double, then the text pointer
constexpr uint8_t kEnd = 0xFF;

// The number an operator token carries when it is not the deferred ++/-- marker: its
// precedence as the lexer gives it (0 for the empty list's end token).
double StandardNumber(int nKind) {
    switch (nKind) {
        case TK_VAR:
        case TK_NEW: return 17;
        case TK_INC:
        case TK_DEC:
        case TK_NOT:
        case TK_BITNOT:
        case TK_NEG: return 15;
        case TK_MUL:
        case TK_DIV:
        case TK_MOD: return 14;
        case TK_ADD:
        case TK_SUB: return 13;
        case TK_SHL:
        case TK_SHR:
        case TK_USHR: return 12;
        case TK_LT:
        case TK_GT:
        case TK_LE:
        case TK_GE: return 11;
        case TK_EQ:
        case TK_NE: return 10;
        case TK_BITAND: return 9;
        case TK_XOR: return 8;
        case TK_BITOR: return 7;
        case TK_AND: return 6;
        case TK_OR: return 5;
        case TK_IN: return 3;
        default: return IsAssignKind(nKind) ? 3 : 0;
    }
}

bool IsTextOperand(int nKind) { return nKind == TK_STRING || nKind == TK_NAME; }

// The form a token is packed in; the whole-number forms keep -0 and fractions out.
uint8_t FormOf(const Token* t) {
    if (t->nKind == TK_NUMBER && !t->szText) {
        const double d = t->dNumber;
        if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(d)) == d &&
            !(d == 0 && std::signbit(d)))
            return (d >= -128 && d <= 127) ? kFormInt8 : kFormInt32;
        return kFormPlain;
    }
    if (IsTextOperand(t->nKind) && t->dNumber == 0 && !std::signbit(t->dNumber)) return kFormPlain;
    if (!IsOperandKind(t->nKind) && !t->szText && t->dNumber == StandardNumber(t->nKind)) return kFormPlain;
    return kFormFull;
}

size_t PayloadBytes(uint8_t nFirst) {
    const int nKind = nFirst & 0x3F;
    switch (nFirst & 0xC0) {
        case kFormInt8: return 1;
        case kFormInt32: return 4;
        case kFormFull: return sizeof(double) + sizeof(char*);
        default: return nKind == TK_NUMBER ? sizeof(double) : IsTextOperand(nKind) ? sizeof(char*) : 0;
    }
}

}  // namespace

size_t PackedSize(const Token* pList) {
    size_t n = 1;  // the end byte
    for (const Token* t = pList; t; t = t->pNext)
        n += 1 + PayloadBytes(static_cast<uint8_t>(FormOf(t) | (t->nKind & 0x3F)));
    return n;
}

void PackTokens(Token* pList, uint8_t* pOut) {
    for (Token* t = pList; t;) {
        const uint8_t nForm = FormOf(t);
        *pOut++ = static_cast<uint8_t>(nForm | (t->nKind & 0x3F));
        if (nForm == kFormFull) {
            std::memcpy(pOut, &t->dNumber, sizeof(double));
            std::memcpy(pOut + sizeof(double), &t->szText, sizeof(char*));
            pOut += sizeof(double) + sizeof(char*);
        } else if (nForm == kFormInt8) {
            *pOut++ = static_cast<uint8_t>(static_cast<int8_t>(t->dNumber));
        } else if (nForm == kFormInt32) {
            const int32_t n = static_cast<int32_t>(t->dNumber);
            std::memcpy(pOut, &n, sizeof n);
            pOut += sizeof n;
        } else if (t->nKind == TK_NUMBER) {
            std::memcpy(pOut, &t->dNumber, sizeof(double));
            pOut += sizeof(double);
        } else if (IsTextOperand(t->nKind)) {
            std::memcpy(pOut, &t->szText, sizeof(char*));
            pOut += sizeof(char*);
        }
        Token* pNext = t->pNext;
        PoolFree(t, sizeof(Token));  // its text reference now belongs to the packed form
        t = pNext;
    }
    *pOut = kEnd;
}

const uint8_t* ReadPacked(const uint8_t* p, Token* pOut) {
    if (*p == kEnd) return nullptr;
    const uint8_t nFirst = *p++;
    const int nKind = nFirst & 0x3F;
    Token t{};
    t.nKind = nKind;
    switch (nFirst & 0xC0) {
        case kFormInt8:
            t.dNumber = static_cast<int8_t>(*p++);
            break;
        case kFormInt32: {
            int32_t n;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            t.dNumber = n;
            break;
        }
        case kFormFull:
            std::memcpy(&t.dNumber, p, sizeof(double));
            std::memcpy(&t.szText, p + sizeof(double), sizeof(char*));
            p += sizeof(double) + sizeof(char*);
            break;
        default:
            if (nKind == TK_NUMBER) {
                std::memcpy(&t.dNumber, p, sizeof(double));
                p += sizeof(double);
            } else if (IsTextOperand(nKind)) {
                std::memcpy(&t.szText, p, sizeof(char*));
                p += sizeof(char*);
            } else {
                t.dNumber = StandardNumber(nKind);
            }
            break;
    }
    *pOut = t;
    return p;
}

Token* UnpackTokens(const uint8_t* pPacked) {
    TokenList out;
    Token t;
    for (const uint8_t* p = pPacked; (p = ReadPacked(p, &t)) != nullptr;) {
        if (!AppendToken(&out, RetainText(t.szText), t.dNumber, t.nKind)) {
            FreeTokenList(out.pFirst);
            return nullptr;
        }
    }
    return out.pFirst;
}

size_t ReleasePacked(const uint8_t* pPacked) {
    Token t;
    const uint8_t* p = pPacked;
    for (const uint8_t* q; (q = ReadPacked(p, &t)) != nullptr; p = q) ReleaseText(t.szText);
    return static_cast<size_t>(p - pPacked) + 1;
}

}  // namespace kro

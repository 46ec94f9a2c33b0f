// The lexer: one token per call of NextToken, and the scanners other stages share
// (blank skipping with line counting, name operands, string literals).
#include <cstring>

#include "arena/text.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "host/error.h"

namespace kro {

namespace {

// Digits and '.' belong to this set too, so a path such as a.b2 is scanned as one operand;
// NextToken tests for numbers first, so no name starts with either.
constexpr char kIdentifierChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_1234567890.";

constexpr char kNumberChars[] = ".0123456789";
// Holds the first character of each entry of kOperators. The two must change together: NextToken
// looks for an operator only when the character is in this set, and OperandLength ends a name at
// it.
constexpr char kOperatorChars[] = "=+-*^&|!<>/%~()";

// The classes of a character, in one table made at compile time from the sets above,
// so that a test costs one load instead of a scan of the set.
enum : unsigned char { kIdentifier = 1, kNumberStart = 2, kOperatorStart = 4 };

struct CharClasses {
    unsigned char a[256];
};

// The bits are or-ed because the sets overlap: '7' and '.' are both identifier characters and
// number starts.
constexpr CharClasses MakeCharClasses() {
    CharClasses t{};
    for (const char* p = kIdentifierChars; *p; p++) t.a[static_cast<unsigned char>(*p)] |= kIdentifier;
    for (const char* p = kNumberChars; *p; p++) t.a[static_cast<unsigned char>(*p)] |= kNumberStart;
    for (const char* p = kOperatorChars; *p; p++) t.a[static_cast<unsigned char>(*p)] |= kOperatorStart;
    return t;
}

constexpr CharClasses kCharClasses = MakeCharClasses();

// The cast keeps a byte above 127 from becoming a negative index where char is signed; such bytes
// are in no class.
bool InClass(char c, unsigned char nClass) { return (kCharClasses.a[static_cast<unsigned char>(c)] & nClass) != 0; }

struct Operator {
    const char* szText;
    int nKind;
    // A higher number binds tighter. The parentheses have 0, below every operator here, so the
    // popping loop of PlaceToken stops at a '('.
    int nPrecedence;
};

// Grouped by first character, longest first within a group wherever one operator is the
// start of another.
constexpr Operator kOperators[] = {
    {">>>=", TK_USHR_ASSIGN, 3}, {">>>", TK_USHR, 12}, {">>=", TK_SHR_ASSIGN, 3},
    {">>", TK_SHR, 12},          {">=", TK_GE, 11},    {">", TK_GT, 11},
    {"<<=", TK_SHL_ASSIGN, 3},   {"<<", TK_SHL, 12},   {"<=", TK_LE, 11},
    {"<", TK_LT, 11},            {"==", TK_EQ, 10},    {"=", TK_ASSIGN, 3},
    {"!=", TK_NE, 10},           {"!", TK_NOT, 15},    {"&&", TK_AND, 6},
    {"&=", TK_AND_ASSIGN, 3},    {"&", TK_BITAND, 9},  {"||", TK_OR, 5},
    {"|=", TK_OR_ASSIGN, 3},     {"|", TK_BITOR, 7},   {"++", TK_INC, 15},
    {"+=", TK_ADD_ASSIGN, 3},    {"+", TK_ADD, 13},    {"--", TK_DEC, 15},
    {"-=", TK_SUB_ASSIGN, 3},    {"-", TK_SUB, 13},    {"*=", TK_MUL_ASSIGN, 3},
    {"*", TK_MUL, 14},           {"/=", TK_DIV_ASSIGN, 3}, {"/", TK_DIV, 14},
    {"%=", TK_MOD_ASSIGN, 3},    {"%", TK_MOD, 14},    {"^=", TK_XOR_ASSIGN, 3},
    {"^", TK_XOR, 8},            {"~", TK_BITNOT, 15}, {"(", TK_LPAREN, 0},
    {")", TK_RPAREN, 0},
};
constexpr unsigned char kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);

// Where each first character's group starts (kOperatorCount: no operator starts so).
struct OperatorGroups {
    // Indexed by ASCII characters alone: NextToken looks here only after the kOperatorStart test,
    // which no byte above 127 passes.
    unsigned char a[128];
};

constexpr OperatorGroups MakeOperatorGroups() {
    OperatorGroups g{};
    for (unsigned char& i : g.a) i = kOperatorCount;
    // Runs backwards so that the lowest index of a group is written last and stays: '>' is set to
    // 5, then 4, and ends at 0, where ">>>=" stands.
    for (unsigned char i = kOperatorCount; i-- > 0;) g.a[static_cast<unsigned char>(kOperators[i].szText[0])] = i;
    return g;
}

constexpr OperatorGroups kOperatorGroups = MakeOperatorGroups();

// The length of the operator text at pos when it is szOp, else 0.
size_t MatchedLength(const char* pos, const char* szOp) {
    // The caller must have compared the first character already. The loop leaves at the first
    // difference, so it never reads past the terminator of pos.
    size_t i = 1;  // the first character is its group's
    for (; szOp[i]; i++)
        if (pos[i] != szOp[i]) return 0;
    return i;
}

// Where the literal at pos ends, without recording anything: its length with both
// quotes, or 0 when it is not closed.
size_t LiteralExtent(const char* pos) {
    const char cQuote = pos[0];
    for (size_t i = 1; pos[i]; i++) {
        if (pos[i] == cQuote) return i + 1;
        // A backslash takes the next character with it, so an escaped quote does not close the
        // literal; one at the very end of the text is not skipped over, which keeps i from passing
        // the terminator.
        if (pos[i] == '\\' && pos[i + 1]) i++;
    }
    return 0;
}

}  // namespace

bool IsIdentifierChar(char c) { return InClass(c, kIdentifier); }

// The stop set is tested before the blanks, so a ';' or newline in it stops the scan, and such a
// newline is not counted. The terminator is tested first because strchr would find it in any set.
const char* SkipBlanks(const char* pos, const char* szStopSet) {
    for (;;) {
        const char c = *pos;
        if (c == '\0' || (*szStopSet && std::strchr(szStopSet, c))) return pos;
        if (c == ' ' || c == ';') {
            pos++;
        } else if (c == '\n') {
            // Scanning the same stretch twice counts its newlines twice, so callers must go on
            // from the returned position.
            g_nCurrentLine++;
            pos++;
        } else {
            return pos;
        }
    }
}

// Brackets and parentheses are counted so that an index or argument list stays inside the operand:
// "a[i+1].b+2" gives 8, up to the second '+', and "f(x, y)+1" gives 7. NextToken calls this on an
// identifier character, so 0 there means an error.
size_t OperandLength(const char* pos) {
    int nBrackets = 0;
    int nParens = 0;
    bool bCall = false;
    for (size_t i = 0;; i++) {
        const char c = pos[i];
        if (c == '\0') {
            if (nBrackets) {
                SetError(ERR_INDEX_MISSING, -1);
                return 0;
            }
            return i;
        }
        switch (c) {
            case '(':
                if (!nBrackets) bCall = true;
                nParens++;
                break;
            case ')':
                // A '[' must be closed before the ')' around it: f(a[1]) passes, f(a[1) fails.
                if (nBrackets) {
                    SetError(ERR_INDEX_MISSING, -1);
                    return 0;
                }
                // A ")" that closes nothing of this operand belongs to the expression around it.
                if (!nParens) return i;
                nParens--;
                // A call ends with the parenthesis that matches its first one: in "f(g(1))+2" the
                // count returns to 0 at the second ')', which gives 7.
                if (bCall && !nParens) return i + 1;
                break;
            case '.':
                if (pos[i + 1] != '\0' && !IsIdentifierChar(pos[i + 1])) {
                    SetError(ERR_IDENTIFIER, -1);
                    return 0;
                }
                break;
            case '[':
                nBrackets++;
                break;
            case ']':
                if (!nBrackets) {
                    SetError(ERR_INDEX_MISSING, -1);
                    return 0;
                }
                nBrackets--;
                break;
            case ' ':
                if (!nBrackets && !nParens) return i;
                break;
            default:
                // Inside an index or arguments an operator is part of the operand: the '-' of
                // a[i-1] is kept, that of a-b ends the name after 1 character.
                if (!nBrackets && !nParens && InClass(c, kOperatorStart)) return i;
                break;
        }
    }
}

size_t DecodeStringLiteral(const char* pos, char* pOut, size_t nCapacity) {
    const char cQuote = pos[0];
    if (cQuote != '"' && cQuote != '\'') return 0;
    size_t nOut = 0;
    auto put = [&](char c) {
        // One byte stays reserved for the terminator. Characters that do not fit are dropped while
        // the scan goes on, so the returned length still covers the whole literal.
        if (nOut + 1 < nCapacity) pOut[nOut++] = c;
    };
    size_t i = 1;
    bool bOpen = true;
    while (bOpen && pos[i]) {
        const char c = pos[i];
        if (c == cQuote) {
            bOpen = false;
            i++;
        } else if (c == '\\') {
            const char c1 = pos[i + 1];
            switch (c1) {
                case 'b': put(8); i += 2; break;
                case 't': put(9); i += 2; break;
                case 'f': put(12); i += 2; break;
                case 'r': put(13); i += 2; break;
                // Gives two bytes, as many as the escape takes in the source, so the decoded text
                // cannot outgrow the literal.
                case 'n': put(13); put(10); i += 2; break;
                default: {
                    const char* pEnd = nullptr;
                    // The leading 0 lets base 0, read as strtoul does, choose the radix: \x41
                    // becomes "0x41" and \101 becomes "0101", both 65.
                    char szNumber[5] = {'0', c1, 0, 0, 0};
                    // Tested from left to right, so nothing after the terminator is read.
                    bool bThree = c1 && pos[i + 2] && pos[i + 3];
                    unsigned long nValue = 0;
                    if (bThree) {
                        szNumber[2] = pos[i + 2];
                        szNumber[3] = pos[i + 3];
                        nValue = StrToULong32(szNumber, &pEnd, 0);
                    }
                    // All four characters must convert. This comes before the lone \0, so \012 is
                    // one byte of value 10, while \0 followed by "ab" is a zero byte and then
                    // those letters.
                    if (bThree && pEnd == szNumber + 4) {
                        put(static_cast<char>(nValue & 0xFF));
                        i += 4;
                    } else if (c1 == '0') {
                        put('\0');
                        i += 2;
                    } else {
                        if (nCapacity) pOut[nOut] = '\0';
                        SetError(ERR_STRING_CONSTANT, -1);
                        return 0;
                    }
                    break;
                }
            }
        } else {
            put(c);
            i++;
        }
    }
    if (nCapacity) pOut[nOut] = '\0';
    if (bOpen) {
        SetError(ERR_UNFINISHED_STRING, -1);
        return 0;
    }
    return i;
}

size_t LiteralClose(const char* pos) {
    if (pos[0] != '"' && pos[0] != '\'') return 0;
    const size_t n = LiteralExtent(pos);
    // The closing quote of an empty literal is at offset 1, so 0 can only mean that there is none.
    return n ? n - 1 : 0;
}

size_t StringLiteralLength(const char* pos) {
    const char cQuote = pos[0];
    if (cQuote != '"' && cQuote != '\'') return 0;
    const size_t n = LiteralExtent(pos);
    if (!n) {
        SetError(ERR_UNFINISHED_STRING, -1);
        return 0;
    }
    return n - 1;
}

// Numbers are tested before names because their characters are identifier characters too. At the
// end of the text neither output is written, so the caller must set both beforehand.
int NextToken(char** pszText, double* pdNumber, const char** pPos) {
    // The blanks are passed even when the token then fails, so *pPos shows where the bad token
    // starts.
    const char* pos = SkipBlanks(*pPos, "");
    *pPos = pos;
    const char c = *pos;
    if (c == '\0') return TK_END;
    *pszText = nullptr;

    if (InClass(c, kNumberStart)) {
        const char* pEnd = pos;
        // A leading 0 without a '.' goes to the integer reader with base 0, which as in strtol
        // makes 0x1F 31 and 010 8; 0.5 goes to the decimal one.
        if (c == '0' && pos[1] != '.')
            *pdNumber = static_cast<double>(StrToLong32(pos, &pEnd, 0));
        else
            *pdNumber = StrToDecimal(pos, &pEnd);  // a lone "." converts to 0 and stays put
        *pPos = pEnd;
        return TK_NUMBER;
    }

    if (InClass(c, kOperatorStart)) {
        // The first match is the longest: ">>=1" fails against ">>>=" and ">>>", then matches
        // ">>=". Each of these characters is also an operator alone, so the loop always finds one.
        for (unsigned i = kOperatorGroups.a[static_cast<unsigned char>(c)]; i < kOperatorCount; i++) {
            const Operator& op = kOperators[i];
            if (op.szText[0] != c) break;
            if (const size_t n = MatchedLength(pos, op.szText)) {
                *pdNumber = op.nPrecedence;
                *pPos = pos + n;
                return op.nKind;
            }
        }
    }

    if (c == '"' || c == '\'') {
        // The decoded text is never longer than the literal; an unclosed one is decoded
        // up to the end of the text, where the decoder reports it.
        size_t nCapacity = LiteralExtent(pos);
        if (!nCapacity) nCapacity = std::strlen(pos);
        char* szBuffer = NewText(nullptr, nCapacity);
        if (!szBuffer) return TK_ERROR;  // out of memory is reported as such
        const size_t n = DecodeStringLiteral(pos, szBuffer, nCapacity + 1);
        if (!n) {
            ReleaseText(szBuffer);
            return TK_ERROR;
        }
        // The text was made with the size of the whole literal, quotes included. The length set
        // here ends at the first zero byte, so "a\0b" has length 1.
        HeaderOf(szBuffer)->nLength = static_cast<uint32_t>(std::strlen(szBuffer));
        *pszText = szBuffer;
        *pdNumber = 0;
        *pPos = pos + n;
        return TK_STRING;
    }

    if (IsIdentifierChar(c)) {
        const size_t n = OperandLength(pos);
        if (!n) return TK_ERROR;
        *pdNumber = 0;
        *pPos = pos + n;
        // Keywords are compared only once the whole operand is measured, so variable and var.x
        // remain names.
        if (n == 3 && pos[0] == 'v' && pos[1] == 'a' && pos[2] == 'r') {
            *pdNumber = 17;
            return TK_VAR;
        }
        if (n == 3 && pos[0] == 'n' && pos[1] == 'e' && pos[2] == 'w') {
            *pdNumber = 17;
            return TK_NEW;
        }
        if (n == 2 && pos[0] == 'i' && pos[1] == 'n') {
            *pdNumber = 3;
            return TK_IN;
        }
        char* szName = NewSharedText(pos, n);
        if (!szName) {
            *pPos = pos;
            return TK_ERROR;
        }
        // Lets the name remember what its lookup finds, as PushNewObject does for its own.
        HeaderOf(szName)->bCompiled = 1;
        *pszText = szName;
        return TK_NAME;
    }

    // Reached by characters of no class, such as ',' or ']' outside an operand.
    SetError(ERR_OPERATION, -1);
    return TK_ERROR;
}

}  // namespace kro

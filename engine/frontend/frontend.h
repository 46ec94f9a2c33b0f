// The source front end: preparation, the lexer and its shared scanners, token lists,
// and the conversion of expression texts to postfix lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/value.h"

namespace kro {

// ---- preparation (prepare.cpp)
// Copies szText into pOut (room for strlen + 1) with comments blanked, tabs made blanks
// and carriage returns dropped. 0, or ERR_INPUT_CHAR with line and column recorded.
int PrepareSource(const char* szText, char* pOut);

// ---- lexer (lexer.cpp)
bool IsIdentifierChar(char c);
// A character of one name of a path: an identifier character but the '.' that starts the
// next member.
inline bool IsNameChar(char c) { return c != '.' && IsIdentifierChar(c); }
// The first position at or after pos that is not a space, ';' or newline, or that holds
// a character of szStopSet; newlines passed advance g_nCurrentLine.
const char* SkipBlanks(const char* pos, const char* szStopSet);
// Reads one token at *pPos: its kind, its text (a new text for names and strings) and
// its number (the value, or an operator's precedence). Advances *pPos on success.
int NextToken(char** pszText, double* pdNumber, const char** pPos);
// Characters of the name operand starting at pos, or 0 with an error recorded.
size_t OperandLength(const char* pos);
// Decodes the literal at pos into pOut (nCapacity bytes); the characters it occupies,
// quotes included, or 0 (no quote there, or an error recorded).
size_t DecodeStringLiteral(const char* pos, char* pOut, size_t nCapacity);
// Offset of the closing quote of the literal at pos; 0 (no quote, or error 55 recorded).
size_t StringLiteralLength(const char* pos);
// The same without recording anything.
size_t LiteralClose(const char* pos);

// ---- token lists (tokens.cpp)
// A singly linked list of Tokens with its last record at hand; a stack has its top first.
// Each token owns one reference to its text.
struct TokenList {
    Token* pFirst = nullptr;
    Token* pLast = nullptr;
};
int PushToken(TokenList* pList, char* szText, double dNumber, int nKind);
int AppendToken(TokenList* pList, char* szText, double dNumber, int nKind);
// Moves the first token's fields out (the caller takes over its text reference) and
// releases the record. 0 on an empty list.
int PopToken(TokenList* pList, char** pszText, double* pdNumber, int* pnKind);
// Releases every record of a list and its references.
void FreeTokenList(Token* pList);

// ---- packed lists (packed.cpp)
// A postfix list packed into bytes, for keeping a compiled expression small until it
// runs. The packed form holds the text references its tokens held.
// Bytes PackTokens writes for the list, the end byte included.
size_t PackedSize(const Token* pList);
// Writes the list into pOut (PackedSize bytes) and releases its records; the text
// references go to the packed form.
void PackTokens(Token* pList, uint8_t* pOut);
// Reads the token at p into *pOut (borrowing its text): where the next one starts, or
// null at the end.
const uint8_t* ReadPacked(const uint8_t* p, Token* pOut);
// A new list equal to the one packed, each text with a reference of its own; null with
// ERR_NO_MEMORY recorded.
Token* UnpackTokens(const uint8_t* pPacked);
// Drops the packed form's text references; the bytes it occupied.
size_t ReleasePacked(const uint8_t* pPacked);

// ---- postfix conversion (postfix.cpp)
int CanFollow(int nPrevKind, int nNextKind);
// The postfix list of an expression text, never empty; null with an error recorded.
Token* ConvertToPostfix(const char* szText);

}  // namespace kro

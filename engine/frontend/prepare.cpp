// Source preparation: a working copy of the script with comments blanked, tabs made
// blanks, carriage returns dropped and every character outside comments checked.
#include <cstring>
#include <limits>

#include "engine_limits.h"
#include "frontend/frontend.h"
#include "host/error.h"

namespace kro {

namespace {

constexpr char kAllowed[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_1234567890!%^&*()-+=[]{}\\|/<>,.'\"; \t\r\n";

// The set as a table by byte, made from the text above when the library is built: every
// character of a script passes this test.
struct AllowedTable {
    bool a[256] = {};
    constexpr AllowedTable() {
        for (size_t i = 0; i + 1 < sizeof kAllowed; i++) a[static_cast<unsigned char>(kAllowed[i])] = true;
    }
};
constexpr AllowedTable kAllowedTable;

bool IsAllowedChar(unsigned char c) { return kAllowedTable.a[c]; }

}  // namespace

int PrepareSource(const char* szText, char* pOut) {
    const size_t nLength = std::strlen(szText);
    bool bInLine = false;
    bool bInBlock = false;
    int nColumn = 1;
    g_nCurrentLine = 1;
    // Both count from 1 and go up by at most one per character of the longest script.
    static_assert(kMaxScriptLength + 1 <= static_cast<size_t>(std::numeric_limits<decltype(nColumn)>::max()) &&
                      kMaxScriptLength + 1 <= static_cast<size_t>(std::numeric_limits<decltype(g_nCurrentLine)>::max()),
                  "the counters hold the longest script");
    size_t i = 0;
    char* pWrite = pOut;
    while (i < nLength) {
        char c = szText[i];
        const char n = szText[i + 1];  // the terminator at the end of the text
        if (!bInLine && !bInBlock && !IsAllowedChar(static_cast<unsigned char>(c))) {
            SetError(ERR_INPUT_CHAR, nColumn);
            *pWrite = '\0';
            return ERR_INPUT_CHAR;
        }
        nColumn++;
        i++;
        switch (c) {
            case '\r':
                nColumn--;
                continue;
            case '\t':
                c = ' ';
                break;
            case '\n':
                bInLine = false;
                g_nCurrentLine++;
                nColumn = 1;
                break;
            case '/':
                // Both tests are made whatever comment is open already.
                if (n == '*') bInBlock = true;
                if (n == '/') bInLine = true;
                break;
            case '*':
                if (bInBlock && n == '/') {
                    bInBlock = false;
                    *pWrite++ = ' ';
                    i++;
                    nColumn++;
                    c = ' ';
                }
                break;
            default:
                break;
        }
        if (!bInLine) *pWrite++ = (bInBlock && c != '\n') ? ' ' : c;
    }
    *pWrite = '\0';
    return 0;
}

}  // namespace kro

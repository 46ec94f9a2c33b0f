// Source preparation: a working copy of the script with comments blanked, tabs made
// blanks, carriage returns dropped and every character outside comments checked.
#include <cstring>

#include "frontend/frontend.h"
#include "host/error.h"

namespace kro {

namespace {

bool IsAllowedChar(unsigned char c) {
    static const char kAllowed[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_1234567890!%^&*()-+=[]{}\\|/<>,.'\"; \t\r\n";
    return c != 0 && std::memchr(kAllowed, c, sizeof kAllowed - 1) != nullptr;
}

}  // namespace

int PrepareSource(const char* szText, char* pOut) {
    const size_t nLength = std::strlen(szText);
    bool bInLine = false;
    bool bInBlock = false;
    int nColumn = 1;
    g_nCurrentLine = 1;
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

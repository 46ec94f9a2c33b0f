// Conversions shared by the operators, the lexer and the built-ins: 32-bit integer
// views of numbers, "%f" texts, truth, and text-to-number conversions that behave the
// same on every platform (a 32-bit long; decimal notation only).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arena/text.h"
#include "eval/eval.h"

namespace kro {

uint32_t ToUint32(double d) {
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t < 0) {
        if (t >= -2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(t));
        return 2147483648u;
    }
    if (t < 4294967296.0) return static_cast<uint32_t>(t);
    return 0;
}

int32_t ToInt32(double d) {
    if (std::isnan(d) || std::isinf(d)) return INT32_MIN;
    const double t = std::trunc(d);
    if (t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

char* NumberToText(double d) {
    if (std::isnan(d)) return DuplicateText("nan");
    if (std::isinf(d)) return DuplicateText(d > 0 ? "inf" : "-inf");
    char szSmall[64];
    const int n = std::snprintf(szSmall, sizeof szSmall, "%f", d);
    if (n < 0) return DuplicateText("nan");
    if (static_cast<size_t>(n) < sizeof szSmall) return NewText(szSmall, static_cast<size_t>(n));
    // Large magnitudes have up to 309 digits before the point: print into the text itself.
    char* s = NewText(nullptr, static_cast<size_t>(n));
    if (s) std::snprintf(s, static_cast<size_t>(n) + 1, "%f", d);
    return s;
}

size_t DecimalText(uint32_t n, char* pOut) {
    char aReversed[10];
    size_t nDigits = 0;
    do {
        aReversed[nDigits++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    for (size_t i = 0; i < nDigits; i++) pOut[i] = aReversed[nDigits - 1 - i];
    pOut[nDigits] = '\0';
    return nDigits;
}

bool IsTrue(const Value& v) {
    if (v.nKind == TK_STRING) return v.szText && v.szText[0];
    return v.dNumber != 0 && !std::isnan(v.dNumber);
}

long StrToLong32(const char* s, const char** pEnd, int nBase) {
    char* pStop = nullptr;
    errno = 0;
    long long n = std::strtoll(s, &pStop, nBase);
    if (pEnd) *pEnd = pStop;
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<long>(n);
}

unsigned long StrToULong32(const char* s, const char** pEnd, int nBase) {
    char* pStop = nullptr;
    // A 32-bit strtoul negates values that fit and saturates the rest, also when negated.
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    const bool bNegative = *p == '-';
    unsigned long long n = std::strtoull(s, &pStop, nBase);
    if (pEnd) *pEnd = pStop;
    if (bNegative) {
        const unsigned long long m = 0ULL - n;  // the magnitude before negation
        if (m > UINT32_MAX) return UINT32_MAX;
        return static_cast<unsigned long>(static_cast<uint32_t>(0u - static_cast<uint32_t>(m)));
    }
    if (n > UINT32_MAX) return UINT32_MAX;
    return static_cast<unsigned long>(n);
}

double StrToDecimal(const char* s, const char** pEnd) {
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    const char* pStart = p;
    if (*p == '+' || *p == '-') p++;
    bool bDigits = false;
    while (*p >= '0' && *p <= '9') p++, bDigits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, bDigits = true;
    }
    if (!bDigits) {
        if (pEnd) *pEnd = s;
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') q++;
            p = q;
        }
    }
    if (pEnd) *pEnd = p;
    // Up to 15 digits and no exponent: the digits are an exact double and so is a power
    // of ten up to 1e22, so one division gives the correctly rounded value strtod would.
    {
        const char* q = pStart;
        const bool bNegative = *q == '-';
        if (*q == '+' || *q == '-') q++;
        uint64_t nMantissa = 0;
        int nDigits = 0;
        int nScale = 0;
        bool bPoint = false;
        for (; q < p; q++) {
            if (*q == '.') {
                bPoint = true;
                continue;
            }
            if (*q < '0' || *q > '9') break;
            nMantissa = nMantissa * 10 + static_cast<uint64_t>(*q - '0');
            if (nMantissa) nDigits++;
            if (bPoint) nScale++;
        }
        static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (q == p && nDigits <= 15 && nScale <= 22) {
            const double d = static_cast<double>(nMantissa) / kPowers[nScale];
            return bNegative ? -d : d;
        }
    }
    // Any other decimal notation: strtod converts it exactly.
    const size_t n = static_cast<size_t>(p - pStart);
    char szSmall[128];
    char* pCopy = n < sizeof szSmall ? szSmall : static_cast<char*>(std::malloc(n + 1));
    if (!pCopy) return 0;
    std::memcpy(pCopy, pStart, n);
    pCopy[n] = '\0';
    const double d = std::strtod(pCopy, nullptr);
    if (pCopy != szSmall) std::free(pCopy);
    return d;
}

}  // namespace kro

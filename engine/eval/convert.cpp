// Conversions shared by the operators, the lexer and the built-ins: 32-bit integer
// views of numbers, "%f" texts, truth, and text-to-number conversions that behave the
// same on every platform and in every locale (a 32-bit long; decimal notation only; the
// decimal point is always '.'). Nothing here calls the C library's locale-aware
// conversions: a host may have set any locale, and the library must not change it.
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

// Numbers become texts and texts numbers through std::to_chars and std::from_chars, which
// ignore the locale. The C++ runtime of Emscripten 3.1.6 has no floating-point ones; there,
// and only there, snprintf and strtod stand in: they are sound only because that C library
// has no locales (its decimal point is always '.'). Anywhere else they would follow the
// host's setlocale, so another runtime without them is refused here.
#if defined(__cpp_lib_to_chars)
#define KRO_CHARCONV_NUMBERS 1
#elif defined(__EMSCRIPTEN__)
#define KRO_CHARCONV_NUMBERS 0
#else
#error "this C++ runtime lacks floating-point std::to_chars/std::from_chars; the C library's would follow the locale"
#endif

#include "arena/text.h"
#include "eval/eval.h"

namespace kro {

namespace {

// Where doubles are worked out in a wider format (the x87 unit of 32-bit x86 without
// SSE2), a product or quotient is rounded twice and can miss the nearest double: there
// only whole numbers take the decimal shortcut below. Our 32-bit Windows builds use SSE2.
#if defined(FLT_EVAL_METHOD) && (FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1)
constexpr bool kExactQuotients = true;
#else
constexpr bool kExactQuotients = false;
#endif

}  // namespace

char* NumberToText(double d) {
    if (std::isnan(d)) return DuplicateText("nan");
    if (std::isinf(d)) return DuplicateText(d > 0 ? "inf" : "-inf");
    // The largest finite double has 309 digits before the point: sign, digits, point and
    // six decimals fit in 320 characters. to_chars gives exactly what "%f" gives in the
    // C locale.
    char szText[320];
#if KRO_CHARCONV_NUMBERS
    const std::to_chars_result r =
        std::to_chars(szText, szText + sizeof szText, d, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return DuplicateText("nan");  // cannot happen with this buffer
    return NewText(szText, static_cast<size_t>(r.ptr - szText));
#else
    const int n = std::snprintf(szText, sizeof szText, "%.6f", d);
    if (n < 0 || static_cast<size_t>(n) >= sizeof szText) return DuplicateText("nan");  // cannot happen
    return NewText(szText, static_cast<size_t>(n));
#endif
}

size_t DecimalText(uint32_t n, char* pOut) {
    // Every new array element is named this way: the length first, then two digits per
    // division written from the end.
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const size_t nDigits = n < 10u          ? 1
                           : n < 100u       ? 2
                           : n < 1000u      ? 3
                           : n < 10000u     ? 4
                           : n < 100000u    ? 5
                           : n < 1000000u   ? 6
                           : n < 10000000u  ? 7
                           : n < 100000000u ? 8
                           : n < 1000000000u ? 9
                                             : 10;
    char* p = pOut + nDigits;
    *p = '\0';
    while (n >= 100) {
        const uint32_t k = (n % 100) * 2;
        n /= 100;
        p -= 2;
        p[0] = kPairs[k];
        p[1] = kPairs[k + 1];
    }
    if (n >= 10) {
        p[-2] = kPairs[n * 2];
        p[-1] = kPairs[n * 2 + 1];
    } else {
        p[-1] = static_cast<char>('0' + n);
    }
    return nDigits;
}

namespace {

// The blanks a C-locale strtol skips; other locales may add bytes of their own.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// An integer text as strtol/strtoul read it in the C locale: blanks, a sign, in base 0
// or 16 a "0x" prefix (only when a hex digit follows), in base 0 a leading "0" for octal,
// then digits. The magnitude saturates at UINT64_MAX. *pEnd == s when no digit was read.
struct IntegerText {
    uint64_t nMagnitude = 0;
    bool bNegative = false;
};
IntegerText ScanInteger(const char* s, const char** pEnd, int nBase) {
    IntegerText r;
    if (pEnd) *pEnd = s;
    if (nBase != 0 && (nBase < 2 || nBase > 36)) return r;
    const char* p = s;
    while (IsBlank(*p)) p++;
    if (*p == '+' || *p == '-') r.bNegative = *p++ == '-';
    if ((nBase == 0 || nBase == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        nBase = 16;
    } else if (nBase == 0) {
        nBase = p[0] == '0' ? 8 : 10;
    }
    const char* pDigits = p;
    const uint64_t nBase64 = static_cast<uint64_t>(nBase);
    for (int v; (v = DigitValue(*p)) < nBase; p++) {
        const uint64_t n = static_cast<uint64_t>(v);
        if (r.nMagnitude > (UINT64_MAX - n) / nBase64)
            r.nMagnitude = UINT64_MAX;
        else
            r.nMagnitude = r.nMagnitude * nBase64 + n;
    }
    if (p == pDigits) {
        r.bNegative = false;
        return r;
    }
    if (pEnd) *pEnd = p;
    return r;
}

}  // namespace

long StrToLong32(const char* s, const char** pEnd, int nBase) {
    const IntegerText t = ScanInteger(s, pEnd, nBase);
    if (t.bNegative) return t.nMagnitude >= 2147483648u ? INT32_MIN : -static_cast<long>(t.nMagnitude);
    return t.nMagnitude > INT32_MAX ? INT32_MAX : static_cast<long>(t.nMagnitude);
}

unsigned long StrToULong32(const char* s, const char** pEnd, int nBase) {
    // A 32-bit strtoul negates values that fit and saturates the rest, also when negated.
    const IntegerText t = ScanInteger(s, pEnd, nBase);
    if (t.nMagnitude > UINT32_MAX) return UINT32_MAX;
    const uint32_t n = static_cast<uint32_t>(t.nMagnitude);
    return static_cast<unsigned long>(t.bNegative ? 0u - n : n);
}

#if KRO_CHARCONV_NUMBERS
namespace {

// What strtod gives for a decimal text whose value lies beyond the doubles: an infinity
// when its magnitude is 1 or more, else a zero, with the text's sign. from_chars leaves
// its result unset there. The text holds a nonzero digit (all zeros convert to 0).
double OutOfRange(const char* p, const char* pEnd) {
    const bool bNegative = *p == '-';
    if (bNegative) p++;
    // Where the first nonzero digit stands, as a power of ten, plus the exponent: the
    // magnitude is at least 1 exactly when the sum is positive.
    long long nWhole = 0;  // digits of the integer part from its first nonzero one
    long long nLeadingZeros = 0;  // zeros after the point before the first nonzero digit
    bool bSeen = false;
    for (; p < pEnd && *p >= '0' && *p <= '9'; p++) {
        if (*p != '0') bSeen = true;
        if (bSeen && nWhole < 100000) nWhole++;
    }
    if (p < pEnd && *p == '.') {
        for (p++; p < pEnd && *p >= '0' && *p <= '9'; p++) {
            if (*p != '0') bSeen = true;
            if (!bSeen && nWhole == 0 && nLeadingZeros < 100000) nLeadingZeros++;
        }
    }
    long long nExponent = 0;
    if (p < pEnd && (*p == 'e' || *p == 'E')) {
        p++;
        const bool bNegativeExponent = *p == '-';
        if (*p == '+' || *p == '-') p++;
        for (; p < pEnd && *p >= '0' && *p <= '9'; p++)
            if (nExponent < 100000000) nExponent = nExponent * 10 + (*p - '0');
        if (bNegativeExponent) nExponent = -nExponent;
    }
    const long long nPower = (nWhole > 0 ? nWhole : -nLeadingZeros) + nExponent;
    const double d = nPower > 0 ? HUGE_VAL : 0.0;
    return bNegative ? -d : d;
}

}  // namespace
#endif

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
    // Clinger's shortcut: digits that make an integer of at most 2^53 are an exact double,
    // and so is every power of ten up to 1e22, so one multiplication or division gives the
    // correctly rounded value. from_chars takes the same shortcut, but a C++ runtime built
    // for the x87 unit rounds it twice; taking it here keeps every platform exact.
    {
        const char* q = pStart;
        const bool bNegative = *q == '-';
        if (*q == '+' || *q == '-') q++;
        uint64_t nMantissa = 0;
        int nDigits = 0;
        int nScale = 0;
        bool bPoint = false;
        for (; q < p && nDigits <= 19; q++) {
            if (*q == '.') {
                bPoint = true;
                continue;
            }
            if (*q < '0' || *q > '9') break;
            nMantissa = nMantissa * 10 + static_cast<uint64_t>(*q - '0');
            if (nMantissa) nDigits++;
            if (bPoint) nScale++;
        }
        long nPower = -static_cast<long>(nScale);
        if (q < p && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            const bool bNegativeExponent = *e == '-';
            if (*e == '+' || *e == '-') e++;
            long nExponent = 0;
            for (; e < p && nExponent <= 1000; e++) nExponent = nExponent * 10 + (*e - '0');
            nPower += bNegativeExponent ? -nExponent : nExponent;
            q = e;
        }
        static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const bool bExactMantissa = nDigits <= 19 && nMantissa <= (uint64_t{1} << 53);
        if (q == p && bExactMantissa && nPower >= -22 && nPower <= 22 && (kExactQuotients || nPower == 0)) {
            const double m = static_cast<double>(nMantissa);
            const double d = nPower >= 0 ? m * kPowers[nPower] : m / kPowers[-nPower];
            return bNegative ? -d : d;
        }
    }
    // Any other decimal notation: from_chars rounds it correctly, as strtod does, but
    // always with '.' as the decimal point. It takes no '+'.
    const char* pFirst = *pStart == '+' ? pStart + 1 : pStart;
#if KRO_CHARCONV_NUMBERS
    double d = 0;
    const std::from_chars_result r = std::from_chars(pFirst, p, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return OutOfRange(pFirst, p);
    return d;
#else
    // strtod stops where the scan above stopped: a hexadecimal "0x" never gets here (its
    // "0" took the shortcut), and out of range it gives the same zero or infinity.
    return std::strtod(pFirst, nullptr);
#endif
}

}  // namespace kro

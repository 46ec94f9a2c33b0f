// cpp_host: a complete KRO host in C++. Scripts get a host function with arguments and a
// result (repeat), a host variable with a getter and a setter (title), and every run reports
// its result, or its error with line, column and message.
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "kro.h"

namespace {

// The library leaves codes from 5000 up to its hosts; it has no message for them.
constexpr int kHostErrArguments = 5000;
constexpr int kHostErrTitle = 5001;
constexpr int kHostErrFailed = 5002;
constexpr unsigned kNone = 0xFFFFFFFFu;

std::string g_title = "untitled";

// A callback runs inside the library, which cannot carry a C++ exception back to the host:
// every callback catches what it may throw and makes it an error of the run instead.
template <typename Body>
int Guarded(Body body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        KRO_SetErrorNum(ERR_NO_MEMORY);
    } catch (...) {
        KRO_SetErrorNum(kHostErrFailed);
    }
    return 0;
}

// repeat(text, count): the text count times over, count from 0 to 100.
int KRO_CALL Repeat(int nArgs, ArgList pArgs) {
    return Guarded([&] {
        const char* szText = nullptr;
        double dCount = 0;
        if (nArgs != 2 || KRO_GetParam(0, &szText, nullptr, pArgs) != VT_STRING ||
            KRO_GetParam(1, nullptr, &dCount, pArgs) != VT_NUMBER || dCount < 0 || dCount > 100) {
            KRO_SetErrorNum(kHostErrArguments);
            return;
        }
        std::string result;
        for (int i = 0; i < static_cast<int>(dCount); i++)
            result += szText;
        KRO_SetResult(result.c_str(), 0, VT_STRING);  // the library copies the text
    });
}

int GetTitle() {
    return Guarded([] { KRO_SetResult(g_title.c_str(), 0, VT_STRING); });
}

// Strings only; the text is the library's and is copied before the run ends.
int KRO_CALL SetTitle(int nType, const char* szText, double) {
    return Guarded([&] {
        if (nType != VT_STRING) {
            KRO_SetErrorNum(kHostErrTitle);
            return;
        }
        g_title = szText;
    });
}

std::string DescribeError() {
    unsigned nLine = 0, nColumn = 0;
    int nCode = KRO_GetError(&nLine, &nColumn);
    std::ostringstream out;
    out << "error " << nCode;
    if (nLine != kNone)
        out << ", line " << nLine;
    if (nColumn != kNone)
        out << ", column " << nColumn;
    if (nCode == kHostErrArguments) {
        out << ": repeat() takes a text and a count from 0 to 100";
    } else if (nCode == kHostErrTitle) {
        out << ": title must be a text";
    } else if (nCode == kHostErrFailed) {
        out << ": the host failed";
    } else {
        char szMessage[KRO_ERROR_BUFFER_SIZE];
        KRO_GetErrorStringEnglish(szMessage);
        out << ": " << szMessage;
    }
    return out.str();
}

// One run. Registrations hold for one run only, so they are made again every time.
std::string Run(const char* szScript) {
    if (!KRO_AddExtrFunction("repeat", Repeat) || !KRO_AddExtrVar("title", GetTitle, SetTitle))
        return "registration failed";
    Value result;
    KRO_InterpretMem(&result, szScript);
    std::ostringstream out;
    switch (result.nKind) {
    case TK_NUMBER:
        out << "result " << result.dNumber;
        break;
    case TK_STRING:
        // Copied at once: the text is readable only until the next run starts.
        out << "result '" << std::string(result.szText) << "'";
        break;
    case TK_ERROR:
        return DescribeError();
    default:
        out << "no result";
        break;
    }
    out << ", title '" << g_title << "'";
    return out.str();
}

}  // namespace

int main() {
    const char* const scripts[] = {
        "title = repeat('ab', 3)\ntitle + '!'",
        "n = 0\nfor (i = 0; i < 4; i++) n += i\nn * 10",
        "title = 'ok'\ntitle = 42",
        "s = repeat('x')",
        "s = 1\nt = (s + 2",
        "function half(n) { return n / 0 }\nx = 1\ny = half(x)",
    };
    for (const char* szScript : scripts)
        std::cout << Run(szScript) << '\n';
    return 0;
}

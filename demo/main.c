/* KRO_exe: a console host that runs one script file with the host function "write"
 * and the host variable "ExternalVar", and prints the outcome. */
#include <stdio.h>

#include "kro.h"

/* The version comes from kro.h, so the banner cannot fall behind the library. */
static const char kBanner[] =
    "* KRO " KRO_VERSION_STRING ", 21 December 2026\n"
    "* Report problems as the README.md of the KRO project describes\n"
    "* DLL usage example\n"
    "\n";

/* Behind the host variable ExternalVar. */
static int g_nExternalVar = -2;

/* write(...): prints each argument, numbers with "%f" (NaN as "nan"), everything else as text. */
static int KRO_CALL HostWrite(int nArgs, ArgList pArgs) {
    int i;
    for (i = 0; i < nArgs; i++) {
        const char* szText = NULL;
        double dNumber = 0;
        if (KRO_GetParam(i, &szText, &dNumber, pArgs) == VT_NUMBER) {
            /* A NaN's sign bit is noise that C libraries print differently ("-nan" or
             * "nan"); the library's own number texts say "nan", and so does write. */
            if (dNumber != dNumber)
                printf("nan");
            else
                printf("%f", dNumber);
        } else
            printf("%s", szText ? szText : "");
    }
    return 0;
}

static int GetExternalVar(void) {
    KRO_SetResult(NULL, (double)g_nExternalVar, VT_NUMBER);
    return 0;
}

/* Only non-negative numbers an int holds are accepted; anything else raises the host's
 * own 5001. The test is written so that NaN, which fails every comparison, is refused
 * too: converting it to int would be undefined. */
static int KRO_CALL SetExternalVar(int nType, const char* szText, double dNumber) {
    (void)szText;
    if (nType != VT_NUMBER || !(dNumber >= 0 && dNumber < 2147483648.0)) {
        KRO_SetErrorNum(5001);
        return 0;
    }
    g_nExternalVar = (int)dNumber;
    return 0;
}

int main(int argc, char** argv) {
    Value result;
    unsigned nLine = 0;
    char szMessage[500];

    printf("%s", kBanner);
    if (argc != 2) {
        printf("Syntax: KRO_exe <file_name>\n");
        return 0;
    }
    KRO_AddExtrFunction("write", HostWrite);
    KRO_AddExtrVar("ExternalVar", GetExternalVar, SetExternalVar);
    KRO_InterpretFile(&result, argv[1]);
    if (KRO_GetError(&nLine, NULL) >= 5000)
        snprintf(szMessage, sizeof szMessage, "Error on line %u -> Value of 'ExternalVar' must be positive", nLine);
    else
        KRO_GetErrorStringEnglish(szMessage);
    printf("Total result: %s\n", szMessage);
    return 0;
}

/* c_host: a complete KRO host in C. Scripts get a host function with arguments and a result
 * (clamp), a host variable with a getter and a setter (volume), and every run reports its
 * result, or its error with line, column and message. */
#include <stdio.h>

#include "kro.h"

/* The library leaves codes from 5000 up to its hosts; it has no message for them. */
enum { HOST_ERR_ARGUMENTS = 5000, HOST_ERR_VOLUME = 5001 };

static double g_dVolume = 5;

/* clamp(x, low, high): x kept within [low, high]. Three numbers or the host's own error. */
static int KRO_CALL Clamp(int nArgs, ArgList pArgs) {
    double dArg[3];
    int i;
    if (nArgs != 3) {
        KRO_SetErrorNum(HOST_ERR_ARGUMENTS);
        return 0;
    }
    for (i = 0; i < 3; i++) {
        if (KRO_GetParam(i, NULL, &dArg[i], pArgs) != VT_NUMBER) {
            KRO_SetErrorNum(HOST_ERR_ARGUMENTS);
            return 0;
        }
    }
    KRO_SetResult(NULL, dArg[0] < dArg[1] ? dArg[1] : dArg[0] > dArg[2] ? dArg[2] : dArg[0], VT_NUMBER);
    return 0;
}

static int GetVolume(void) {
    KRO_SetResult(NULL, g_dVolume, VT_NUMBER);
    return 0;
}

/* Numbers from 0 to 10 only; anything else is refused and the volume stays as it was. */
static int KRO_CALL SetVolume(int nType, const char* szText, double dNumber) {
    (void)szText;
    if (nType != VT_NUMBER || dNumber < 0 || dNumber > 10) {
        KRO_SetErrorNum(HOST_ERR_VOLUME);
        return 0;
    }
    g_dVolume = dNumber;
    return 0;
}

static void ReportError(void) {
    unsigned nLine = 0, nColumn = 0;
    char szMessage[KRO_ERROR_BUFFER_SIZE];
    int nCode = KRO_GetError(&nLine, &nColumn);

    printf("error %d", nCode);
    if (nLine != 0xFFFFFFFFu)
        printf(", line %u", nLine);
    if (nColumn != 0xFFFFFFFFu)
        printf(", column %u", nColumn);
    if (nCode == HOST_ERR_ARGUMENTS)
        printf(": clamp() takes three numbers\n");
    else if (nCode == HOST_ERR_VOLUME)
        printf(": volume must be a number from 0 to 10\n");
    else {
        KRO_GetErrorStringEnglish(szMessage);
        printf(": %s\n", szMessage);
    }
}

static void Run(const char* szScript) {
    Value result;

    /* Registrations hold for one run only: a host makes them again before every run. */
    if (!KRO_AddExtrFunction("clamp", Clamp) || !KRO_AddExtrVar("volume", GetVolume, SetVolume)) {
        printf("registration failed\n");
        return;
    }
    KRO_InterpretMem(&result, szScript);
    switch (result.nKind) {
    case TK_NUMBER:
        printf("result %g, volume %g\n", result.dNumber, g_dVolume);
        break;
    case TK_STRING:
        /* The text stays readable until the next run starts. */
        printf("result '%s', volume %g\n", result.szText, g_dVolume);
        break;
    case TK_ERROR:
        ReportError();
        break;
    default:
        printf("no result, volume %g\n", g_dVolume);
        break;
    }
}

int main(void) {
    Run("louder = clamp(volume * 3, 0, 10)\nvolume = louder - 1\nvolume");
    Run("if (volume > 5) 'loud'\nelse 'quiet'");
    Run("volume = 4\nvolume = 'loud'");
    Run("x = clamp(1, 2)");
    Run("x = 1\ntotal = 2 +* 3");
    Run("a = 1\n\nb = a / (volume - 4)");
    return 0;
}

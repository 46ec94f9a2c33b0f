/* header_is_c.c - a host written in plain C99: proves that kro.h compiles as C and that a
 * C program can run a script and read the result and the error state. */
#include <stdio.h>
#include <string.h>

#include "kro.h"

int main(void) {
    Value result;
    char message[KRO_ERROR_BUFFER_SIZE];
    unsigned line = 0, column = 0;
    int code;

    memset(&result, 0, sizeof result);
    KRO_InterpretMem(&result, "x = 1 + 2");
    if (result.nKind != TK_NUMBER || result.dNumber != 3.0) {
        fprintf(stderr, "header_is_c: expected the number 3, got kind %d number %f\n",
                result.nKind, result.dNumber);
        return 1;
    }

    code = KRO_GetError(&line, &column);
    if (code != ERR_OK) {
        fprintf(stderr, "header_is_c: expected error code 0, got %d\n", code);
        return 1;
    }

    KRO_GetErrorStringEnglish(message);
    if (strcmp(message, "Ok") != 0) {
        fprintf(stderr, "header_is_c: expected message \"Ok\", got \"%s\"\n", message);
        return 1;
    }
    return 0;
}

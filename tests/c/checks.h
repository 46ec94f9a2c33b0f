/* The checks of the C host tests that run on one thread: each failing check prints where
 * it is and what it saw, and counts in g_nFailures, which the test's exit status reports. */
#ifndef KRO_TEST_CHECKS_H
#define KRO_TEST_CHECKS_H

#include <stdio.h>
#include <string.h>

/* Being static, the counter is a separate copy in whatever source file includes this header, so
   failures counted in one file don't show in another. */
static int g_nFailures = 0;

/* The do/while (0) wrapper makes the macro one statement, so it can stand under an if without
   braces. A failing check doesn't return: the checks after it still run. */
#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);           \
            g_nFailures++;                                                   \
        }                                                                    \
    } while (0)

/* Both sides are evaluated once and widened to long long, so an unsigned 0xFFFFFFFF compares as
   4294967295 and not as -1. Widening drops fractions, so doubles belong in CHECK. */
#define CHECK_INT(actual, expected)                                                           \
    do {                                                                                      \
        long long a_ = (long long)(actual), e_ = (long long)(expected);                       \
        if (a_ != e_) {                                                                       \
            printf("FAIL %s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
            g_nFailures++;                                                                    \
        }                                                                                     \
    } while (0)

/* A null actual text counts as a failure and prints as (null). The expected text goes straight to
   strcmp and must not be null. */
#define CHECK_STR(actual, expected)                                                             \
    do {                                                                                        \
        const char* a_ = (actual);                                                              \
        const char* e_ = (expected);                                                            \
        if (!a_ || strcmp(a_, e_) != 0) {                                                       \
            printf("FAIL %s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, #actual, \
                   a_ ? a_ : "(null)", e_);                                                     \
            g_nFailures++;                                                                      \
        }                                                                                       \
    } while (0)

#endif

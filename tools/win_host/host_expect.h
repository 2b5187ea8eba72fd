/*
 * The Windows hosts' one check: a step's result against the wanted one,
 * printed either way, failures counted for the exit code.
 */
#ifndef VNB_HOST_EXPECT_H
#define VNB_HOST_EXPECT_H

#include <stdio.h>

static int failures;

static void expectEqual(const char* step, long long actual, long long wanted) {
    if (actual == wanted) {
        printf("ok   %-52s %lld\n", step, actual);
    } else {
        fprintf(stderr, "FAIL %-52s got %lld, wanted %lld\n", step, actual, wanted);
        ++failures;
    }
    fflush(stdout);
}

#endif

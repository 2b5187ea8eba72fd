// The adapter tests' one check: a failed expectation is reported with its
// place and counted; the program's exit code says whether any failed.
#pragma once

#include <cstdio>

namespace fakes {
inline int failures = 0;
}

#define EXPECT(condition)                                                             \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++fakes::failures;                                                        \
        }                                                                             \
    } while (0)

// The simulated runtime as a backend that the dispatcher loads at run time.
#if !defined(_WIN32)
#include <vostrel_rt_backend/entries.hpp>

const rt::backend::Entries* vostrel_runtime_backend() {
    static const rt::backend::Entries entries{&rt::RoGetActivationFactory, &rt::CoIncrementMTAUsage,
                                              &win32::VerSetConditionMask, &win32::VerifyVersionInfoW,
                                              &win32::WriteStandardError};
    return &entries;
}
#endif

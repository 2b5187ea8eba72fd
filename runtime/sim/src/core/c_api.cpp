// The C control API's common part: the guard every verb runs in and the
// error text it leaves. Each area's verbs are in its <area>_c_verbs.cpp.
#include <exception>
#include <string>

#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>

#include "core/c_api.hpp"

namespace sim {

namespace {
thread_local std::string lastError;
}

int cApiGuard(const std::function<void()>& body) {
    try {
        body();
        lastError.clear();
        return 0;
    } catch (const std::exception& e) {
        lastError = e.what();
    } catch (const rt::hresult_error& e) {
        lastError = "runtime failure " + std::to_string(e.code());
    } catch (...) {
        lastError = "unknown failure";
    }
    return -1;
}

}  // namespace sim

extern "C" const char* vsim_last_error(void) { return sim::lastError.c_str(); }

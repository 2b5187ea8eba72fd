// The C verbs of the radios area (vostrel_sim/control.h).
#include <vostrel_sim/control.h>
#include <vostrel_sim/radios.hpp>

#include "core/c_api.hpp"

extern "C" int vsim_set_radio_state(uint32_t radioIndex, int32_t state) {
    return sim::cApiGuard([&] { vsim::setRadioState(radioIndex, state); });
}

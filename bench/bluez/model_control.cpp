/*
 * Sends a paced model argument-free method calls over a system bus connection of its own. Each
 * request goes through call(), which waits for the reply and reduces the outcome to a bool.
 * release() and startNotify() turn false into an exception, while hold() and stopNotify() drop it.
 */
#include "bluez/model_control.hpp"

#include <stdexcept>

#include "bluez/paced_world.hpp"

namespace paced {

ModelControl::ModelControl(const char* name) : name_(name) {
    if (sd_bus_open_system(&bus_) < 0) throw std::runtime_error("no system bus for the model's control");
}

ModelControl::~ModelControl() { sd_bus_flush_close_unref(bus_); }

void ModelControl::release() {
    if (!call(kControlPath, kControlInterface, "Release")) throw std::runtime_error("the model refused Release");
}

void ModelControl::hold() noexcept { call(kControlPath, kControlInterface, "Hold"); }

void ModelControl::startNotify(int devices) {
    // A refusal at device i leaves devices 0 to i - 1 notifying until stopNotify() is called.
    for (int i = 0; i < devices; ++i)
        if (!call(characteristicPath(i), kCharacteristicInterface, "StartNotify"))
            throw std::runtime_error("the model refused StartNotify");
}

void ModelControl::stopNotify(int devices) noexcept {
    for (int i = 0; i < devices; ++i) call(characteristicPath(i), kCharacteristicInterface, "StopNotify");
}

bool ModelControl::call(const std::string& path, const char* interface, const char* method) noexcept {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The null reply pointer discards the answer and the empty signature means no arguments, so
    // the sign of r is all that tells the outcome.
    const int r = sd_bus_call_method(bus_, name_.c_str(), path.c_str(), interface, method, &error, nullptr, "");
    sd_bus_error_free(&error);
    return r >= 0;
}

}  // namespace paced

// The benchmark's hand on a paced model (paced_bluez_model.cpp), over a
// connection of its own: notifications held or flowing, and, for the bare
// clients, which have no library to watch for them, the characteristics'
// notifications started and stopped.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace paced {

class ModelControl {
public:
    // `name`: kBluezName or kPeerName. Throws std::runtime_error without a bus.
    explicit ModelControl(const char* name);
    ~ModelControl();
    ModelControl(const ModelControl&) = delete;
    ModelControl& operator=(const ModelControl&) = delete;

    // Throw std::runtime_error when the model refuses.
    void release();
    void startNotify(int devices);
    // Best effort: they also run on the way out of a failed benchmark.
    void hold() noexcept;
    void stopNotify(int devices) noexcept;

private:
    bool call(const std::string& path, const char* interface, const char* method) noexcept;

    std::string name_;
    sd_bus* bus_ = nullptr;
};

// The model's notifications flow while it lives.
class Flowing {
public:
    explicit Flowing(ModelControl& model) : model_(model) { model_.release(); }
    ~Flowing() { model_.hold(); }
    Flowing(const Flowing&) = delete;
    Flowing& operator=(const Flowing&) = delete;

private:
    ModelControl& model_;
};

}  // namespace paced

// Windows.Devices.Bluetooth.BluetoothLEPreferredConnectionParameters: the
// statics with the three standard sets, and the request object.
#include "devices/preferred_parameters.hpp"

#include <vostrel_rt/activation.hpp>

#include "core/activation.hpp"
#include "core/record.hpp"
#include "devices/closable.hpp"

namespace sim {
namespace {

// Hands out named parameter sets and the request objects that answer for them. A set carries
// nothing but its name, which preferredParametersName reads back so that a device can put it in
// its call record. The outcome of a request does not depend on the set: the caller of
// makePreferredParametersRequest supplies the status.
inline constexpr char kParametersClass[] = "BluetoothLEPreferredConnectionParameters";
inline constexpr char kParametersStaticsClass[] = "BluetoothLEPreferredConnectionParametersStatics";
inline constexpr char kRequestClass[] = "BluetoothLEPreferredConnectionParametersRequest";

class Parameters final : public rt::IBluetoothLEPreferredConnectionParameters, Tracked<kParametersClass> {
public:
    explicit Parameters(std::string name) : name_(std::move(name)) {}
    // Not part of the runtime interface, so reading it leaves no call record.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class ParametersStatics final : public rt::IBluetoothLEPreferredConnectionParametersStatics,
                                Tracked<kParametersStaticsClass> {
public:
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> ThroughputOptimized() override {
        return make("ThroughputOptimized");
    }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> Balanced() override { return make("Balanced"); }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> PowerOptimized() override { return make("PowerOptimized"); }

private:
    // The one name serves both as the record's suffix and as the set's identity: Balanced() enters
    // "BluetoothLEPreferredConnectionParameters.Balanced" and returns a set named "Balanced". Each
    // call makes a new object, so compare sets by name, not by pointer.
    static rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> make(const std::string& name) {
        enter("BluetoothLEPreferredConnectionParameters." + name);
        return std::make_shared<Parameters>(name);
    }
};

class Request final : public rt::IBluetoothLEPreferredConnectionParametersRequest, Tracked<kRequestClass> {
public:
    explicit Request(rt::BluetoothLEPreferredConnectionParametersRequestStatus status) : status_(status) {}
    rt::BluetoothLEPreferredConnectionParametersRequestStatus Status() override {
        closed_.enterOpen("BluetoothLEPreferredConnectionParametersRequest.Status");
        return status_;
    }
    // Goes through enter, not enterOpen, so closing again is still recorded. Status goes through
    // the closed flag set here.
    void Close() override {
        enter("BluetoothLEPreferredConnectionParametersRequest.Close");
        closed_.close();
    }

private:
    rt::BluetoothLEPreferredConnectionParametersRequestStatus status_;
    ClosedFlag closed_;
};

const ClassRegistration registration{rt::class_name::BluetoothLEPreferredConnectionParameters,
                                     [] { return std::make_shared<ParametersStatics>(); }};

}  // namespace

// The cast fails for null and equally for an object of another class behind the same interface;
// both give "none".
std::string preferredParametersName(const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>& parameters) {
    auto p = std::dynamic_pointer_cast<Parameters>(parameters);
    return p ? p->name() : "none";
}

rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> makePreferredParametersRequest(
    rt::BluetoothLEPreferredConnectionParametersRequestStatus status) {
    return std::make_shared<Request>(status);
}

}  // namespace sim

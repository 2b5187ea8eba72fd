// A model of bluetoothd fast enough for the paced benchmark: it owns a name
// on a bus, serves the object manager's tree of one powered adapter and
// `devices` devices (paced_world.hpp), answers what connecting, discovering
// and watching call (Device1.Connect and Disconnect, StartNotify and
// StopNotify, the properties), and while a characteristic notifies sends its
// Value's PropertiesChanged 2,000 times a second. One timer tick sends every
// device's due signal. Notifications flow only between the benchmark's
// Release and Hold (paced_world.hpp), so that connecting and disconnecting
// happen on a quiet bus.
//
// Usage: paced_bluez_model BUS_ADDRESS NAME DEVICES
// Prints "ready" on standard output once its name and tree are on the bus;
// ends on SIGTERM (or SIGINT).
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "paced_world.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One tick is one notification of a device at kRatePerDevice: 0.0005 s times 2,000 a second is 1.
constexpr auto kTick = std::chrono::microseconds(500);
// A device late by more than this many notifications drops the rest, as a
// radio link would: the model never floods the bus to catch up.
constexpr uint64_t kMostPerTick = 4;
// Writes the bus has not taken yet: past this the tick sends nothing.
constexpr uint64_t kMostQueuedWrites = 8192;
constexpr uint16_t kMtu = 247;

// Set by the signal handlers and tested by serve() on each round; volatile std::sig_atomic_t is a
// type that a handler may write.
volatile std::sig_atomic_t stopping = 0;

// One device with its service and characteristic: the three objects on the bus share this record
// as their userdata. notifyingSince and sent form its schedule, restarted by StartNotify on a
// silent device and by Release.
struct Device {
    std::string address;
    std::string name;
    std::string path;
    std::string servicePath;
    std::string characteristicPath;
    bool connected = false;
    bool notifying = false;
    Clock::time_point notifyingSince{};
    // Notifications accounted for since notifyingSince, dropped ones included, so it follows the
    // schedule and not the number of signals.
    uint64_t sent = 0;
    // The first eight bytes are a counter in the machine's byte order, the other twelve stay zero.
    // It runs on through stops and releases.
    uint8_t value[paced::kValueBytes] = {};
};

// The devices are held by pointer because publish() gives their addresses to sd-bus, which keeps
// them; elements stored in the vector itself could move.
struct World {
    std::vector<std::unique_ptr<Device>> devices;
    // True at start, so a StartNotify before the first Release sends no values yet.
    bool held = true;
};

Device& deviceOf(void* userdata) { return *static_cast<Device*>(userdata); }
World& worldOf(void* userdata) { return *static_cast<World*>(userdata); }

// A property's value appended to a reply; the device is the object's, null
// for the adapter.
using Append = int (*)(sd_bus_message* reply, const Device* device);

// sd-bus's form of a property getter, around an Append.
template <Append append>
int property(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // Every property is registered at offset 0, so sd-bus passes on the very pointer given in
    // publish(). It is null for the adapter, whose Appends leave it alone.
    return append(reply, static_cast<const Device*>(userdata));
}

// The member is a template argument because a vtable entry holds a plain function pointer: each
// field gets a getter of its own.
template <std::string Device::*member>
int appendText(sd_bus_message* reply, const Device* device) {
    return sd_bus_message_append(reply, "s", (device->*member).c_str());
}
template <std::string Device::*member>
int appendPath(sd_bus_message* reply, const Device* device) {
    return sd_bus_message_append(reply, "o", (device->*member).c_str());
}
template <bool Device::*member>
int appendFlag(sd_bus_message* reply, const Device* device) {
    return sd_bus_message_append(reply, "b", static_cast<int>(device->*member));
}
template <bool value>
int appendConstant(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(value));
}
// Reading the property gives the value as sendDue() last left it, or zeros before the first
// notification.
int appendValue(sd_bus_message* reply, const Device* device) {
    return sd_bus_message_append_array(reply, 'y', device->value, paced::kValueBytes);
}
int appendAdapterPath(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "o", paced::kAdapterPath);
}
int appendServiceUuid(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "s", paced::kServiceUuid);
}
int appendServiceUuids(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "as", 1, paced::kServiceUuid);
}
int appendCharacteristicUuid(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "s", paced::kCharacteristicUuid);
}
int appendNotifyFlags(sd_bus_message* reply, const Device*) { return sd_bus_message_append(reply, "as", 1, "notify"); }
int appendMtu(sd_bus_message* reply, const Device*) { return sd_bus_message_append(reply, "q", kMtu); }
int appendAdapterAddress(sd_bus_message* reply, const Device*) {
    return sd_bus_message_append(reply, "s", "C0:DE:00:00:00:00");
}
int appendAdapterName(sd_bus_message* reply, const Device*) { return sd_bus_message_append(reply, "s", "paced-model"); }

int emitDeviceLink(sd_bus* bus, const Device& device) {
    // sd-bus calls the getters for the values it sends, so the flag must already be changed when
    // this runs.
    return sd_bus_emit_properties_changed(bus, device.path.c_str(), paced::kDeviceInterface, "Connected",
                                          "ServicesResolved", nullptr);
}

int emitNotifying(sd_bus* bus, const Device& device) {
    return sd_bus_emit_properties_changed(bus, device.characteristicPath.c_str(), paced::kCharacteristicInterface,
                                          "Notifying", nullptr);
}

// Connecting resolves the services at once, as bluetoothd does once it has
// read the device's attributes; the change goes out before the reply.
int onConnect(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& device = deviceOf(userdata);
    device.connected = true;
    emitDeviceLink(sd_bus_message_get_bus(call), device);
    return sd_bus_reply_method_return(call, "");
}

// A link going down ends its notifications, as with bluetoothd.
int onDisconnect(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& device = deviceOf(userdata);
    sd_bus* bus = sd_bus_message_get_bus(call);
    // Notifying goes out before Connected, and only if it was true. With the flag cleared, a later
    // Connect does not resume the values: that takes a new StartNotify.
    if (device.notifying) {
        device.notifying = false;
        emitNotifying(bus, device);
    }
    device.connected = false;
    emitDeviceLink(bus, device);
    return sd_bus_reply_method_return(call, "");
}

int setNotifying(sd_bus_message* call, Device& device, bool on) {
    // Only a silent device gets a new schedule; a repeated StartNotify keeps the running one.
    // Without the reset, silent time would count as due: one second of it makes 2,000
    // notifications, of which the next tick would send 4 and drop the rest.
    if (on && !device.notifying) {
        device.notifyingSince = Clock::now();
        device.sent = 0;
    }
    device.notifying = on;
    emitNotifying(sd_bus_message_get_bus(call), device);
    return sd_bus_reply_method_return(call, "");
}

int onStartNotify(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return setNotifying(call, deviceOf(userdata), true);
}
int onStopNotify(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return setNotifying(call, deviceOf(userdata), false);
}

// Every notifying device starts its schedule afresh.
int onRelease(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& world = worldOf(userdata);
    world.held = false;
    // One instant for all devices, and the time spent held does not count as due.
    const auto now = Clock::now();
    for (auto& device : world.devices) {
        device->notifyingSince = now;
        device->sent = 0;
    }
    return sd_bus_reply_method_return(call, "");
}

int onHold(sd_bus_message* call, void* userdata, sd_bus_error*) {
    // The notifying flags stay as they are, so the next Release sets the same devices going again.
    worldOf(userdata).held = true;
    return sd_bus_reply_method_return(call, "");
}

// With kChanges, sd_bus_emit_properties_changed sends the new value along. kConstant tells clients
// that they may keep what they once read, so it suits only what stays the same while the object
// exists.
constexpr auto kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr auto kConstant = SD_BUS_VTABLE_PROPERTY_CONST;

const sd_bus_vtable kAdapterTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Address", "s", property<appendAdapterAddress>, 0, kConstant),
    SD_BUS_PROPERTY("Name", "s", property<appendAdapterName>, 0, kConstant),
    SD_BUS_PROPERTY("Alias", "s", property<appendAdapterName>, 0, kConstant),
    SD_BUS_PROPERTY("Powered", "b", property<appendConstant<true>>, 0, kChanges),
    SD_BUS_PROPERTY("Discovering", "b", property<appendConstant<false>>, 0, kChanges),
    SD_BUS_VTABLE_END,
};

// Connected and ServicesResolved read the same flag, so a client never finds one true and the
// other false in a single reply. UNPRIVILEGED lets callers in without sd-bus's own check of their
// privileges.
const sd_bus_vtable kDeviceTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Address", "s", property<appendText<&Device::address>>, 0, kConstant),
    SD_BUS_PROPERTY("Name", "s", property<appendText<&Device::name>>, 0, kConstant),
    SD_BUS_PROPERTY("Alias", "s", property<appendText<&Device::name>>, 0, kConstant),
    SD_BUS_PROPERTY("Adapter", "o", property<appendAdapterPath>, 0, kConstant),
    SD_BUS_PROPERTY("UUIDs", "as", property<appendServiceUuids>, 0, kConstant),
    SD_BUS_PROPERTY("Paired", "b", property<appendConstant<false>>, 0, kChanges),
    SD_BUS_PROPERTY("Connected", "b", property<appendFlag<&Device::connected>>, 0, kChanges),
    SD_BUS_PROPERTY("ServicesResolved", "b", property<appendFlag<&Device::connected>>, 0, kChanges),
    SD_BUS_METHOD("Connect", "", "", onConnect, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Disconnect", "", "", onDisconnect, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kServiceTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("UUID", "s", property<appendServiceUuid>, 0, kConstant),
    SD_BUS_PROPERTY("Primary", "b", property<appendConstant<true>>, 0, kConstant),
    SD_BUS_PROPERTY("Device", "o", property<appendPath<&Device::path>>, 0, kConstant),
    SD_BUS_VTABLE_END,
};

// Value is marked as invalidating, so sd-bus's own emit function would send just its name;
// sendValue() builds by hand the signal that carries the bytes.
const sd_bus_vtable kCharacteristicTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("UUID", "s", property<appendCharacteristicUuid>, 0, kConstant),
    SD_BUS_PROPERTY("Service", "o", property<appendPath<&Device::servicePath>>, 0, kConstant),
    SD_BUS_PROPERTY("Flags", "as", property<appendNotifyFlags>, 0, kConstant),
    SD_BUS_PROPERTY("MTU", "q", property<appendMtu>, 0, kConstant),
    SD_BUS_PROPERTY("Notifying", "b", property<appendFlag<&Device::notifying>>, 0, kChanges),
    SD_BUS_PROPERTY("Value", "ay", property<appendValue>, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_METHOD("StartNotify", "", "", onStartNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopNotify", "", "", onStopNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The userdata here is the World and not a Device, which is why these handlers go through
// worldOf().
const sd_bus_vtable kControlTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", onRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Hold", "", "", onHold, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Device 0 becomes "Paced 0" with address C0:DE:00:00:00:01, and its characteristic lies at
// /org/bluez/hci0/dev_C0_DE_00_00_00_01/service0010/char0011. A count of zero or less gives no
// devices, which leaves the adapter and the control object.
std::vector<std::unique_ptr<Device>> makeDevices(int count) {
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < count; ++i) {
        auto device = std::make_unique<Device>();
        device->address = paced::addressText(paced::deviceAddress(i), ':');
        device->name = "Paced " + std::to_string(i);
        device->path = paced::devicePath(i);
        device->servicePath = paced::servicePath(i);
        device->characteristicPath = paced::characteristicPath(i);
        devices.push_back(std::move(device));
    }
    return devices;
}

// The first failure skips every later step and is returned. The null slots tie the registrations
// to the bus, which keeps the pointers to `world` and its devices, so these must outlive it.
int publish(sd_bus* bus, World& world) {
    // At the root, so that one GetManagedObjects call there returns the adapter and every device
    // with its service and characteristic.
    int r = sd_bus_add_object_manager(bus, nullptr, "/");
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, paced::kAdapterPath, paced::kAdapterInterface, kAdapterTable,
                                     nullptr);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, paced::kControlPath, paced::kControlInterface, kControlTable,
                                     &world);
    for (auto& device : world.devices) {
        if (r >= 0)
            r = sd_bus_add_object_vtable(bus, nullptr, device->path.c_str(), paced::kDeviceInterface, kDeviceTable,
                                         device.get());
        if (r >= 0)
            r = sd_bus_add_object_vtable(bus, nullptr, device->servicePath.c_str(), paced::kServiceInterface,
                                         kServiceTable, device.get());
        if (r >= 0)
            r = sd_bus_add_object_vtable(bus, nullptr, device->characteristicPath.c_str(),
                                         paced::kCharacteristicInterface, kCharacteristicTable, device.get());
    }
    return r;
}

// BlueZ's form of a notification: PropertiesChanged of the characteristic
// with its new Value and nothing invalidated.
int sendValue(sd_bus* bus, const Device& device) {
    // Null until the message exists, which sd_bus_message_unref accepts, so the single unref at
    // the end serves every path.
    sd_bus_message* signal = nullptr;
    int r = sd_bus_message_new_signal(bus, &signal, device.characteristicPath.c_str(), paced::kPropertiesInterface,
                                      "PropertiesChanged");
    if (r >= 0) r = sd_bus_message_append(signal, "s", paced::kCharacteristicInterface);
    // The body has the signature sa{sv}as. Array, entry and variant are opened in this order and
    // must be closed in reverse; an unclosed container would make the message unfit to send.
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(signal, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(signal, "s", "Value");
    if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "ay");
    if (r >= 0) r = sd_bus_message_append_array(signal, 'y', device.value, paced::kValueBytes);
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_append(signal, "as", 0);
    // The null cookie means that no reply is expected. What the socket does not take at once is
    // queued, and sendDue() reads the length of that queue.
    if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return r;
}

// Every notifying device's due notifications; each value counts up.
void sendDue(sd_bus* bus, World& world, Clock::time_point now) {
    if (world.held) return;
    uint64_t queued = 0;
    // Checked once a tick, so a tick that starts below the limit can still pass it with its own
    // signals. sent stays untouched, and the next tick that does send caps what fell due
    // meanwhile.
    if (sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued > kMostQueuedWrites) return;
    for (auto& device : world.devices) {
        if (!device->notifying) continue;
        const double seconds = std::chrono::duration<double>(now - device->notifyingSince).count();
        // Counted from the start of the schedule and not from the last tick, so rounding down
        // loses nothing: 1.2 ms gives 2.4 and thus 2, 1.6 ms gives 3.2 and thus 3. serve() reads
        // `now` after handling calls, so it is not earlier than a notifyingSince they set.
        const auto due = static_cast<uint64_t>(seconds * paced::kRatePerDevice);
        // With sent at 10 and due at 17, four signals go out, and setting sent to 17 below drops
        // the other three.
        for (uint64_t n = 0; device->sent + n < due && n < kMostPerTick; ++n) {
            uint64_t counter = 0;
            // Copied through memcpy because a byte array need not be aligned for a uint64_t.
            // Dropped notifications do not advance the counter, so they leave no gap in the
            // values.
            std::memcpy(&counter, device->value, sizeof counter);
            ++counter;
            std::memcpy(device->value, &counter, sizeof counter);
            if (sendValue(bus, *device) < 0) return;
        }
        device->sent = due;
    }
}

int64_t microsecondsUntil(Clock::time_point when) {
    // Never negative, because serve() casts the result to unsigned, where -1 would become an
    // almost endless wait. Less than a microsecond rounds down to 0, and serve() simply goes round
    // again.
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count());
}

// Handlers run inside sd_bus_process on this one thread, so they never overlap with sendDue() and
// the World needs no lock. Returns 0 once `stopping` is set, or a negative errno when the bus
// fails.
int serve(sd_bus* bus, World& world) {
    auto nextTick = Clock::now() + kTick;
    while (!stopping) {
        int r;
        // Pending messages come first, so that a Hold or StopNotify among them takes effect before
        // this round's tick.
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) return r;
        const auto now = Clock::now();
        if (now >= nextTick) {
            sendDue(bus, world, now);
            // Stepping from the planned time keeps the rate: a tick planned for 10.0 ms and run at
            // 10.2 is followed by one at 10.5. Run at 12.0, its successor at 10.5 would already be
            // past, so it moves to 12.5.
            nextTick += kTick;
            if (nextTick < now) nextTick = now + kTick;  // fell behind: no burst of ticks
        }
        r = sd_bus_wait(bus, static_cast<uint64_t>(microsecondsUntil(nextTick)));
        // A wait cut short by a signal is no failure: the loop goes back to its test of
        // `stopping`.
        if (r < 0 && r != -EINTR) return r;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BUS_ADDRESS NAME DEVICES\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });
    World world{makeDevices(std::atoi(argv[3]))};
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, argv[1]);
    // As a bus client the connection says Hello to the daemon when it starts, which it must do
    // before it can own a name.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0) r = publish(bus, world);
    // Requested after the tree is up, so whoever sees the name appear finds the objects there.
    // With no flags, a name that already has an owner is an error and ends the model.
    if (r >= 0) r = sd_bus_request_name(bus, argv[2], 0);
    if (r < 0) {
        std::fprintf(stderr, "paced model: %s\n", std::strerror(-r));
        return 1;
    }
    std::printf("ready\n");
    // PrivateBus reads this through a pipe, where standard output is fully buffered: without the
    // flush the line would stay here until the reader's deadline.
    std::fflush(stdout);
    r = serve(bus, world);
    sd_bus_flush_close_unref(bus);
    if (r < 0) {
        std::fprintf(stderr, "paced model: %s\n", std::strerror(-r));
        return 1;
    }
    return 0;
}

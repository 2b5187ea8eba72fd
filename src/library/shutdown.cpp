// closeNative: disconnects every registered device and stops the scan, then
// waits until no runtime thread is inside the library, so that the host may
// unload it. The library stays usable.
#include "library/shutdown.hpp"

#include <chrono>

#include "advertising/advertisement_watcher.hpp"
#include "connection/connect_epoch.hpp"
#include "connection/device_registry.hpp"
#include "connection/disconnect.hpp"
#include "events/guard.hpp"
#include "events/queues.hpp"
#include "events/text/notification_text.hpp"
#include "frame/handler_gate.hpp"

namespace vnb {
namespace {

constexpr const char* kTag = "NATIVE:closeNative";
constexpr auto kHandlerWaitLimit = std::chrono::seconds(5);

void disconnectForShutdown(BleAddress address, const DeviceEntry& entry) {
    try {
        if (!entry.device) return;
        const int32_t result = disconnectDevice(address);
        if (result < 0) {
            logf(4, kTag, "Error {} disconnecting device with MAC Address {:016X}", result, address);
        } else {
            logf(4, kTag, "Device with MAC Address {:016X} disconnected", address);
        }
    } catch (...) {
        // One device's failure never stops the walk.
        reportCaught(kTag, "closeNative", "Error (Exception) occurred closing device with MAC Address {:016X}",
                     address);
    }
}

// A handler waiting to push onto a full queue waits for the host, which is
// closing: the oldest element goes so that the handler can leave.
template <class Element>
uint64_t releaseWaitingProducer(MessageQueue<Element>& queue) noexcept {
    if (!queue.producerWaiting()) return 0;
    Element dropped;
    return queue.tryPop(dropped) ? 1 : 0;
}

// Handlers are removed by now; this waits for the ones still running.
void waitForHandlersToLeave() noexcept {
    try {
        bool told = false;
        uint64_t dropped = 0;
        const bool settled = handler_gate::closeAndWait(kHandlerWaitLimit, [&] {
            if (!told) {
                logMessage(3, kTag, "Waiting for the notification handlers to leave the library");
                told = true;
            }
            dropped += releaseWaitingProducer(advertisementQueue());
            dropped += releaseWaitingProducer(eventQueue());
            dropped += releaseWaitingProducer(errorEventQueue());
        });
        if (dropped > 0)
            logf(1, kTag, "{} queued messages dropped so that notifications waiting on a full queue could end",
                 dropped);
        if (settled) {
            releaseKeptTexts();
        } else {
            logf(0, kTag, "{} notification handler calls still inside the library after {} ms: do not unload it",
                 handler_gate::callsInside(), std::chrono::milliseconds(kHandlerWaitLimit).count());
        }
    } catch (...) {
        reportCaught(kTag, "closeNative", "Error (Exception) occurred waiting for the notification handlers");
    }
}

}  // namespace

void closeAllDevices() noexcept {
    logMessage(2, kTag, "closing VOSTRELNativeBle.dll");
    try {
        connect_epoch::advance();  // a connect begun before this closes what it opened
        registry::visitAll(disconnectForShutdown);
    } catch (...) {
        reportCaught(kTag, "closeNative", "Error (Exception) occurred during closeNative");
    }
    stopScanForShutdown();
    waitForHandlersToLeave();
    logMessage(2, kTag, "closed VOSTRELNativeBle.dll");
}

}  // namespace vnb

// The world-side characteristic behind the GATT fakes: its value, the answers
// it gives to reads, writes and descriptor writes, what was done to it, and the
// notifications it sends to every runtime object that has ValueChanged
// handlers. Internal to runtime/sim/src/gatt.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vostrel_sim/gatt.hpp>

#include "gatt/characteristic_state.hpp"

namespace sim {

// The answers a characteristic gives to one kind of request: the scripted
// ones first, one per request, then the steady one. Any 32-bit value may be
// scripted, also values outside GattCommunicationStatus.
struct StatusScript {
    std::deque<int32_t> next;
    int32_t steady = 0;

    int32_t take() {
        if (next.empty()) return steady;
        int32_t status = next.front();
        next.pop_front();
        return status;
    }
};

// Values a characteristic notifies by itself while subscribed.
struct NotificationScript {
    std::chrono::microseconds interval{0};     // 0: only on command
    std::vector<std::vector<uint8_t>> values;  // cycled, when no generator
    vsim::NotificationGenerator generator = vsim::NotificationGenerator::None;
    uint32_t generatedLength = 4;  // bytes of a Counter value
};

struct CharacteristicBehaviour {
    StatusScript read;
    StatusScript write;
    StatusScript descriptor;
    NotificationScript notification;
    std::optional<rt::guid> echoTo;  // writes come back as notifications there
};

// The "behaviour" fields of one characteristic of the world JSON.
CharacteristicBehaviour parseCharacteristicBehaviour(const nlohmann::json& value);

class CharacteristicObject;

class CharacteristicState : public std::enable_shared_from_this<CharacteristicState> {
public:
    CharacteristicState(CharacteristicSpec spec, CharacteristicContext context);

    const rt::guid& uuid() const { return uuid_; }
    const rt::guid& serviceUuid() const { return context_.serviceUuid; }
    uint64_t deviceAddress() const { return context_.deviceAddress; }
    rt::GattCharacteristicProperties properties() const { return properties_; }
    std::chrono::microseconds latency() const;
    bool connected() const;

    // ---- what the device answers (called from the runtime objects) ----------
    int32_t answerWrite(std::vector<uint8_t> chunk);
    // The status and, on Success, the value.
    std::pair<int32_t, std::optional<std::vector<uint8_t>>> answerRead();
    int32_t answerDescriptorWrite(int32_t descriptorValue);

    void attach(const std::shared_ptr<CharacteristicObject>& object);
    // Handlers added and removed by token on any of the runtime objects; a
    // handler never removed counts even after its object is gone.
    void handlerAdded(rt::event_token token);
    void handlerRemoved(rt::event_token token);

    // ---- notifications -----------------------------------------------------
    // Queues the value for every runtime object with handlers; false (nothing
    // sent) unless subscribed and connected. Values of one characteristic are
    // delivered one at a time, in the order sent.
    bool notify(std::vector<uint8_t> value);
    void stopActivity();

    // ---- the control verbs ---------------------------------------------------
    void setValue(std::vector<uint8_t> value);
    std::vector<uint8_t> value() const;
    std::vector<vsim::WrittenChunk> writtenChunks() const;
    std::vector<int32_t> descriptorWrites() const;
    void scriptStatuses(vsim::GattRequest request, std::vector<int32_t> statuses);
    void setSteadyStatus(vsim::GattRequest request, int32_t status);
    void setNotificationInterval(std::chrono::microseconds interval);
    bool subscribed() const;
    int64_t valueChangedHandlers() const;
    uint64_t notificationsSent() const;
    void clearRecords();

private:
    StatusScript& script(vsim::GattRequest request);
    void echo(const std::vector<uint8_t>& chunk);
    void startTickingLocked();
    void tick(uint64_t epoch);
    std::vector<uint8_t> nextScriptedValueLocked();
    // What queuing a value came to: nothing sent; sent, with the strand
    // already draining; or sent, and the caller must start the strand.
    enum class Queued { NotSent, Sent, StartDrain };
    Queued queueNotification(std::vector<uint8_t> value);
    void deliverPending();
    std::vector<std::shared_ptr<CharacteristicObject>> liveObjects();

    const rt::guid uuid_;
    const rt::GattCharacteristicProperties properties_;
    const CharacteristicContext context_;

    mutable std::mutex mutex_;
    std::vector<uint8_t> value_;
    CharacteristicBehaviour behaviour_;
    std::vector<vsim::WrittenChunk> written_;
    std::vector<int32_t> descriptorWrites_;
    bool subscribed_ = false;
    bool ticking_ = false;
    uint64_t activityEpoch_ = 0;  // bumped to stop a ticking chain
    uint64_t generatedCount_ = 0;
    size_t nextValueIndex_ = 0;
    uint64_t sent_ = 0;
    std::vector<std::weak_ptr<CharacteristicObject>> objects_;
    std::set<rt::event_token> handlerTokens_;

    // The delivery strand: at most one pool task drains `pending_`.
    std::mutex deliveryMutex_;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> pending_;  // world generation, value
    bool draining_ = false;
};

}  // namespace sim

#include "gatt/characteristic_state.hpp"

#include <algorithm>

#include "core/harsh.hpp"
#include "core/pool.hpp"
#include "core/world.hpp"
#include "gatt/characteristic.hpp"
#include "gatt/characteristic_object.hpp"

namespace sim {
namespace {

constexpr int32_t kSuccess = static_cast<int32_t>(rt::GattCommunicationStatus::Success);
constexpr int32_t kUnreachable = static_cast<int32_t>(rt::GattCommunicationStatus::Unreachable);
constexpr int32_t kNotify = static_cast<int32_t>(rt::GattClientCharacteristicConfigurationDescriptorValue::Notify);
constexpr int32_t kIndicate = static_cast<int32_t>(rt::GattClientCharacteristicConfigurationDescriptorValue::Indicate);

// A heart-rate measurement: flags 0 (8-bit value), then beats per minute
// rising from 68 to 80 and falling back, one step per notification.
std::vector<uint8_t> heartRateValue(uint64_t n) {
    // Phase 0 gives 68, phase 12 gives 80 and phase 23 gives 69, so the next cycle starts at 68
    // without repeating a value.
    uint64_t phase = n % 24;
    auto bpm = static_cast<uint8_t>(68 + (phase < 12 ? phase : 24 - phase));
    return {0x00, bpm};
}

// Little-endian count, zero-padded or cut to length: n = 258 with length 4 gives 02 01 00 00, and
// with length 1 just 02. The limit of 8 keeps the shift below 64 bits, where it would become
// undefined.
std::vector<uint8_t> counterValue(uint64_t n, uint32_t length) {
    std::vector<uint8_t> value(length, 0);
    for (uint32_t i = 0; i < length && i < 8; ++i) value[i] = static_cast<uint8_t>(n >> (8 * i));
    return value;
}

}  // namespace

CharacteristicState::CharacteristicState(CharacteristicSpec spec, CharacteristicContext context)
    : uuid_(spec.uuid),
      properties_(spec.properties),
      context_(std::move(context)),
      value_(std::move(spec.value)),
      behaviour_(parseCharacteristicBehaviour(spec.behaviour)) {}

std::chrono::microseconds CharacteristicState::latency() const {
    return context_.latency ? context_.latency() : std::chrono::microseconds(-1);
}

// Never called with mutex_ held: the device fakes answer under locks of their own.
bool CharacteristicState::connected() const { return context_.connected ? context_.connected() : true; }

// With no connection nothing is recorded and no scripted status is used up. Otherwise the chunk is
// recorded whatever its status, but only success changes value_.
int32_t CharacteristicState::answerWrite(std::vector<uint8_t> chunk) {
    if (!connected()) return kUnreachable;
    int32_t status;
    {
        std::lock_guard lock(mutex_);
        status = behaviour_.write.take();
        written_.push_back({chunk, status});
        if (status == kSuccess) value_ = chunk;
    }
    // Done after the lock is released because echo ends in notify, which locks the target's
    // mutex_, and the target can be this same characteristic.
    if (status == kSuccess) echo(chunk);
    return status;
}

std::pair<int32_t, std::optional<std::vector<uint8_t>>> CharacteristicState::answerRead() {
    if (!connected()) return {kUnreachable, std::nullopt};
    std::lock_guard lock(mutex_);
    int32_t status = behaviour_.read.take();
    if (status != kSuccess) return {status, std::nullopt};
    return {status, value_};
}

int32_t CharacteristicState::answerDescriptorWrite(int32_t descriptorValue) {
    bool isConnected = connected();
    std::lock_guard lock(mutex_);
    // Recorded before the connection check, so attempts on an unreachable device appear in this
    // list, unlike value writes.
    descriptorWrites_.push_back(descriptorValue);
    if (!isConnected) return kUnreachable;
    int32_t status = behaviour_.descriptor.take();
    if (status != kSuccess) return status;
    // A value other than Notify or Indicate unsubscribes, and a running chain ends at its next
    // tick. Until then ticking_ stays true, so subscribing again continues that chain instead of
    // adding a second.
    subscribed_ = descriptorValue == kNotify || descriptorValue == kIndicate;
    if (subscribed_) startTickingLocked();
    return status;
}

void CharacteristicState::attach(const std::shared_ptr<CharacteristicObject>& object) {
    std::lock_guard lock(mutex_);
    // Clients drop objects without telling the state, so expired entries are cleared here;
    // otherwise the list would grow with each discovery.
    std::erase_if(objects_, [](const auto& weak) { return weak.expired(); });
    objects_.push_back(object);
}

void CharacteristicState::handlerAdded(rt::event_token token) {
    std::lock_guard lock(mutex_);
    handlerTokens_.insert(token);
}

void CharacteristicState::handlerRemoved(rt::event_token token) {
    std::lock_guard lock(mutex_);
    handlerTokens_.erase(token);
}

// Strong references are collected under the lock and used after it, so an object cannot die during
// its delivery and its handlers may call back into this state.
std::vector<std::shared_ptr<CharacteristicObject>> CharacteristicState::liveObjects() {
    std::vector<std::shared_ptr<CharacteristicObject>> live;
    std::lock_guard lock(mutex_);
    live.reserve(objects_.size());
    for (const auto& weak : objects_) {
        if (auto object = weak.lock()) live.push_back(std::move(object));
    }
    return live;
}

CharacteristicState::Queued CharacteristicState::queueNotification(std::vector<uint8_t> value) {
    if (!connected()) return Queued::NotSent;
    {
        std::lock_guard lock(mutex_);
        if (!subscribed_) return Queued::NotSent;
        ++sent_;
    }
    uint64_t generation = worldGeneration();
    std::lock_guard lock(deliveryMutex_);
    pending_.emplace_back(generation, std::move(value));
    if (draining_) return Queued::Sent;
    draining_ = true;
    return Queued::StartDrain;
}

bool CharacteristicState::notify(std::vector<uint8_t> value) {
    const auto queued = queueNotification(std::move(value));
    // The drain chain keeps the characteristic's order; only its start is late.
    if (queued == Queued::StartDrain)
        pool().postAfter(harsh::jitter(), [self = shared_from_this()] { self->deliverPending(); });
    return queued != Queued::NotSent;
}

// One pool task at a time drains the characteristic's notifications, so the
// handlers see them in the order they were sent; other characteristics
// deliver on other pool threads meanwhile.
void CharacteristicState::deliverPending() {
    for (;;) {
        std::pair<uint64_t, std::vector<uint8_t>> next;
        {
            std::lock_guard lock(deliveryMutex_);
            if (pending_.empty()) {
                draining_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        if (next.first != worldGeneration()) continue;  // sent in a world that is gone
        auto args = makeValueChangedArgs(std::move(next.second));
        // The list is taken anew for each notification, so an object attached while one is being
        // delivered receives the next.
        for (const auto& object : liveObjects()) object->deliver(args);
    }
}

void CharacteristicState::echo(const std::vector<uint8_t>& chunk) {
    if (!behaviour_.echoTo || !context_.sibling) return;
    auto target = context_.sibling(*behaviour_.echoTo);
    if (!target) return;
    uint16_t pdu = context_.maxPduSize ? context_.maxPduSize() : 23;
    // A notification header takes three bytes of the PDU: 23 leaves 20, so a 50-byte chunk goes
    // out as 20, 20 and 10. The floor of 1 keeps the subtraction from wrapping and the loop
    // moving.
    size_t piece = pdu > 4 ? pdu - 3u : 1u;
    for (size_t at = 0; at < chunk.size(); at += piece) {
        size_t end = std::min(chunk.size(), at + piece);
        target->notify(std::vector<uint8_t>(chunk.begin() + static_cast<std::ptrdiff_t>(at),
                                            chunk.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

// Needs mutex_ held, as it advances the counters. A generator wins over listed values; three
// listed values go out by index as 0, 1, 2, 0 and so on, and with neither source the result is
// empty.
std::vector<uint8_t> CharacteristicState::nextScriptedValueLocked() {
    const auto& script = behaviour_.notification;
    switch (script.generator) {
        case vsim::NotificationGenerator::HeartRate: return heartRateValue(generatedCount_++);
        case vsim::NotificationGenerator::Counter: return counterValue(generatedCount_++, script.generatedLength);
        case vsim::NotificationGenerator::None: break;
    }
    if (script.values.empty()) return {};
    return script.values[nextValueIndex_++ % script.values.size()];
}

namespace {
// A device's radio sends on its connection events, not to the microsecond:
// a tick may come up to half its period late, and ticks of many devices
// then share the timer's wake-ups.
std::chrono::microseconds slackOf(std::chrono::microseconds interval) { return interval / 2; }
}  // namespace

void CharacteristicState::startTickingLocked() {
    if (ticking_ || behaviour_.notification.interval.count() <= 0) return;
    ticking_ = true;
    uint64_t epoch = activityEpoch_;
    std::weak_ptr<CharacteristicState> weak = weak_from_this();
    uint64_t generation = worldGeneration();
    const auto interval = behaviour_.notification.interval;
    // The chain carries its epoch: stopActivity and a new interval bump
    // activityEpoch_, and a chain that sees another epoch ends.
    struct Tick {
        std::weak_ptr<CharacteristicState> weak;
        uint64_t epoch;
        uint64_t generation;
        // False: the chain ends.
        bool operator()() const {
            auto self = weak.lock();
            if (!self || generation != worldGeneration()) return false;
            std::vector<uint8_t> value;
            {
                std::lock_guard lock(self->mutex_);
                if (epoch != self->activityEpoch_) return false;
                if (!self->subscribed_) {
                    self->ticking_ = false;
                    return false;
                }
                value = self->nextScriptedValueLocked();
            }
            const auto queued = self->queueNotification(std::move(value));
            if (queued == Queued::NotSent) {
                std::lock_guard lock(self->mutex_);
                if (epoch == self->activityEpoch_) self->ticking_ = false;
                return false;
            }
            // The pool has timed the next tick already: a handler that blocks
            // holds the delivery strand, not the device's clock.
            if (queued != Queued::StartDrain) return true;
            // Already on a pool thread: the tick delivers what it sent itself,
            // unless harsh timing wants the delivery late.
            if (harsh::enabled()) {
                pool().postAfter(harsh::jitter(), [self] { self->deliverPending(); });
            } else {
                self->deliverPending();
            }
            return true;
        }
    };
    pool().postEvery(ThreadPool::Clock::now() + interval, interval, slackOf(interval), Tick{weak, epoch, generation});
}

void CharacteristicState::stopActivity() {
    std::lock_guard lock(mutex_);
    subscribed_ = false;
    ticking_ = false;
    // Since ticking_ is already cleared, a new subscription could start a chain while the old tick
    // is still pending; the bump makes the old one end.
    ++activityEpoch_;
}

void CharacteristicState::setValue(std::vector<uint8_t> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
}

std::vector<uint8_t> CharacteristicState::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

std::vector<vsim::WrittenChunk> CharacteristicState::writtenChunks() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<int32_t> CharacteristicState::descriptorWrites() const {
    std::lock_guard lock(mutex_);
    return descriptorWrites_;
}

StatusScript& CharacteristicState::script(vsim::GattRequest request) {
    switch (request) {
        case vsim::GattRequest::Read: return behaviour_.read;
        case vsim::GattRequest::Write: return behaviour_.write;
        case vsim::GattRequest::Descriptor: break;
    }
    return behaviour_.descriptor;
}

void CharacteristicState::scriptStatuses(vsim::GattRequest request, std::vector<int32_t> statuses) {
    std::lock_guard lock(mutex_);
    auto& s = script(request);
    s.next.insert(s.next.end(), statuses.begin(), statuses.end());
}

void CharacteristicState::setSteadyStatus(vsim::GattRequest request, int32_t status) {
    std::lock_guard lock(mutex_);
    script(request).steady = status;
}

void CharacteristicState::setNotificationInterval(std::chrono::microseconds interval) {
    std::lock_guard lock(mutex_);
    auto& script = behaviour_.notification;
    // A positive interval with nothing to send would produce empty notifications, so the counter
    // generator steps in.
    if (interval.count() > 0 && script.values.empty() && script.generator == vsim::NotificationGenerator::None)
        script.generator = vsim::NotificationGenerator::Counter;
    script.interval = interval;
    // Retires the old chain so that the new interval counts from now. With zero or less,
    // startTickingLocked returns at once and no chain runs.
    ++activityEpoch_;
    ticking_ = false;
    if (subscribed_) startTickingLocked();
}

bool CharacteristicState::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
}

int64_t CharacteristicState::valueChangedHandlers() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(handlerTokens_.size());
}

uint64_t CharacteristicState::notificationsSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void CharacteristicState::clearRecords() {
    std::lock_guard lock(mutex_);
    // Clears the logs alone: the value, the subscription, sent_ and the scripted statuses stay as
    // they are.
    written_.clear();
    descriptorWrites_.clear();
}

// ---- the boundary with the device fakes ---------------------------------------

std::shared_ptr<CharacteristicState> makeCharacteristicState(CharacteristicSpec spec, CharacteristicContext context) {
    return std::make_shared<CharacteristicState>(std::move(spec), std::move(context));
}

const rt::guid& characteristicUuid(const CharacteristicState& state) { return state.uuid(); }

void stopCharacteristicActivity(CharacteristicState& state) { state.stopActivity(); }

}  // namespace sim

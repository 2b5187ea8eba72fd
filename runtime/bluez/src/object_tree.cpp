/*
 * Keeps one copy of the objects, their interfaces and properties behind mutex_, for writers and
 * readers on different threads. A writer edits under the lock, raises generation_ through
 * changed(), releases the lock and then notifies changed_. Readers copy values out under the lock,
 * and waitUntil compares generations to learn that something moved while it was not holding it.
 */
#include "object_tree.hpp"

namespace vbz {

// Called with the lock held.
void ObjectTree::changed() { ++generation_; }

// A missing flag counts as false. While the device is linked, an entry noted earlier is left as it
// is, which keeps the advertised UUIDs apart from those resolved over the connection.
void ObjectTree::noteAdvertisedUuids(Properties& device) {
    const bool linked =
        valueIn<bool>(device, "Connected").value_or(false) || valueIn<bool>(device, "ServicesResolved").value_or(false);
    if (auto uuids = valueIn<std::vector<std::string>>(device, "UUIDs"); uuids && !linked)
        device[kAdvertisedUuids] = std::move(*uuids);
}

void ObjectTree::replaceAll(const Objects& objects) {
    {
        std::lock_guard lock(mutex_);
        // The old tree goes entirely, noted UUIDs included, so the notes are taken afresh from the
        // new objects.
        objects_ = objects;
        for (auto& [path, interfaces] : objects_)
            if (auto device = interfaces.find(kDevice); device != interfaces.end()) noteAdvertisedUuids(device->second);
        changed();
    }
    changed_.notify_all();
}

void ObjectTree::add(const std::string& path, const Interfaces& interfaces) {
    {
        std::lock_guard lock(mutex_);
        auto& object = objects_[path];
        // An interface that is already present is replaced whole, so properties missing from the
        // new set disappear; the object's other interfaces stay.
        for (const auto& [name, properties] : interfaces) object[name] = properties;
        if (auto device = object.find(kDevice); device != object.end() && interfaces.count(kDevice))
            noteAdvertisedUuids(device->second);
        changed();
    }
    changed_.notify_all();
}

void ObjectTree::remove(const std::string& path, const std::vector<std::string>& interfaces) {
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        // An unknown path changes nothing, so the generation stays and no waiter is woken.
        if (it == objects_.end()) return;
        for (const auto& name : interfaces) it->second.erase(name);
        // An object exists here only as long as it has an interface.
        if (it->second.empty()) objects_.erase(it);
        changed();
    }
    changed_.notify_all();
}

// Runs `edit` on the interface's properties under the lock; a change it
// reports (true) counts as one and wakes the waiters.
bool ObjectTree::editInterface(const std::string& path, const std::string& interface,
                               const std::function<bool(Properties&)>& edit, Properties* now) {
    {
        std::lock_guard lock(mutex_);
        auto object = objects_.find(path);
        if (object == objects_.end()) return false;
        auto properties = object->second.find(interface);
        if (properties == object->second.end() || !edit(properties->second)) return false;
        // Copied under the same lock as the edit, so the caller gets the state this change left
        // and not that of a later one.
        if (now) *now = properties->second;
        changed();
    }
    changed_.notify_all();
    return true;
}

bool ObjectTree::change(const std::string& path, const std::string& interface, const Properties& changedValues,
                        const std::vector<std::string>& invalidated, Properties* now) {
    return editInterface(
        path, interface,
        [&](Properties& properties) {
            // Values are set before names are erased: a name in both lists ends up absent.
            for (const auto& [name, value] : changedValues) properties[name] = value;
            for (const auto& name : invalidated) properties.erase(name);
            // Runs after the whole batch, so UUIDs arriving together with Connected = true are not
            // taken for advertised ones. A batch without UUIDs is skipped, because after a
            // disconnection the held list may still contain resolved services.
            if (interface == kDevice && changedValues.count("UUIDs")) noteAdvertisedUuids(properties);
            return true;
        },
        now);
}

bool ObjectTree::changeIfStill(const std::string& path, const std::string& interface, const std::string& name,
                               const std::optional<PropertyValue>& expected, const PropertyValue& value,
                               Properties* now) {
    return editInterface(
        path, interface,
        [&](Properties& properties) {
            const auto held = properties.find(name);
            const std::optional<PropertyValue> current =
                held == properties.end() ? std::nullopt : std::optional<PropertyValue>(held->second);
            // With expected nullopt and value true, the first call sets an absent property and
            // returns true; a second finds true and returns false without waking anyone.
            if (current != expected || current == value) return false;
            properties[name] = value;
            return true;
        },
        now);
}

ObjectTree::Objects ObjectTree::clear() {
    Objects held;
    {
        std::lock_guard lock(mutex_);
        // The contents are swapped out rather than copied, and the waiters are woken even if the
        // tree was already empty.
        std::swap(held, objects_);
        changed();
    }
    changed_.notify_all();
    return held;
}

std::vector<std::string> ObjectTree::pathsWith(const std::string& interface) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& [path, interfaces] : objects_)
        if (interfaces.count(interface)) paths.push_back(path);
    return paths;
}

bool ObjectTree::has(const std::string& path, const std::string& interface) {
    std::lock_guard lock(mutex_);
    return find(path, interface) != nullptr;
}

// The lock is released around holds(), because the question may call has() or get(), which take
// the same non-recursive mutex.
bool ObjectTree::waitUntil(const std::function<bool()>& holds, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // Read before asking: if seen is 5 and a change during holds() makes it 6, the wait below
        // ends at once and the question is asked again.
        const uint64_t seen = generation_;
        lock.unlock();
        if (holds()) return true;
        lock.lock();
        // A change between the question and this wait counts as a wake-up.
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            lock.unlock();
            // One last question after the deadline, so a condition that has just come true is
            // still reported. Even a zero timeout therefore asks before giving up.
            return holds();
        }
    }
}

// Needs the lock held, and the pointer is good only while it stays held: another thread may erase
// or replace the properties afterwards.
const Properties* ObjectTree::find(const std::string& path, const std::string& interface) {
    auto object = objects_.find(path);
    if (object == objects_.end()) return nullptr;
    auto properties = object->second.find(interface);
    return properties == object->second.end() ? nullptr : &properties->second;
}

}  // namespace vbz

/*
 * Mirrors remote objects in a map from path to interface to properties, guarded by one mutex. Each
 * of the four mutators edits the map and raises the generation count under the lock, then wakes
 * waiters after releasing it. The public queries take the same lock and return by value, so no
 * caller keeps a reference into the map. waitUntil links the two sides by comparing the generation
 * it last saw with the current one.
 */
#include "object_tree.hpp"

namespace vbz {

void ObjectTree::replaceAll(const ManagedObjects& objects) {
    {
        std::lock_guard lock(mutex_);
        objects_.clear();
        for (const auto& [path, interfaces] : objects) objects_[path] = interfaces;
        ++generation_;
    }
    changed_.notify_all();
}

void ObjectTree::add(const std::string& path, const Interfaces& interfaces) {
    {
        std::lock_guard lock(mutex_);
        auto& object = objects_[path];
        // Merges by interface: one that is already present gets its whole property map replaced,
        // while the object's other interfaces stay as they were.
        for (const auto& [name, properties] : interfaces) object[name] = properties;
        ++generation_;
    }
    changed_.notify_all();
}

void ObjectTree::remove(const std::string& path, const std::vector<std::string>& interfaces) {
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        // An unknown path changes nothing, so it returns without a new generation or a wake-up.
        if (it == objects_.end()) return;
        for (const auto& name : interfaces) it->second.erase(name);
        // An object goes together with its last interface.
        if (it->second.empty()) objects_.erase(it);
        ++generation_;
    }
    changed_.notify_all();
}

void ObjectTree::change(const std::string& path, const std::string& interface, const Properties& changed,
                        const std::vector<std::string>& invalidated) {
    {
        std::lock_guard lock(mutex_);
        auto object = objects_.find(path);
        if (object == objects_.end()) return;
        auto properties = object->second.find(interface);
        // A change to an object or interface not held is dropped, since storing it would leave an
        // entry with only some of its properties.
        if (properties == object->second.end()) return;
        for (const auto& [name, value] : changed) properties->second[name] = value;
        // Erasing comes after storing, so a name in both lists ends up absent.
        for (const auto& name : invalidated) properties->second.erase(name);
        ++generation_;
    }
    changed_.notify_all();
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
    auto it = objects_.find(path);
    return it != objects_.end() && it->second.count(interface) != 0;
}

bool ObjectTree::waitUntil(const std::function<bool()>& holds, std::chrono::steady_clock::duration timeout) {
    // Fixed once for the whole call, so wake-ups in between do not extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        const uint64_t seen = generation_;
        // The question is asked unlocked because it may call has, pathsWith or get, which lock
        // this non-recursive mutex themselves.
        lock.unlock();
        if (holds()) return true;
        lock.lock();
        // A change between the question and this wait counts as a wake-up.
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            lock.unlock();
            return holds();
        }
    }
}

// The caller must hold mutex_ and finish with the pointer before releasing it, because it points
// into objects_ and a later erase or replacement would leave it dangling. Null means the object,
// the interface or the property is absent.
const sdbus::Variant* ObjectTree::find(const std::string& path, const std::string& interface, const std::string& name) {
    auto object = objects_.find(path);
    if (object == objects_.end()) return nullptr;
    auto properties = object->second.find(interface);
    if (properties == object->second.end()) return nullptr;
    auto value = properties->second.find(name);
    return value == properties->second.end() ? nullptr : &value->second;
}

}  // namespace vbz

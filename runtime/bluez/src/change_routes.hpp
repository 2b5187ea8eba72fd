// Who hears a change of which object: each subscriber names one object, or
// everything below one, and a change's subscribers are found from its path
// in a hash map, so that a change costs the same whatever the number of
// devices watched. Not locked: its owner keeps it under its own lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vbz {

// One object, or every object whose path lies below it ("/a/b" is below
// "/a", "/ab" is not).
enum class Scope { Object, Below };

template <class Entry>
class ChangeRoutes {
public:
    void add(uint64_t id, Scope scope, std::string path, Entry entry) {
        byId_.emplace(id, Key{scope, path});
        table(scope)[std::move(path)].push_back({id, std::move(entry)});
    }

    // The entry under `id`, taken out of the table; false when none is.
    bool remove(uint64_t id, Entry& removed) {
        const auto key = byId_.find(id);
        if (key == byId_.end()) return false;
        auto& paths = table(key->second.scope);
        const auto route = paths.find(key->second.path);
        byId_.erase(key);
        if (route == paths.end()) return false;
        auto& entries = route->second;
        const auto entry = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; });
        if (entry == entries.end()) return false;
        removed = std::move(entry->second);
        entries.erase(entry);
        if (entries.empty()) paths.erase(route);
        return true;
    }

    // Calls `visit` with every entry that hears a change of `path`, in the
    // order they were added (by id).
    template <class Visit>
    void forEachMatch(std::string_view path, Visit&& visit) const {
        matched_.clear();
        collect(objects_, path);
        for (size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            collect(below_, path.substr(0, slash));
        if (matched_.size() > 1)
            std::sort(matched_.begin(), matched_.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : matched_) visit(entry->second);
    }

private:
    using Routed = std::pair<uint64_t, Entry>;
    struct Key {
        Scope scope;
        std::string path;
    };
    // Looked up by string_view, without making a string of the path.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };
    using Table = std::unordered_map<std::string, std::vector<Routed>, PathHash, std::equal_to<>>;

    Table& table(Scope scope) { return scope == Scope::Object ? objects_ : below_; }

    void collect(const Table& paths, std::string_view path) const {
        const auto route = paths.find(path);
        if (route == paths.end()) return;
        for (const auto& entry : route->second) matched_.push_back(&entry);
    }

    Table objects_;
    Table below_;
    std::unordered_map<uint64_t, Key> byId_;
    // Reused by every match, so that routing a change allocates nothing.
    mutable std::vector<const Routed*> matched_;
};

}  // namespace vbz

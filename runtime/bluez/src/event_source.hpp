// One event of a surface object: handlers registered under 64-bit tokens,
// raised on the thread that delivers BlueZ's signals.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <vostrel_rt/base.hpp>

namespace vbz {

template <class Handler>
class EventSource {
public:
    rt::event_token add(Handler handler) {
        std::lock_guard lock(mutex_);
        const rt::event_token token = ++lastToken_;
        auto next = std::make_shared<Handlers>(*handlers_);
        next->emplace_back(token, std::move(handler));
        handlers_ = std::move(next);
        return token;
    }

    void remove(rt::event_token token) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Handlers>(*handlers_);
        std::erase_if(*next, [token](const auto& entry) { return entry.first == token; });
        handlers_ = std::move(next);
    }

    bool empty() {
        std::lock_guard lock(mutex_);
        return handlers_->empty();
    }

    // Handlers are called outside the lock, so that one may remove itself,
    // from the list as it stood when the event was raised: a raise copies
    // no handler, only takes a reference to that list.
    template <class... Args>
    void raise(const Args&... args) {
        std::shared_ptr<const Handlers> current;
        {
            std::lock_guard lock(mutex_);
            current = handlers_;
        }
        for (const auto& entry : *current) {
            try {
                entry.second(args...);
            } catch (...) {
                // A failing handler is absorbed here, as an event source of
                // the platform would; the other handlers still run.
            }
        }
    }

private:
    using Handlers = std::vector<std::pair<rt::event_token, Handler>>;

    std::mutex mutex_;
    rt::event_token lastToken_ = 0;
    // Replaced, never changed, by add and remove.
    std::shared_ptr<const Handlers> handlers_ = std::make_shared<Handlers>();
};

}  // namespace vbz

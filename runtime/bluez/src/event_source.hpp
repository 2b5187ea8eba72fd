// One event of a surface object: handlers registered under 64-bit tokens,
// raised on the thread that delivers BlueZ's signals.
#pragma once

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
        handlers_.emplace_back(token, std::move(handler));
        return token;
    }

    void remove(rt::event_token token) {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
    }

    bool empty() {
        std::lock_guard lock(mutex_);
        return handlers_.empty();
    }

    // Handlers are called outside the lock, so that one may remove itself.
    template <class... Args>
    void raise(const Args&... args) {
        std::vector<std::pair<rt::event_token, Handler>> current;
        {
            std::lock_guard lock(mutex_);
            current = handlers_;
        }
        for (auto& entry : current) {
            try {
                entry.second(args...);
            } catch (...) {
                // A failing handler is absorbed here, as an event source of
                // the platform would; the other handlers still run.
            }
        }
    }

private:
    std::mutex mutex_;
    rt::event_token lastToken_ = 0;
    std::vector<std::pair<rt::event_token, Handler>> handlers_;
};

}  // namespace vbz

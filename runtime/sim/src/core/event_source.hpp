// A runtime event: handlers added and removed by token, invoked on pool
// threads. Handlers are copied out before they run, so a handler may remove
// itself (or others) without deadlock; an exception thrown by a handler is
// absorbed here, as the platform's delegate wrapper does.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <vostrel_rt/base.hpp>

#include "core/harsh.hpp"
#include "core/pool.hpp"
#include "core/record.hpp"

namespace sim {

rt::event_token nextEventToken();

template <class Sender, class Args>
class EventSource {
public:
    using Handler = rt::TypedEventHandler<Sender, Args>;

    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    ~EventSource() {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < handlers_.size(); ++i) registrationRemoved();
    }

    rt::event_token add(Handler handler) {
        auto token = nextEventToken();
        {
            std::lock_guard lock(mutex_);
            handlers_.emplace(token, std::move(handler));
        }
        registrationAdded();
        return token;
    }

    // Unknown tokens (0 included) are ignored, as on the platform.
    void remove(rt::event_token token) {
        bool removed = false;
        {
            std::lock_guard lock(mutex_);
            removed = handlers_.erase(token) > 0;
        }
        if (removed) registrationRemoved();
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

    // Calls every handler registered now, on the calling thread.
    void invoke(const rt::Ref<Sender>& sender, const rt::Ref<Args>& args) {
        std::vector<std::pair<rt::event_token, Handler>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot.assign(handlers_.begin(), handlers_.end());
        }
        for (auto& [token, handler] : snapshot) {
            if (!stillRegistered(token)) continue;  // removed by an earlier handler
            try {
                handler(sender, args);
            } catch (...) {
                handlerFailureAbsorbed();
            }
        }
    }

    // Calls every handler on a pool thread (after a random latency under
    // harsh timing).
    void raise(rt::Ref<Sender> sender, rt::Ref<Args> args) {
        pool().postAfter(harsh::jitter(),
                         [this, sender = std::move(sender), args = std::move(args)] { invoke(sender, args); });
    }

    // A delivery already under way to the handlers registered now: run later,
    // it reaches them even if they were removed meanwhile, as a platform
    // event raised before a removal does.
    ThreadPool::Task inFlight(rt::Ref<Sender> sender, rt::Ref<Args> args) {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [token, handler] : handlers_) handlers.push_back(handler);
        }
        return [handlers = std::move(handlers), sender = std::move(sender), args = std::move(args)] {
            for (const auto& handler : handlers) {
                try {
                    handler(sender, args);
                } catch (...) {
                    handlerFailureAbsorbed();
                }
            }
        };
    }

private:
    bool stillRegistered(rt::event_token token) const {
        std::lock_guard lock(mutex_);
        return handlers_.count(token) > 0;
    }

    mutable std::mutex mutex_;
    std::map<rt::event_token, Handler> handlers_;
};

}  // namespace sim

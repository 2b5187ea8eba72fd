// Registration of a surface handler for a platform event.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "delegate.hpp"
#include "wrapped.hpp"

namespace vwinrt {

// Registers `handler` through `add` (the platform's add_ member, given the
// handler object and the token to fill). The platform calls back with
// arguments it keeps; they reach the handler as `ArgsAdapter`s, and the sender
// is `self`, the surface object the library registered on, while it lives.
template <class Sender, class Args, class ArgsAdapter, class Self, class Handler, class Add>
rt::event_token add_handler(std::weak_ptr<Self> self, Handler handler, Add add) {
    using platform_args = std::remove_pointer_t<abi::abi_t<Args>>;
    auto platform_handler =
        make_event_handler<Sender, Args>([self = std::move(self), handler = std::move(handler)](abi::abi_t<Args> args) {
            if (const auto sender = self.lock())
                handler(sender, wrap<ArgsAdapter>(com_ptr<platform_args>::borrow(args)));
        });
    EventRegistrationToken token{};
    check(add(platform_handler.get(), &token));
    return surface_token(token);
}

}  // namespace vwinrt

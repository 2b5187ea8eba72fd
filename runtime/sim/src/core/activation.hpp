// The class table behind RoGetActivationFactory. Each fake registers its
// class's factory with a static ClassRegistration.
#pragma once

#include <functional>
#include <string_view>

#include <vostrel_rt/base.hpp>

namespace sim {

using FactoryMaker = std::function<rt::Ref<rt::IInspectable>()>;

struct ClassRegistration {
    ClassRegistration(std::u16string_view className, FactoryMaker maker);
};

std::string narrow(std::u16string_view text);  // ASCII/UTF-8 of a class name or id

}  // namespace sim

// Surface objects over platform objects. Each knows the platform object it
// stands for, so that a surface object handed back to the runtime (a filter,
// a boxed value, a buffer, a device id) reaches the platform as itself.
#pragma once

#include <memory>

#include "com_ptr.hpp"
#include "vostrel_rt/base.hpp"

namespace vwinrt {

struct wrapped : virtual rt::IInspectable {
    virtual ::IInspectable* platform_object() const = 0;
};

template <class Abi>
class wrapped_as : public wrapped {
public:
    explicit wrapped_as(com_ptr<Abi> object) : object_(std::move(object)) {}
    ::IInspectable* platform_object() const override { return object_.get(); }

protected:
    using platform = Abi;
    const com_ptr<Abi>& abi() const { return object_; }
    // A property of the platform object: what its getter hands out.
    template <class Value, class Getter>
    Value read(Getter getter) const {
        Value value{};
        check((object_.get()->*getter)(&value));
        return value;
    }

private:
    com_ptr<Abi> object_;
};

// The platform interface of a surface object made here; null for null, and
// E_INVALIDARG for an object from elsewhere.
template <class Abi, class Surface>
com_ptr<Abi> unwrap(const rt::Ref<Surface>& object) {
    if (!object) return nullptr;
    const auto inner = std::dynamic_pointer_cast<wrapped>(object);
    if (!inner) throw rt::hresult_error(rt::hr::invalid_arg, u"not an object of this runtime");
    return com_ptr<::IInspectable>::borrow(inner->platform_object()).template as<Abi>();
}

// A surface object over `object`; null for null.
template <class Adapter, class Abi>
rt::Ref<Adapter> wrap(com_ptr<Abi> object) {
    if (!object) return nullptr;
    return std::make_shared<Adapter>(std::move(object));
}

// An object the library holds but never looks into (event arguments without
// members, preferred connection parameters).
class opaque_object final : public wrapped_as<::IInspectable> {
public:
    using wrapped_as::wrapped_as;
};

}  // namespace vwinrt

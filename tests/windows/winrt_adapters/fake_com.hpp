// Fake platform objects for the adapter tests: counted COM objects answering
// QueryInterface for the interfaces they list, as platform objects do.
#pragma once

#include <windows.h>

#include <atomic>

#include "abi/windows_foundation.hpp"

namespace fakes {

// Set when a terminating process detaches the DLL the fakes are in (the test
// component's entry point sets it). The DLLs loaded after another are
// detached first, so a library loaded before the fakes that still releases
// them from its own detach would call into a DLL already detached: the fakes
// end the process then, with exit code 3, and say why.
inline std::atomic<bool> process_detached{false};

inline void refuse_when_detached() {
    if (!process_detached.load()) return;
    static const char text[] = "FAIL a platform object was used after the terminating process detached its DLL\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 3);
}

template <class First, class... Rest>
class com_object : public First, public Rest... {
public:
    using first_interface = First;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        refuse_when_detached();
        *out = nullptr;
        // IInspectable's id (no import library defines IID_IInspectable).
        static const GUID inspectable =
            vwinrt::abi::to_guid(vwinrt::abi::parse_iid("af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"));
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, inspectable)) {
            *out = static_cast<First*>(this);
        } else {
            find<First, Rest...>(id, out);
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        refuse_when_detached();
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        refuse_when_detached();
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

    // The references others hold: the test's own one taken away.
    ULONG others() const { return references_ - 1; }

protected:
    virtual ~com_object() = default;

private:
    template <class I, class... More>
    void find(REFIID id, void** out) {
        if (IsEqualGUID(id, vwinrt::abi::guid_of<I>)) {
            *out = static_cast<I*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0) find<More...>(id, out);
    }
    std::atomic<ULONG> references_{1};
};

}  // namespace fakes

// The platform strings the runtime takes over (an HSTRING a platform method
// handed out): the text is copied and the string deleted once, also when the
// copy's allocation fails. The deletions are counted through this program's
// import of WindowsDeleteString, pointed at a counter; allocations fail on
// request through the program's own operator new.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "expect.hpp"
#include "strings.hpp"

namespace {

using fakes::failures;

bool fail_allocations = false;

using delete_string = HRESULT(WINAPI*)(HSTRING);
delete_string platform_delete = nullptr;
int deleted = 0;
HSTRING last_deleted = nullptr;

HRESULT WINAPI counting_delete(HSTRING string) {
    ++deleted;
    last_deleted = string;
    return platform_delete(string);
}

// Points this program's import of `function` at `replacement`, whichever DLL
// it is imported from; the previous target, or null when nothing imports it.
void* redirect_import(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name;
         ++dll) {
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

struct take_case {
    const char* what;
    bool allocation_fails;
};

void takes_over(const take_case& tried) {
    const int before = failures;
    // Longer than any text kept without an allocation.
    constexpr std::wstring_view text = L"BluetoothLE#BluetoothLE00:11:22:33:44:55";
    HSTRING handed_out = nullptr;
    EXPECT(SUCCEEDED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &handed_out)));
    deleted = 0;
    bool threw = false;
    rt::hstring copied;
    fail_allocations = tried.allocation_fails;
    try {
        copied = vwinrt::take_hstring(handed_out);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    fail_allocations = false;
    EXPECT(threw == tried.allocation_fails);
    if (!threw) EXPECT(copied == u"BluetoothLE#BluetoothLE00:11:22:33:44:55");
    EXPECT(deleted == 1);
    EXPECT(last_deleted == handed_out);
    std::printf("%s %s: the string deleted once\n", failures == before ? "ok  " : "FAIL", tried.what);
}

}  // namespace

void* operator new(std::size_t size) {
    if (fail_allocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    platform_delete = reinterpret_cast<delete_string>(
        redirect_import("WindowsDeleteString", reinterpret_cast<void*>(&counting_delete)));
    EXPECT(platform_delete != nullptr);
    if (!platform_delete) return 1;
    const take_case cases[] = {{"text copied", false}, {"copy's allocation fails", true}};
    for (const auto& tried : cases) takes_over(tried);
    return failures ? 1 : 0;
}

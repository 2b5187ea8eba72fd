// The GATT session surface over a fake platform session: its properties and
// its device id's text (a platform string), and its events: registered with
// the platform's tokens, delivered with the surface session itself as sender,
// removed by the same token, and no handler kept once removed.
#include <winstring.h>

#include <cstdio>
#include <string>

#include "adapters.hpp"
#include "expect.hpp"
#include "fake_session_parts.hpp"

namespace {

using namespace vwinrt::abi;
using fakes::fake_status_args;

using fakes::failures;

// The fakes keep only a view of this text, so it has to outlive them; a literal does.
constexpr std::wstring_view device_id_text = L"BluetoothLE#BluetoothLE00:11:22:33:44:55";
constexpr uint16_t pdu_size = 247;

// One handler slot per event, as a platform event source with one listener.
class fake_session final : public fakes::fake_session_properties<foundation::IClosable> {
public:
    fake_session() : fake_session_properties(device_id_text, pdu_size) {}
    HRESULT STDMETHODCALLTYPE add_MaxPduSizeChanged(::IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MaxPduSizeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_SessionStatusChanged(::IUnknown* handler, EventRegistrationToken* token) override {
        // A second registration is refused while the slot is taken, so a surface that registered
        // twice would fail here.
        if (handler_) return E_FAIL;
        handler_ = static_cast<gatt::SessionStatusChangedHandler*>(handler);
        // The slot owns this reference until the handler is removed.
        handler_->AddRef();
        token->value = issued_token;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_SessionStatusChanged(EventRegistrationToken token) override {
        // Stricter than a lenient event source: an unknown token, or a removal with nothing
        // registered, is an error the test would notice.
        if (!handler_ || token.value != issued_token) return E_INVALIDARG;
        handler_->Release();
        handler_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closes_;
        return S_OK;
    }

    // Raises the status event as the platform would.
    void raise(int32_t error, int32_t status) {
        // The arguments start with one reference, dropped after the call; a handler that wants
        // them longer takes its own.
        auto* args = new fake_status_args(error, status);
        // Runs on the caller's thread, so the test can check the outcome as soon as raise returns.
        // With an empty slot nothing is called.
        if (handler_) handler_->Invoke(this, args);
        args->Release();
    }
    bool has_handler() const { return handler_ != nullptr; }
    int closes() const { return closes_; }
    // Wider than 32 bits: cut to its low half it would be 0x56789ABC, which neither the test nor
    // the removal accepts.
    static constexpr int64_t issued_token = 0x1234'5678'9ABCLL;

private:
    gatt::SessionStatusChangedHandler* handler_ = nullptr;
    int closes_ = 0;
};

// Raw platform numbers, cast to the surface's enums only when compared.
struct status_case {
    int32_t error;
    int32_t status;
};

void session_reads_and_events(const status_case& raised) {
    auto* platform = new fake_session;
    {
        // Everything the surface holds lives in this block, so the reference count after it shows
        // what was left behind.
        const auto session = vwinrt::wrap_session(vwinrt::com_ptr<gatt::IGattSession>::borrow(platform));
        EXPECT(session->DeviceId()->Id() == u"BluetoothLE#BluetoothLE00:11:22:33:44:55");
        EXPECT(session->CanMaintainConnection());
        // The fake starts with 0, so reading true back shows that the setter reached it.
        session->MaintainConnection(true);
        EXPECT(session->MaintainConnection());
        EXPECT(session->MaxPduSize() == pdu_size);
        EXPECT(session->SessionStatus() == rt::GattSessionStatus::Active);

        rt::Ref<rt::IGattSession> sender;
        // Success and Active are the pair 0 and 1, which no case raises, so each case must change
        // at least one of them to pass.
        rt::BluetoothError error = rt::BluetoothError::Success;
        rt::GattSessionStatus status = rt::GattSessionStatus::Active;
        int calls = 0;
        const rt::event_token token = session->SessionStatusChanged(
            [&](const rt::Ref<rt::IGattSession>& from, const rt::Ref<rt::IGattSessionStatusChangedEventArgs>& args) {
                sender = from;
                error = args->Error();
                status = args->Status();
                ++calls;
            });
        EXPECT(token == fake_session::issued_token);
        platform->raise(raised.error, raised.status);
        EXPECT(calls == 1);
        // The sender must be the same surface object the test holds, not a second wrapper around
        // the platform session.
        EXPECT(sender == session);
        EXPECT(error == static_cast<rt::BluetoothError>(raised.error));
        EXPECT(status == static_cast<rt::GattSessionStatus>(raised.status));

        // The overload taking a token removes the handler; the one taking a callable added it.
        session->SessionStatusChanged(token);
        EXPECT(!platform->has_handler());
        // Raised again with the slot empty: the count has to stay at 1.
        platform->raise(raised.error, raised.status);
        EXPECT(calls == 1);
        session->Close();
        EXPECT(platform->closes() == 1);
        // Drops the reference to the session that the handler stored.
        sender = nullptr;
    }
    // Zero means that only the test's own reference is left, which the next line gives back.
    EXPECT(platform->others() == 0);
    platform->Release();
}

}  // namespace

int main() {
    const status_case cases[] = {{0, 0}, {3, 0}, {4, 1}, {1, 0}};
    for (const auto& raised : cases) {
        const int before = failures;
        session_reads_and_events(raised);
        std::printf("%s session, status event (error %d, status %d)\n", failures == before ? "ok  " : "FAIL",
                    static_cast<int>(raised.error), static_cast<int>(raised.status));
    }
    // Any failed check in any case makes the exit code 1.
    return failures ? 1 : 0;
}

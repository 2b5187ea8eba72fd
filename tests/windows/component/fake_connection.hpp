// The scripted world's device: found by its address, its id, GATT sessions
// on it, its one service with three characteristics, and the classic device
// class that maps the id back to the address. The device, service and
// characteristics live as long as the process.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "abi/windows_devices_bluetooth_genericattributeprofile.hpp"
#include "fake_scanning.hpp"
#include "fake_session_parts.hpp"

namespace fakes {

using namespace vwinrt::abi::gatt;

// The L"" in front makes the whole joined literal wide, whatever the macro's own literal is. The
// view points at static storage, so it can be read at any time.
inline constexpr std::wstring_view world_id = L"" VNB_WORLD_DEVICE_ID;

// Compares length and content, with case, not string identity. A null HSTRING is Windows' empty
// string: the buffer call gives a valid pointer and length 0 for it, so no null check is needed.
// The view borrows the string's buffer, so the caller must keep the string alive for the call.
inline bool is_world_id(HSTRING id) {
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(id, &length);
    return std::wstring_view(text, length) == world_id;
}

inline constexpr int32_t status_closed = 0, status_active = 1;
inline constexpr int32_t error_success = 0;

// Declared early because the list stores only pointers. Code that uses a session's members has to
// come after the full class.
class fake_session;

// The sessions that exist, for the host's lost link. A session is taken only
// while it is in the list: the host scripts the loss while nothing else runs.
class session_list {
public:
    // Stores the bare pointer and takes no reference, so being listed does not keep a session
    // alive.
    void add(fake_session* session) {
        std::lock_guard lock(mutex_);
        sessions_.push_back(session);
    }
    // The session's destructor calls this and needs the mutex, so nobody may release a session
    // while holding it. A pointer that is not listed changes nothing.
    void remove(fake_session* session) {
        std::lock_guard lock(mutex_);
        std::erase(sessions_, session);
    }
    // Only declared here: the body takes references to sessions and releases them, which needs the
    // complete fake_session.
    template <class Visit>
    void each(Visit visit);

private:
    // Guards sessions_ alone. It is not recursive, so it must be free whenever a visitor runs or a
    // session may be destroyed.
    std::mutex mutex_;
    // Borrowed pointers in order of construction. Each is valid only because the destructor takes
    // it out.
    std::vector<fake_session*> sessions_;
};

// One list for the whole program, since the variable is inline. Session constructors and
// destructors use it, so it has to outlive every session.
inline session_list live_sessions;

// Tells every new status listener that the session is active, and sets off
// the PDU exchange when the first PDU-size listener comes. Scripted, its Close
// tells its status listeners that it closed before it returns, on the
// closing thread, as a platform may.
class fake_session final : public fake_session_properties<foundation::IClosable> {
public:
    // The session joins the list in the constructor's body, after its base and its event sources
    // are built, so a visitor finds them ready to use.
    fake_session() : fake_session_properties(world_id, VNB_WORLD_PDU_FIRST) { live_sessions.add(this); }
    // Leaves the list before the members are destroyed, as a destructor's body runs first.
    ~fake_session() override { live_sessions.remove(this); }
    // The listener is registered before anything is raised, so it hears the active status itself.
    // Only the newest listener is told: with two listeners added in turn, the first is not told a
    // second time when the second arrives.
    HRESULT STDMETHODCALLTYPE add_SessionStatusChanged(::IUnknown* handler, EventRegistrationToken* token) override {
        // A failed registration ends here, so no status is raised for a listener that was not
        // added.
        if (HRESULT hr = status_changed_.add(handler, token); FAILED(hr)) return hr;
        // The lambda holds a bare this and no reference, so the session must stay alive until it
        // has run.
        on_platform_thread([this] {
            auto* args = new fake_status_args(0, 1);  // Success, Active
            status_changed_.raise_to_newest(this, args);
            // Drops the creating reference. A listener that wants the arguments after its handler
            // returns must hold its own.
            args->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_SessionStatusChanged(EventRegistrationToken token) override {
        return status_changed_.remove(token);
    }
    // The first listener moves pdu_ from VNB_WORLD_PDU_FIRST to VNB_WORLD_PDU_EXCHANGED and gets
    // one event. A second listener finds pdu_ already changed and gets S_OK with no event, so it
    // has to read the current size for itself. This needs the two macros to differ.
    HRESULT STDMETHODCALLTYPE add_MaxPduSizeChanged(::IUnknown* handler, EventRegistrationToken* token) override {
        if (HRESULT hr = pdu_changed_.add(handler, token); FAILED(hr)) return hr;
        // pdu_ doubles as the mark that the exchange has happened. Nothing here sets it back, so a
        // session makes the exchange once, even if its listeners are removed and added again.
        if (pdu_ != VNB_WORLD_PDU_FIRST) return S_OK;
        // Changed before the event is raised, so the new size is already in place when the handler
        // runs.
        pdu_ = VNB_WORLD_PDU_EXCHANGED;
        // The event carries null arguments, so a listener must take the size from the session. The
        // cast gives the null its interface type.
        on_platform_thread([this] { pdu_changed_.raise_to_newest(this, static_cast<::IInspectable*>(nullptr)); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_MaxPduSizeChanged(EventRegistrationToken token) override {
        return pdu_changed_.remove(token);
    }
    // Counts every call, including repeated ones, and does not take the session out of
    // live_sessions. That happens only on destruction, so a closed session that is still
    // referenced also hears of a lost link.
    HRESULT STDMETHODCALLTYPE Close() override {
        ++record.closed_sessions;
        // The listeners run inside this call. A caller that holds a lock its own status handler
        // wants would block itself here.
        if (script.close_delivers_status) tell_status(error_success, status_closed);
        return S_OK;
    }
    // To every status listener, on the calling thread.
    void tell_status(int32_t error, int32_t status) {
        // The error comes first, then the status: Close passes (0, 0), while a lost link passes
        // (VNB_WORLD_LOST_LINK_ERROR, 0). The same arguments object goes to all listeners.
        auto* args = new fake_status_args(error, status);
        status_changed_.raise(this, args);
        args->Release();
    }

private:
    event_source<SessionStatusChangedHandler> status_changed_;
    event_source<MaxPduSizeChangedHandler> pdu_changed_;
    // Bound to record.live_sessions for as long as the object exists, whether or not it was
    // closed. Close calls are counted apart, in record.closed_sessions.
    counted live_{record.live_sessions};
};

// Works in two phases: it copies the list under the lock, taking a reference to each session, then
// visits with the lock free. If visiting the first of two sessions makes its listener drop the
// second, the copy's reference keeps the second alive and it is still visited. Sessions made
// during the visits are not in the copy and are missed.
template <class Visit>
void session_list::each(Visit visit) {
    std::vector<fake_session*> now;
    {
        std::lock_guard lock(mutex_);
        // The reference is taken under the same lock that remove needs, so an entry cannot leave
        // the list between being read and being referenced.
        for (auto* session : sessions_) now.push_back(add_ref(session));
    }
    for (auto* session : now) {
        visit(*session);
        // This may be the last reference. The destructor then runs here and locks the mutex in
        // remove, which would deadlock if the visits were made under the lock.
        session->Release();
    }
}

// The link to the device is lost: every session tells its status listeners
// that it closed, from a platform thread.
inline void lose_link() {
    on_platform_thread([] {
        // All sessions are told one after another in a single platform-thread task, in the order
        // they were made.
        live_sessions.each(
            [](fake_session& session) { session.tell_status(VNB_WORLD_LOST_LINK_ERROR, status_closed); });
    });
}

// A session for the world's device id; none for another.
class fake_session_statics final : public com_object<IGattSessionStatics, foundation::IActivationFactory> {
public:
    // Goes by the id's text, so any id object with the world's string will do. Each match makes a
    // new session: two calls with one id give two sessions, both listed. An unknown id still
    // returns S_OK and a completed operation, whose result is null, so callers must check the
    // result as well as the HRESULT.
    HRESULT STDMETHODCALLTYPE FromDeviceIdAsync(bluetooth::IBluetoothDeviceId* id,
                                                foundation::IAsyncOperation<GattSession>** operation) override {
        // Returns before the operation is written, so the caller's out pointer keeps its old value
        // on this path and on the next failure.
        if (!id) return E_POINTER;
        HSTRING text = nullptr;
        if (HRESULT hr = id->get_Id(&text); FAILED(hr)) return hr;
        const bool known = is_world_id(text);
        // The string from get_Id belongs to this method. It is freed only after the comparison,
        // which reads its buffer.
        WindowsDeleteString(text);
        *operation = completed<GattSession>(known ? new fake_session : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable**) override { return E_NOTIMPL; }
};

// Every request of the world succeeds: a result's status is Success, with no
// protocol error.
template <class... Interfaces>
class successful_result : public com_object<Interfaces...> {
public:
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) override {
        *value = 0;  // Success
        return S_OK;
    }
    // The null is a successful answer that means no value, so callers must test the pointer after
    // S_OK.
    HRESULT STDMETHODCALLTYPE get_ProtocolError(ByteBox** value) override {
        *value = nullptr;
        return S_OK;
    }
};

class fake_read_result final : public successful_result<IGattReadResult, IGattReadResult2> {
public:
    // Builds a new buffer with the scripted bytes on each call, and the caller owns the reference.
    HRESULT STDMETHODCALLTYPE get_Value(streams::IBuffer** value) override {
        *value = new fake_buffer(literal_bytes(VNB_WORLD_READ_VALUE));
        return S_OK;
    }
};

using fake_write_result = successful_result<IGattWriteResult>;

// Owns its bytes, so the arguments stay valid after the buffer that was written is gone.
class fake_value_changed_args final : public com_object<IGattValueChangedEventArgs> {
public:
    explicit fake_value_changed_args(bytes value) : value_(std::move(value)) {}
    HRESULT STDMETHODCALLTYPE get_CharacteristicValue(streams::IBuffer** value) override {
        *value = new fake_buffer(value_);
        return S_OK;
    }
    // Every notification carries this same time, so it cannot be used to put notifications in
    // order.
    HRESULT STDMETHODCALLTYPE get_Timestamp(foundation::DateTime::layout* value) override {
        value->UniversalTime = VNB_WORLD_NOTIFICATION_TIME;
        return S_OK;
    }

private:
    bytes value_;
};

class fake_service;

// One class plays all three characteristics, which differ only in uuid and properties. The
// properties are reported but not enforced: each of them answers reads with the same scripted
// value and accepts writes.
class fake_characteristic final : public com_object<IGattCharacteristic, IGattCharacteristic2, IGattCharacteristic3> {
public:
    // The service passes its own this while it is still being constructed, so the pointer may only
    // be stored here, not used.
    fake_characteristic(std::string_view uuid, uint32_t properties, fake_service* service)
        : uuid_(world_guid(uuid)), properties_(properties), service_(service) {}

    HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
        *value = uuid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(uint32_t* value) override {
        *value = properties_;
        return S_OK;
    }
    // Defined after fake_service, because the conversion to its interface needs the complete
    // class.
    HRESULT STDMETHODCALLTYPE get_Service(IGattDeviceService** value) override;
    HRESULT STDMETHODCALLTYPE ReadValueAsync(foundation::IAsyncOperation<GattReadResult>** operation) override {
        *operation = completed<GattReadResult>(new fake_read_result);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteValueWithResultAsync(
        streams::IBuffer* value, foundation::IAsyncOperation<GattWriteResult>** operation) override;
    HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(
        int32_t value, foundation::IAsyncOperation<GattCommunicationStatus>** operation) override {
        // The record holds one descriptor value for the whole world, not one per characteristic,
        // and the last write wins. The value is stored unchecked.
        record.cccd = value;
        *operation = completed<GattCommunicationStatus>(0);  // Success
        return S_OK;
    }
    // Registering does not touch the descriptor, so handler and descriptor may be set in either
    // order. Both must be in place before a value is echoed.
    HRESULT STDMETHODCALLTYPE add_ValueChanged(ValueChangedHandler* handler, EventRegistrationToken* token) override {
        return value_changed_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken token) override {
        return value_changed_.remove(token);
    }

    // A notification of `value`, when the descriptor asks for them.
    void notify(const bytes& value) {
        // Only exactly 1 passes. With 0, or with 2 for indications, the value is dropped and not
        // kept for later.
        if (record.cccd != 1) return;  // Notify
        // Captures the value by reference, so the lambda has to finish before notify returns: the
        // bytes are a local of the write that set this off.
        on_platform_thread([&] {
            auto* args = new fake_value_changed_args(value);
            // The class inherits several interfaces, so the cast names the one that is passed as
            // the sender.
            value_changed_.raise(static_cast<IGattCharacteristic*>(this), args);
            args->Release();
        });
    }

    // The members from here on exist because the interfaces declare them pure virtual. They fail
    // with E_NOTIMPL and leave their out parameters untouched.
    HRESULT STDMETHODCALLTYPE GetDescriptors(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ProtectionLevel(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ProtectionLevel(int32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AttributeHandle(uint16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PresentationFormats(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadValueWithCacheModeAsync(int32_t,
                                                          foundation::IAsyncOperation<GattReadResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteValueAsync(streams::IBuffer*,
                                              foundation::IAsyncOperation<GattCommunicationStatus>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(
        streams::IBuffer*, int32_t, foundation::IAsyncOperation<GattCommunicationStatus>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReadClientCharacteristicConfigurationDescriptorAsync(::IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDescriptorsAsync(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescriptorsWithCacheModeAsync(int32_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidAsync(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidWithCacheModeAsync(GUID, int32_t, ::IInspectable**) override {
        return E_NOTIMPL;
    }

private:
    GUID uuid_;
    uint32_t properties_;
    // Borrowed: the service made this characteristic and lives as long as the process.
    fake_service* service_;
    event_source<ValueChangedHandler> value_changed_;
};

class fake_characteristics_result final : public successful_result<IGattCharacteristicsResult> {
public:
    explicit fake_characteristics_result(std::vector<IGattCharacteristic*> found) : found_(std::move(found)) {}
    HRESULT STDMETHODCALLTYPE get_Characteristics(CharacteristicList** value) override {
        *value = new fake_vector_view<GattCharacteristic>(found_);
        return S_OK;
    }

private:
    std::vector<IGattCharacteristic*> found_;  // the world's, which outlive it
};

class fake_le_device;

// Makes the three characteristics and links them. A write to any of them goes from
// WriteValueWithResultAsync to echo, then to notify on notify_, which raises ValueChanged if the
// descriptor is 1.
class fake_service final
    : public com_object<IGattDeviceService, IGattDeviceService2, IGattDeviceService3, foundation::IClosable> {
public:
    // The device hands over its own this from its constructor, so the pointer is only stored here.
    // The characteristics get this service's pointer on the same terms.
    explicit fake_service(fake_le_device* device)
        : device_(device),
          notify_(new fake_characteristic(VNB_WORLD_NOTIFY, VNB_WORLD_NOTIFY_PROPERTIES, this)),
          read_(new fake_characteristic(VNB_WORLD_READ, VNB_WORLD_READ_PROPERTIES, this)),
          write_(new fake_characteristic(VNB_WORLD_WRITE, VNB_WORLD_WRITE_PROPERTIES, this)) {}

    HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) override {
        *value = world_guid(VNB_WORLD_SERVICE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Device(bluetooth::IBluetoothLEDevice** value) override;
    // The cache mode is ignored. Every query lists the same three objects in the order notify,
    // read, write, so a handler added through one query is still registered when the
    // characteristic is found through another.
    HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(
        int32_t, foundation::IAsyncOperation<GattCharacteristicsResult>** operation) override {
        *operation = completed<GattCharacteristicsResult>(new fake_characteristics_result({notify_, read_, write_}));
        return S_OK;
    }
    // Only counts. The service and its characteristics keep answering, so they can be found and
    // used again after a close.
    HRESULT STDMETHODCALLTYPE Close() override {
        ++record.closed_services;
        return S_OK;
    }
    // The writable characteristic echoes through the notifying one.
    void echo(const bytes& written) { notify_->notify(written); }

    HRESULT STDMETHODCALLTYPE GetCharacteristics(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIncludedServices(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AttributeHandle(uint16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Session(IGattSession**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SharingMode(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenAsync(int32_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    GetCharacteristicsAsync(foundation::IAsyncOperation<GattCharacteristicsResult>**) override {
        return E_NOTIMPL;
    }

private:
    fake_le_device* device_;
    fake_characteristic* notify_;
    fake_characteristic* read_;
    fake_characteristic* write_;
};

// The caller gets a reference of its own to the shared service and must release it.
inline HRESULT STDMETHODCALLTYPE fake_characteristic::get_Service(IGattDeviceService** value) {
    *value = add_ref<IGattDeviceService>(service_);
    return S_OK;
}

// The echo is set off before the write's operation is created, so a notification can reach its
// listener before the writer sees the write complete.
inline HRESULT STDMETHODCALLTYPE fake_characteristic::WriteValueWithResultAsync(
    streams::IBuffer* value, foundation::IAsyncOperation<GattWriteResult>** operation) {
    bytes written;
    // A buffer that cannot be copied ends the write here: it is not counted, not echoed, and no
    // operation is handed out.
    if (HRESULT hr = copy_bytes(value, written); FAILED(hr)) return hr;
    ++record.writes;
    service_->echo(written);
    *operation = completed<GattWriteResult>(new fake_write_result);
    return S_OK;
}

class fake_services_result final : public successful_result<IGattDeviceServicesResult> {
public:
    explicit fake_services_result(IGattDeviceService* service) : service_(service) {}
    HRESULT STDMETHODCALLTYPE get_Services(ServiceList** value) override {
        *value = new fake_vector_view<GattDeviceService>({service_});
        return S_OK;
    }

private:
    IGattDeviceService* service_;  // the world's, which outlives it
};

// Its values cannot be read, so an instance serves only as something to pass to
// RequestPreferredConnectionParameters.
class fake_parameters final : public com_object<bluetooth::IBluetoothLEPreferredConnectionParameters> {
public:
    HRESULT STDMETHODCALLTYPE get_LinkTimeout(uint16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectionLatency(uint16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MinConnectionInterval(uint16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxConnectionInterval(uint16_t*) override { return E_NOTIMPL; }
};

class fake_parameters_request final
    : public com_object<bluetooth::IBluetoothLEPreferredConnectionParametersRequest, foundation::IClosable> {
public:
    // Success is 1 in this status, while the GATT results above report it as 0.
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) override {
        *value = 1;  // Success
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

class fake_parameters_statics final
    : public com_object<bluetooth::IBluetoothLEPreferredConnectionParametersStatics, foundation::IActivationFactory> {
public:
    using parameters = bluetooth::IBluetoothLEPreferredConnectionParameters;
    // The three presets give alike objects, so nothing later can tell which one was asked for.
    HRESULT STDMETHODCALLTYPE get_Balanced(parameters** value) override { return make(value); }
    HRESULT STDMETHODCALLTYPE get_ThroughputOptimized(parameters** value) override { return make(value); }
    HRESULT STDMETHODCALLTYPE get_PowerOptimized(parameters** value) override { return make(value); }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable**) override { return E_NOTIMPL; }

private:
    static HRESULT make(parameters** value) {
        *value = new fake_parameters;
        return S_OK;
    }
};

// The one LE device, which makes its service on construction. Code can go from its address to this
// object, then to its id object, and from there to a session.
class fake_le_device final
    : public com_object<bluetooth::IBluetoothLEDevice, bluetooth::IBluetoothLEDevice3, bluetooth::IBluetoothLEDevice4,
                        bluetooth::IBluetoothLEDevice6, foundation::IClosable> {
public:
    fake_le_device() : service_(new fake_service(this)) {}

    // Makes a new string on each call, which the caller has to delete.
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) override { return make_hstring(world_id, value); }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) override {
        *value = VNB_WORLD_ADDRESS;
        return S_OK;
    }
    // The id object carries world_id, which is what fake_session_statics looks for, so passing it
    // to FromDeviceIdAsync yields a session.
    HRESULT STDMETHODCALLTYPE get_BluetoothDeviceId(bluetooth::IBluetoothDeviceId** value) override {
        *value = new fake_device_id(world_id);
        return S_OK;
    }
    // Ignores the cache mode and offers the same single service on every query.
    HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(int32_t, ServicesOperation** operation) override {
        *operation = completed<GattDeviceServicesResult>(new fake_services_result(service_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RequestPreferredConnectionParameters(
        bluetooth::IBluetoothLEPreferredConnectionParameters* parameters,
        bluetooth::IBluetoothLEPreferredConnectionParametersRequest** request) override {
        // Null parameters are refused before the count, so record.preferred_requests holds only
        // the accepted requests.
        if (!parameters) return E_POINTER;
        ++record.preferred_requests;
        *request = new fake_parameters_request;
        return S_OK;
    }
    // Counts the call and nothing more: sessions stay open and their listeners are not told.
    HRESULT STDMETHODCALLTYPE Close() override {
        ++record.closed_devices;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GattServices(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectionStatus(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattService(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NameChanged(::IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GattServicesChanged(::IUnknown*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GattServicesChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(::IUnknown*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesAsync(ServicesOperation**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionParameters(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPhy(::IInspectable**) override { return E_NOTIMPL; }

private:
    fake_service* service_;
};

inline HRESULT STDMETHODCALLTYPE fake_service::get_Device(bluetooth::IBluetoothLEDevice** value) {
    *value = add_ref<bluetooth::IBluetoothLEDevice>(device_);
    return S_OK;
}

// The world's device for its address; none for another.
class fake_le_device_statics final
    : public com_object<bluetooth::IBluetoothLEDeviceStatics, foundation::IActivationFactory> {
public:
    explicit fake_le_device_statics(fake_le_device* device) : device_(device) {}
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(
        uint64_t address, foundation::IAsyncOperation<bluetooth::BluetoothLEDevice>** operation) override {
        bluetooth::IBluetoothLEDevice* found = nullptr;
        // The operation is given a reference to hand on, as with the newly made objects elsewhere.
        // The device is shared, so it needs an extra one here, or a release by the caller would
        // use up the world's own.
        if (address == VNB_WORLD_ADDRESS) found = add_ref<bluetooth::IBluetoothLEDevice>(device_);
        *operation = completed<bluetooth::BluetoothLEDevice>(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING,
                                          foundation::IAsyncOperation<bluetooth::BluetoothLEDevice>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable**) override { return E_NOTIMPL; }

private:
    // Borrowed, and the same object for every lookup, unlike sessions and classic devices, which
    // are made anew each time.
    fake_le_device* device_;
};

// Serves the way from an id to an address: FromIdAsync gives this object, its address is read, and
// that address finds the LE device through FromBluetoothAddressAsync.
class fake_classic_device final : public com_object<bluetooth::IBluetoothDevice, foundation::IClosable> {
public:
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) override {
        *value = VNB_WORLD_ADDRESS;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HostName(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ClassOfDevice(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SdpRecords(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RfcommServices(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectionStatus(int32_t*) override { return E_NOTIMPL; }
};

class fake_classic_statics final
    : public com_object<bluetooth::IBluetoothDeviceStatics, foundation::IActivationFactory> {
public:
    // The script is read on each call, so the answer can change between calls. The world's id
    // gives a new device while classic_answers_null is false and null while it is true, and
    // another id gives null either way. All three return S_OK with a completed operation, so
    // callers must check the result for null.
    HRESULT STDMETHODCALLTYPE
    FromIdAsync(HSTRING id, foundation::IAsyncOperation<bluetooth::BluetoothDevice>** operation) override {
        // Scripted, none even for the world's id, as the platform may answer for an LE device's id.
        const bool found = is_world_id(id) && !script.classic_answers_null;
        *operation = completed<bluetooth::BluetoothDevice>(found ? new fake_classic_device : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable**) override { return E_NOTIMPL; }
};

}  // namespace fakes

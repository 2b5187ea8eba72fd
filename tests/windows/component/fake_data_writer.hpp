// The writer the library builds its chunks with: bytes written one at a
// time, handed over as a buffer by DetachBuffer.
#pragma once

#include "fake_platform.hpp"

namespace fakes {

// Collects bytes in pending_ until DetachBuffer moves them into a new fake_buffer and hands that
// to the caller. The writer is then empty and can be filled again, so one writer can serve several
// chunks in turn. What is written but not yet detached is reported by get_UnstoredBufferLength.
// The other write, measure, store and flush calls answer E_NOTIMPL, so code that fills a buffer by
// another route gets an error instead of a buffer with bytes missing.
class fake_data_writer final : public com_object<streams::IDataWriter, foundation::IClosable> {
public:
    using DateTimeLayout = foundation::DateTime::layout;
    using TimeSpanLayout = foundation::TimeSpan::layout;

    HRESULT STDMETHODCALLTYPE WriteByte(uint8_t value) override {
        pending_.push_back(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DetachBuffer(streams::IBuffer** buffer) override {
        *buffer = new fake_buffer(std::move(pending_));
        // What a container holds after a move is not to be relied on, so the clear makes sure that
        // the next chunk starts from nothing and the length reads 0.
        pending_.clear();
        return S_OK;
    }
    // Counts the bytes since the last detach: 3 after three WriteByte calls, 0 right after
    // DetachBuffer.
    HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(uint32_t* value) override {
        *value = static_cast<uint32_t>(pending_.size());
        return S_OK;
    }
    // Closing changes no state: pending_ keeps its bytes, and a WriteByte or DetachBuffer after it
    // still works.
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

    // From here on the calls only refuse. They leave their out parameters untouched, so a caller
    // has to look at the HRESULT before it reads a result.
    HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(int32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ByteOrder(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ByteOrder(int32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteBytes(uint32_t, uint8_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteBuffer(streams::IBuffer*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteBufferRange(streams::IBuffer*, uint32_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteBoolean(::boolean) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteGuid(GUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteInt16(int16_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteInt32(int32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteInt64(int64_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteUInt16(uint16_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteUInt32(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteUInt64(uint64_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteSingle(float) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteDouble(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteDateTime(DateTimeLayout) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteTimeSpan(TimeSpanLayout) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteString(HSTRING, uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MeasureString(HSTRING, uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StoreAsync(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FlushAsync(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DetachStream(::IInspectable**) override { return E_NOTIMPL; }

private:
    bytes pending_;
};

}  // namespace fakes

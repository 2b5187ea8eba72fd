// Windows.Storage.Streams (Windows.Foundation.UniversalApiContract 1.0): the
// buffer, its byte access, and the writer that makes buffers.
#pragma once

#include "windows_foundation.hpp"

namespace vwinrt::abi::streams {

// IBuffer's and IDataWriter's ids are documented, IDataWriter's order is the
// published metadata's; IBufferByteAccess's id is the Win32 metadata's, not on
// its reference page (runtime/winrt/README.md gives each source).

struct IBuffer : ::IInspectable {
    static constexpr iid iid = parse_iid("905a0fe0-bc53-11df-8c49-001e4fc686da");
    // Capacity is the room allocated, while the length below is how many of those bytes hold data.
    // Readers must stop at the length.
    virtual HRESULT STDMETHODCALLTYPE get_Capacity(uint32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Length(uint32_t* value) = 0;
    // The length may not exceed the capacity. After filling bytes through the raw pointer, set it,
    // as writing to memory does not move it.
    virtual HRESULT STDMETHODCALLTYPE put_Length(uint32_t value) = 0;
};

// The classic COM interface every platform buffer answers for direct access
// to its bytes.
struct IBufferByteAccess : ::IUnknown {
    // Differs from IBuffer's id only in the last digit of the first group, f against 0, so the two
    // are easily confused.
    static constexpr iid iid = parse_iid("905a0fef-bc53-11df-8c49-001e4fc686da");
    // The pointer carries no reference of its own: it is good only while the buffer object is
    // held, and must not be freed.
    virtual HRESULT STDMETHODCALLTYPE Buffer(uint8_t** value) = 0;
};

// Created by default activation in activation.cpp. Writes collect in the writer until DetachBuffer
// hands them over as one IBuffer.
struct IDataWriter : ::IInspectable {
    static constexpr iid iid = parse_iid("64b89265-d341-4922-b38a-dd4af8808c4e");
    virtual HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(uint32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(int32_t* value) = 0;
    // Affects later multi-byte writes. WriteUInt16 of 0x1234 stores 12 34 in big-endian order, the
    // writer's default, and 34 12 in little-endian order.
    virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteByte(uint8_t value) = 0;
    // The count comes first and the pointer second, as WinRT passes arrays.
    virtual HRESULT STDMETHODCALLTYPE WriteBytes(uint32_t count, uint8_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteBuffer(IBuffer* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteBufferRange(IBuffer* buffer, uint32_t start, uint32_t count) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteBoolean(::boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteGuid(GUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteInt16(int16_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteInt32(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteInt64(int64_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteUInt16(uint16_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteUInt32(uint32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteUInt64(uint64_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteSingle(float value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteDouble(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteDateTime(foundation::DateTime::layout value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteTimeSpan(foundation::TimeSpan::layout value) = 0;
    // Writes neither a length nor a terminator, so a reader has to learn the size some other way.
    virtual HRESULT STDMETHODCALLTYPE WriteString(HSTRING value, uint32_t* codeUnitCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE MeasureString(HSTRING value, uint32_t* codeUnitCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE StoreAsync(::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE FlushAsync(::IInspectable** operation) = 0;
    // Passes ownership of the collected bytes to the caller's buffer.
    virtual HRESULT STDMETHODCALLTYPE DetachBuffer(IBuffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE DetachStream(::IInspectable** stream) = 0;
};

}  // namespace vwinrt::abi::streams

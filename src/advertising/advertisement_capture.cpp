#include "advertising/advertisement_capture.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

#include <vostrel_rt/utf8.hpp>
#include "events/guard.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

// Writes into the record and refuses any write beyond its end.
class RecordWriter {
public:
    RecordWriter(uint8_t* begin, uint64_t size) : next_(begin), left_(size) {}

    void bytes(const void* data, uint64_t count) {
        reserve(count);
        // memcpy must not be given a null source even for zero bytes, and an empty section may
        // have one.
        if (count != 0) std::memcpy(next_, data, static_cast<size_t>(count));
        advance(count);
    }
    void u32(uint32_t v) { littleEndian(v); }
    void u64(uint64_t v) { littleEndian(v); }
    void uuid(const rt::guid& g) {
        // writeUuidText writes directly into the record, so the room for the whole field has to be
        // checked first.
        reserve(kUuidTextFieldSize);
        writeUuidText(reinterpret_cast<char*>(next_), kUuidTextFieldSize, g);
        advance(kUuidTextFieldSize);
    }
    uint64_t left() const { return left_; }

private:
    template <class U>
    void littleEndian(U v) {
        uint8_t raw[sizeof(U)];
        storeLittleEndian(raw, v);
        bytes(raw, sizeof raw);
    }
    // Must run before the write it covers. It compares counts instead of pointers, so a huge count
    // cannot wrap around the check.
    void reserve(uint64_t count) const {
        if (count > left_) throw std::length_error("advertisement changed while it was recorded");
    }
    void advance(uint64_t count) {
        next_ += count;
        left_ -= count;
    }

    // Both members move together in `advance`, so next_ + left_ stays at the end of the record.
    uint8_t* next_;
    uint64_t left_;
};

// Example: the name "ab", one UUID and one section of 3 bytes need 2 + 37 + 25 + (8 + 3) = 75
// bytes. The 25 already includes the name's zero byte, and the 8 are a section's type and length.
uint64_t recordSize(rt::IBluetoothLEAdvertisementReceivedEventArgs& args) {
    auto advertisement = args.Advertisement();
    const std::string name = rt::toUtf8(advertisement->LocalName());
    const uint64_t uuidCount = advertisement->ServiceUuids()->Size();
    uint64_t sectionBytes = 0;
    auto sections = advertisement->DataSections();
    const uint32_t sectionCount = sections->Size();
    for (uint32_t i = 0; i < sectionCount; ++i) sectionBytes += 8 + uint64_t{sections->GetAt(i)->Data()->Length()};
    return name.size() + kUuidTextFieldSize * uuidCount + kEmptyAdvertisementRecordSize + sectionBytes;
}

void fillRecord(rt::IBluetoothLEAdvertisementReceivedEventArgs& args, RecordWriter& out) {
    out.u64(args.BluetoothAddress());
    // The sign survives as two's complement: -60 is stored as 0xFFFFFFC4, and the reader casts it
    // back.
    out.u32(static_cast<uint32_t>(int32_t{args.RawSignalStrengthInDBm()}));

    const std::string name = rt::toUtf8(args.Advertisement()->LocalName());
    // The stored length counts the closing zero byte, so an empty name has length 1.
    out.u32(static_cast<uint32_t>(name.size() + 1));
    out.bytes(name.c_str(), name.size() + 1);

    auto uuids = args.Advertisement()->ServiceUuids();
    const uint32_t uuidCount = uuids->Size();
    out.u32(uuidCount);
    for (uint32_t i = 0; i < uuidCount; ++i) out.uuid(uuids->GetAt(i));

    auto sections = args.Advertisement()->DataSections();
    const uint32_t sectionCount = sections->Size();
    out.u32(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        auto section = sections->GetAt(i);
        auto data = section->Data();
        const uint32_t length = data->Length();
        out.u32(section->DataType());
        out.u32(length);
        out.bytes(data->data(), length);
    }
    // Growth is caught by the writer; this catches shrinking, which would leave unwritten bytes at
    // the record's end.
    if (out.left() != 0) throw std::length_error("advertisement changed while it was recorded");
}

}  // namespace

QueuedAdvertisement captureAdvertisement(rt::IBluetoothLEAdvertisementReceivedEventArgs& args) {
    QueuedAdvertisement record(recordSize(args));
    RecordWriter writer(record.data(), record.length);
    fillRecord(args, writer);
    return record;
}

void onAdvertisementReceived(const rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>& args) noexcept {
    try {
        // Thrown inside the try block so that missing arguments are reported like any other
        // failure.
        if (!args) throw rt::hresult_error(rt::hr::invalid_arg, u"no event arguments");
        advertisementQueue().push(captureAdvertisement(*args));
    } catch (...) {
        reportCaught("NATIVE:onAdvertisementReceived", "onAdvertisementReceived",
                     "Error (Exception) occurred during processing an advertissent");
    }
}

}  // namespace vnb

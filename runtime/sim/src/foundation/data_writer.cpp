// Windows.Storage.Streams.DataWriter: collects bytes into a buffer.
#include <utility>

#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/streams.hpp>

#include "core/activation.hpp"
#include "core/faults.hpp"
#include "core/values.hpp"

namespace sim {
namespace {

// Gathers single bytes in memory and gives them up as one buffer. Bytes pile up in the writer
// until DetachBuffer moves them out, and once closed it refuses both writing and detaching.
inline constexpr char kDataWriterClass[] = "DataWriter";
inline constexpr char kDataWriterFactory[] = "DataWriterFactory";

class DataWriter final : public rt::IDataWriter, Tracked<kDataWriterClass> {
public:
    // Leaves no call record for each byte; the record of DetachBuffer gives the total instead.
    void WriteByte(uint8_t value) override {
        if (closed_) throw rt::hresult_error(rt::hr::closed, u"The object has been closed.");
        bytes_.push_back(value);
    }
    rt::Ref<rt::IBuffer> DetachBuffer() override {
        enter("DataWriter.DetachBuffer", std::to_string(bytes_.size()));
        if (closed_) throw rt::hresult_error(rt::hr::closed, u"The object has been closed.");
        // The exchange leaves an empty vector behind, so the writer can be used again: after three
        // writes the first detach yields three bytes and a second one yields none.
        return makeBuffer(std::exchange(bytes_, {}));
    }
    void Close() override { closed_ = true; }

private:
    std::vector<uint8_t> bytes_;
    bool closed_ = false;
};

class DataWriterFactory final : public rt::IActivationFactory, Tracked<kDataWriterFactory> {
public:
    rt::Ref<rt::IInspectable> ActivateInstance() override {
        enter("DataWriter.ActivateInstance");
        return std::make_shared<DataWriter>();
    }
};

const ClassRegistration registration{rt::class_name::DataWriter, [] { return std::make_shared<DataWriterFactory>(); }};

}  // namespace
}  // namespace sim

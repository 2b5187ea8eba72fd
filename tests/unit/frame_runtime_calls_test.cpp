// Activation by class name (with the one retry after keeping the process's
// multithreaded apartment alive) and the blocking wait for operations.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include <vostrel_rt/runtime.hpp>
#include <vostrel_sim/control.hpp>

#include "frame/runtime_calls.hpp"

namespace {

// Faults, apartment and call record are state of the simulated runtime that outlives a test, so
// each test starts by resetting them. The record is cleared last, so that counts start from zero
// with the test body.
class Activation : public ::testing::Test {
protected:
    void SetUp() override {
        vsim::clearFaults();
        vsim::resetApartment();
        vsim::clearCalls();
    }
    // A fault still armed here would otherwise reach whatever test runs next in the process.
    void TearDown() override { vsim::clearFaults(); }
};

TEST_F(Activation, WithoutAnApartmentKeepsTheMultithreadedOneAliveOnceAndRetries) {
    auto writer = vnb::activateInstance<rt::IDataWriter>(rt::class_name::DataWriter);
    EXPECT_NE(writer, nullptr);
    EXPECT_EQ(vsim::mtaUsageCount(), 1);
    // The first request fails for want of an apartment, and the second is the retry.
    EXPECT_EQ(vsim::callCount("RoGetActivationFactory"), 2);

    vnb::activateInstance<rt::IDataWriter>(rt::class_name::DataWriter);
    EXPECT_EQ(vsim::mtaUsageCount(), 1);  // the apartment now exists
    // The apartment is there now, so this activation needs a single request: 2 + 1 = 3.
    EXPECT_EQ(vsim::callCount("RoGetActivationFactory"), 3);
}

TEST_F(Activation, OtherFailuresAndASecondNoApartmentFailurePropagate) {
    struct Case {
        rt::hresult code;
        int times;
        int64_t factoryCalls;
        int64_t mtaUsage;
    };
    // An unregistered class is no reason to retry: one request, no apartment taken. With
    // not_initialized failing twice, the first failure takes the apartment, the retry fails too
    // and its error comes out: two requests, usage one.
    const Case cases[] = {
        {rt::hr::class_not_registered, 1, 1, 0}, {rt::hr::not_initialized, 2, 2, 1},  // asked once more, not again
    };
    for (const auto& c : cases) {
        // Called by hand because the framework runs it once per test, not once per case, and the
        // counts below are absolute.
        SetUp();
        vsim::injectFault("RoGetActivationFactory", {vsim::FaultKind::Fail, c.code, 0, c.times});
        try {
            vnb::activationFactory(rt::class_name::DataWriter);
            ADD_FAILURE() << "activation succeeded";
        } catch (const rt::hresult_error& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(vsim::callCount("RoGetActivationFactory"), c.factoryCalls);
        EXPECT_EQ(vsim::mtaUsageCount(), c.mtaUsage);
    }
}

// An operation completed by the test on a thread of its own.
class ManualOperation final : public rt::IAsyncOperation<int> {
public:
    // Keeps the handler while the operation runs, or calls it at once on the caller's thread when
    // it has already ended. Testing the status and storing the handler under one lock keeps finish
    // from slipping in between and leaving the handler uncalled.
    void Completed(std::function<void(rt::AsyncStatus)> handler) override {
        std::unique_lock lock(mutex_);
        if (status_ == rt::AsyncStatus::Started) {
            handler_ = std::move(handler);
            return;
        }
        // The status is copied and the lock released first, because a handler that asks for Status
        // or GetResults locks this non-recursive mutex again.
        const auto status = status_;
        lock.unlock();
        handler(status);
    }
    rt::AsyncStatus Status() override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    rt::hresult ErrorCode() override { return error_; }
    int GetResults() override {
        if (Status() != rt::AsyncStatus::Completed) throw rt::hresult_error(rt::hr::illegal_method_call);
        return 7;
    }
    // Sets the outcome and takes the handler out under the lock, then calls it unlocked. Without a
    // handler yet, nothing is called here, and a later Completed finds the final status and calls
    // its own.
    void finish(rt::AsyncStatus status, rt::hresult error = rt::hr::ok) {
        std::function<void(rt::AsyncStatus)> handler;
        {
            std::lock_guard lock(mutex_);
            status_ = status;
            error_ = error;
            handler = std::move(handler_);
        }
        if (handler) handler(status);
    }

private:
    std::mutex mutex_;
    rt::AsyncStatus status_ = rt::AsyncStatus::Started;
    rt::hresult error_ = rt::hr::ok;
    std::function<void(rt::AsyncStatus)> handler_;
};

TEST(BlockingWait, ReturnsTheResultOrRaisesTheFailure) {
    struct Case {
        rt::AsyncStatus status;
        rt::hresult error;
        bool beforeWaiting;
    };
    const Case cases[] = {
        {rt::AsyncStatus::Completed, rt::hr::ok, false},
        {rt::AsyncStatus::Completed, rt::hr::ok, true},
        {rt::AsyncStatus::Error, rt::hr::device_not_connected, false},
        {rt::AsyncStatus::Error, rt::hr::device_not_connected, true},
        {rt::AsyncStatus::Canceled, rt::hr::ok, false},
    };
    for (const auto& c : cases) {
        auto operation = std::make_shared<ManualOperation>();
        std::thread completer;
        if (c.beforeWaiting)
            operation->finish(c.status, c.error);
        else
            completer = std::thread([&] { operation->finish(c.status, c.error); });
        rt::Ref<rt::IAsyncOperation<int>> handle = operation;
        try {
            const int result = vnb::await(handle);
            EXPECT_EQ(c.status, rt::AsyncStatus::Completed);
            EXPECT_EQ(result, 7);
        } catch (const rt::hresult_error& e) {
            EXPECT_NE(c.status, rt::AsyncStatus::Completed);
            // A cancelled operation carries hr::ok as its error, so the wait has to raise the
            // cancelled code by itself; for an error the operation's own code comes through.
            EXPECT_EQ(e.code(), c.status == rt::AsyncStatus::Canceled ? rt::hr::cancelled : c.error);
        }
        // The thread uses the operation and the case by reference, so it must end within this
        // round. Cases finished before the wait never started one, hence the test.
        if (completer.joinable()) completer.join();
    }
}

}  // namespace

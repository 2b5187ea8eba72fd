// Asynchronous operations as the runtime runs them: started by a call,
// completed later on a pool thread, possibly failed, cancelled or hung by an
// injected fault.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <vostrel_rt/async.hpp>

#include "core/faults.hpp"
#include "core/harsh.hpp"
#include "core/pool.hpp"
#include "core/record.hpp"

namespace sim {

inline constexpr char kAsyncOperationClass[] = "AsyncOperation";

std::chrono::microseconds defaultLatency();

template <class T>
class AsyncOperation final : public rt::IAsyncOperation<T>, Tracked<kAsyncOperationClass> {
public:
    void Completed(std::function<void(rt::AsyncStatus)> handler) override {
        rt::AsyncStatus status;
        {
            std::lock_guard lock(mutex_);
            if (status_ == rt::AsyncStatus::Started) {
                handler_ = std::move(handler);
                return;
            }
            status = status_;
        }
        handler(status);
    }

    rt::AsyncStatus Status() override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    rt::hresult ErrorCode() override {
        std::lock_guard lock(mutex_);
        return error_;
    }

    T GetResults() override {
        std::lock_guard lock(mutex_);
        if (status_ == rt::AsyncStatus::Completed) return *result_;
        if (status_ == rt::AsyncStatus::Error) throw rt::hresult_error(error_, u"operation failed");
        if (status_ == rt::AsyncStatus::Canceled) throw rt::hresult_error(rt::hr::cancelled, u"operation cancelled");
        throw rt::hresult_error(rt::hr::illegal_method_call, u"operation still running");
    }

    void complete(T value) { finish(rt::AsyncStatus::Completed, rt::hr::ok, std::move(value)); }
    void fail(rt::hresult code) { finish(rt::AsyncStatus::Error, code, std::nullopt); }
    void cancel() { finish(rt::AsyncStatus::Canceled, rt::hr::cancelled, std::nullopt); }

private:
    void finish(rt::AsyncStatus status, rt::hresult error, std::optional<T> value) {
        std::function<void(rt::AsyncStatus)> handler;
        {
            std::lock_guard lock(mutex_);
            if (status_ != rt::AsyncStatus::Started) return;
            status_ = status;
            error_ = error;
            result_ = std::move(value);
            handler = std::move(handler_);
        }
        if (handler) handler(status);
    }

    std::mutex mutex_;
    rt::AsyncStatus status_ = rt::AsyncStatus::Started;
    rt::hresult error_ = rt::hr::ok;
    std::optional<T> result_;
    std::function<void(rt::AsyncStatus)> handler_;
};

// Starts an operation named `operation` whose result `produce` computes on a
// pool thread after `latency` (negative: the default latency). `produce` may
// throw rt::hresult_error to fail the operation. Injected faults: Fail
// completes with an error, Cancel cancels, Hang parks the operation until
// vsim::releaseHangs() and then runs it normally.
template <class T>
rt::Ref<rt::IAsyncOperation<T>> startAsync(std::string_view operation, std::string detail, std::function<T()> produce,
                                           std::chrono::microseconds latency = std::chrono::microseconds(-1)) {
    auto op = std::make_shared<AsyncOperation<T>>();
    auto fault = takeFault(operation, std::move(detail));
    if (latency.count() < 0) latency = defaultLatency();
    latency += harsh::jitter();
    auto run = [op, produce = std::move(produce)] {
        try {
            op->complete(produce());
        } catch (const rt::hresult_error& e) {
            op->fail(e.code());
        } catch (...) {
            op->fail(rt::hr::fail);
        }
    };
    if (!fault) {
        pool().postAfter(latency, std::move(run));
        return op;
    }
    // Every kind has its case (no default): a kind added to the list without
    // one does not compile.
    switch (fault->kind) {
        case vsim::FaultKind::Fail: pool().postAfter(latency, [op, code = fault->code] { op->fail(code); }); break;
        case vsim::FaultKind::Cancel: pool().postAfter(latency, [op] { op->cancel(); }); break;
        case vsim::FaultKind::Hang:
            // Parked, not waiting on a thread: a hung operation holds no pool
            // worker, and its release puts it on the pool before releaseHangs()
            // returns, so that a quiesce() after the release waits for it.
            parkWhileHung(fault->hangTicket, [run = std::move(run)]() mutable { pool().post(std::move(run)); });
            break;
    }
    return op;
}

}  // namespace sim

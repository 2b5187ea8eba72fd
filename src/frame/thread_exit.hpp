// Work to do when a thread ends, without a thread_local destructor.
//
// The C++ runtime keeps a library loaded for as long as any thread holds one
// of its thread_local destructors, and this library must unload once
// closeNative has returned. A key of the threads library carries the work
// instead: its destructor runs at a thread's end, the key is deleted with
// the library's static state, and a thread that ends after an unload then
// calls nothing of it.
#pragma once

namespace vnb {

using ThreadExitWork = void (*)() noexcept;

// Runs `work` when the calling thread ends; once however often it is armed.
// At most kThreadExitWork different functions in the library.
inline constexpr int kThreadExitWork = 4;
void atThreadExit(ThreadExitWork work) noexcept;

}  // namespace vnb

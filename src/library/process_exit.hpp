// The end of the process, as the system reports it to the library's DLL.
//
// When a Windows process terminates, the system ends every other thread and
// then detaches its DLLs, those loaded after this one first: the platform's
// class DLLs, loaded when the library first activated a class, may be gone
// by the time this library's static objects are destroyed. Released then,
// the platform references the library still holds would call into them. So
// at process termination the library releases nothing and calls no other
// DLL: the system takes the process's memory back. Unloaded by FreeLibrary
// (after closeNative), it releases everything as before.
#pragma once

namespace vnb {

// True once the system has said that the process is terminating.
bool processIsTerminating() noexcept;

// Called from the DLL's entry point at a terminating process's detach.
void noteProcessTermination() noexcept;

}  // namespace vnb

// Per-thread last error of the communication library and the fixed texts of
// every result code the library reports.
//
// One table, shared by all threads: up to 128 threads, in the order in which
// they first fail, each with the text of its latest failure. A thread that
// never failed (or came after the 128th) reads "Error not available".
// Writers take the global lock; a reader only ever reads its own entry and
// takes no lock.
//
// Thread ids are the system's, and the system reuses the ids of ended
// threads: a new thread may thus inherit the text of an ended one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netlib {

class TVci3Binding;

inline constexpr int kMaxErrorThreads = 128;
inline constexpr std::size_t kMaxErrorTextLength = 261;  // "VCI3: " + 255 characters

inline constexpr const char* kErrorNotAvailable = "Error not available";
// Adapters that take frames of one identifier length only refuse a filter of both.
inline constexpr const char* kOneIdLength = "Function not supported (11+29 bits)";

// Stores the text for the calling thread, cut to 261 characters.
void SetLastErrorText(std::string_view text);
// The calling thread's text, or "Error not available".
std::string GetLastErrorText();
// Copies the calling thread's text with its terminating zero into a buffer
// of `size` bytes (the text is cut to fit). Nothing happens for size 0.
void CopyLastErrorText(char* buffer, std::size_t size);

void SetBadParameter();
void SetInvalidHandle();
void SetNotConnected();
void SetTimeOut();
void SetDllNotLoaded();

// Each setter turns a family's result code into its text; success codes
// leave the current text as it is.
void SetRP1210Error(int code);
void SetVci2Error(int code);
void SetCp210xError(int code);
void SetKwpError(int code);
// "VCI3: " + the vendor library's text for the code (asked under the binding
// lock); unchanged for 0 or when the VCI 3 library is not available.
void SetVci3Error(TVci3Binding& binding, std::int32_t code);

// The text a code stands for, or nullptr where the code leaves the text alone.
const char* RP1210ErrorText(int code);
const char* Vci2ErrorText(int code);
const char* Cp210xErrorText(int code);
const char* KwpErrorText(int code);

// Forgets every entry. Only for unloading and tests: no other thread may use
// the table meanwhile.
void ClearLastErrors();

} // namespace netlib

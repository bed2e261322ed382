// The reason the board proxy refused a transfer itself (before the library
// was called), kept per thread like the library's own error text.
#pragma once

#include <string>

namespace ProxyError {

// The calling thread's refusal text; empty after a call that reached the library.
const std::string& Refusal();
void SetRefusal(std::string text);
void ClearRefusal();

} // namespace ProxyError

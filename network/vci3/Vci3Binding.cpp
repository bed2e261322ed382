#include "network/vci3/Vci3Binding.h"

namespace netlib {

std::unique_ptr<TVci3Binding> CreateVci3Binding() { return std::make_unique<TVCI3>(); }

} // namespace netlib

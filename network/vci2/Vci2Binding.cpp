#include "network/vci2/Vci2Binding.h"

namespace netlib {

std::unique_ptr<TVci2Binding> CreateVci2Binding() { return std::make_unique<TVCI2>(); }

} // namespace netlib

#include "network/cp210x/Cp210xBinding.h"

namespace netlib {

std::unique_ptr<TCp210xBinding> CreateCp210xBinding() { return std::make_unique<TCP210X>(); }

} // namespace netlib

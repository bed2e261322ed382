// Adapters behind a CP210x USB bridge. Until the bridge library is bound, the
// family reports it as not available.
#pragma once

#include "network/Bindings.h"

namespace netlib {

class TCP210X : public TCp210xBinding {
public:
    bool Available() const override { return false; }
    int EnumBoards() override { return 0; }
};

} // namespace netlib

// IXXAT VCI 2 interfaces. Until the vendor libraries are bound, the family
// reports them as not available.
#pragma once

#include "network/Bindings.h"

namespace netlib {

class TVCI2 : public TVci2Binding {
public:
    bool Available() const override { return false; }
    int EnumBoards() override { return 0; }
    int SelectBoard(std::uint8_t& /*board*/) override { return 0; }
};

} // namespace netlib

// IXXAT VCI 3 interfaces. Until the vendor library is bound, the family
// reports it as not available.
#pragma once

#include "network/Bindings.h"

namespace netlib {

class TVCI3 : public TVci3Binding {
public:
    bool Available() const override { return false; }
    void EnumBoards() override {}
    bool FormatError(std::int32_t /*code*/, char* /*text*/, std::size_t /*size*/) override { return false; }
};

} // namespace netlib

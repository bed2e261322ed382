// RP1210 adapters: one binding per fixed entry. Until the adapter libraries
// are bound, every entry reports its library as not available.
#pragma once

#include "network/Bindings.h"

namespace netlib {

class TRP1210 : public TRp1210Entry {
public:
    explicit TRP1210(const TRp1210EntryInfo& info) : info_(info) {}

    bool Available() const override { return false; }
    bool Probe(bool mayCreate) override;
    TBoard* Board() override { return nullptr; }

    const TRp1210EntryInfo& Info() const { return info_; }

private:
    TRp1210EntryInfo info_;
};

} // namespace netlib

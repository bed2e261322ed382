#include "network/rp1210/Rp1210Binding.h"

#include "network/ErrorTexts.h"

namespace netlib {

bool TRP1210::Probe(bool mayCreate)
{
    // Without the library no connection can be tried.
    if (mayCreate) SetDllNotLoaded();
    return false;
}

std::unique_ptr<TRp1210Entry> CreateRp1210Entry(const TRp1210EntryInfo& info)
{
    return std::make_unique<TRP1210>(info);
}

} // namespace netlib

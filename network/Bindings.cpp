/*
 * Creates a workspace's bindings through the family factories: VCI 2, VCI 3, CP210x, then each
 * fixed RP1210 entry.
 */
#include "network/Bindings.h"

namespace netlib {

TBindings TBindings::CreateDefault()
{
    TBindings b;
    b.vci2 = CreateVci2Binding();
    b.vci3 = CreateVci3Binding();
    b.cp210x = CreateCp210xBinding();
    for (std::size_t i = 0; i < kRp1210Entries.size(); ++i) b.rp1210[i] = CreateRp1210Entry(kRp1210Entries[i]);
    return b;
}

} // namespace netlib

/*
 * Keeps one refusal text per thread in a thread_local string, which each setter replaces by move
 * and the clear call empties.
 */
#include "modules/ProxyError.h"

#include <utility>

namespace ProxyError {

namespace {
thread_local std::string tRefusal;
} // namespace

const std::string& Refusal()
{
    return tRefusal;
}

void SetRefusal(std::string text)
{
    tRefusal = std::move(text);
}

void ClearRefusal()
{
    tRefusal.clear();
}

} // namespace ProxyError

/*
 * Converts both texts to QString and compares them ignoring case.
 */
#include "views/ListOrder.h"

#include "tree/TextCodec.h"

#include <QString>

int CompareListText(const std::string& a, const std::string& b)
{
    return ToQt(a).compare(ToQt(b), Qt::CaseInsensitive);
}

/*
 * Holds the product and component codes and derives from them the installer's packed form, the
 * component registry key and the value name.
 */
#include "platform/registry/ProductCodes.h"

#include <QRegularExpression>

#include <algorithm>

QString ProductCode()
{
    return QStringLiteral("{6B2E91C4-3F7A-4D58-A1C9-5E0D2B7F8A34}");
}

QString ComponentCode()
{
    return QStringLiteral("{D41F7A28-9C35-4B6E-8F02-A7C3E15B9D60}");
}

QString PackedCode(const QString& guid)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\\}$"));
    const QRegularExpressionMatch match = form.match(guid);
    if (!match.hasMatch())
        return QString();
    auto reversed = [](QString text) {
        std::reverse(text.begin(), text.end());
        return text;
    };
    // Example: the groups "12345678", "9ABC" and "DEF0" become "87654321", "CBA9" and "0FED", and
    // a tail pair "12" becomes "21"; lowercase digits are uppercased at the end.
    QString packed = reversed(match.captured(1)) + reversed(match.captured(2)) + reversed(match.captured(3));
    const QString tail = match.captured(4) + match.captured(5);
    for (qsizetype i = 0; i + 1 < tail.size(); i += 2)
        packed += tail.mid(i + 1, 1) + tail.mid(i, 1);
    return packed.toUpper();
}

QString ComponentKey()
{
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\") +
           PackedCode(ComponentCode()) + QStringLiteral("\\");
}

QString ComponentValueName()
{
    return PackedCode(ProductCode());
}

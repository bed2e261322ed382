// What the parts of the item base share among themselves (not for kinds).
#pragma once

#include "tree/TextCodec.h"
#include "views/dashboard/FrameCanvas.h"

#include <QPointF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace canvas_detail {

constexpr const char* kItemPrefix = "TFrameCanvas";
constexpr std::size_t kItemPrefixLength = 12;

// Coordinates beyond this are taken as this (a stored ratio of 1E30 must not
// overflow an integer).
constexpr double kMaxCoordinate = 1000000.0;

inline TFrameCanvas::TItemEditor& ItemEditor()
{
    static TFrameCanvas::TItemEditor editor;
    return editor;
}

// Sets a flag for the lifetime of the guard.
class TFlagOn {
public:
    explicit TFlagOn(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagOn() { FFlag = false; }
    TFlagOn(const TFlagOn&) = delete;
    TFlagOn& operator=(const TFlagOn&) = delete;

private:
    bool& FFlag;
};

inline QString MenuText(const std::string& text)
{
    QString s = ToQt(text);
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    return s;
}

inline bool IsLoudSource(std::uint8_t kind)
{
    return kind == 3 || kind == 5 || kind == 7 || kind == 8;
}

// Whether an element name names a sub-item (of a known kind or not).
inline bool IsItemName(const std::string& name)
{
    return name.compare(0, kItemPrefixLength, kItemPrefix) == 0;
}

// A mouse move reaches the item once from the control under the mouse and
// again when that control passes it on to its parent; the second is dropped.
struct TLastMove {
    bool Valid = false;
    quint64 Timestamp = 0;
    QPointF Global;
    Qt::MouseButtons Buttons;
};

inline TLastMove& LastMove()
{
    static TLastMove last;
    return last;
}

} // namespace canvas_detail

// Geometry shared by the round instruments and dials.
#pragma once

#include <QPointF>
#include <QtMath>

#include <cmath>

// The point at `radius` from `centre` in the direction of `degrees`,
// counted anticlockwise from three o'clock (screen y grows downwards).
inline QPointF OnCircle(const QPointF& centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return QPointF(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
}

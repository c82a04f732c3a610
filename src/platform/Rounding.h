#pragma once
// "Round" of the product: to the nearest integer, halves to the even neighbour. Values
// beyond the 32-bit range saturate and NaN gives 0, so drawing code fed with absurd sizes
// never meets undefined conversions.
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace tunelog {

inline qint32 RoundHalfEven(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

} // namespace tunelog

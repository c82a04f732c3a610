/*
 * Builds, combines and applies 3×3 matrices for plane transforms, and rounds the results to
 * pixels. Points are row vectors multiplied from the left, so translation sits in _31 and _32, and
 * the third column gives the divisor w, which is 1 for affine matrices. The factories start from a
 * default matrix, the identity, and set only the entries that differ. Integer points and
 * rectangles go through TransformToPoint, which divides by w and throws ERangeError when a result
 * does not fit. Floating-point ones go through a matrix product and toPointF, which does neither.
 */
#include "foundation/QKMath.h"

#include "foundation/Exceptions.h"

#include <cmath>
#include <limits>

namespace tunelog {

qint32 RoundToInt32(double v)
{
    const double r = std::nearbyint(v);
    // Tested after rounding, so 2147483647.4 still passes. The negated form also rejects NaN, for
    // which both comparisons are false; casting an unrepresentable double would be undefined.
    if (!(r >= double(std::numeric_limits<qint32>::min()) && r <= double(std::numeric_limits<qint32>::max())))
        throw ERangeError(QStringLiteral("Range check error"));
    return static_cast<qint32>(r);
}

QPoint RoundPoint(double x, double y)
{
    return QPoint(RoundToInt32(x), RoundToInt32(y));
}

T2DMatrix T2DMatrix::Identity()
{
    return T2DMatrix{};
}

T2DMatrix T2DMatrix::Create(double a11, double a12, double a13, double a21, double a22, double a23,
                            double a31, double a32, double a33)
{
    T2DMatrix m;
    m._11 = a11; m._12 = a12; m._13 = a13;
    m._21 = a21; m._22 = a22; m._23 = a23;
    m._31 = a31; m._32 = a32; m._33 = a33;
    return m;
}

T2DMatrix T2DMatrix::Move(double x, double y)
{
    T2DMatrix m;
    m._31 = x;
    m._32 = y;
    return m;
}

T2DMatrix T2DMatrix::Zoom(double x, double y)
{
    T2DMatrix m;
    m._11 = x;
    m._22 = y;
    return m;
}

// The angle is in radians. A quarter turn takes (1, 0) to (0, 1), which looks clockwise where y
// grows downwards.
T2DMatrix T2DMatrix::Rotate(double alpha)
{
    T2DMatrix m;
    const double c = std::cos(alpha);
    const double s = std::sin(alpha);
    m._11 = c;
    m._12 = s;
    m._21 = -s;
    m._22 = c;
    return m;
}

T2DMatrix T2DMatrix::ShearX(double x)
{
    T2DMatrix m;
    m._21 = x;
    return m;
}

T2DMatrix T2DMatrix::ShearY(double y)
{
    T2DMatrix m;
    m._12 = y;
    return m;
}

T2DMatrix T2DMatrix::Shear(double x, double y)
{
    T2DMatrix m;
    m._12 = x;
    m._21 = y;
    return m;
}

// Mirrors about the line y = 0, not about a shape's centre: y = 10 becomes -10, so a Move is
// needed to bring the picture back.
T2DMatrix T2DMatrix::FlipV()
{
    T2DMatrix m;
    m._22 = -1;
    return m;
}

T2DMatrix T2DMatrix::FlipH()
{
    T2DMatrix m;
    m._11 = -1;
    return m;
}

T2DMatrix T2DMatrix::Projective(const TFloatPoint& topLeft, const TFloatPoint& topRight,
                                const TFloatPoint& bottomRight, const TFloatPoint& bottomLeft,
                                const QRect& src)
{
    const T2DMatrix zero = Create(0, 0, 0, 0, 0, 0, 0, 0, 0);
    const double x0 = topLeft.X, y0 = topLeft.Y;
    const double x1 = topRight.X, y1 = topRight.Y;
    const double x2 = bottomRight.X, y2 = bottomRight.Y;
    const double x3 = bottomLeft.X, y3 = bottomLeft.Y;

    // Unit square onto the quadrilateral.
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2;
    const double dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    // Zero when the top right, bottom right and bottom left corners lie on one line. With the
    // all-zero matrix w is 0 for each point, so TransformToPoint throws.
    if (den == 0)
        return zero;
    // For a parallelogram sx and sy are 0, hence g and h too, and the mapping stays affine.
    const double g = (sx * dy2 - sy * dx2) / den;
    const double h = (dx1 * sy - dy1 * sx) / den;
    const T2DMatrix square = Create(x1 - x0 + g * x1, y1 - y0 + g * y1, g,
                                    x3 - x0 + h * x3, y3 - y0 + h * y3, h,
                                    x0, y0, 1);

    // The source rectangle onto the unit square; one without extent has no such mapping.
    const double width = double(src.right()) - src.left() + 1;
    const double height = double(src.bottom()) - src.top() + 1;
    if (width == 0 || height == 0)
        return zero;
    // The leftmost factor acts first. With a source at (10, 20) sized 100 by 50, the point (60,
    // 45) moves to (50, 25), then shrinks to (0.5, 0.5), which square places in the quadrilateral.
    return Move(-double(src.x()), -double(src.y())) * (Zoom(1.0 / width, 1.0 / height) * square);
}

T2DMatrix T2DMatrix::fromXForm(const TXForm& x)
{
    T2DMatrix m;
    m._11 = x.eM11;
    m._12 = x.eM12;
    m._21 = x.eM21;
    m._22 = x.eM22;
    m._31 = x.eDx;
    m._32 = x.eDy;
    return m;
}

T2DMatrix T2DMatrix::fromCGAffineTransform(const CGAffineTransform& t)
{
    T2DMatrix m;
    m._11 = t.a;
    m._12 = t.b;
    m._21 = t.c;
    m._22 = t.d;
    m._31 = t.tx;
    m._32 = t.ty;
    return m;
}

QPoint T2DMatrix::toPoint() const
{
    return RoundPoint(_31, _32);
}

QPointF T2DMatrix::toPointF() const
{
    return QPointF(float(std::nearbyint(_31)), float(std::nearbyint(_32)));
}

// Narrows to float and drops the third column, so only an affine matrix survives the round trip
// through fromXForm.
TXForm T2DMatrix::toXForm() const
{
    return TXForm{float(_11), float(_12), float(_21), float(_22), float(_31), float(_32)};
}

CGAffineTransform T2DMatrix::toCGAffineTransform() const
{
    return CGAffineTransform{float(_11), float(_12), float(_21), float(_22), float(_31), float(_32)};
}

double T2DMatrix::Determinant() const
{
    return _11 * _22 * _33 - _11 * _23 * _32 - _12 * _21 * _33 + _12 * _23 * _31 + _13 * _21 * _32
        - _13 * _22 * _31;
}

// Divides the adjugate by the determinant. A singular matrix yields the undivided adjugate, which
// is no inverse, and no exception; callers that need a true inverse check Determinant() first.
T2DMatrix T2DMatrix::Invert() const
{
    double d = Determinant();
    if (d == 0)
        d = 1;
    return Create((_22 * _33 - _23 * _32) / d, (_13 * _32 - _12 * _33) / d, (_12 * _23 - _13 * _22) / d,
                  (_23 * _31 - _21 * _33) / d, (_11 * _33 - _13 * _31) / d, (_13 * _21 - _11 * _23) / d,
                  (_21 * _32 - _22 * _31) / d, (_12 * _31 - _11 * _32) / d, (_11 * _22 - _12 * _21) / d);
}

// The product applies a first, then b: Move(10, 0) * Zoom(2, 2) takes x = 1 to 22, the reverse
// order to 12.
T2DMatrix operator*(const T2DMatrix& a, const T2DMatrix& b)
{
    return T2DMatrix::Create(
        a._11 * b._11 + a._12 * b._21 + a._13 * b._31,
        a._11 * b._12 + a._12 * b._22 + a._13 * b._32,
        a._11 * b._13 + a._12 * b._23 + a._13 * b._33,
        a._21 * b._11 + a._22 * b._21 + a._23 * b._31,
        a._21 * b._12 + a._22 * b._22 + a._23 * b._32,
        a._21 * b._13 + a._22 * b._23 + a._23 * b._33,
        a._31 * b._11 + a._32 * b._21 + a._33 * b._31,
        a._31 * b._12 + a._32 * b._22 + a._33 * b._32,
        a._31 * b._13 + a._32 * b._23 + a._33 * b._33);
}

// Scales the output of a, translation included, and leaves the third column alone. Multiplying all
// nine entries would cancel out in the division by w.
T2DMatrix operator*(const T2DMatrix& a, double d)
{
    return a * T2DMatrix::Zoom(d, d);
}

QPoint operator*(const QPoint& p, const T2DMatrix& m)
{
    return TransformToPoint(p.x(), p.y(), m);
}

QPoint TransformToPoint(double x, double y, const T2DMatrix& m)
{
    const double w = x * m._13 + y * m._23 + m._33;
    if (w == 0)
        throw ERangeError(QStringLiteral("Range check error"));
    double rx = x * m._11 + y * m._21 + m._31;
    double ry = x * m._12 + y * m._22 + m._32;
    // Skipping the division for w = 1 leaves affine results untouched.
    if (w != 1) {
        const double f = 1.0 / w;
        rx *= f;
        ry *= f;
    }
    return RoundPoint(rx, ry);
}

// Maps two opposite corners only, so a rotation gives no bounding box and a flip gives a negative
// width or height.
QRect operator*(const QRect& r, const T2DMatrix& m)
{
    const QPoint tl = TransformToPoint(r.left(), r.top(), m);
    // QRect keeps the inclusive corner right() = x + width - 1; the exclusive corner is taken
    // in doubles, so neither a wide rectangle nor an edge at the end of the range overflows.
    const QPoint br = TransformToPoint(double(r.right()) + 1, double(r.bottom()) + 1, m);
    QRect out;
    // Back to the inclusive corner: a rectangle at 0 with width 10, zoomed by 2, ends at 20
    // exclusive, so right() is 19.
    out.setCoords(tl.x(), tl.y(), RoundToInt32(double(br.x()) - 1), RoundToInt32(double(br.y()) - 1));
    return out;
}

QPointF operator*(const QPointF& p, const T2DMatrix& m)
{
    return (T2DMatrix::fromPoint(p) * m).toPointF();
}

// Size comes from the rounded corners, not from a scaled width: under the identity, edges 0.4 and
// 1.6 become 0 and 2, so the width is 2.
QRectF operator*(const QRectF& r, const T2DMatrix& m)
{
    const QPointF tl = r.topLeft() * m;
    const QPointF br = QPointF(r.x() + r.width(), r.y() + r.height()) * m;
    return QRectF(tl.x(), tl.y(), br.x() - tl.x(), br.y() - tl.y());
}

} // namespace tunelog

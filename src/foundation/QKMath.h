#pragma once
// 3x3 transformation matrix for 2D drawing. Points are row vectors (X, Y, 1) multiplied
// from the left, so _31/_32 hold the translation and _13/_23/_33 the projective part.
//
// Rectangles: a QRect stands for a rectangle with exclusive right/bottom edges, i.e. its
// corners are (x, y) and (x + width, y + height). Results are built so that this holds
// again (x() + width() is the transformed right edge, even when it lies left of x()).
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace tunelog {

struct TFloatPoint {
    double X = 0;
    double Y = 0;

    constexpr TFloatPoint() = default;
    constexpr TFloatPoint(double x, double y) : X(x), Y(y) {}
    // Implicit, as integer points are handed where float points are expected.
    constexpr TFloatPoint(const QPoint& p) : X(p.x()), Y(p.y()) {}

    void Dummy() {}
    friend constexpr bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

// Affine transform record of the Apple graphics API (six Single values).
struct CGAffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The system's affine transform record (world transform of a device context).
struct TXForm {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

struct T2DMatrix {
    double _11 = 1, _12 = 0, _13 = 0;
    double _21 = 0, _22 = 1, _23 = 0;
    double _31 = 0, _32 = 0, _33 = 1;

    static T2DMatrix Identity();
    static T2DMatrix Create(double a11, double a12, double a13, double a21, double a22, double a23,
                            double a31, double a32, double a33);
    static T2DMatrix Move(double x, double y);
    static T2DMatrix Zoom(double x, double y);
    static T2DMatrix Rotate(double alpha); // radians
    static T2DMatrix ShearX(double x);     // new X = X + x * Y
    static T2DMatrix ShearY(double y);     // new Y = Y + y * X
    static T2DMatrix Shear(double x, double y); // _12 = x, _21 = y (note: swapped against ShearX/ShearY)
    static T2DMatrix FlipV();
    static T2DMatrix FlipH();
    // Maps the rectangle src onto the quadrilateral (src's top-left corner onto topLeft, and so on).
    // A degenerate quadrilateral or a source rectangle without width or height gives the all-zero matrix.
    static T2DMatrix Projective(const TFloatPoint& topLeft, const TFloatPoint& topRight,
                                const TFloatPoint& bottomRight, const TFloatPoint& bottomLeft,
                                const QRect& src);

    // Conversions.
    static T2DMatrix fromScalar(double d) { return Zoom(d, d); }
    static T2DMatrix fromPoint(const QPoint& p) { return Move(p.x(), p.y()); }
    static T2DMatrix fromPoint(const QPointF& p) { return Move(p.x(), p.y()); }
    static T2DMatrix fromPoint(const TFloatPoint& p) { return Move(p.X, p.Y); }
    static T2DMatrix fromXForm(const TXForm& x);
    static T2DMatrix fromCGAffineTransform(const CGAffineTransform& t);
    // (_31, _32) rounded half to even; ERangeError outside the 32-bit integer range.
    QPoint toPoint() const;
    // (_31, _32) rounded half to even to whole numbers, stored with Single precision.
    QPointF toPointF() const;
    TFloatPoint toFloatPoint() const { return {_31, _32}; }
    TXForm toXForm() const;
    CGAffineTransform toCGAffineTransform() const;

    double Determinant() const;
    // The inverse; for a singular matrix the adjugate.
    T2DMatrix Invert() const;

    friend bool operator==(const T2DMatrix&, const T2DMatrix&) = default;
};

// Matrix product; with row vectors A * B applies A first, then B.
T2DMatrix operator*(const T2DMatrix& a, const T2DMatrix& b);
// A * Zoom(d, d).
T2DMatrix operator*(const T2DMatrix& a, double d);

// Projective point transform with rounding half to even. ERangeError when the result lies
// outside the 32-bit integer range or when the point has no image (w = 0).
QPoint operator*(const QPoint& p, const T2DMatrix& m);
// The same for a point given in doubles (a corner that lies beyond the 32-bit range until it
// is transformed, as the far edge of a rectangle at the end of the range).
QPoint TransformToPoint(double x, double y, const T2DMatrix& m);
// Both corners (top-left, exclusive bottom-right) transformed as points.
QRect operator*(const QRect& r, const T2DMatrix& m);
// Affine part only (no division by w), each coordinate rounded half to even to a whole number.
QPointF operator*(const QPointF& p, const T2DMatrix& m);
QRectF operator*(const QRectF& r, const T2DMatrix& m);

// X and Y rounded half to even; ERangeError outside the 32-bit integer range.
QPoint RoundPoint(double x, double y);

// Rounds half to even to a 32-bit integer; ERangeError outside the range (or NaN).
qint32 RoundToInt32(double v);

} // namespace tunelog

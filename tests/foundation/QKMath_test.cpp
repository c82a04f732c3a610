#include "foundation/QKMath.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tunelog;

namespace {

void expectNear(const T2DMatrix& a, const T2DMatrix& b, double eps = 1e-9)
{
    const double av[] = {a._11, a._12, a._13, a._21, a._22, a._23, a._31, a._32, a._33};
    const double bv[] = {b._11, b._12, b._13, b._21, b._22, b._23, b._31, b._32, b._33};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(av[i], bv[i], eps) << "element " << i;
}

const T2DMatrix kGeneral = T2DMatrix::Create(2, 3, 0.5, -1, 4, 0.25, 7, -2, 3);

} // namespace

TEST(T2DMatrix, IdentityIsNeutralAndProductAppliesLeftFirst)
{
    EXPECT_EQ(T2DMatrix::Identity() * kGeneral, kGeneral);
    EXPECT_EQ(kGeneral * T2DMatrix::Identity(), kGeneral);
    // Zoom, then move: (1, 1) -> (2, 3) -> (12, 13); the other order gives (22, 33).
    const QPoint p(1, 1);
    EXPECT_EQ(p * (T2DMatrix::Zoom(2, 3) * T2DMatrix::Move(10, 10)), QPoint(12, 13));
    EXPECT_EQ(p * (T2DMatrix::Move(10, 10) * T2DMatrix::Zoom(2, 3)), QPoint(22, 33));
    // Matrix times a number is a uniform zoom appended.
    EXPECT_EQ(p * (T2DMatrix::Move(1, 2) * 3.0), QPoint(6, 9));
}

TEST(T2DMatrix, ConstructorsMapPoints)
{
    const struct {
        const char* name;
        T2DMatrix m;
        QPoint in, out;
    } cases[] = {
        {"move", T2DMatrix::Move(5, -5), {10, 20}, {15, 15}},
        {"zoom", T2DMatrix::Zoom(2, 3), {10, 20}, {20, 60}},
        {"rotate", T2DMatrix::Rotate(std::numbers::pi / 2), {1, 0}, {0, 1}},
        {"shearX", T2DMatrix::ShearX(2), {1, 3}, {7, 3}},
        {"shearY", T2DMatrix::ShearY(2), {3, 1}, {3, 7}},
        // Shear's first argument is the vertical shear, its second the horizontal one.
        {"shear", T2DMatrix::Shear(2, 0), {3, 1}, {3, 7}},
        {"shear2", T2DMatrix::Shear(0, 2), {1, 3}, {7, 3}},
        {"flipV", T2DMatrix::FlipV(), {4, 5}, {4, -5}},
        {"flipH", T2DMatrix::FlipH(), {4, 5}, {-4, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.in * c.m, c.out) << c.name;
}

TEST(T2DMatrix, InverseAndDeterminant)
{
    const T2DMatrix ms[] = {
        kGeneral,
        T2DMatrix::Rotate(0.7) * T2DMatrix::Move(3, -8) * T2DMatrix::Zoom(2, 0.5),
        T2DMatrix::Projective({0, 0}, {100, 10}, {90, 120}, {-5, 80}, QRect(10, 20, 200, 100)),
    };
    for (const auto& m : ms) {
        ASSERT_NE(m.Determinant(), 0);
        expectNear(m * m.Invert(), T2DMatrix::Identity());
        expectNear(m.Invert() * m, T2DMatrix::Identity());
    }
    EXPECT_DOUBLE_EQ(T2DMatrix::Zoom(2, 3).Determinant(), 6);

    // A singular matrix gives its adjugate (divided by 1).
    const T2DMatrix singular = T2DMatrix::Create(1, 2, 3, 2, 4, 6, 1, 1, 1);
    ASSERT_EQ(singular.Determinant(), 0);
    const T2DMatrix adj = singular.Invert();
    EXPECT_EQ(adj, T2DMatrix::Create(4 - 6, 3 - 2, 12 - 12, 6 - 2, 1 - 3, 6 - 6, 2 - 4, 2 - 1, 4 - 4));
}

TEST(T2DMatrix, RoundingIsHalfToEven)
{
    EXPECT_EQ(RoundPoint(2.5, 3.5), QPoint(2, 4));
    EXPECT_EQ(RoundPoint(-2.5, -3.5), QPoint(-2, -4));
    EXPECT_EQ(RoundPoint(0.49999, 1.5000001), QPoint(0, 2));
    EXPECT_EQ(T2DMatrix::Move(2.5, 3.5).toPoint(), QPoint(2, 4));
    EXPECT_EQ(QPoint(5, 7) * T2DMatrix::Zoom(0.5, 0.5), QPoint(2, 4));
    EXPECT_EQ(T2DMatrix::Move(2.5, -0.5).toPointF(), QPointF(2, 0));
    // Float points ignore the projective part and round to whole numbers.
    EXPECT_EQ(QPointF(1.25, 2.5) * T2DMatrix::Zoom(2, 1), QPointF(2, 2));
}

TEST(T2DMatrix, OutOfRangeAndPointsWithoutImageRaise)
{
    EXPECT_THROW(RoundPoint(2147483647.5 + 1, 0), ERangeError);
    EXPECT_THROW(RoundPoint(0, -2147483649.0), ERangeError);
    EXPECT_THROW(RoundPoint(std::nan(""), 0), ERangeError);
    EXPECT_NO_THROW(RoundPoint(2147483647.0, -2147483648.0));
    EXPECT_THROW(QPoint(1 << 30, 0) * T2DMatrix::Zoom(4, 1), ERangeError);
    EXPECT_THROW(T2DMatrix::Move(1e10, 0).toPoint(), ERangeError);
    // w = x * _13 + y * _23 + _33 = 0: the point has no image.
    const T2DMatrix m = T2DMatrix::Create(1, 0, 1, 0, 1, 0, 0, 0, -2);
    EXPECT_THROW(QPoint(2, 5) * m, ERangeError);
    EXPECT_EQ(QPoint(4, 5) * m, QPoint(2, 2)); // w = 2: (2, 2.5), half to even
}

TEST(T2DMatrix, RectanglesTransformBothCorners)
{
    // QRect(10, 20, 30, 40) has the corners (10, 20) and (40, 60).
    const QRect r = QRect(10, 20, 30, 40) * T2DMatrix::Zoom(0.5, 0.5);
    EXPECT_EQ(r, QRect(5, 10, 15, 20));
    const QRect odd = QRect(101, 103, 100, 100) * T2DMatrix::Zoom(0.5, 0.5); // corners 50.5, 51.5, 100.5, 101.5
    EXPECT_EQ(odd.x(), 50);
    EXPECT_EQ(odd.y(), 52);
    EXPECT_EQ(odd.x() + odd.width(), 100);
    EXPECT_EQ(odd.y() + odd.height(), 102);
    // A flip keeps the transformed corners, even though the rectangle is now inverted.
    const QRect flipped = QRect(0, 0, 10, 10) * T2DMatrix::FlipH();
    EXPECT_EQ(flipped.x(), 0);
    EXPECT_EQ(flipped.x() + flipped.width(), -10);

    const QRectF rf = QRectF(1, 2, 3, 4) * T2DMatrix::Move(0.5, 10);
    EXPECT_EQ(rf, QRectF(2, 12, 2, 4)); // left 1.5 -> 2, right 4.5 -> 4
}

TEST(T2DMatrix, ProjectiveMapsTheCorners)
{
    const QRect src(10, 20, 200, 100);
    const QPoint corners[] = {{10, 20}, {210, 20}, {210, 120}, {10, 120}};

    // Onto itself: every corner stays.
    const T2DMatrix self = T2DMatrix::Projective(QPoint(10, 20), QPoint(210, 20), QPoint(210, 120),
                                                 QPoint(10, 120), src);
    for (const QPoint& c : corners)
        EXPECT_EQ(c * self, c);

    // Onto a general quadrilateral: each corner lands on its target.
    const QPoint targets[] = {{0, 0}, {100, 10}, {90, 120}, {-5, 80}};
    const T2DMatrix m = T2DMatrix::Projective(targets[0], targets[1], targets[2], targets[3], src);
    EXPECT_NE(m._13, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(corners[i] * m, targets[i]) << i;
}

TEST(T2DMatrix, DegenerateProjectiveGivesTheZeroMatrix)
{
    const T2DMatrix zero = T2DMatrix::Create(0, 0, 0, 0, 0, 0, 0, 0, 0);
    // All four target points on one line.
    EXPECT_EQ(T2DMatrix::Projective({0, 0}, {1, 1}, {2, 2}, {3, 3}, QRect(0, 0, 10, 10)), zero);
    // A source rectangle without width or height.
    EXPECT_EQ(T2DMatrix::Projective({0, 0}, {10, 0}, {10, 10}, {0, 10}, QRect(5, 5, 0, 10)), zero);
    EXPECT_EQ(T2DMatrix::Projective({0, 0}, {10, 0}, {10, 10}, {0, 10}, QRect(5, 5, 10, 0)), zero);
}

TEST(T2DMatrix, TransformRecordConversions)
{
    const T2DMatrix m = T2DMatrix::Create(1.5, 2, 9, 3, 4.25, 9, -5, 6, 9);
    const TXForm x = m.toXForm();
    EXPECT_EQ(x.eM11, 1.5f);
    EXPECT_EQ(x.eM12, 2.0f);
    EXPECT_EQ(x.eM21, 3.0f);
    EXPECT_EQ(x.eM22, 4.25f);
    EXPECT_EQ(x.eDx, -5.0f);
    EXPECT_EQ(x.eDy, 6.0f);
    // Back: the projective column is the identity's.
    EXPECT_EQ(T2DMatrix::fromXForm(x), T2DMatrix::Create(1.5, 2, 0, 3, 4.25, 0, -5, 6, 1));
    const CGAffineTransform t = m.toCGAffineTransform();
    EXPECT_EQ(T2DMatrix::fromCGAffineTransform(t), T2DMatrix::fromXForm(x));
    EXPECT_EQ(t.tx, -5.0f);

    EXPECT_EQ(T2DMatrix::fromPoint(QPoint(3, 4)), T2DMatrix::Move(3, 4));
    EXPECT_EQ(T2DMatrix::fromPoint(TFloatPoint(QPoint(3, 4))).toFloatPoint(), TFloatPoint(3, 4));
    EXPECT_EQ(T2DMatrix::fromScalar(2), T2DMatrix::Zoom(2, 2));
}

TEST(T2DMatrix, RectanglesAsWideAsTheIntegerRange)
{
    // Corners from −2,000,000,000 to 2,000,000,000: wider than 2^31 − 1, yet each corner is in
    // range, so the rectangle transforms; the error comes only when a corner leaves the range.
    constexpr int far = 2000000000;
    QRect r;
    r.setCoords(-far, -far, far - 1, far - 1); // exclusive corner (far, far)
    const QRect same = r * T2DMatrix::Identity();
    EXPECT_EQ(same.left(), -far);
    EXPECT_EQ(same.top(), -far);
    EXPECT_EQ(same.right(), far - 1);
    EXPECT_EQ(same.bottom(), far - 1);
    const QRect half = r * T2DMatrix::Zoom(0.5, 0.5);
    EXPECT_EQ(half.left(), -far / 2);
    EXPECT_EQ(half.right(), far / 2 - 1);
    EXPECT_THROW(r * T2DMatrix::Move(200000000, 0), ERangeError);

    // The last pixel of the range: its exclusive corner lies one past the range until it is
    // transformed back into it.
    QRect edge;
    edge.setCoords(0, 0, 2147483647, 0);
    const QRect moved = edge * T2DMatrix::Move(-10, 0);
    EXPECT_EQ(moved.left(), -10);
    EXPECT_EQ(moved.right(), 2147483647 - 10);
    EXPECT_EQ(TransformToPoint(2147483648.0, 0, T2DMatrix::Move(-1, 0)), QPoint(2147483647, 0));

    // The source rectangle of a projective mapping may be that wide too.
    const T2DMatrix p = T2DMatrix::Projective({0, 0}, {100, 0}, {100, 100}, {0, 100}, r);
    EXPECT_EQ(QPoint(0, 0) * p, QPoint(50, 50));
}

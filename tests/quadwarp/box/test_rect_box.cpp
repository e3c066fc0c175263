// The view's free-transform box driven with window points through a fake view: handle hits in
// window pixels at any zoom, drags of each handle and of the body, rotation, the crop box's
// rules, cursors, the resulting transform, drawing, and collapsed boxes.
#include "CRectBoxFreeTransform.h"
#include "FakeHost.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quadwarp;

namespace {

// Drives the box as a view would: a press chooses the drag, moves reshape the corners, and a
// release ends it, with FakeHost converting points and recording repaints and cursor ids. Results
// are read back from the corners, the angle, the bounds, the transform or drawn pixels. MakeBox
// cuts its coordinates to whole pixels and lists the corners clockwise from the top-left. Its
// freeTrans argument selects the rules: 1 gives a free transform, which a press outside rotates,
// and 0 a crop box, which refuses such a press.
CRectBoxFreeTransform MakeBox(double l, double t, double r, double b, int freeTrans = 1) {
    const QPoint pts[4] = {QPoint(int(l), int(t)), QPoint(int(r), int(t)), QPoint(int(r), int(b)), QPoint(int(l), int(b))};
    CRectBoxFreeTransform box(pts);
    box.SetFreeTrans(freeTrans);
    return box;
}

// These are the bounds with no margin. They equal the box only while it is not turned, so tests
// that compare them check the angle separately.
QRectF BoxRect(const CRectBoxFreeTransform& box) {
    return QuadBounds(box.GetCorners(), 0.0);
}

// Presses at a window point, moves by (dx, dy) window pixels in two steps and releases.
void Drag(CRectBoxFreeTransform& box, FakeHost& host, QPoint from, int dx, int dy) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(box.LButtonDown(&host, from));
    // The stop at a third of the way shows that moves do not add up: if they did, a drag of 30
    // would end at 40.
    box.MouseMove(&host, from + QPoint(dx / 3, dy / 3));
    box.MouseMove(&host, from + QPoint(dx, dy));
    box.LButtonUp(&host, from + QPoint(dx, dy));
}

bool Finite(const CRectBoxFreeTransform& box) {
    for (const DOUBLEPT& p : box.m_pt)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

} // namespace

TEST(RectBox, ConstructedFromFourPointsAndCopiedByAssignment) {
    CRectBoxFreeTransform box = MakeBox(10, 20, 110, 70);
    EXPECT_EQ(box.m_pt[0], (DOUBLEPT{10, 20}));
    EXPECT_EQ(box.m_pt[1], (DOUBLEPT{110, 20}));
    EXPECT_EQ(box.m_pt[2], (DOUBLEPT{110, 70}));
    EXPECT_EQ(box.m_pt[3], (DOUBLEPT{10, 70}));
    EXPECT_EQ(box.m_bChanged, 0);
    box.m_dZoom = 2.0;
    box.m_bChanged = 1;
    // Assignment must carry the zoom and the pending flag along with the corners.
    CRectBoxFreeTransform copy;
    copy = box;
    EXPECT_EQ(copy.m_pt[2], box.m_pt[2]);
    EXPECT_EQ(copy.m_dZoom, 2.0);
    EXPECT_EQ(copy.m_bChanged, 1);
    EXPECT_EQ(CRectBoxFreeTransform().m_pt[2], (DOUBLEPT{}));
}

TEST(RectBox, CornerHitsAtTenWindowPixelsAndMissesAtElevenAtEveryZoom) {
    // The corners fall on whole window pixels at all three zooms, so Win cuts nothing off: at
    // 0.25, (40, 40) becomes (-3, 17). The box is still 50 by 40 pixels there, which keeps the
    // reaches of its corners apart.
    for (double zoom : {0.25, 1.0, 8.0}) {
        FakeHost host;
        host.zoom = zoom;
        host.origin = QPointF(-13, 7);
        CRectBoxFreeTransform box = MakeBox(40, 40, 240, 200);
        const QPoint c0 = host.Win(40, 40);
        const QPoint c2 = host.Win(240, 200);
        int h = -1;
        EXPECT_EQ(box.HitHandle(host, c0 + QPoint(10, -10), &h), HandleKind::Corner) << zoom;
        EXPECT_EQ(h, 0);
        EXPECT_EQ(box.HitHandle(host, c2 + QPoint(-10, 10), &h), HandleKind::Corner) << zoom;
        EXPECT_EQ(h, 2);
        // One pixel past the reach, and outside the box, neither a corner nor an edge may answer.
        EXPECT_EQ(box.HitHandle(host, c0 + QPoint(-11, 0), &h), HandleKind::None) << zoom;
        EXPECT_EQ(box.HitHandle(host, c2 + QPoint(3, 11), &h), HandleKind::None) << zoom;
    }
}

TEST(RectBox, EachHandleScalesItsSidesAndSetsThePendingFlag) {
    struct Row {
        const char* name;
        QPointF grab; // image point of the handle
        int dx, dy;   // image pixels
        QRectF expect;
    };
    // A corner moves its two sides and an edge only itself, across its own direction: the 15 in
    // the row of edge 0 and the 7 in that of edge 1 leave no trace in the expected rectangles.
    const Row rows[] = {
        {"corner 0", {100, 100}, -10, -20, QRectF(QPointF(90, 80), QPointF(300, 200))},
        {"corner 1", {300, 100}, 10, -20, QRectF(QPointF(100, 80), QPointF(310, 200))},
        {"corner 2", {300, 200}, 10, 20, QRectF(QPointF(100, 100), QPointF(310, 220))},
        {"corner 3", {100, 200}, -10, 20, QRectF(QPointF(90, 100), QPointF(300, 220))},
        {"edge 0 (top)", {200, 100}, 15, -20, QRectF(QPointF(100, 80), QPointF(300, 200))},
        {"edge 1 (right)", {300, 150}, 20, 7, QRectF(QPointF(100, 100), QPointF(320, 200))},
        {"edge 2 (bottom)", {200, 200}, -9, 30, QRectF(QPointF(100, 100), QPointF(300, 230))},
        {"edge 3 (left)", {100, 150}, -25, 4, QRectF(QPointF(75, 100), QPointF(300, 200))},
    };
    for (double zoom : {1.0, 2.0}) {
        for (const Row& r : rows) {
            FakeHost host;
            host.zoom = zoom;
            host.origin = QPointF(5, 3);
            CRectBoxFreeTransform box = MakeBox(100, 100, 300, 200);
            const QPoint at = host.Win(r.grab.x(), r.grab.y());
            // The rows are in image pixels, so the distance is multiplied by the zoom to get
            // window pixels; the expected rectangle is then the same at both zooms.
            Drag(box, host, at, int(r.dx * zoom), int(r.dy * zoom));
            EXPECT_EQ(BoxRect(box), r.expect) << r.name << " zoom " << zoom;
            EXPECT_EQ(box.GetAngle(), 0) << r.name;
            EXPECT_EQ(box.m_bChanged, 1) << r.name;
            EXPECT_FALSE(host.invalidated.empty());
        }
    }
}

TEST(RectBox, BodyDragMovesTheBoxFromItsPlaceAtThePress) {
    FakeHost host;
    CRectBoxFreeTransform box = MakeBox(100, 100, 300, 200);
    ASSERT_TRUE(box.LButtonDown(&host, QPoint(180, 150)));
    EXPECT_EQ(box.CurrentDrag(), CRectBoxFreeTransform::Drag::Move);
    EXPECT_EQ(host.cursors.back(), kCursorMoveBox);
    // Back and forth: the box ends at its place at the press plus the last distance.
    box.MouseMove(&host, QPoint(250, 100));
    box.MouseMove(&host, QPoint(120, 190));
    // The last distance from the press is (7, -5), which takes the top-left corner from (100, 100)
    // to (107, 95).
    box.MouseMove(&host, QPoint(187, 145));
    box.LButtonUp(&host, QPoint(187, 145));
    EXPECT_EQ(BoxRect(box), QRectF(QPointF(107, 95), QPointF(307, 195)));
    EXPECT_FALSE(box.IsDragging());
}

TEST(RectBox, PressOutsideRotatesAFreeTransformAboutItsCentre) {
    FakeHost host;
    CRectBoxFreeTransform box = MakeBox(100, 100, 300, 200);
    // Centre (200, 150); from straight right to straight below: a quarter turn clockwise.
    ASSERT_TRUE(box.LButtonDown(&host, QPoint(400, 150)));
    EXPECT_EQ(box.CurrentDrag(), CRectBoxFreeTransform::Drag::Rotate);
    // The press lies straight right of the centre, direction 0, whose rotate cursor is 21.
    EXPECT_EQ(host.cursors.back(), 21);
    box.MouseMove(&host, QPoint(200, 400));
    EXPECT_EQ(box.GetAngle(), 90);
    // Corner 0 starts at (-100, -50) from the centre; a quarter turn makes that (50, -100), so it
    // lands at (250, 50).
    EXPECT_NEAR(box.m_pt[0].x, 250, 1e-9);
    EXPECT_NEAR(box.m_pt[0].y, 50, 1e-9);
    box.LButtonUp(&host, QPoint(200, 400));
    // The box reaches to (250, 250), but the bottom-right point of a QRect is its last pixel,
    // hence 249.
    EXPECT_EQ(box.GetBoundRect(), QRect(QPoint(150, 50), QPoint(249, 249)));
    QTransform t;
    // The source rectangle is the box before the turn, so its top-left maps to the new corner 0,
    // its bottom-right to corner 2, and its centre stays in place.
    ASSERT_TRUE(box.GetTransform(QRectF(100, 100, 200, 100), t));
    EXPECT_NEAR(t.map(QPointF(100, 100)).x(), 250, 1e-9);
    EXPECT_NEAR(t.map(QPointF(300, 200)).y(), 250, 1e-9);
    EXPECT_NEAR(t.map(QPointF(200, 150)).x(), 200, 1e-9);
    EXPECT_NEAR(t.map(QPointF(200, 150)).y(), 150, 1e-9);
}

TEST(RectBox, CropBoxNeverRotatesAndStaysANormalisedRectangle) {
    FakeHost host;
    CRectBoxFreeTransform box = MakeBox(100, 100, 300, 200, 0);
    EXPECT_FALSE(box.LButtonDown(&host, QPoint(400, 150)));
    EXPECT_EQ(box.CursorAt(host, QPoint(400, 150)), kCursorNone);
    // A refused press must not mark a change as pending.
    EXPECT_EQ(box.m_bChanged, 0);
    // Corner 2 dragged across corner 0: the box flips, and the first corner is top-left again.
    Drag(box, host, QPoint(300, 200), -260, -150);
    // The held corner ends at (40, 50) and the fixed one stays at (100, 100). Without reordering,
    // corner 0 would be the bottom-right one.
    EXPECT_EQ(box.m_pt[0], (DOUBLEPT{40, 50}));
    EXPECT_EQ(box.m_pt[2], (DOUBLEPT{100, 100}));
    EXPECT_EQ(box.GetAngle(), 0);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The box's centre is now (70, 75), the pixel checked below.
    box.DrawTransBox(p);
    p.end();
    // No centre mark on a crop box.
    EXPECT_EQ(img.pixel(70, 75), qRgb(255, 255, 255));
}

TEST(RectBox, CursorsFollowTheHandles) {
    FakeHost host;
    CRectBoxFreeTransform box = MakeBox(100, 100, 300, 200);
    // Corners: directions from the centre (200, 150) to each corner of the wide box.
    EXPECT_EQ(box.CursorAt(host, QPoint(100, 100)), 14); // up-left: 206.6 degrees
    EXPECT_EQ(box.CursorAt(host, QPoint(300, 100)), 15); // up-right: 333.4 degrees
    // Opposite corners share a resize cursor: this direction is 26.6 degrees, half a turn from
    // that of corner 0.
    EXPECT_EQ(box.CursorAt(host, QPoint(300, 200)), 14);
    EXPECT_EQ(box.CursorAt(host, QPoint(100, 200)), 15);
    EXPECT_EQ(box.CursorAt(host, QPoint(200, 100)), 16); // top edge
    EXPECT_EQ(box.CursorAt(host, QPoint(300, 150)), 13); // right edge
    EXPECT_EQ(box.CursorAt(host, QPoint(200, 150)), kCursorMoveBox);
    EXPECT_EQ(box.CursorAt(host, QPoint(200, 20)), 19);  // above: rotate, 270 degrees
    // SetCursor both returns the id and hands it to the host; straight left is 180 degrees, so 17.
    EXPECT_EQ(box.SetCursor(&host, QPoint(20, 150)), 17);
    EXPECT_EQ(host.cursors.back(), 17);
    // Without a host there is no mapping to window points, and the result is no cursor.
    EXPECT_EQ(box.SetCursor(nullptr, QPoint(20, 150)), kCursorNone);
}

TEST(RectBox, CollapsedBoxesNeverGiveNaN) {
    // A point, a horizontal line and a vertical line.
    const QRectF boxes[] = {QRectF(50, 50, 0, 0), QRectF(50, 50, 100, 0), QRectF(50, 50, 0, 100)};
    const QPoint presses[] = {QPoint(50, 50), QPoint(150, 50), QPoint(50, 150), QPoint(100, 50), QPoint(300, 300),
                              QPoint(49, 51)};
    for (const QRectF& r : boxes) {
        for (const QPoint& press : presses) {
            for (int freeTrans : {0, 1}) {
                FakeHost host;
                CRectBoxFreeTransform box = MakeBox(r.left(), r.top(), r.right(), r.bottom(), freeTrans);
                // A crop box may refuse the press; its corners are checked all the same.
                if (box.LButtonDown(&host, press)) {
                    box.MouseMove(&host, press); // a zero move
                    box.MouseMove(&host, QPoint(50, 50));
                    box.MouseMove(&host, press + QPoint(17, -9));
                    box.LButtonUp(&host, press + QPoint(17, -9));
                }
                EXPECT_TRUE(Finite(box));
                // The result is not compared; the call only has to cope with a box that has no
                // size.
                box.CursorAt(host, QPoint(50, 50));
            }
        }
        CRectBoxFreeTransform box = MakeBox(r.left(), r.top(), r.right(), r.bottom());
        QTransform t;
        // A box without area gives no transform, and the output is the identity and not a
        // half-filled matrix.
        EXPECT_FALSE(box.GetTransform(QRectF(0, 0, 10, 10), t));
        EXPECT_TRUE(t.isIdentity());
        EXPECT_EQ(box.GetAngle(), 0);
    }
    CRectBoxFreeTransform box = MakeBox(0, 0, 10, 10);
    QTransform t;
    // The source must have an area too: here the box is sound but the source has no width.
    EXPECT_FALSE(box.GetTransform(QRectF(0, 0, 0, 10), t));
}

TEST(RectBox, DrawingPlacesTheBoxAtTheViewOriginAndZoom) {
    CRectBoxFreeTransform box = MakeBox(10, 10, 60, 40);
    box.m_dZoom = 2.0;
    box.SetViewOrg(QPoint(20, 30));
    QImage img(200, 160, QImage::Format_RGB32);
    // No channel of this background is near its inverse, so the outline, 255 minus each channel,
    // is (245, 55, 225) and cannot be mistaken for the background, the handles or the centre mark.
    img.fill(qRgb(10, 200, 30));
    QPainter p(&img);
    box.DrawTransBox(p);
    p.end();
    // Corner 0 at window (40, 50): a white handle with a black border.
    EXPECT_EQ(img.pixel(40, 50), qRgb(255, 255, 255));
    // The border lies 4 pixels up and left of the corner's own pixel.
    EXPECT_EQ(img.pixel(36, 46), qRgb(0, 0, 0));
    // The outline between handles inverts the picture.
    EXPECT_EQ(img.pixel(70, 50), qRgb(245, 55, 225));
    // The centre mark's middle pixel is blue.
    EXPECT_EQ(img.pixel(90, 80), qRgb(0, 0, 255));
    // Nothing outside the box's window bounds.
    EXPECT_TRUE(box.WindowBounds().contains(QPoint(140, 110)));
    // Corner 2 is at window (140, 110), from 60 * 2 + 20 and 40 * 2 + 30; 10 pixels further out
    // the background must be untouched.
    EXPECT_EQ(img.pixel(150, 120), qRgb(10, 200, 30));
}

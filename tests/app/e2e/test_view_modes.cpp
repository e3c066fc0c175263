// The view's own modes (hand and zoom tools) on a fake view, and the cursor table.
#include "input/CToolSettings.h"
#include "input/ToolTable.h"
#include "input/ViewModes.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the real view behind IViewModesHost. Tests set its public fields directly, which
// leaves the counters alone, so scrollSets and zoomSets count just the calls made through the
// interface. Nothing is clamped to the canvas here: a scroll position that a test reads back is
// exactly what the caller passed.
class FakeView : public IViewModesHost {
public:
    bool HasDocument() const override { return hasDocument; }
    QPoint ScrollPosition() const override { return scroll; }
    void SetScrollPosition(const QPoint& p) override {
        scroll = p;
        ++scrollSets;
    }
    double Zoom() const override { return zoom; }
    QSize CanvasSize() const override { return canvas; }
    QSize ClientSize() const override { return client; }
    // Counts as one zoom set and no scroll set, although it changes both, so a zoom step never
    // shows up in scrollSets.
    void SetZoomAndScroll(double z, const QPoint& s) override {
        zoom = z;
        scroll = s;
        ++zoomSets;
    }
    bool hasDocument = true;
    QPoint scroll;
    double zoom = 1.0;
    QSize canvas{2000, 1500};
    // Half of this, (200, 150), is the amount that the zoom expectations below subtract to centre
    // a point.
    QSize client{400, 300};
    int scrollSets = 0;
    int zoomSets = 0;
};

// Puts the same point into window and image whatever the zoom and scroll of the fake view are.
// Tests that expect a scrolled result therefore rely on the window point plus the scroll position,
// not on the image point.
ViewInputEvent Mouse(ViewInputEvent::Type type, QPoint at, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    ViewInputEvent e;
    e.type = type;
    e.window = at;
    e.image = at;
    // A move is caused by no button, so only the held state in buttons tells a drag from a plain
    // move. For a release the callers pass Qt::NoButton as buttons, because the button is already
    // up by then.
    e.button = type == ViewInputEvent::Type::Move ? Qt::NoButton : button;
    e.buttons = buttons;
    e.modifiers = mods;
    return e;
}

class ViewModesTest : public ::testing::Test {
protected:
    void SetUp() override { tools.ResetToDefaults(); }
    CToolSettings tools;
    FakeView view;
    // Holds references to view and tools, so it has to stay declared after both: they are then
    // built before it and destroyed after it.
    CViewModes modes{view, tools};
};

TEST_F(ViewModesTest, HandDragScrollsByTheMouseTravelAndSwapsCursors) {
    tools.SetToolCode(tools::Hand);
    tools.SetCursorId(tools::CursorHandOpen);
    view.scroll = QPoint(100, 80);
    using T = ViewInputEvent::Type;
    // With no next handler set the answer is false even though the press starts a drag.
    EXPECT_FALSE(modes.OnViewInput(Mouse(T::Press, {50, 50}, Qt::LeftButton)));
    EXPECT_EQ(tools.CursorId(), tools::CursorHandGrab);
    modes.OnViewInput(Mouse(T::Move, {40, 30}, Qt::LeftButton));
    // The picture follows the hand, so the scroll moves against the mouse: 100 + (50 - 40) = 110
    // and 80 + (50 - 30) = 100.
    EXPECT_EQ(view.scroll, QPoint(110, 100));
    modes.OnViewInput(Mouse(T::Move, {70, 60}, Qt::LeftButton));
    // From the press at (50, 50) and the scroll at that time: 100 + (50 - 70) = 80 and 80 + (50 -
    // 60) = 70. Adding the offset from the press to the already moved scroll would give (90, 90).
    EXPECT_EQ(view.scroll, QPoint(80, 70)) << "always from the press, not step by step";
    modes.OnViewInput(Mouse(T::Release, {70, 60}, Qt::NoButton));
    EXPECT_EQ(tools.CursorId(), tools::CursorHandOpen);
    const int sets = view.scrollSets;
    modes.OnViewInput(Mouse(T::Move, {0, 0}, Qt::NoButton));
    EXPECT_EQ(view.scrollSets, sets) << "moves without the button do not scroll";
}

TEST_F(ViewModesTest, ToolChangeDuringAHandDragEndsIt) {
    tools.SetToolCode(tools::Hand);
    using T = ViewInputEvent::Type;
    modes.OnViewInput(Mouse(T::Press, {50, 50}, Qt::LeftButton));
    // Fatal on purpose: without a running drag the checks below would pass without testing
    // anything.
    ASSERT_TRUE(modes.IsHandDragging());
    // Announces the tool that is already chosen. The announcement itself ends the drag, not a
    // difference in the tool code.
    tools.AnnounceToolChange(tools::Hand);
    EXPECT_FALSE(modes.IsHandDragging());
    const int sets = view.scrollSets;
    // The left button is still held in this move, so a held button alone must not take the drag up
    // again.
    modes.OnViewInput(Mouse(T::Move, {10, 10}, Qt::LeftButton));
    EXPECT_EQ(view.scrollSets, sets);
}

TEST_F(ViewModesTest, ZoomToolsZoomAboutTheClickedPoint) {
    using T = ViewInputEvent::Type;
    tools.SetToolCode(tools::ZoomInTool);
    // The clicked point moves to the middle of the window: 2c - client / 2.
    modes.OnViewInput(Mouse(T::Press, {200, 150}, Qt::LeftButton));
    EXPECT_EQ(view.zoomSets, 0) << "zoom happens on the release";
    modes.OnViewInput(Mouse(T::Release, {200, 150}, Qt::NoButton));
    EXPECT_EQ(view.zoom, 2.0);
    // The scroll was (0, 0), so c is the window point itself and the result is (200, 150).
    EXPECT_EQ(view.scroll, QPoint(2 * 200 - 200, 2 * 150 - 150));
    // Alt zooms the other way: c / 2 - client / 2, never negative.
    modes.OnViewInput(Mouse(T::Release, {10, 20}, Qt::NoButton, Qt::AltModifier));
    EXPECT_EQ(view.zoom, 1.0);
    // The click lands on canvas point (200 + 10, 150 + 20) = (210, 170). Halved and centred that
    // is (105 - 200, 85 - 150) = (-95, -65), and both sides are raised to 0.
    EXPECT_EQ(view.scroll, QPoint(0, 0));
    // At 8 nothing happens.
    view.zoom = 8.0;
    // Writing view.zoom directly does not count, so the number stays the same only if
    // SetZoomAndScroll is not called at all, not even with unchanged values.
    const int sets = view.zoomSets;
    modes.OnViewInput(Mouse(T::Release, {10, 20}, Qt::NoButton));
    EXPECT_EQ(view.zoomSets, sets);
    // A capped step still keeps the clicked point: 6 -> 8 scales by 4/3.
    view.zoom = 6.0;
    // With the click at window (0, 0) the canvas point is the scroll itself, (300, 300). Doubling
    // 6 would give 12, the cap makes it 8, and 300 * 4 / 3 = 400 before centring.
    view.scroll = QPoint(300, 300);
    modes.OnViewInput(Mouse(T::Release, {0, 0}, Qt::NoButton));
    EXPECT_EQ(view.zoom, 8.0);
    EXPECT_EQ(view.scroll, QPoint(400 - 200, 400 - 150));

    tools.SetToolCode(tools::ZoomOutTool);
    view.zoom = 1.0;
    view.scroll = QPoint(600, 400);
    modes.OnViewInput(Mouse(T::Release, {200, 150}, Qt::NoButton));
    EXPECT_EQ(view.zoom, 0.5);
    // The click is at (600 + 200, 400 + 150) = (800, 550) on the canvas, which gives (200, 125).
    // Using the window point without the scroll would end at (0, 0).
    EXPECT_EQ(view.scroll, QPoint(800 / 2 - 200, 550 / 2 - 150));
    // A canvas shown below 50 pixels does not shrink further.
    view.canvas = QSize(90, 400);
    view.zoom = 0.5;
    // The width shows as 90 * 0.5 = 45 pixels while the height still shows as 200, so one short
    // side is enough to stop the step. This count is also the baseline for the cases that follow.
    const int before = view.zoomSets;
    modes.OnViewInput(Mouse(T::Release, {1, 1}, Qt::NoButton));
    EXPECT_EQ(view.zoomSets, before);
    // Other buttons, other tools and no document: nothing.
    view.canvas = QSize(2000, 1500);
    // The canvas is large again, so the size limit cannot be what stops these releases. Each case
    // breaks one condition: first the button, then the document, then the tool.
    modes.OnViewInput(Mouse(T::Release, {1, 1}, Qt::NoButton, Qt::NoModifier, Qt::RightButton));
    view.hasDocument = false;
    modes.OnViewInput(Mouse(T::Release, {1, 1}, Qt::NoButton));
    tools.SetToolCode(tools::Pen);
    // The document has to be back before the Pen release, or that case would pass for the missing
    // document instead of the tool.
    view.hasDocument = true;
    modes.OnViewInput(Mouse(T::Release, {1, 1}, Qt::NoButton));
    EXPECT_EQ(view.zoomSets, before);
}

TEST_F(ViewModesTest, TheStageSharesEveryEventWithTheNextReceiver) {
    struct Next : IViewInputHandler {
        bool OnViewInput(const ViewInputEvent& e) override {
            types.append(e.type);
            // This answer is what the modes return to their caller, as the two calls below show
            // with false and then true.
            return stop;
        }
        QList<ViewInputEvent::Type> types;
        bool stop = false;
    } next;
    modes.SetNextHandler(&next);
    tools.SetToolCode(tools::Hand);
    using T = ViewInputEvent::Type;
    EXPECT_FALSE(modes.OnViewInput(Mouse(T::Press, {5, 5}, Qt::LeftButton)));
    EXPECT_TRUE(modes.IsHandDragging()) << "the modes act first";
    next.stop = true;
    EXPECT_TRUE(modes.OnViewInput(Mouse(T::Release, {5, 5}, Qt::NoButton)));
    // Both events arrive although the hand tool acted on them, so a handled event is still passed
    // on.
    EXPECT_EQ(next.types, (QList<T>{T::Press, T::Release}));
}

TEST(ViewCursorTable, PicturesByIdLayerAndTool) {
    using viewcursor::Context;
    using viewcursor::PictureFor;
    const Context image{};
    Context vector;
    vector.vectorLayer = true;
    Context falseColour;
    falseColour.falseColourRaster = true;
    // Pairs of cursor id and picture number that do not depend on the layer kind. Ids 8, 25 and 34
    // to 37 are left out because their picture depends on the context; they are checked one by one
    // below.
    const int plain[][2] = {{1, 257},  {2, 231},  {3, 232},  {4, 233},  {5, 239},  {6, 259},  {7, 235},
                            {9, 236},  {10, 237}, {11, 238}, {12, 260}, {13, 241}, {14, 242}, {15, 243},
                            {16, 240}, {17, 244}, {18, 245}, {19, 246}, {20, 247}, {21, 254}, {22, 249},
                            {23, 250}, {24, 251}, {26, 253}, {27, 248}, {28, 130}, {29, 131}, {30, 134},
                            {31, 388}, {32, 389}, {33, 378}};
    for (const auto& p : plain) {
        EXPECT_EQ(PictureFor(p[0], image), p[1]) << p[0];
        EXPECT_EQ(PictureFor(p[0], vector), p[1]) << p[0];
    }
    EXPECT_EQ(PictureFor(0, image), viewcursor::kDefault);
    EXPECT_EQ(PictureFor(38, image), viewcursor::kDefault);
    // Ids below the table get the default picture just as ids past its end do, so a lookup has to
    // test both bounds.
    EXPECT_EQ(PictureFor(-3, image), viewcursor::kDefault);
    // Forbidden where the tool cannot work.
    auto with = [](Context c, int tool) {
        // The context comes in by value, so the shared ones above keep their own tool code.
        c.toolCode = tool;
        return c;
    };
    // For id 8 neither the tool nor the layer decides alone: RectMarquee is forbidden on a vector
    // layer but gives 234 on an image layer, and PointSymbol is forbidden on an image layer.
    EXPECT_EQ(PictureFor(8, with(vector, tools::RectMarquee)), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(8, with(vector, tools::Line)), 234);
    EXPECT_EQ(PictureFor(8, with(image, tools::PointSymbol)), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(8, with(image, tools::RectMarquee)), 234);
    EXPECT_EQ(PictureFor(25, vector), 252);
    EXPECT_EQ(PictureFor(25, image), viewcursor::kForbidden);
    // Id 34 needs an image layer that is not false colour.
    EXPECT_EQ(PictureFor(34, image), viewcursor::kPaintDriver);
    EXPECT_EQ(PictureFor(34, vector), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(34, falseColour), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(35, image), 377);
    EXPECT_EQ(PictureFor(35, falseColour), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(36, falseColour), 376);
    EXPECT_EQ(PictureFor(36, vector), viewcursor::kForbidden);
    // On a false-colour raster the tool decides for id 37: Gradient is refused while Crop gets the
    // ordinary 234.
    EXPECT_EQ(PictureFor(37, with(falseColour, tools::Gradient)), viewcursor::kForbidden);
    EXPECT_EQ(PictureFor(37, with(falseColour, tools::Crop)), 234);
    EXPECT_EQ(PictureFor(37, vector), viewcursor::kForbidden);
}

TEST(ToolTableCheck, VariantsGroupsAndShortcutsAreConsistent) {
    // Every variant belongs to exactly one group, and every group's variants are its own.
    for (const tools::ToolVariant& v : tools::Variants()) {
        // Adds up the groups whose closed range holds the variant. A sum of 0 means a variant
        // without a group, 2 or more means overlapping ranges, and the check rejects both.
        int groups = 0;
        for (const tools::ToolGroup& g : tools::Groups())
            groups += v.variant >= g.firstVariant && v.variant <= g.lastVariant;
        EXPECT_EQ(groups, 1) << v.variant;
    }
    // Each (modifier set, key) appears once.
    const auto shortcuts = tools::Shortcuts();
    // Starting j at i + 1 compares each pair once and no entry with itself. The same key may
    // appear again under another modifier set.
    for (size_t i = 0; i < shortcuts.size(); ++i)
        for (size_t j = i + 1; j < shortcuts.size(); ++j)
            EXPECT_FALSE(shortcuts[i].set == shortcuts[j].set && shortcuts[i].key == shortcuts[j].key) << i << " " << j;
    // Alt held together with Ctrl and Shift does not change the set.
    EXPECT_EQ(tools::SetOfModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier), tools::ModifierSet::CtrlShift);
    EXPECT_EQ(tools::PromptStringOf(32885), 497);
    EXPECT_EQ(tools::PromptStringOf(32859), -1);
}

} // namespace

// The same modes in the real view, reached through the tool box keys and the mouse.
#include "MainWindowDriver.h"

#include "CTessaronView.h"

#include <QScrollBar>

namespace {

class ViewModesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use view without
        // checking it for null.
        ASSERT_TRUE(ui.Start());
        ASSERT_NE(ui.NewDocument(2000, 1500), nullptr);
        view = ui.View();
        ASSERT_NE(view, nullptr);
    }
    e2e::MainWindowDriver ui;
    // Borrowed from the driver and fetched after the document exists.
    CTessaronView* view = nullptr;
};

TEST_F(ViewModesE2E, HandToolDragScrollsTheViewWithGrabbingCursor) {
    ui.Key(Qt::Key_H);
    ASSERT_EQ(ui.Tools().ToolCode(), tools::Hand);
    EXPECT_EQ(ui.ShownCursor().shape(), Qt::OpenHandCursor);
    view->ScrollToPosition(QPoint(300, 200));
    ui.Press(QPoint(200, 150));
    EXPECT_EQ(ui.Tools().CursorId(), tools::CursorHandGrab);
    EXPECT_EQ(ui.ShownCursor().shape(), Qt::ClosedHandCursor);
    ui.Move(QPoint(150, 100));
    // 300 + (200 - 150) = 350 and 200 + (150 - 100) = 250, the same rule as with the fake view.
    EXPECT_EQ(view->ScrollPosition(), QPoint(350, 250));
    ui.Move(QPoint(260, 190));
    EXPECT_EQ(view->ScrollPosition(), QPoint(240, 160));
    ui.Release(QPoint(260, 190));
    EXPECT_EQ(ui.Tools().CursorId(), tools::CursorHandOpen);
    EXPECT_EQ(ui.ShownCursor().shape(), Qt::OpenHandCursor);
    // Dragging past the edge stops at the scroll range.
    ui.Drag(QPoint(10, 10), QPoint(400, 400));
    // The drag asks for (240 - 390, 160 - 390) = (-150, -230). The fake view would keep such
    // values; the real one stops at 0.
    EXPECT_EQ(view->ScrollPosition(), QPoint(0, 0));
    // A tool letter in the middle of a drag ends it: later moves do not scroll.
    ui.Press(QPoint(100, 100));
    ui.Key(Qt::Key_M);
    // Back to the hand tool, so the following move fails to scroll because the drag has ended and
    // not because another tool is active.
    ui.Key(Qt::Key_H);
    // Moves up and left on purpose: a drag still running would scroll to (90, 90), whereas a move
    // the other way would be hidden by the stop at 0.
    ui.Move(QPoint(10, 10));
    EXPECT_EQ(view->ScrollPosition(), QPoint(0, 0));
    ui.Release(QPoint(10, 10));
}

TEST_F(ViewModesE2E, ZoomToolClickZoomsAboutThePointAndAltZoomsOut) {
    ui.Key(Qt::Key_Z);
    ASSERT_EQ(ui.Tools().ToolCode(), tools::ZoomInTool);
    const QSize client = view->ClientSize();
    const QPoint at(100, 80);
    ui.Click(at);
    EXPECT_EQ(view->GetZoom(), 2.0);
    // Leaves out the scroll position, which is right only because the new document starts at (0,
    // 0).
    const QPoint want(2 * at.x() - client.width() / 2, 2 * at.y() - client.height() / 2);
    // The maximum matters in a wide window: with a client width of 800, 2 * 100 - 400 = -200
    // becomes 0.
    EXPECT_EQ(view->ScrollPosition(), QPoint(std::max(0, want.x()), std::max(0, want.y())));
    EXPECT_EQ(ui.Frame()->ZoomSliderValue(), 2.0);
    ui.Click(at, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(view->GetZoom(), 1.0);
    // The zoom-out tool from its flyout entry.
    ASSERT_TRUE(ui.ChooseFromFlyout(1148, 33));
    ui.Click(at);
    EXPECT_EQ(view->GetZoom(), 0.5);
    // Qt reports BitmapCursor for a cursor made from a picture, in contrast to the standard hand
    // shapes of the hand tool.
    EXPECT_EQ(ui.ShownCursor().shape(), Qt::BitmapCursor);
}

} // namespace

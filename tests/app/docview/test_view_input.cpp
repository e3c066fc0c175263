// The view's input seam: Qt events become event records offered to the input chain, a hidden
// active layer refuses a press, a stop in the chain keeps the view's own key handling out, and
// the cursor comes from the provider.
#include "DocviewTestEnv.h"

#include "input/CToolSettings.h"
#include "QlvLayer.h"
#include "common/StringTable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <vector>

using namespace dvtest;

namespace {

// Each event is copied before the answer is given, so an event the recorder stops is still in the
// list. A test flips stopAll between inputs to compare a stopped event with one let through.
struct Recorder : IViewInputHandler {
    std::vector<ViewInputEvent> events;
    bool stopAll = false;
    bool OnViewInput(const ViewInputEvent& e) override {
        events.push_back(e);
        return stopAll;
    }
};

// The recorder is a fixture member because the view is handed its address and uses it for as long
// as the test sends input.
class ViewInputTest : public StandaloneViewTest {
protected:
    // Hides the base Make and adds the recorder at the vector tool stage. A test has to call this
    // before its first event, or nothing is recorded.
    void Make(int canvasW, int canvasH, int viewW, int viewH) {
        StandaloneViewTest::Make(canvasW, canvasH, viewW, viewH);
        view->SetInputHandler(ViewInputStage::VectorTool, &rec);
    }
    // The buttons argument is the state after the event, as in Qt: a left press lists the left
    // button in it, and the release that ends it lists none. sendEvent delivers at once, so a test
    // can check the result on the next line.
    void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), button, buttons, mods);
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
    Recorder rec;
};

TEST_F(ViewInputTest, DoubleClickArrivesAsPressReleaseDoubleClickRelease) {
    Start();
    Make(1000, 800, 400, 300);
    view->SetZoom(2.0);
    view->ScrollToPosition(QPoint(31, 17));
    // The fractions make truncation visible. With a scroll of 31 and a draw origin of 0, x becomes
    // (10.5 + 31) / 2 = 20.75 in the event, while the integer mapping of 10 gives 20.
    const QPointF at(10.5, 20.25);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(view->m_bLButtonDown);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->m_bLButtonDown);
    Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    using T = ViewInputEvent::Type;
    // An assert and not an expect, since the lines below index the list and must not run on a
    // shorter one.
    ASSERT_EQ(rec.events.size(), 4u);
    EXPECT_EQ(rec.events[0].type, T::Press);
    EXPECT_EQ(rec.events[1].type, T::Release);
    EXPECT_EQ(rec.events[2].type, T::DoubleClick);
    EXPECT_EQ(rec.events[3].type, T::Release);
    const ViewInputEvent& e = rec.events[0];
    EXPECT_EQ(e.button, Qt::LeftButton);
    EXPECT_EQ(e.buttons, Qt::LeftButton);
    EXPECT_TRUE(e.Shift());
    EXPECT_EQ(e.window, at);
    // Image point as doubles: (window + scroll + draw origin) / zoom, not truncated.
    const QPoint shift = view->ScrollPosition() + view->ComputeDrawOrigin();
    EXPECT_DOUBLE_EQ(e.image.x(), (at.x() + shift.x()) / 2.0);
    EXPECT_DOUBLE_EQ(e.image.y(), (at.y() + shift.y()) / 2.0);
    // The integer mapping truncates as before.
    EXPECT_EQ(view->WindowToImage(QPoint(10, 20)),
              QPoint(int((10 + shift.x()) / 2.0), int((20 + shift.y()) / 2.0)));
    EXPECT_EQ(rec.events[1].buttons, Qt::NoButton);
}

TEST_F(ViewInputTest, MovesWithoutButtonsArriveAndRightPressesCarryTheirButton) {
    Start();
    Make(200, 200, 300, 300);
    Mouse(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, QPointF(7, 8), Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].type, ViewInputEvent::Type::Move);
    EXPECT_EQ(rec.events[1].button, Qt::RightButton);
    EXPECT_TRUE(rec.events[1].Ctrl());
    // A right press is not a left press.
    EXPECT_FALSE(view->m_bLButtonDown);
}

TEST_F(ViewInputTest, PressOnAHiddenActiveLayerIsRefusedWithAMessage) {
    Start();
    MessageRecorder messages;
    Make(200, 200, 300, 300);
    doc->GetImageManager().GetActiveLayer()->m_bVisible = false;
    Mouse(QEvent::MouseButtonPress, QPointF(5, 6), Qt::LeftButton, Qt::LeftButton);
    // The refusal comes before the chain is asked: no handler sees the press, and the view does
    // not count the button as down.
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(view->m_bLButtonDown);
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.messages[0], GetQString(82).trimmed());
}

TEST_F(ViewInputTest, AStopInTheChainKeepsTheScrollKeysOut) {
    Start();
    Make(2000, 2000, 300, 300);
    // Sends to the view itself, where the mouse helper sends to its viewport. Each call makes two
    // events, a press and a release, which is why one key gives two records below.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods);
        QCoreApplication::sendEvent(view.get(), &release);
    };
    rec.stopAll = true;
    key(Qt::Key_Right);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].type, ViewInputEvent::Type::KeyPress);
    EXPECT_EQ(rec.events[0].key, int(Qt::Key_Right));
    EXPECT_EQ(rec.events[1].type, ViewInputEvent::Type::KeyRelease);
    rec.stopAll = false;
    key(Qt::Key_Right);
    // The division is between integers: a viewport 285 wide moves the bar by 28.
    EXPECT_EQ(view->horizontalScrollBar()->value(), view->viewport()->width() / 10); // a tenth of the window
    key(Qt::Key_Down, Qt::ShiftModifier); // Shift held: still scrolls
    EXPECT_EQ(view->verticalScrollBar()->value(), view->viewport()->height() / 10);
}

TEST_F(ViewInputTest, WheelGoesToTheChainBeforeScrolling) {
    Start();
    Make(2000, 2000, 300, 300);
    // The pixel delta is left empty and the angle delta is one notch of 120. Its negative y turns
    // the wheel towards the user, which scrolls down and so raises the bar's value.
    auto wheel = [&] {
        const QPointF at(50, 50);
        QWheelEvent e(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &e);
    };
    rec.stopAll = true;
    wheel();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].wheelDelta, QPoint(0, -120));
    rec.stopAll = false;
    wheel();
    // Only the direction is checked, so the test doesn't depend on how far one notch scrolls.
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
}

TEST_F(ViewInputTest, TheCursorComesFromTheProvider) {
    Start();
    Make(200, 200, 300, 300);
    int asked = 0;
    // The provider and the tool settings are the program's: both are put back at the end.
    struct Restore {
        // Filled with what SetCursorProvider returns, the provider that was in place before the
        // test's own.
        CTessaronView::CursorProvider old;
        // Runs even when an assertion ends the test early. The object is declared after the
        // counter, so it is destroyed first, and the provider that refers to the counter is gone
        // before the counter is.
        ~Restore() {
            CTessaronView::SetCursorProvider(std::move(old));
            CToolSettings::Program().ResetToDefaults();
        }
    } restore{CTessaronView::SetCursorProvider([&](const CTessaronView&) -> std::optional<QCursor> {
        ++asked;
        return QCursor(Qt::CrossCursor);
    })};
    Mouse(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::CrossCursor);
    // A single move may ask more than once, so the count is kept and the next check only wants it
    // to grow.
    const int afterMove = asked;
    EXPECT_GE(afterMove, 1);
    // Adding one makes certain that the id differs from the present one. No event is sent here:
    // the change of setting alone has to make the view ask again.
    CToolSettings::Program().SetCursorId(CToolSettings::Program().CursorId() + 1);
    EXPECT_GT(asked, afterMove);
    // An empty answer means the view sets no cursor of its own, and Qt then clears WA_SetCursor on
    // the viewport. The provider replaced here is dropped, and the guard still holds the first
    // one.
    CTessaronView::SetCursorProvider([](const CTessaronView&) { return std::optional<QCursor>(); });
    view->UpdateCursor();
    EXPECT_FALSE(view->viewport()->testAttribute(Qt::WA_SetCursor));
}

} // namespace

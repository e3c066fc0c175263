// Who receives an input event, in which order, and where a stop ends it.
#include "input/ViewInputChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using S = ViewInputStage;
using T = ViewInputEvent::Type;

// Records its calls into a shared log as one letter per stage; stops the event types in `stops`.
struct FakeHandler : IViewInputHandler {
    char tag;
    std::string* log;
    std::vector<T> stops;
    FakeHandler(char t, std::string* l) : tag(t), log(l) {}
    bool OnViewInput(const ViewInputEvent& e) override {
        *log += tag;
        for (T t : stops)
            if (t == e.type)
                return true;
        return false;
    }
};

ViewInputEvent Event(T type, Qt::MouseButton button = Qt::LeftButton) {
    ViewInputEvent e;
    e.type = type;
    e.button = (type == T::Press || type == T::Release || type == T::DoubleClick) ? button : Qt::NoButton;
    return e;
}

struct Case {
    const char* name;
    T type;
    Qt::MouseButton button;
    std::string stopping; // stages (letters) that stop this event
    std::string expected; // letters of the handlers called, in order
    bool stopped;
};

// v view modes, t layer free-transform box, c crop box, k vector controller, p paint driver.
const Case kCases[] = {
    {"press reaches all", T::Press, Qt::LeftButton, "", "vtckp", false},
    {"press: view mode refuses", T::Press, Qt::LeftButton, "v", "v", true},
    {"press: transform box then controller and driver", T::Press, Qt::LeftButton, "", "vtckp", false},
    {"press: controller stops the driver", T::Press, Qt::LeftButton, "k", "vtck", true},
    {"move: crop box before transform box", T::Move, Qt::NoButton, "", "vctkp", false},
    {"move: crop box stops", T::Move, Qt::NoButton, "c", "vc", true},
    {"release reaches all", T::Release, Qt::LeftButton, "", "vtckp", false},
    {"release: paint driver last", T::Release, Qt::LeftButton, "p", "vtckp", true},
    {"double click", T::DoubleClick, Qt::LeftButton, "", "vtckp", false},
    {"right press: context menu first", T::Press, Qt::RightButton, "", "kv", false},
    {"right press: menu shown ends it", T::Press, Qt::RightButton, "k", "k", true},
    {"key press", T::KeyPress, Qt::NoButton, "", "vtckp", false},
    {"key press: first Shift stops before scrolling", T::KeyPress, Qt::NoButton, "k", "vtck", true},
    {"key press: move tool takes the key", T::KeyPress, Qt::NoButton, "v", "v", true},
    {"key release: modifiers of rubber bands", T::KeyRelease, Qt::NoButton, "", "vk", false},
    {"wheel", T::Wheel, Qt::NoButton, "", "vtckp", false},
    {"leave", T::Leave, Qt::NoButton, "", "vtckp", false},
};

class InputChain : public ::testing::TestWithParam<Case> {};

TEST_P(InputChain, CallsInOrderUntilAStop) {
    const Case& c = GetParam();
    std::string log;
    FakeHandler v('v', &log), t('t', &log), cr('c', &log), k('k', &log), p('p', &log);
    CViewInputChain chain;
    chain.SetHandler(S::ViewModes, &v);
    chain.SetHandler(S::LayerTransformBox, &t);
    chain.SetHandler(S::CropBox, &cr);
    chain.SetHandler(S::VectorTool, &k);
    chain.SetHandler(S::PaintDriver, &p);
    for (FakeHandler* h : {&v, &t, &cr, &k, &p})
        if (c.stopping.find(h->tag) != std::string::npos)
            h->stops.push_back(c.type);
    EXPECT_EQ(chain.Dispatch(Event(c.type, c.button)), c.stopped);
    EXPECT_EQ(log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Events, InputChain, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(InputChainSlots, EmptyStagesAreSkippedAndHandlersCanBeRemoved) {
    std::string log;
    FakeHandler k('k', &log), p('p', &log);
    CViewInputChain chain;
    chain.SetHandler(S::VectorTool, &k);
    chain.SetHandler(S::PaintDriver, &p);
    EXPECT_FALSE(chain.Dispatch(Event(T::Press)));
    EXPECT_EQ(log, "kp");
    chain.SetHandler(S::VectorTool, nullptr);
    EXPECT_EQ(chain.Handler(S::VectorTool), nullptr);
    log.clear();
    EXPECT_FALSE(chain.Dispatch(Event(T::Release)));
    EXPECT_EQ(log, "p");
    // Out-of-range stages are ignored.
    chain.SetHandler(S::Count, &k);
    EXPECT_EQ(chain.Handler(S::Count), nullptr);
}

// A handler that removes a later handler while the event runs: the removed one is not called.
TEST(InputChainSlots, AHandlerRemovedDuringAnEventIsNotCalled) {
    std::string log;
    CViewInputChain chain;
    FakeHandler p('p', &log);
    struct Remover : IViewInputHandler {
        CViewInputChain* chain;
        std::string* log;
        bool OnViewInput(const ViewInputEvent&) override {
            *log += 'k';
            chain->SetHandler(S::PaintDriver, nullptr);
            return false;
        }
    } k;
    k.chain = &chain;
    k.log = &log;
    chain.SetHandler(S::VectorTool, &k);
    chain.SetHandler(S::PaintDriver, &p);
    chain.Dispatch(Event(T::Press));
    EXPECT_EQ(log, "k");
}

// Whether an event is hover that changes no document: only a move without a button or the
// pointer leaving, and only when every handler it would visit says so (one that does not say,
// by default, keeps the render cancelled), also one an earlier handler might stop it before.
TEST(InputChainHover, EveryHandlerVisitedMustSayItsHoverChangesNothing) {
    struct Hover : IViewInputHandler {
        bool readOnly = true;
        bool OnViewInput(const ViewInputEvent&) override { return false; }
        bool HoverKeepsDocuments(const ViewInputEvent& e) const override { return readOnly && IsHover(e); }
    };
    struct Silent : IViewInputHandler {
        bool OnViewInput(const ViewInputEvent&) override { return true; }
    };
    auto move = [](Qt::MouseButtons held) {
        ViewInputEvent e = Event(T::Move);
        e.buttons = held;
        return e;
    };
    Hover v, k, p;
    CViewInputChain chain;
    chain.SetHandler(S::ViewModes, &v);
    chain.SetHandler(S::VectorTool, &k);
    chain.SetHandler(S::PaintDriver, &p);
    struct Case {
        const char* name;
        ViewInputEvent event;
        bool hover;
    };
    const Case cases[] = {
        {"move, no button", move(Qt::NoButton), true},
        {"leave", Event(T::Leave), true},
        {"move, left button held", move(Qt::LeftButton), false},
        {"move, right button held", move(Qt::RightButton), false},
        {"press", Event(T::Press), false},
        {"release", Event(T::Release), false},
        {"wheel", Event(T::Wheel), false},
        {"key press", Event(T::KeyPress), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chain.HoverKeepsDocuments(c.event), c.hover) << c.name;
    // One handler whose hover may edit.
    k.readOnly = false;
    EXPECT_FALSE(chain.HoverKeepsDocuments(move(Qt::NoButton)));
    k.readOnly = true;
    // A handler that does not say, even after one that would stop a press (not a move).
    Silent silent;
    chain.SetHandler(S::CropBox, &silent);
    EXPECT_FALSE(chain.HoverKeepsDocuments(move(Qt::NoButton)));
    EXPECT_FALSE(chain.HoverKeepsDocuments(Event(T::Leave)));
    chain.SetHandler(S::CropBox, nullptr);
    EXPECT_TRUE(chain.HoverKeepsDocuments(move(Qt::NoButton))) << "empty stages are skipped";
}

TEST(InputEvent, IntegerPointsFloorTheDoublePoints) {
    ViewInputEvent e;
    e.window = QPointF(10.7, -0.5);
    e.image = QPointF(3.99, -2.01);
    EXPECT_EQ(e.WindowPoint(), QPoint(10, -1));
    EXPECT_EQ(e.ImagePixel(), QPoint(3, -3));
}

} // namespace

/*
 * Converts between pointer positions, channel values and typed text, and runs a slider that
 * reports values without storing them. Value() and the bar read the array shared with the page. A
 * mouse or key action passes through Choose, which emits valueChosen; the receiver is expected to
 * store the value and call SetValue to move the marker.
 */
#include "CColorSlider.h"

#include "CMainFrameBase.h"
#include "CTriangleButton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace colourmath {

// The lower limit is one past the track's start, since 7 itself would give -2. At 8 the result is
// 257 / 100 - 2 = 0, at 57 it is 128 - 2 = 126, and at 107 it is 257 - 2 = 255.
int ValueAtX(int x) {
    x = qBound(kTrackLeft + 1, x, kTrackRight);
    // (x - 7) * 2.57 - 2 in whole numbers, so that the right end gives exactly 255.
    return (x - kTrackLeft) * 257 / 100 - 2;
}

// Not an exact inverse of ValueAtX: 127 gives 7 + 49664 / 1000 = 56, while a pointer at 56 gives
// 123.
int MarkerCentre(int value) {
    value = qBound(0, value, 255);
    return kTrackLeft + 388 * (value + 1) / 1000;
}

// The weights add up to 256, so white stays 255 and equal channels keep their value. The shift
// drops the fraction: pure green gives 38505 >> 8 = 150.
int GreyLevel(int red, int green, int blue) {
    return (77 * red + 151 * green + 28 * blue) >> 8;
}

ChannelInput ParseChannel(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {ChannelInput::Empty, 0};
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return {ChannelInput::Invalid, 0};
    // Digits only: any length is a number; more than three significant digits is above 255.
    qsizetype first = 0;
    // Stops at the last character, so "000" leaves "0" and "0007" leaves "7".
    while (first < t.size() - 1 && t.at(first) == u'0')
        ++first;
    const QStringView digits = QStringView(t).mid(first);
    // Checking the length first keeps toInt within range however many digits were typed.
    if (digits.size() > 3)
        return {ChannelInput::TooLarge, 255};
    const int v = digits.toInt();
    return v > 255 ? ChannelInput{ChannelInput::TooLarge, 255} : ChannelInput{ChannelInput::Ok, v};
}

} // namespace colourmath

namespace {
bool HasActiveView() {
    return GetActiveTessaronView() != nullptr;
}
CColorSlider::ViewCheck& ViewSeam() {
    static CColorSlider::ViewCheck check = &HasActiveView;
    return check;
}
} // namespace

// One check serves all sliders. Null selects the default, so the stored pointer can be called
// untested.
CColorSlider::ViewCheck CColorSlider::SetViewCheck(ViewCheck check) {
    ViewCheck old = ViewSeam();
    ViewSeam() = check ? check : &HasActiveView;
    return old;
}

// The channel indexes three-element arrays unchecked and must be 0 to 2. The channels array must
// already hold values and must outlive the slider.
CColorSlider::CColorSlider(int channel, const std::array<int, 3>* channels, QWidget* parent)
    : QWidget(parent), m_channel(channel), m_channels(channels) {
    static const char* const names[] = {"RedSlider", "GreenSlider", "BlueSlider"};
    setObjectName(QString::fromLatin1(names[channel]));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_marker = new CTriangleButton(this);
    // The marker is a picture of the value: presses on it go to the slider, which drags it.
    m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marker->setFocusPolicy(Qt::NoFocus);
    m_marker->resize(12, 8);
    PlaceMarker(colourmath::MarkerCentre(Value()));
}

// The marker is 12 pixels wide, so its left edge lies 6 before the centre.
void CColorSlider::PlaceMarker(int centre) {
    m_marker->move(centre - 6, 7);
}

void CColorSlider::SetValue(int value) {
    PlaceMarker(colourmath::MarkerCentre(value));
    update();
}

void CColorSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(7, 0), QPoint(107, 6)));
    const std::array<int, 3>& ch = *m_channels;
    std::array<int, 3> low = ch, high = ch;
    // For channels (10, 20, 30) the green bar runs from (10, 0, 30) to (10, 255, 30).
    low[size_t(m_channel)] = 0;
    high[size_t(m_channel)] = 255;
    QLinearGradient g(QPointF(7, 0), QPointF(107, 0));
    g.setColorAt(0, QColor(low[0], low[1], low[2]));
    g.setColorAt(1, QColor(high[0], high[1], high[2]));
    p.fillRect(QRect(7, 0, 100, 6), g);
}

// Limiting here lets the keys step past an end: Page Down at 5 asks for -11 and gives 0.
void CColorSlider::Choose(int value) {
    value = qBound(0, value, 255);
    emit valueChosen(m_channel, value);
}

void CColorSlider::FollowPointer(int x) {
    x = qBound(colourmath::kTrackLeft + 1, x, colourmath::kTrackRight);
    // This comes before PlaceMarker because the receiver may call SetValue, which moves the marker
    // to the value's own place. At x 57 the value is 126, whose place is 56; the later call puts
    // the marker at 57.
    Choose(colourmath::ValueAtX(x));
    // The marker's centre goes to the pointer, not to the value's own place.
    PlaceMarker(x);
    update();
}

void CColorSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    if (ViewSeam()())
        FollowPointer(event->position().toPoint().x());
}

void CColorSlider::mouseMoveEvent(QMouseEvent* event) {
    // The button state is tested too, so a drag whose release never arrived does not go on.
    if (m_dragging && (event->buttons() & Qt::LeftButton) && ViewSeam()())
        FollowPointer(event->position().toPoint().x());
}

void CColorSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// The keys work without an active view, as only the mouse handlers ask for one.
void CColorSlider::keyPressEvent(QKeyEvent* event) {
    const int v = Value();
    switch (event->key()) {
    case Qt::Key_Left: Choose(v - 1); break;
    case Qt::Key_Right: Choose(v + 1); break;
    case Qt::Key_PageDown: Choose(v - 16); break;
    case Qt::Key_PageUp: Choose(v + 16); break;
    case Qt::Key_Home: Choose(0); break;
    case Qt::Key_End: Choose(255); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

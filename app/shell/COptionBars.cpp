/*
 * Builds the strip of tool options: a stack with one page per OptionBar code, whose controls edit
 * the values held in CToolSettings. A user's change goes from the control through Store into the
 * settings; Refresh carries values the other way, using setters that do not trigger the storing
 * handlers. A change of tool arrives as optionBarChanged and brings the matching page to the
 * front. Controls are found by object name within their page, so the names given in MakePage must
 * match those in SetTexts and Refresh. Line width stands apart, since it is shown in a chosen unit
 * and converted with the document's resolution.
 */
#include "COptionBars.h"

#include "CTextToolBar.h"
#include "CMessageDlg.h"
#include "VectorPropLogic.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "painttool/PatternTiles.h"
#include "common/StringTable.h"
#include "ToolPictures.h"
#include "input/ToolTable.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using tools::OptionBar;

// ---- CSpinEdit ----------------------------------------------------------------------------------

CSpinEdit::CSpinEdit(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(new QToolButton(this)), m_down(new QToolButton(this)),
      m_min(minimum), m_max(maximum), m_spinMin(minimum), m_spinMax(maximum), m_value(minimum) {
    // Two ranges are kept: m_min to m_max limits what may be typed, m_spinMin to m_spinMax where
    // the arrows stop. Both start equal.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_edit->setFixedWidth(60);
    // The filter sees Up and Down before the line edit does and turns them into steps.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit);
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (QToolButton* b : {m_up, m_down}) {
        b->setArrowType(b == m_up ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        // Holding an arrow emits clicked repeatedly, so the value keeps stepping.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        arrows->addWidget(b);
    }
    row->addLayout(arrows);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    // textEdited comes from user edits alone, not from setText. That is why the class can rewrite
    // the field inside its own handler without recursion, and why Step has to call OnTextEdited
    // itself.
    connect(m_edit, &QLineEdit::textEdited, this, &CSpinEdit::OnTextEdited);
    SetValue(minimum);
}

// Leaves *value unchanged on failure. Surrounding spaces are dropped and a sign is accepted in
// first place only, so " +12 " gives 12 and "1-2" fails.
bool CSpinEdit::ParseInteger(const QString& text, int* value) {
    // Plain decimal digits with an optional sign, whatever the locale: no group separators and
    // no decimals, so "1,5" and "1.5" are no integers anywhere.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && (c == u'-' || c == u'+')))
            return false;
    }
    bool ok = false;
    // A lone sign passes the loop above and fails here, as does a number too long for 64 bits.
    // Then 2147483648 parses but is refused by the int limits.
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return false;
    *value = int(v);
    return true;
}

// Emits nothing and checks no range, so stored options can be shown without being stored again.
// The caller answers for the value.
void CSpinEdit::SetValue(int value) {
    m_value = value;
    m_edit->setText(QString::number(value));
}

// Affects the arrows and the Up and Down keys; the current value stays even if it is outside. The
// minimum must not exceed the maximum, as Step clamps between them.
void CSpinEdit::SetSpinRange(int minimum, int maximum) {
    m_spinMin = minimum;
    m_spinMax = maximum;
}

void CSpinEdit::Step(int delta) {
    // The arrows stop at the ends of their range; a typed value beyond it only steps back in.
    if ((delta > 0 && m_value >= m_spinMax) || (delta < 0 && m_value <= m_spinMin))
        return;
    // With arrows limited to 131071 and 200000 typed, up does nothing and down clamps 199999 to
    // 131071. The sum is made in a wider type so it cannot overflow int.
    const long long next = std::clamp<long long>((long long)m_value + delta, m_spinMin, m_spinMax);
    const QString text = QString::number(next);
    m_edit->setText(text);
    OnTextEdited(text);
}

// Runs on every keystroke, so each intermediate text must itself be valid. With a range of 1 to
// 5000, typing 0 after 505 gives 5050, which is refused, and 505 comes back.
void CSpinEdit::OnTextEdited(const QString& text) {
    int v = 0;
    if (ParseInteger(text, &v) && v >= m_min && v <= m_max) {
        m_value = v;
        emit valueAccepted(v);
        return;
    }
    // Not taken: the last accepted value comes back at once.
    m_edit->setText(QString::number(m_value));
    // With the restored number selected, the next digit replaces it. This matters after clearing
    // the field, since the old value returns immediately.
    m_edit->selectAll();
    // Only a readable integer above the maximum gets a message; letters, an empty field, values
    // below the minimum and numbers beyond int are put back silently. The field is restored before
    // the message appears.
    if (m_messageAbove && ParseInteger(text, &v) && v > m_max)
        ShowMessage(VecPropInputError{VecPropInputError::kOutOfRange, m_min, m_max}.Text(GetLanguage()), this);
}

bool CSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consumed here, so the line edit does not also act on the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- CPatternPicker -----------------------------------------------------------------------------

CPatternPicker::CPatternPicker(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("PatternPicker"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(2);
    // Patterns count from 1, while m_buttons counts from 0; PatternButton does the conversion.
    for (int k = 1; k <= patterns::kPatternCount; ++k) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("pattern%1").arg(k));
        b->setCheckable(true);
        // Exclusive among the buttons of the same parent, so checking one unchecks the previous
        // one.
        b->setAutoExclusive(true);
        b->setFixedSize(31, 31);
        b->setIconSize(QSize(25, 25));
        b->setIcon(QPixmap::fromImage(patterns::PatternPicture(k, 25)));
        // A choice updates the mark and reports the pattern but does not hide the picker, so
        // several patterns can be tried in a row.
        connect(b, &QToolButton::clicked, this, [this, k] {
            SetPattern(k);
            emit patternChosen(k);
        });
        // Six to a row: pattern 8 goes to row 7 / 6 = 1, column 7 % 6 = 1, the second place of the
        // second row.
        grid->addWidget(b, (k - 1) / 6, (k - 1) % 6);
        m_buttons.append(b);
    }
    SetPattern(1);
}

QToolButton* CPatternPicker::PatternButton(int pattern) const {
    return pattern >= 1 && pattern <= m_buttons.size() ? m_buttons.at(pattern - 1) : nullptr;
}

// Emits no patternChosen, as setChecked is not a click. A number outside the patterns leaves the
// current mark alone.
void CPatternPicker::SetPattern(int pattern) {
    if (QToolButton* b = PatternButton(pattern))
        b->setChecked(true);
}

void CPatternPicker::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter closes the picker just as Esc does; the choice was already reported at the click.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- The strip ----------------------------------------------------------------------------------

namespace {

// Text must stay the last OptionBar code, and the codes must run from 0 without gaps, because they
// serve as page indexes.
constexpr int kBarCount = int(OptionBar::Text) + 1;
constexpr int kRadiusMax = 5000;
constexpr int kRangeMax = 1000000;
constexpr int kCloneSpinMax = 131071;

// The fill-style buttons left to right and the style each gives.
constexpr struct {
    const char* name;
    // The stored style is not the button's position: the third button gives 3 and the fourth gives
    // 2.
    int style;
} kFillButtons[] = {{"linear", 0}, {"reflected", 1}, {"diamond", 3}, {"radial", 2}};

// A small picture of a gradient style for its button.
QPixmap FillStyleIcon(int style) {
    QPixmap pm(24, 16);
    QPainter p(&pm);
    const QRectF r(0, 0, 24, 16);
    const QPointF c = r.center();
    // The linear and radial classes add no data of their own, so assigning them to a plain
    // QGradient loses nothing.
    QGradient g;
    if (style == 0) {
        QLinearGradient l(0, 0, 24, 0);
        l.setColorAt(0, Qt::black);
        l.setColorAt(1, Qt::white);
        g = l;
    } else if (style == 1) {
        QLinearGradient l(0, 0, 24, 0);
        l.setColorAt(0, Qt::white);
        l.setColorAt(0.5, Qt::black);
        l.setColorAt(1, Qt::white);
        g = l;
    } else {
        // The radius of 12 reaches white at the left and right edges; at top and bottom, 8 pixels
        // from the centre, the picture is cut two thirds of the way.
        QRadialGradient rg(c, 12);
        rg.setColorAt(0, Qt::black);
        rg.setColorAt(1, Qt::white);
        g = rg;
    }
    p.fillRect(r, g);
    if (style == 3) {
        // Diamond: the radial picture cut to a rhombus.
        QPolygonF outside;
        // The rectangle and the rhombus form one polygon. Under the odd-even rule the rhombus
        // counts as outside, so white covers just the four corners.
        outside << QPointF(0, 0) << QPointF(24, 0) << QPointF(24, 16) << QPointF(0, 16) << QPointF(0, 0)
                << QPointF(0, 8) << QPointF(12, 16) << QPointF(24, 8) << QPointF(12, 0) << QPointF(0, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(outside, Qt::OddEvenFill);
    }
    return pm;
}

// The variant whose icon stands for a tool code; -1 when none.
int VariantOfCode(int code) {
    // The first variant with the code wins when several share it.
    for (const tools::ToolVariant& v : tools::Variants())
        if (v.toolCode == code)
            return v.variant;
    return -1;
}

// Decides which pages get an icon label in MakePage; on the others IconArea returns null and
// UpdateIcon has nothing to do.
bool HasIcon(int bar) {
    return bar == int(OptionBar::Icon) || bar == int(OptionBar::Radius) || bar == int(OptionBar::Retouch) ||
           bar == int(OptionBar::LineWidth);
}

} // namespace

COptionBarStrip::COptionBarStrip(CToolSettings& tools, QWidget* parent)
    : QToolBar(parent), m_tools(tools), m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("OptionBars"));
    setMovable(false);
    setFloatable(false);
    // Disabled so that the strip cannot be switched off from the main window's toolbar menu.
    toggleViewAction()->setEnabled(false);
    // Pages are added in code order, which makes the stack index equal to the bar code. All of
    // them must exist before SetTexts and Refresh, which use members such as m_text, m_unit and
    // m_picker unchecked.
    for (int bar = 0; bar < kBarCount; ++bar)
        m_stack->addWidget(MakePage(bar));
    addWidget(m_stack);
    SetTexts();
    Refresh();
    connect(&m_tools, &CToolSettings::optionBarChanged, this, [this](int bar) { ShowBar(bar); });
    // The signal reports later changes; the bar already current has to be shown by hand.
    ShowBar(m_tools.ShownOptionBar());
}

template <typename F>
void COptionBarStrip::Store(F change) {
    // Works on a copy and hands the whole set back, so the fields that change does not touch keep
    // their values and the settings object sees a single update.
    ToolOptionValues o = m_tools.Options();
    change(o);
    m_tools.SetOptions(o);
}

// The page must already have its layout. The label stays empty until SetTexts finds it by name,
// and a name needs to be unique only within its page.
QLabel* COptionBarStrip::AddLabel(QWidget* page, const char* name) {
    auto* label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    page->layout()->addWidget(label);
    return label;
}

// Typing is limited to min through max, the arrows to min through spinMax.
CSpinEdit* COptionBarStrip::AddSpin(QWidget* page, const char* name, int min, int max, int spinMax,
                                    std::function<void(int)> store) {
    auto* spin = new CSpinEdit(min, max, page);
    spin->setObjectName(QString::fromLatin1(name));
    spin->SetSpinRange(min, spinMax);
    connect(spin, &CSpinEdit::valueAccepted, this, std::move(store));
    page->layout()->addWidget(spin);
    return spin;
}

// Connected to clicked rather than toggled, so Refresh can check a button without storing
// anything.
QAbstractButton* COptionBarStrip::AddRadio(QWidget* page, const char* name, std::function<void()> onClick) {
    auto* radio = new QRadioButton(page);
    radio->setObjectName(QString::fromLatin1(name));
    connect(radio, &QRadioButton::clicked, this, std::move(onClick));
    page->layout()->addWidget(radio);
    return radio;
}

QWidget* COptionBarStrip::MakePage(int bar) {
    auto* page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("OptionBar%1").arg(bar));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(4, 1, 4, 1);
    // Added first, so the icon stands at the left end of the row.
    if (HasIcon(bar)) {
        auto* icon = AddLabel(page, "icon");
        icon->setFixedSize(26, 22);
    }
    // Makes a slot that writes one integer option through a pointer to member. The member is
    // captured by value because the slot outlives this call; the inner lambda may use references,
    // as Store runs it at once.
    auto field = [this](int ToolOptionValues::*member) {
        return [this, member](int v) { Store([&](ToolOptionValues& o) { o.*member = v; }); };
    };
    auto radiusAndRange = [&](int ToolOptionValues::*radiusMember, int ToolOptionValues::*rangeMember, int rangeMax,
                              int spinMax) {
        AddLabel(page, "radiusLabel");
        AddSpin(page, "radius", 1, kRadiusMax, kRadiusMax, field(radiusMember));
        AddLabel(page, "rangeLabel");
        CSpinEdit* range = AddSpin(page, "range", 1, rangeMax, spinMax, field(rangeMember));
        // Retouch and sponge ranges check their upper limit aloud; the clone stamp's has none.
        range->SetMessageAbove(rangeMax == kRangeMax);
    };
    switch (OptionBar(bar)) {
    case OptionBar::Blank:
    case OptionBar::Icon:
        break;
    case OptionBar::Radius:
        AddLabel(page, "radiusLabel");
        AddSpin(page, "radius", 1, kRadiusMax, kRadiusMax, field(&ToolOptionValues::radius));
        break;
    case OptionBar::Airbrush:
        // Made with the others but shown by no tool: the airbrush shows the radius bar, so the
        // mode keeps its start (the bitmap airbrush).
        AddLabel(page, "radiusLabel");
        AddSpin(page, "radius", 1, kRadiusMax, kRadiusMax, field(&ToolOptionValues::airRadius));
        // Refresh reads the mode the same way: 1 checks this button, any other value the pixel
        // one.
        AddRadio(page, "bitmapMode", [this] { Store([](ToolOptionValues& o) { o.airMode = 1; }); });
        AddRadio(page, "pixelMode", [this] { Store([](ToolOptionValues& o) { o.airMode = 0; }); });
        break;
    case OptionBar::CloneStamp:
        // Any positive range is taken when typed; the arrows stop earlier.
        radiusAndRange(&ToolOptionValues::cloneRadius, &ToolOptionValues::cloneRange, INT_MAX, kCloneSpinMax);
        break;
    case OptionBar::Retouch:
        radiusAndRange(&ToolOptionValues::retouchRadius, &ToolOptionValues::retouchRange, kRangeMax, kRangeMax);
        break;
    case OptionBar::PatternStamp:
        AddLabel(page, "radiusLabel");
        AddSpin(page, "radius", 1, kRadiusMax, kRadiusMax, field(&ToolOptionValues::patternRadius));
        AddLabel(page, "patternLabel");
        // The swatch and the picker are created in this case alone, yet Refresh uses them for
        // every bar; removing this page would leave those pointers without an object.
        m_swatch = AddLabel(page, "patternSwatch");
        m_swatch->setFixedSize(25, 25);
        m_choose = new QToolButton(page);
        m_choose->setObjectName(QStringLiteral("choosePattern"));
        m_choose->setArrowType(Qt::DownArrow);
        m_choose->setFixedSize(12, 25);
        connect(m_choose, &QToolButton::clicked, this, &COptionBarStrip::ShowPatternPicker);
        row->addWidget(m_choose);
        m_picker = new CPatternPicker(this);
        // Storing the pattern does not by itself redraw the swatch, so it is set here too.
        connect(m_picker, &CPatternPicker::patternChosen, this, [this](int k) {
            Store([k](ToolOptionValues& o) { o.pattern = k; });
            m_swatch->setPixmap(QPixmap::fromImage(patterns::PatternPicture(k, 25)));
        });
        break;
    case OptionBar::FillStyle: {
        AddLabel(page, "styleLabel");
        for (const auto& f : kFillButtons) {
            auto* b = new QToolButton(page);
            b->setObjectName(QString::fromLatin1(f.name));
            b->setCheckable(true);
            b->setAutoExclusive(true);
            b->setIcon(FillStyleIcon(f.style));
            b->setIconSize(QSize(24, 16));
            // Copied so that the lambda carries its own value after the loop has moved on.
            const int style = f.style;
            connect(b, &QToolButton::clicked, this, [this, style] {
                Store([style](ToolOptionValues& o) { o.fillStyle = style; });
            });
            row->addWidget(b);
        }
        break;
    }
    case OptionBar::Tolerance:
        AddLabel(page, "toleranceLabel");
        AddLabel(page, "redLabel");
        // Zero is a valid tolerance, unlike the radii and ranges, which begin at 1.
        AddSpin(page, "red", 0, 255, 255, field(&ToolOptionValues::toleranceR));
        AddLabel(page, "greenLabel");
        AddSpin(page, "green", 0, 255, 255, field(&ToolOptionValues::toleranceG));
        AddLabel(page, "blueLabel");
        AddSpin(page, "blue", 0, 255, 255, field(&ToolOptionValues::toleranceB));
        break;
    case OptionBar::Sponge:
        radiusAndRange(&ToolOptionValues::spongeRadius, &ToolOptionValues::spongeRange, kRangeMax, kRangeMax);
        AddRadio(page, "lessen", [this] { Store([](ToolOptionValues& o) { o.spongeMode = 1; }); });
        AddRadio(page, "raise", [this] { Store([](ToolOptionValues& o) { o.spongeMode = 0; }); });
        break;
    case OptionBar::LineWidth:
        AddLabel(page, "widthLabel");
        // Does not use field, since the typed number must first be converted with unit and
        // resolution.
        AddSpin(page, "width", 1, kRadiusMax, kRadiusMax, [this](int v) { OnWidthAccepted(v); });
        AddLabel(page, "unitLabel");
        m_unit = new QComboBox(page);
        m_unit->setObjectName(QStringLiteral("unit"));
        row->addWidget(m_unit);
        // activated reports user choices alone, so refilling the list in SetTexts and resetting
        // the index in OnUnitChanged do not come back here.
        connect(m_unit, &QComboBox::activated, this, &COptionBarStrip::OnUnitChanged);
        break;
    case OptionBar::Text:
        m_text = new CTextToolBar(m_tools, page);
        m_text->setObjectName(QStringLiteral("textBar"));
        row->addWidget(m_text);
        break;
    }
    // The stretch takes the spare width and keeps the controls together at the left.
    row->addStretch(1);
    return page;
}

// May be called again to replace the texts: labels are overwritten and the unit list is rebuilt
// with its selection kept.
void COptionBarStrip::SetTexts() {
    // Handles labels and buttons alike; a name not found on the page is skipped without notice.
    auto setText = [this](int bar, const char* name, int id) {
        if (auto* w = Bar(bar)->findChild<QWidget*>(QString::fromLatin1(name))) {
            if (auto* l = qobject_cast<QLabel*>(w))
                l->setText(GetQString(id));
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                b->setText(GetQString(id));
        }
    };
    for (OptionBar b : {OptionBar::Radius, OptionBar::Airbrush, OptionBar::CloneStamp, OptionBar::Retouch,
                        OptionBar::PatternStamp, OptionBar::Sponge})
        setText(int(b), "radiusLabel", 224);
    for (OptionBar b : {OptionBar::CloneStamp, OptionBar::Retouch, OptionBar::Sponge})
        setText(int(b), "rangeLabel", 227);
    setText(int(OptionBar::Airbrush), "bitmapMode", 225);
    setText(int(OptionBar::Airbrush), "pixelMode", 226);
    setText(int(OptionBar::PatternStamp), "patternLabel", 228);
    setText(int(OptionBar::FillStyle), "styleLabel", 204);
    setText(int(OptionBar::Tolerance), "toleranceLabel", 239);
    setText(int(OptionBar::Tolerance), "redLabel", 240);
    setText(int(OptionBar::Tolerance), "greenLabel", 241);
    setText(int(OptionBar::Tolerance), "blueLabel", 242);
    setText(int(OptionBar::Sponge), "lessen", 243);
    setText(int(OptionBar::Sponge), "raise", 244);
    setText(int(OptionBar::LineWidth), "widthLabel", 186);
    setText(int(OptionBar::LineWidth), "unitLabel", 185);
    m_text->SetTexts();
    // On the first call the list is empty and its index is -1, so m_unitIndex supplies the
    // selection. Later the shown index must be saved before clear, which resets it.
    const int current = m_unit->currentIndex() < 0 ? m_unitIndex : m_unit->currentIndex();
    m_unit->clear();
    // The order matters: an item's index is the unit number given to the CVectorTool conversions.
    for (int id : {333, 192, 193, 194, 195})
        m_unit->addItem(GetQString(id));
    m_unit->setCurrentIndex(current);
}

// Shows the stored options without storing any, which lets ShowBar call it at every change of bar.
void COptionBarStrip::Refresh() {
    const ToolOptionValues& o = m_tools.Options();
    auto show = [this](OptionBar bar, const char* name, int v) {
        if (CSpinEdit* s = SpinEdit(int(bar), name))
            s->SetValue(v);
    };
    show(OptionBar::Radius, "radius", o.radius);
    show(OptionBar::Airbrush, "radius", o.airRadius);
    show(OptionBar::CloneStamp, "radius", o.cloneRadius);
    show(OptionBar::CloneStamp, "range", o.cloneRange);
    show(OptionBar::Retouch, "radius", o.retouchRadius);
    show(OptionBar::Retouch, "range", o.retouchRange);
    show(OptionBar::PatternStamp, "radius", o.patternRadius);
    show(OptionBar::Tolerance, "red", o.toleranceR);
    show(OptionBar::Tolerance, "green", o.toleranceG);
    show(OptionBar::Tolerance, "blue", o.toleranceB);
    show(OptionBar::Sponge, "radius", o.spongeRadius);
    show(OptionBar::Sponge, "range", o.spongeRange);
    // Comes from the strip's own m_width, the number in the current unit, not from the options.
    show(OptionBar::LineWidth, "width", m_width);
    // Checking one button is enough, as the radio buttons of a page exclude each other.
    Button(int(OptionBar::Airbrush), o.airMode == 1 ? "bitmapMode" : "pixelMode")->setChecked(true);
    Button(int(OptionBar::Sponge), o.spongeMode == 1 ? "lessen" : "raise")->setChecked(true);
    // Clamped for display; the stored pattern is not corrected.
    const int pattern = std::clamp(o.pattern, 1, patterns::kPatternCount);
    m_picker->SetPattern(pattern);
    m_swatch->setPixmap(QPixmap::fromImage(patterns::PatternPicture(pattern, 25)));
    // A style that matches none of the buttons leaves the earlier mark in place.
    for (const auto& f : kFillButtons)
        if (f.style == o.fillStyle)
            Button(int(OptionBar::FillStyle), f.name)->setChecked(true);
}

QPoint COptionBarStrip::PickerPlace(const QWidget* frame) {
    // (230, 25) of the frame's client area, which begins below its menu bar.
    int top = 0;
    // bottom() is the last row inside the menu bar, hence the plus one. A bar 22 pixels high at
    // the top ends at row 21, so top is 22 and the picker goes to (230, 47) in the frame.
    if (auto* main = qobject_cast<const QMainWindow*>(frame); main && main->menuWidget() && main->menuWidget()->isVisible())
        top = main->menuWidget()->geometry().bottom() + 1;
    return frame->mapToGlobal(QPoint(230, top + 25));
}

void COptionBarStrip::ShowPatternPicker() {
    // The button works as a toggle while the picker is open.
    if (m_picker->isVisible()) {
        m_picker->hide();
        return;
    }
    m_picker->adjustSize();
    m_picker->move(PickerPlace(window()));
    m_picker->show();
    // Focus goes to the picker after it is shown, so Esc and Enter reach its key handler.
    m_picker->setFocus(Qt::PopupFocusReason);
}

int COptionBarStrip::ShownBar() const { return m_stack->currentIndex(); }

// Null for an index outside the stack, which SpinEdit, Button and IconArea check before searching.
QWidget* COptionBarStrip::Bar(int bar) const { return m_stack->widget(bar); }

CSpinEdit* COptionBarStrip::SpinEdit(int bar, const char* name) const {
    QWidget* page = Bar(bar);
    return page ? page->findChild<CSpinEdit*>(QString::fromLatin1(name)) : nullptr;
}

QAbstractButton* COptionBarStrip::Button(int bar, const char* name) const {
    QWidget* page = Bar(bar);
    return page ? page->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

QLabel* COptionBarStrip::IconArea(int bar) const {
    QWidget* page = Bar(bar);
    return page ? page->findChild<QLabel*>(QStringLiteral("icon")) : nullptr;
}

void COptionBarStrip::ShowBar(int bar) {
    // An unknown code shows the blank page instead of leaving the previous tool's controls up.
    if (bar < 0 || bar >= kBarCount)
        bar = int(OptionBar::Blank);
    Refresh();
    m_stack->setCurrentIndex(bar);
    // Must follow the page change, because UpdateIcon works on the page now shown.
    UpdateIcon();
}

void COptionBarStrip::UpdateIcon() {
    QLabel* icon = IconArea(ShownBar());
    if (!icon)
        return;
    // The tool's own icon; an empty area for a code without one, so no stale icon stays.
    const int variant = VariantOfCode(m_tools.BarToolCode());
    icon->setPixmap(variant >= 0 ? toolpictures::ToolIcon(variant) : QPixmap());
}

void COptionBarStrip::OnWidthAccepted(int width) {
    // Kept even when nothing is stored below, otherwise the next Refresh would put the old number
    // back.
    m_width = width;
    // Without a document window only the shown width changes.
    const int dpi = m_dpi ? m_dpi() : 0;
    // m_dpi may be unset or give no resolution; both arrive here as 0 and end the conversion.
    if (dpi <= 0)
        return;
    m_tools.SetLineWidth(CVectorTool::PixelsToLineWidthAt(width, unsigned(m_unitIndex), dpi));
}

void COptionBarStrip::OnUnitChanged(int unit) {
    const int dpi = m_dpi ? m_dpi() : 0;
    if (dpi <= 0) {
        // Without a document window the unit stays as it was.
        m_unit->setCurrentIndex(m_unitIndex);
        return;
    }
    m_unitIndex = unit;
    // The same physical width shown in the new unit.
    // A width too thin for the unit shows as its smallest value.
    m_width = qBound(1, CVectorTool::LineWidthToPixelsAt(m_tools.LineWidth(), unsigned(unit), dpi), kRadiusMax);
    // Just the display changes: the stored line width is not written, so rounding and the limits
    // of 1 and 5000 do not creep into it when units are switched back and forth.
    SpinEdit(int(OptionBar::LineWidth), "width")->SetValue(m_width);
}

#include "CAnnotation.h"

#include "PlxByteIO.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_map>

namespace {
constexpr double kDegToRad = std::numbers::pi / 180.0;
LFPOINT Add(LFPOINT a, LFPOINT b) { return LFPOINT{a.x + b.x, a.y + b.y}; }
LFPOINT Mul(LFPOINT a, double k) { return LFPOINT{a.x * k, a.y * k}; }
double Dot(LFPOINT a, LFPOINT b) { return a.x * b.x + a.y * b.y; }
LFPOINT Sub(LFPOINT a, LFPOINT b) { return LFPOINT{a.x - b.x, a.y - b.y}; }
bool Finite(LFPOINT p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// Unit vectors along the text (u) and down its lines (v) on a y-down screen.
void Axes(double angleDeg, LFPOINT& u, LFPOINT& v) {
    double a = angleDeg * kDegToRad;
    u = LFPOINT{std::cos(a), -std::sin(a)};
    v = LFPOINT{std::sin(a), std::cos(a)};
}
constexpr int32_t kMaxFontHeight = 7200 * 100; // letters a hundred inches high
} // namespace

CAnnotation::CAnnotation(LFPOINT posLP, COLORREF colour, const PlxLogFont& font, std::u16string text)
    : CVectorShape(kText), m_ptPos(posLP), m_cr(colour), m_font(font) {
    m_dAngle = font.lfEscapement / 10.0;
    SetText(std::move(text));
    UpdateBoxFrame();
    bakPt();
}

void CAnnotation::SetText(std::u16string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    m_text = std::move(text);
}

void CAnnotation::bakPt() {
    m_bakPos = m_ptPos;
    m_bakFont = m_font;
    m_bakAngle = m_dAngle;
    m_bakCorner = m_corner;
}

QSizeF CAnnotation::TextSizeLP(const PlxLogFont& f, const std::u16string& text) {
    double px = PlxTextMeasure::LPToPixels(std::abs(static_cast<double>(f.lfHeight)));
    QSizeF s = PlxTextMeasure::Measure(f, px, QString::fromStdU16String(text));
    return QSizeF(PlxTextMeasure::PixelsToLP(s.width()), PlxTextMeasure::PixelsToLP(s.height()));
}

void CAnnotation::LayOut(double w, double h) {
    LFPOINT u, v;
    Axes(m_dAngle, u, v);
    m_corner[0] = m_ptPos;
    m_corner[1] = Add(m_ptPos, Mul(u, w));
    m_corner[2] = Add(m_corner[1], Mul(v, h));
    m_corner[3] = Add(m_ptPos, Mul(v, h));
    UpdateBorderRect();
}

void CAnnotation::UpdateBoxFrame() {
    QSizeF s = TextSizeLP(m_font, m_text);
    LayOut(s.width(), s.height());
}

void CAnnotation::UpdateBorderRect() {
    LFRECT r{m_corner[0].x, m_corner[0].y, m_corner[0].x, m_corner[0].y};
    for (const LFPOINT& c : m_corner) {
        r.left = std::min(r.left, c.x);
        r.top = std::min(r.top, c.y);
        r.right = std::max(r.right, c.x);
        r.bottom = std::max(r.bottom, c.y);
    }
    // Bit for bit: a box that stays as it was records no change.
    if (std::memcmp(&r, &m_rcBorder, sizeof r) == 0) return;
    m_rcBorder = r;
    Changed();
}

LFRECT CAnnotation::GetBox() const {
    return LFRECT{PlxTextMeasure::LPToPixels(m_rcBorder.left), PlxTextMeasure::LPToPixels(m_rcBorder.top),
                  PlxTextMeasure::LPToPixels(m_rcBorder.right), PlxTextMeasure::LPToPixels(m_rcBorder.bottom)};
}

void CAnnotation::Move(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    m_ptPos = LFPOINT{m_bakPos.x + dx, m_bakPos.y + dy};
    for (int i = 0; i < 4; ++i) m_corner[i] = LFPOINT{m_bakCorner[i].x + dx, m_bakCorner[i].y + dy};
    UpdateBorderRect();
}

LFPOINT CAnnotation::HandlePoint(int h) const {
    if (h >= 0 && h < 4) return m_corner[h];
    if (h >= 4 && h < 8) {
        const LFPOINT& a = m_corner[h - 4];
        const LFPOINT& b = m_corner[(h - 3) % 4];
        return LFPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    return m_ptPos;
}

void CAnnotation::FreeTransForm(LFPOINT now, LFPOINT press, int handle) {
    if (handle < 0 || handle > 7 || !Finite(now) || !Finite(press)) return;
    LFPOINT u, v;
    Axes(m_bakAngle, u, v);
    const LFPOINT c0 = m_bakCorner[0];
    const double bakW = Dot(Sub(m_bakCorner[1], c0), u);
    const double bakH = Dot(Sub(m_bakCorner[3], c0), v);
    if (!(bakH > 0)) return; // no measurable frame to scale from
    const LFPOINT d = Sub(now, press);
    const double du = Dot(d, u), dv = Dot(d, v);
    double w = bakW, h = bakH;
    int fixed = 0; // corner that stays
    switch (handle) {
    case 0: w -= du, h -= dv, fixed = 2; break;
    case 1: w += du, h -= dv, fixed = 3; break;
    case 2: w += du, h += dv, fixed = 0; break;
    case 3: w -= du, h += dv, fixed = 1; break;
    case 4: h -= dv, fixed = 3; break;
    case 5: w += du, fixed = 0; break;
    case 6: h += dv, fixed = 0; break;
    case 7: w -= du, fixed = 1; break;
    }
    // Never flip or collapse the text: scale factors stay within 1/100 .. 100.
    const double sy = std::clamp(h / bakH, 0.01, 100.0);
    const double sx = bakW > 0 ? std::clamp(w / bakW, 0.01, 100.0) : sy;
    PlxLogFont f = m_bakFont;
    double newH = std::clamp(std::abs(static_cast<double>(f.lfHeight)) * sy, 1.0, static_cast<double>(kMaxFontHeight));
    f.lfHeight = static_cast<int32_t>(std::lround(f.lfHeight < 0 ? -newH : newH));
    // A non-uniform scale fixes the character width; a uniform one scales a given width.
    if (std::abs(sx - sy) > 1e-9 || f.lfWidth != 0) {
        double natural = f.lfWidth > 0 ? f.lfWidth : std::abs(static_cast<double>(m_bakFont.lfHeight)) * 0.5;
        f.lfWidth = static_cast<int32_t>(std::clamp(std::lround(natural * sx), 1L, static_cast<long>(kMaxFontHeight)));
    }
    m_font = f;
    m_dAngle = m_bakAngle;
    QSizeF s = TextSizeLP(m_font, m_text);
    const double nw = s.width(), nh = s.height();
    const LFPOINT offs[4] = {{0, 0}, {nw, 0}, {nw, nh}, {0, nh}};
    const LFPOINT fixedPt = m_bakCorner[fixed];
    m_ptPos = Sub(fixedPt, Add(Mul(u, offs[fixed].x), Mul(v, offs[fixed].y)));
    LayOut(nw, nh);
}

bool CAnnotation::IsPtInArea(LFPOINT pt) const {
    if (!Finite(pt)) return false;
    bool in = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        const LFPOINT& a = m_corner[i];
        const LFPOINT& b = m_corner[j];
        if ((a.y > pt.y) != (b.y > pt.y)) {
            double x = (b.x - a.x) * (pt.y - a.y) / (b.y - a.y) + a.x;
            if (pt.x < x) in = !in;
        }
    }
    return in;
}

bool CAnnotation::IsPtOnBorPt(LFPOINT pt, int& kind, int& handle, double tol) const {
    kind = 0;
    handle = -1;
    if (!Finite(pt)) return false;
    if (!(tol >= 0)) tol = PlxTextMeasure::PixelsToLP(5);
    for (int h = 0; h < 8; ++h) {
        LFPOINT hp = HandlePoint(h);
        if (std::abs(hp.x - pt.x) <= tol && std::abs(hp.y - pt.y) <= tol) {
            kind = 1;
            handle = h;
            return true;
        }
    }
    for (int e = 0; e < 4; ++e) {
        const LFPOINT& a = m_corner[e];
        const LFPOINT& b = m_corner[(e + 1) % 4];
        LFPOINT ab = Sub(b, a);
        double len2 = Dot(ab, ab);
        double t = len2 > 0 ? std::clamp(Dot(Sub(pt, a), ab) / len2, 0.0, 1.0) : 0.0;
        LFPOINT q = Add(a, Mul(ab, t));
        if (std::hypot(pt.x - q.x, pt.y - q.y) <= tol) {
            kind = 2;
            handle = e;
            return true;
        }
    }
    return false;
}

void CAnnotation::Translate(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const double lx = PlxTextMeasure::PixelsToLP(dx), ly = PlxTextMeasure::PixelsToLP(dy);
    m_ptPos = LFPOINT{m_ptPos.x + lx, m_ptPos.y + ly};
    for (auto& c : m_corner) c = LFPOINT{c.x + lx, c.y + ly};
    UpdateBorderRect();
    bakPt();
}

void CAnnotation::ScaleTranslation(double sx, double sy, double dx, double dy) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0 || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    const double lx = PlxTextMeasure::PixelsToLP(dx), ly = PlxTextMeasure::PixelsToLP(dy);
    m_ptPos = LFPOINT{m_ptPos.x / sx + lx, m_ptPos.y / sy + ly};
    double h = std::clamp(std::abs(m_font.lfHeight / sy), 1.0, static_cast<double>(kMaxFontHeight));
    m_font.lfHeight = static_cast<int32_t>(std::lround(m_font.lfHeight < 0 ? -h : h));
    if (m_font.lfWidth != 0)
        m_font.lfWidth = static_cast<int32_t>(std::clamp(std::abs(m_font.lfWidth / sx), 1.0, static_cast<double>(kMaxFontHeight)));
    UpdateBoxFrame();
    bakPt();
}

namespace {

// Texts laid out once and drawn again from their layout while their text, font and pixel size
// stay: shaping a text costs several times more than drawing its glyphs. The layout is the one
// QPainter::drawText makes for one left- and top-aligned line (one line of the text, trailing
// spaces included, at a whole pixel from the top), so drawing it gives the same pixels. A text
// drawText would lay out or draw otherwise (several lines, tabs, mnemonics, a clip to its
// rectangle, a right-to-left painter) keeps drawText. The direction of the painter (left to
// right, or found from the text) is the layout's.
//
// Layouts hold font engines, and Qt keeps font engines per thread: each thread keeps layouts of
// its own. The main thread's are dropped when the application object goes (its font engines go
// with it); another thread's when it ends.
struct TextLayout {
    QTextLayout layout;
    QRectF bounds; // what the line covers, from the top left corner of the text
    bool fits = false; // within the rectangle drawText would be given (DrawRect)
};

// The rectangle a text of the font is drawn in (its text is clipped to it when it does not fit).
QRectF DrawRect(const PlxLogFont& f, double px, const QString& text) {
    const QSizeF s = PlxTextMeasure::Measure(f, px, text);
    return QRectF(QPointF(0, 0), QSizeF(s.width() + px, s.height() + px));
}

class TextLayouts {
public:
    // A thread keeps at most kMax layouts (about a kilobyte each for a short text; all are
    // dropped when there are more) of texts up to kMaxLength units long.
    static constexpr size_t kMax = 2048;
    static constexpr size_t kMaxLength = 256;
    // The layout of the text in the font for a painter of the given layout direction, or null
    // when the text is drawn by drawText.
    const TextLayout* Find(const PlxLogFont& f, double px, const std::u16string& text, Qt::LayoutDirection direction) {
        if (text.size() > kMaxLength || direction == Qt::RightToLeft) return nullptr;
        m_key.resize(1 + PlxLogFont::kSize + sizeof(double) + text.size() * sizeof(char16_t));
        m_key[0] = char(direction);
        f.ToBytes(reinterpret_cast<uint8_t*>(m_key.data() + 1));
        std::memcpy(m_key.data() + 1 + PlxLogFont::kSize, &px, sizeof(double));
        std::memcpy(m_key.data() + 1 + PlxLogFont::kSize + sizeof(double), text.data(), text.size() * sizeof(char16_t));
        if (const auto it = m_layouts.find(m_key); it != m_layouts.end()) return it->second.get();
        if (m_layouts.size() >= kMax) m_layouts.clear();
        return (m_layouts[m_key] = Make(f, px, text, direction)).get();
    }
    void Clear() { m_layouts.clear(); }
    static TextLayouts& OfThread() {
        // Registered again for each application object (one made after another went).
        static std::atomic<QCoreApplication*> registeredFor{nullptr};
        QCoreApplication* app = QCoreApplication::instance();
        if (app && registeredFor.load(std::memory_order_relaxed) != app && registeredFor.exchange(app) != app)
            qAddPostRoutine([] {
                OfThread().Clear();
                registeredFor = nullptr;
            });
        thread_local TextLayouts layouts;
        return layouts;
    }

private:
    static std::unique_ptr<TextLayout> Make(const PlxLogFont& f, double px, const std::u16string& text,
                                            Qt::LayoutDirection direction) {
        for (char16_t c : text)
            if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'&' || c == 0x2028 || c == 0x2029) return nullptr;
        const QString s = QString::fromStdU16String(text);
        const QFont font = PlxTextMeasure::MakeFont(f, px);
        auto t = std::make_unique<TextLayout>();
        t->layout.setText(s);
        t->layout.setFont(font);
        QTextOption option;
        option.setTextDirection(direction);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        t->layout.setTextOption(option);
        t->layout.setCacheEnabled(true);
        t->layout.beginLayout();
        QTextLine line = t->layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(0x01000000);
            line.setPosition(QPointF(0, 0));
        }
        const bool more = line.isValid() && t->layout.createLine().isValid();
        t->layout.endLayout();
        if (!line.isValid() || more) return nullptr;
        t->bounds = QRectF(0, 0, line.naturalTextWidth(), line.height());
        // Measured once with the layout: the size depends only on the font, size and text.
        t->fits = DrawRect(f, px, s).contains(t->bounds);
        return t;
    }
    std::unordered_map<std::string, std::unique_ptr<TextLayout>> m_layouts;
    std::string m_key;
};

} // namespace

void CAnnotation::Draw(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    if (!PlxRectsTouch(PlxInflate(GetBox(), 2), dc.visible)) return;
    const double px = PlxTextMeasure::LPToPixels(std::abs(static_cast<double>(m_font.lfHeight))) * zoom;
    const QPointF origin(PlxTextMeasure::LPToPixels(m_ptPos.x) * zoom, PlxTextMeasure::LPToPixels(m_ptPos.y) * zoom);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, dc.antialias);
    p.setRenderHint(QPainter::TextAntialiasing, dc.antialias);
    // Glyphs larger than a few thousand pixels cannot be read on any screen and cost Qt a
    // great deal to render; such texts show only their frame.
    if (px >= 0.5 && px <= 4096) {
        PlxLogFont f = m_font;
        if (m_nUnderline) f.lfUnderline = 1;
        p.setPen(QColor(static_cast<int>(ColorR(m_cr)), static_cast<int>(ColorG(m_cr)), static_cast<int>(ColorB(m_cr))));
        p.translate(origin);
        if (m_dAngle != 0) p.rotate(-m_dAngle);
        const TextLayout* laid =
            PlxTextMeasure::HasFontMetrics() ? TextLayouts::OfThread().Find(f, px, m_text, p.layoutDirection()) : nullptr;
        if (laid && laid->fits) {
            laid->layout.draw(&p, QPointF(0, 0));
        } else {
            const QString text = QString::fromStdU16String(m_text);
            p.setFont(PlxTextMeasure::MakeFont(f, px));
            p.drawText(DrawRect(f, px, text), Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    p.restore();
    if (dc.showSelection) DrawMarks(p, dc);
}

void CAnnotation::DrawMarks(QPainter& p, const PlxDrawContext& dc) const {
    if (m_bRemoved || !m_bSelected) return;
    const double zoom = (std::isfinite(dc.zoom) && dc.zoom > 0) ? dc.zoom : 1.0;
    if (!PlxRectsTouch(PlxInflate(GetBox(), 2), dc.visible)) return;
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        QPolygonF frame;
        for (const LFPOINT& c : m_corner)
            frame << QPointF(PlxTextMeasure::LPToPixels(c.x) * zoom, PlxTextMeasure::LPToPixels(c.y) * zoom);
        p.drawPolygon(frame);
        p.setPen(QPen(Qt::black, 1));
        for (int h = 0; h < 8; ++h) {
            LFPOINT hp = HandlePoint(h);
            QPointF q(PlxTextMeasure::LPToPixels(hp.x) * zoom, PlxTextMeasure::LPToPixels(hp.y) * zoom);
            p.fillRect(QRectF(q.x() - 3, q.y() - 3, 6, 6), Qt::white);
            p.drawRect(QRectF(q.x() - 3, q.y() - 3, 6, 6));
        }
        p.restore();
    }
}

std::unique_ptr<CVectorShape> CAnnotation::CloneShape() const { return std::make_unique<CAnnotation>(*this); }

void CAnnotation::WriteBody(PlxByteWriter& w, bool) const {
    w.F64(m_ptPos.x);
    w.F64(m_ptPos.y);
    w.U32(m_cr);
    m_font.Write(w);
    w.I32(m_nUnderline);
    w.F64(m_dAngle);
    for (const LFPOINT& c : m_corner) {
        w.F64(c.x);
        w.F64(c.y);
    }
    w.Text16(m_text);
}

std::unique_ptr<CAnnotation> CAnnotation::ReadBody(PlxByteReader& r, uint16_t) {
    LFPOINT pos;
    COLORREF cr = 0;
    PlxLogFont font;
    int32_t underline = 0;
    double angle = 0;
    std::array<LFPOINT, 4> corners{};
    r.F64(pos.x);
    r.F64(pos.y);
    r.U32(cr);
    font.Read(r);
    r.I32(underline);
    r.F64(angle);
    for (auto& c : corners) {
        r.F64(c.x);
        r.F64(c.y);
    }
    std::u16string text;
    if (!r.Ok() || !r.Text16(text, kMaxText)) return nullptr;
    if (std::abs(angle) > 1e6) return nullptr;
    // Positions beyond a billion pixels (in hundredths of a point) are taken as damage.
    const double kMaxLP = 1e9 * 75.0;
    for (const LFPOINT& q : {pos, corners[0], corners[1], corners[2], corners[3]})
        if (std::abs(q.x) > kMaxLP || std::abs(q.y) > kMaxLP) return nullptr;
    font.lfHeight = std::clamp(font.lfHeight, -kMaxFontHeight, kMaxFontHeight);
    font.lfWidth = std::clamp(font.lfWidth, 0, kMaxFontHeight);
    auto a = std::make_unique<CAnnotation>(pos, cr, font, std::move(text));
    a->m_nUnderline = underline;
    a->m_dAngle = angle;
    a->m_corner = corners;
    a->UpdateBorderRect();
    a->bakPt();
    return a;
}

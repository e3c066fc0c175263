/*
 * Draws a coloured, optionally flashing text label and opens its text as a web or mail link. The
 * setters change a stored font or colour, push it into the widget through ApplyFont or
 * ApplyColours, and return the label so calls can be chained. One timer serves both kinds of
 * flashing, so starting one ends the other. A click or key press on a link goes to OpenLink, which
 * lets LinkUrl decide whether the text may be opened before handing it to the opener seam or the
 * desktop.
 */
#include "CTextLabel.h"

#include "CMessageDlg.h"
#include "common/StringTable.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

namespace {

// Empty until SetUrlOpener fills it; OpenLink then falls through to the desktop.
CTextLabel::UrlOpener& OpenerSeam() {
    static CTextLabel::UrlOpener opener;
    return opener;
}

QString RefusedMessage(const QString& text) {
    return GetLanguage() == 0
               ? QString::fromUtf16(u"只能打开网址（http、https）和电子邮件地址（mailto），不打开：") + text
               : QStringLiteral("Only web (http, https) and e-mail (mailto) addresses are opened, not: ") + text;
}

} // namespace

CTextLabel::UrlOpener CTextLabel::SetUrlOpener(UrlOpener opener) {
    UrlOpener old = std::move(OpenerSeam());
    OpenerSeam() = std::move(opener);
    return old;
}

CTextLabel::CTextLabel(QWidget* parent) : QLabel(parent) {
    m_textColour = palette().color(QPalette::WindowText);
    m_background = palette().color(QPalette::Button);
    // SetBkColor leaves this colour alone, so a background flash alternates between the colour set
    // there and the palette's button colour taken here.
    m_flashBackground = m_background;
    m_fontDescription = font();
    // Without this the Window colour set by ApplyColours would not be painted behind the text.
    setAutoFillBackground(true);
    // Text that looks like markup is shown literally, so what the user sees is what OpenLink
    // reads.
    setTextFormat(Qt::PlainText);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &CTextLabel::OnFlashTick);
    ApplyColours();
}

void CTextLabel::ApplyFont() {
    setFont(m_fontDescription);
    update();
}

void CTextLabel::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_textColour);
    pal.setColor(QPalette::Window, ShownBackground());
    setPalette(pal);
    update();
}

QColor CTextLabel::ShownBackground() const {
    return m_flashing && m_flashKind == 2 && !m_flashPhase ? m_flashBackground : m_background;
}

CTextLabel& CTextLabel::SetText(const QString& text) {
    setText(text);
    return *this;
}

CTextLabel& CTextLabel::SetTextColor(const QColor& colour) {
    m_textColour = colour;
    ApplyColours();
    return *this;
}

CTextLabel& CTextLabel::SetFontBold(bool bold) {
    m_fontDescription.setWeight(bold ? QFont::Bold : QFont::Normal);
    ApplyFont();
    return *this;
}

CTextLabel& CTextLabel::SetFontUnderline(bool underline) {
    m_fontDescription.setUnderline(underline);
    ApplyFont();
    return *this;
}

CTextLabel& CTextLabel::SetFontItalic(bool italic) {
    m_fontDescription.setItalic(italic);
    ApplyFont();
    return *this;
}

CTextLabel& CTextLabel::SetFontSize(int size) {
    // Zero or a negative size keeps the previous height, since Qt accepts only positive pixel
    // sizes.
    if (size > 0)
        m_fontDescription.setPixelSize(size);
    ApplyFont();
    return *this;
}

CTextLabel& CTextLabel::SetFontName(const QString& name) {
    m_fontDescription.setFamily(name.left(31));
    ApplyFont();
    return *this;
}

CTextLabel& CTextLabel::SetSunken(bool sunken) {
    setFrameShadow(sunken ? QFrame::Sunken : QFrame::Plain);
    // Switching off removes only the sunken panel: a Box from SetBorder(true) survives
    // SetSunken(false). Switching on replaces the Box, and switching off after that ends with no
    // frame.
    setFrameShape(sunken ? QFrame::StyledPanel : (frameShape() == QFrame::StyledPanel ? QFrame::NoFrame : frameShape()));
    return *this;
}

CTextLabel& CTextLabel::SetBorder(bool border) {
    setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
    return *this;
}

CTextLabel& CTextLabel::SetBkColor(const QColor& colour) {
    m_background = colour;
    ApplyColours();
    return *this;
}

CTextLabel& CTextLabel::SetLink(bool link) {
    m_link = link;
    // Tab focus is what lets a link receive the keys handled in keyPressEvent.
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
    if (link && m_linkCursor)
        setCursor(*m_linkCursor);
    else if (!link)
        unsetCursor();
    return *this;
}

CTextLabel& CTextLabel::SetLinkCursor(const QCursor& cursor) {
    m_linkCursor = cursor;
    setCursor(cursor);
    return *this;
}

void CTextLabel::StopFlash() {
    if (!m_flashing)
        return;
    m_timer.stop();
    // Cleared before ApplyColours, because ShownBackground returns the normal colour only once
    // flashing is off or the phase has turned.
    m_flashing = false;
    if (m_flashKind == 1)
        setText(m_savedText);
    ApplyColours();
}

CTextLabel& CTextLabel::FlashText(bool on) {
    // Ending a running flash first puts the real text back; otherwise text() below could save the
    // blank phase as the text to restore.
    StopFlash();
    if (on) {
        m_savedText = text();
        m_flashPhase = false;
        m_flashing = true;
        m_flashKind = 1;
        m_timer.start();
    }
    return *this;
}

CTextLabel& CTextLabel::FlashBackground(bool on) {
    StopFlash();
    if (on) {
        m_flashPhase = false;
        m_flashing = true;
        m_flashKind = 2;
        m_timer.start();
        // Phase false already means the flash colour, so it shows at once, while a text flash
        // changes nothing until the first tick blanks the text.
        ApplyColours();
    }
    return *this;
}

void CTextLabel::OnFlashTick() {
    if (!m_flashing)
        return;
    m_flashPhase = !m_flashPhase;
    if (m_flashKind == 1)
        setText(m_flashPhase ? QString() : m_savedText);
    else
        ApplyColours();
}

std::optional<QUrl> CTextLabel::LinkUrl(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QRegularExpression(QStringLiteral("\\s"))))
        return std::nullopt;
    static const QRegularExpression mail(QStringLiteral("^[^@/:?#]+@[^@/:?#]+\\.[^@/:?#]+$"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // Needs at least one dot. A host with a port also fits the scheme pattern: "a.b:80" reads as
    // scheme "a.b", so the scheme branch excludes host matches and the text becomes http with port
    // 80. "abc:80" has no dot, stays a scheme and is refused below.
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+(:[0-9]+)?([/?#].*)?$"));
    QUrl url;
    if (mail.match(t).hasMatch())
        url = QUrl(QStringLiteral("mailto:") + t, QUrl::StrictMode);
    else if (scheme.match(t).hasMatch() && !host.match(t).hasMatch())
        url = QUrl(t, QUrl::StrictMode);
    else if (host.match(t).hasMatch())
        url = QUrl(QStringLiteral("http://") + t, QUrl::StrictMode);
    // Text matching none of the patterns leaves the URL empty, which Qt counts as invalid.
    if (!url.isValid())
        return std::nullopt;
    // The scheme pattern lets any scheme through, so this list decides: "file:" parses well but
    // reaches the final nullopt, as does an http URL without a host.
    const QString s = url.scheme().toLower();
    if ((s == u"http" || s == u"https") && !url.host().isEmpty())
        return url;
    if (s == u"mailto" && !url.path().isEmpty())
        return url;
    return std::nullopt;
}

// An empty label returns false silently, while refused text also shows a message. Otherwise the
// result is whatever the opener reports.
bool CTextLabel::OpenLink() {
    const QString t = text().trimmed();
    if (t.isEmpty())
        return false;
    const std::optional<QUrl> url = LinkUrl(t);
    if (!url) {
        ShowMessage(RefusedMessage(t), this);
        return false;
    }
    if (const UrlOpener& seam = OpenerSeam())
        return seam(*url);
    return QDesktopServices::openUrl(*url);
}

void CTextLabel::mousePressEvent(QMouseEvent* event) {
    if (m_link && event->button() == Qt::LeftButton)
        OpenLink();
    QLabel::mousePressEvent(event);
}

void CTextLabel::keyPressEvent(QKeyEvent* event) {
    // A link with the keys opens with Enter or Space, as a click would.
    if (m_link && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        OpenLink();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

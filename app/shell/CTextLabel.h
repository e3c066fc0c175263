// A static text with its own colours and font, an optional hyperlink behaviour and optional
// flashing (of the text or of the background, every half second).
//
// As a link (SetLink) a left click opens the label's own text through the desktop, but only as a
// web or mail address: http and https URLs, mailto URLs, a bare host name ("www.example.com",
// taken as http) or a bare e-mail address (taken as mailto). Anything else (file:, other schemes,
// local paths) is refused with a message and nothing is opened. An empty label opens nothing.
#pragma once

#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class CTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit CTextLabel(QWidget* parent = nullptr);

    CTextLabel& SetText(const QString& text);
    CTextLabel& SetTextColor(const QColor& colour);
    CTextLabel& SetFontBold(bool bold);
    CTextLabel& SetFontUnderline(bool underline);
    CTextLabel& SetFontItalic(bool italic);
    // A character height in pixels.
    CTextLabel& SetFontSize(int size);
    // At most 31 characters of the name are used.
    CTextLabel& SetFontName(const QString& name);
    CTextLabel& SetSunken(bool sunken);
    CTextLabel& SetBorder(bool border);
    CTextLabel& SetBkColor(const QColor& colour);
    CTextLabel& SetLink(bool link);
    CTextLabel& SetLinkCursor(const QCursor& cursor);
    CTextLabel& FlashText(bool on);
    CTextLabel& FlashBackground(bool on);

    bool IsLink() const { return m_link; }
    QColor TextColor() const { return m_textColour; }
    QColor BkColor() const { return m_background; }
    bool IsFlashing() const { return m_flashing; }
    int FlashKind() const { return m_flashKind; }
    // The background the label shows now (the flash colour in a background flash's off phase).
    QColor ShownBackground() const;
    // One tick of the flash timer (the timer calls it every 500 ms).
    void OnFlashTick();

    // The URL a link text stands for; empty when it is not a web or mail address.
    static std::optional<QUrl> LinkUrl(const QString& text);
    // Opens the label's text as a link: true when it was handed to the desktop.
    bool OpenLink();

    // Seam: what opens a URL (the desktop by default).
    using UrlOpener = std::function<bool(const QUrl&)>;
    static UrlOpener SetUrlOpener(UrlOpener opener);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyFont();
    void ApplyColours();
    void StopFlash();

    QColor m_textColour;
    QColor m_background;
    QColor m_flashBackground;
    QFont m_fontDescription;
    QString m_savedText;
    bool m_flashPhase = false;
    bool m_flashing = false;
    int m_flashKind = 0;
    bool m_link = false;
    std::optional<QCursor> m_linkCursor;
    QTimer m_timer;
};

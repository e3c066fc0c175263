// A small hint window of the tool box: while the mouse rests over a control that has a hint, a
// borderless window beside the cursor shows the control's title (the tool's name and key letter)
// and the status bar shows its longer text. It follows no timer: the first mouse move over the
// control shows it; a click, a key press or leaving the control hides it. The owner relays every
// event of the program to RelayEvent.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

class CBalloonTip : public QWidget {
    Q_OBJECT
public:
    explicit CBalloonTip(QWidget* owner);
    ~CBalloonTip() override;

    // Appends a hint; a second hint for one id shows message 108 and adds nothing.
    void AddTool(int controlId, QWidget* control, const QString& title, const QString& text,
                 const QColor& textColour = QColor());
    // Replaces title and text of a hint (used the next time it shows); an unknown id shows
    // message 109.
    void UpdateTipText(int controlId, const QString& title, const QString& text);
    // Reacts to one event of the program: mouse moves show and hide, presses and keys hide.
    void RelayEvent(QObject* receiver, QEvent* event);

    void SetFillColour(const QColor& c) { m_fill = c; }
    void SetFrameColour(const QColor& c) { m_frame = c; }

    // What a hint holds, for the tool box and tests.
    QString TitleOf(int controlId) const;
    QString TextOf(int controlId) const;
    bool IsShowing() const { return m_showing && isVisible(); }
    QString ShownTitle() const { return m_shownTitle; }
    QString ShownText() const { return m_shownText; }
    QWidget* CurrentControl() const { return m_current.data(); }
    QRect TextRect() const { return m_textRect; }

    static constexpr int kWidth = 150;
    static constexpr int kHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Record {
        int id;
        QPointer<QWidget> control;
        QString title;
        QString text;
        QColor colour;
    };
    Record* Find(int id);
    const Record* Find(int id) const;

    QList<Record> m_records;
    QPointer<QWidget> m_current;
    QRect m_textRect;
    QFont m_font;
    QString m_shownTitle;
    QString m_shownText;
    bool m_showing = false;
    QPointer<QWidget> m_lastMoveReceiver;
    QPoint m_lastMoveAt;
    quint64 m_lastMoveTime = 0;
    QColor m_textColour = Qt::black;
    QColor m_fill = QColor(0xF9, 0xFE, 0xBC);
    QColor m_frame = QColor(0, 0, 0xFF);
};

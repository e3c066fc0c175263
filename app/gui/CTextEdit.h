// An edit field with its own font and text colour: the text tool's in-place entry on a view
// (mode 0: Enter commits and Esc cancels through the finish callback) and the preview field of
// the text dialogs (mode 1: keys only repaint). It holds at most a set number of UTF-16 units;
// an edit that would go past them (typing, a paste, an input method's commit) is refused whole
// and the field says so.
#pragma once

#include "PlxTextMeasure.h"
#include "PlximTypes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>

class CTextEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CTextEdit(QWidget* parent = nullptr);
    ~CTextEdit() override;

    enum Mode { kViewEntry = 0, kDialogField = 1 };
    void SetMode(int mode) { m_nMode = mode; }
    int Mode() const { return m_nMode; }

    // The font of a font block drawn `pixelHeight` pixels high; a pixel height below 1 is 1.
    void SetTextFont(const PlxLogFont& font, int pixelHeight);
    void SetTextColor(COLORREF colour);
    COLORREF TextColor() const { return m_crText; }

    // Mode 0: called with true on Enter, false on Esc. The callback may hide the field; the
    // field does nothing more with the key afterwards.
    void SetFinish(std::function<void(bool)> finish) { m_finish = std::move(finish); }

    void SetLimit(int units) { m_limit = units; }
    int Limit() const { return m_limit; }
    // How often an edit was refused for the limit (the field showed the notice each time).
    int RefusedCount() const { return m_refused; }
    QString LimitNotice() const;
    // The notice shown under the field while the limit stops typing (null before the first).
    QLabel* LimitNoticeLabel() const { return m_notice; }

signals:
    void limitRefused();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void OnEdited(const QString& text);
    void ShowLimitNotice();
    void HideLimitNotice();

    int m_nMode = kViewEntry;
    COLORREF m_crText = 0;
    std::function<void(bool)> m_finish;
    int m_limit = 127;
    int m_refused = 0;
    QString m_lastGood;
    int m_lastCursor = 0;
    QPointer<QLabel> m_notice;
};

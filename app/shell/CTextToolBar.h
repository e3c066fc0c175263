// The text tool's option bar: font family, size, style and colour of the next text annotation,
// written to the tool settings' text font and colour.
#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QToolButton;
class CToolSettings;

class CTextToolBar : public QWidget {
    Q_OBJECT
public:
    explicit CTextToolBar(CToolSettings& tools, QWidget* parent = nullptr);

    QComboBox* FamilyCombo() const { return m_family; }
    QComboBox* SizeCombo() const { return m_size; }
    QComboBox* StyleCombo() const { return m_style; }
    QToolButton* ColourSwatch() const { return m_swatch; }
    QLabel* IconArea() const { return m_icon; }
    void SetTexts();

    // The colour chooser the swatch opens; returns false when cancelled.
    using ColourChooser = std::function<bool(QRgb current, QRgb* chosen)>;
    static ColourChooser SetColourChooser(ColourChooser chooser);

    // Sizes a user may type, in points.
    static constexpr int kMinSize = 1;
    static constexpr int kMaxSize = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFamily(int index);
    void OnSizeChosen(int index);
    void OnStyle(int index);
    void OnColour();
    // Checks the typed size and applies it; false (with a message) when it is refused.
    bool ApplyTypedSize();
    // Refuses any non-digit as soon as it is typed.
    void CheckSizeText(const QString& text);
    void RefuseSize(int message);
    void ShowSwatch();
    // Shows the face, size and style the next text will get.
    void ShowFont();

    CToolSettings& m_tools;
    QLabel* m_icon;
    QLabel* m_labels[4];
    QComboBox* m_family;
    QComboBox* m_size;
    QComboBox* m_style;
    QToolButton* m_swatch;
    bool m_sizeEdited = false; // the size box holds typed text not yet applied
};

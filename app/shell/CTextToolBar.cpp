/*
 * Shows and edits the face, size, style and colour used for text. Each choice copies the font from
 * the shared tool settings, changes its own part, stores it back and also passes the change to the
 * active view's vector tool, if there is one. In the other direction, the settings'
 * textFontChanged signal runs ShowFont, which refills the controls. A typed size takes a longer
 * path: characters are checked at each edit, and the value is applied on Enter or when focus
 * leaves.
 */
#include "CTextToolBar.h"

#include "CMessageDlg.h"
#include "CMainFrameBase.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "vectortool/CVectorTool.h"
#include "CViewVectorTool.h"
#include "common/StringTable.h"
#include "ToolPictures.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

// The first entry is also what RefuseSize puts back after a bad entry.
constexpr int kSizes[] = {6, 8, 9, 10, 11, 12, 14, 18, 24, 30, 36, 48, 60, 72};
constexpr int kTextVariant = 18;

// A cancelled dialog yields an invalid colour; the chooser then returns false and leaves *chosen
// untouched.
CTextToolBar::ColourChooser& Chooser() {
    static CTextToolBar::ColourChooser chooser = [](QRgb current, QRgb* chosen) {
        const QColor c = QColorDialog::getColor(QColor::fromRgb(current));
        if (!c.isValid())
            return false;
        *chosen = c.rgb();
        return true;
    };
    return chooser;
}

// COLORREF keeps red in the low byte.
QRgb ToRgb(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The reverse of ToRgb, dropping alpha: red 255, green 128, blue 0 gives 255 + 128 * 256 =
// 0x0080FF.
COLORREF ToColorRef(QRgb c) { return COLORREF(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); }

// The controller of the active view: the bar's choices reach its selected texts too.
CVectorTool* ActiveController() {
    // Null without an active view or its vector tool; callers then change only the settings for
    // the next text.
    CTessaronView* view = GetActiveTessaronView();
    return view && view->VectorTool() ? &view->VectorTool()->Tool() : nullptr;
}

} // namespace

// Setting an empty chooser makes OnColour do nothing.
CTextToolBar::ColourChooser CTextToolBar::SetColourChooser(ColourChooser chooser) {
    ColourChooser old = Chooser();
    Chooser() = std::move(chooser);
    return old;
}

CTextToolBar::CTextToolBar(CToolSettings& tools, QWidget* parent)
    : QWidget(parent), m_tools(tools), m_icon(new QLabel(this)), m_family(new QComboBox(this)),
      m_size(new QComboBox(this)), m_style(new QComboBox(this)), m_swatch(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    m_icon->setFixedSize(26, 22);
    m_icon->setPixmap(toolpictures::ToolIcon(kTextVariant));
    row->addWidget(m_icon);
    // The order must match the label ids in SetTexts, which pairs them by index.
    QWidget* fields[] = {m_family, m_size, m_style, m_swatch};
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(this);
        row->addWidget(m_labels[i]);
        row->addWidget(fields[i]);
    }
    row->addStretch(1);
    m_family->setObjectName(QStringLiteral("family"));
    m_size->setObjectName(QStringLiteral("size"));
    m_style->setObjectName(QStringLiteral("style"));
    m_swatch->setObjectName(QStringLiteral("colour"));
    m_family->addItems(QFontDatabase::families());
    m_family->setMinimumWidth(150);
    // Must come before the lineEdit() calls below, as only an editable combo box has an edit
    // field.
    m_size->setEditable(true);
    for (int s : kSizes)
        m_size->addItem(QString::number(s));
    m_size->lineEdit()->setMaxLength(9);
    // Enter in the edit field must not add the typed size to the list.
    m_size->setInsertPolicy(QComboBox::NoInsert);
    // The combo box hands its keys to its edit field directly, so both are watched.
    m_size->installEventFilter(this);
    m_size->lineEdit()->installEventFilter(this);
    m_swatch->setFixedSize(36, 18);
    m_swatch->setIconSize(QSize(32, 14));
    // Fills the style list, which ShowFont needs before it can select an entry.
    SetTexts();
    ShowSwatch();
    // activated and textEdited fire on user action only, so the values ShowFont sets from code do
    // not come back as new choices.
    connect(m_family, &QComboBox::activated, this, &CTextToolBar::OnFamily);
    connect(m_size, &QComboBox::activated, this, &CTextToolBar::OnSizeChosen);
    connect(m_style, &QComboBox::activated, this, &CTextToolBar::OnStyle);
    connect(m_swatch, &QToolButton::clicked, this, &CTextToolBar::OnColour);
    connect(m_size->lineEdit(), &QLineEdit::textEdited, this, &CTextToolBar::CheckSizeText);
    connect(&m_tools, &CToolSettings::textFontChanged, this, &CTextToolBar::ShowFont);
    ShowFont();
}

void CTextToolBar::ShowFont() {
    ShowSwatch();
    // The face and size of the next text, so the bar never shows one the next text will not get.
    const PlxLogFont& font = m_tools.TextFont();
    const QString face = QString::fromStdU16String(font.FaceName());
    if (!face.isEmpty()) {
        int index = m_family->findText(face);
        if (index < 0) { // a face the system does not list, such as the language's default face
            m_family->insertItem(0, face);
            index = 0;
        }
        m_family->setCurrentIndex(index);
    }
    // Hundredths of a point: 1200 shows as "12", while 2250 leaves a remainder of 50 and shows as
    // "22.5".
    const int hundredths = font.lfHeight;
    const QString size = hundredths % 100 == 0 ? QString::number(hundredths / 100)
                                               : QString::number(hundredths / 100.0, 'f', 1);
    const int listed = m_size->findText(size);
    if (listed >= 0)
        m_size->setCurrentIndex(listed);
    // Set after the index, because selecting a list entry rewrites the edit text and an unlisted
    // size selects nothing.
    m_size->setEditText(size);
    m_sizeEdited = false;
    // Italic counts 1 and bold 2, so bold italic is entry 3; OnStyle decodes the same numbering.
    const int style = (font.lfItalic ? 1 : 0) + (font.lfWeight >= 700 ? 2 : 0);
    m_style->setCurrentIndex(style);
}

// Refuses at the first character that is not a digit, so a fraction can be shown but not typed.
// Empty text passes here, letting the user clear the field, and is refused only when applied.
void CTextToolBar::CheckSizeText(const QString& text) {
    m_sizeEdited = true;
    for (QChar c : text.left(9)) {
        if (c < u'0' || c > u'9') {
            RefuseSize(97);
            return;
        }
    }
}

void CTextToolBar::RefuseSize(int message) {
    ShowMessage(GetQString(message), this);
    m_size->setCurrentIndex(0);
    m_size->setEditText(m_size->itemText(0));
    // Keeps a later loss of focus from applying the fallback size as if the user had typed it.
    m_sizeEdited = false;
}

void CTextToolBar::SetTexts() {
    const int labels[] = {338, 254, 203, 117};
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText(GetQString(labels[i]));
    // clear() drops the selection, so it is remembered across a refill. On the first call the
    // index is -1 and becomes 0.
    const int current = std::max(0, m_style->currentIndex());
    m_style->clear();
    for (int id = 339; id <= 342; ++id)
        m_style->addItem(GetQString(id));
    m_style->setCurrentIndex(current);
}

void CTextToolBar::OnFamily(int index) {
    if (index < 0)
        return;
    // Only the face changes; size and style stay.
    PlxLogFont font = m_tools.TextFont();
    font.SetFaceName(m_family->itemText(index).toStdU16String());
    m_tools.SetTextFont(font);
    if (CVectorTool* vt = ActiveController()) vt->SetTextFont(font);
}

void CTextToolBar::OnSizeChosen(int index) {
    const int points = m_size->itemText(index).toInt();
    if (points < kMinSize || points > kMaxSize)
        return;
    PlxLogFont font = m_tools.TextFont();
    font.lfHeight = points * 100; // hundredths of a point
    m_tools.SetTextFont(font);
    if (CVectorTool* vt = ActiveController()) vt->SetTextSize(points * 100);
}

bool CTextToolBar::ApplyTypedSize() {
    const QString text = m_size->currentText().trimmed();
    // toInt() would also accept a sign such as "+12", so each character is tested first. The
    // nine-character limit of the field keeps the number within int.
    bool digits = !text.isEmpty();
    for (QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    const int points = digits ? text.toInt() : 0;
    if (!digits || points < kMinSize || points > kMaxSize) {
        // Empty or non-digit text gets message 97, a number out of range message 110.
        RefuseSize(digits ? 110 : 97);
        return false;
    }
    PlxLogFont font = m_tools.TextFont();
    font.lfHeight = points * 100;
    m_tools.SetTextFont(font);
    if (CVectorTool* vt = ActiveController()) vt->SetTextSize(points * 100);
    return true;
}

void CTextToolBar::OnStyle(int index) {
    if (index < 0 || index > 3)
        return;
    PlxLogFont font = m_tools.TextFont();
    // Entry 3 sets both italic and weight 700, which ShowFont turns back into 1 + 2 = 3.
    font.lfItalic = (index == 1 || index == 3) ? 1 : 0;
    font.lfWeight = index >= 2 ? 700 : 400;
    m_tools.SetTextFont(font);
    // The bar's four styles are the first four of the controller's table.
    if (CVectorTool* vt = ActiveController()) vt->SetTextStyle(index);
}

void CTextToolBar::OnColour() {
    QRgb chosen = 0;
    if (!Chooser() || !Chooser()(ToRgb(m_tools.TextColor()), &chosen))
        return;
    m_tools.SetTextColor(ToColorRef(chosen));
    if (CVectorTool* vt = ActiveController()) vt->SetTextColor(ToColorRef(chosen));
}

void CTextToolBar::ShowSwatch() {
    QPixmap pm(32, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(ToRgb(m_tools.TextColor())));
    // The one-pixel outline adds a pixel to the width and height, so 31 x 13 fills the whole 32 x
    // 14 pixmap.
    p.drawRect(0, 0, 31, 13);
    // Painting has to end before the pixmap is handed on as an icon.
    p.end();
    m_swatch->setIcon(pm);
}

bool CTextToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_size || watched == m_size->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // A shown fractional size (the starting 22.5) is the frame's own, not a typed one.
                if (m_sizeEdited || !m_size->currentText().contains(u'.'))
                    ApplyTypedSize();
                // Swallows Enter even when nothing was applied. An unedited whole size is applied
                // again, so it can still reach the active view's tool.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_sizeEdited) {
            // Only an edited size is applied here, and the event still goes on to the widget,
            // which needs it for its own focus handling.
            ApplyTypedSize();
        }
    }
    return QWidget::eventFilter(watched, event);
}

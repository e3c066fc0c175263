/*
 * Edits two colours through squares, sliders and text boxes and keeps them in step with the shared
 * CToolSettings. The page holds its own copy of both colours and one channel array for the
 * selected square; the sliders paint from that array by pointer, so it must be updated before they
 * are. User input ends in SetSquareColour, which stores the colour and writes it to the settings
 * with m_pushing set. Changes from outside arrive in FollowTools, which ignores signals raised by
 * the page's own writes.
 */
#include "CColorPageDlg.h"

#include "CColorBoxDlg.h"
#include "CColorSlider.h"
#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "document/CTessaronDoc.h"
#include "CTessaronView.h"
#include "input/CToolSettings.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A missing view, document, layer or raster counts as not grey, so colours are then edited freely.
bool ViewLayerIsGrey() {
    CTessaronView* view = GetActiveTessaronView();
    CTessaronDoc* doc = view ? view->GetDocument() : nullptr;
    if (!doc)
        return false;
    const CImageManager& mgr = doc->GetImageManager();
    const CQlvLayer* active = mgr.GetActiveLayer();
    // Layers of another kind answer false before an image is looked for.
    if (!active || active->GetKind() != 0)
        return false;
    const CImageLayer* layer = mgr.GetHideActImgLayer();
    const CRasterImage* raster = layer ? layer->GetRasterImage(0) : nullptr;
    return raster && raster->m_nColorKind == CImage::kGrey;
}

// Holds a function that is never null: it starts at the real check, and SetGreyCheck replaces null
// with it. ActiveLayerIsGrey relies on this and calls it untested.
CColorPageDlg::GreyCheck& GreySeam() {
    static CColorPageDlg::GreyCheck check = &ViewLayerIsGrey;
    return check;
}

QString RangeMessage() {
    return GetLanguage() == 0 ? QString::fromUtf16(u"请输入 0 到 255 之间的整数。")
                              : QStringLiteral("Please enter a whole number from 0 to 255.");
}

std::array<int, 3> ChannelsOf(COLORREF c) {
    return {int(PlxGetR(c)), int(PlxGetG(c)), int(PlxGetB(c))};
}

} // namespace

// Returns the previous check so that it can be restored; null selects the default one.
CColorPageDlg::GreyCheck CColorPageDlg::SetGreyCheck(GreyCheck check) {
    GreyCheck old = GreySeam();
    GreySeam() = check ? check : &ViewLayerIsGrey;
    return old;
}

bool CColorPageDlg::ActiveLayerIsGrey() {
    return GreySeam()();
}

// Takes the red level alone, unlike a click on a square, which uses the weighted GreyLevel. For
// (200, 50, 0) this gives 200, while a click gives 89.
void CColorPageDlg::GreyColoursForGreyLayer(CToolSettings& tools) {
    if (!ActiveLayerIsGrey())
        return;
    auto grey = [](COLORREF c) { return PlxRGB(PlxGetR(c), PlxGetR(c), PlxGetR(c)); };
    // Both are read before the first write, so a listener reacting to that write cannot affect the
    // second result.
    const COLORREF fore = tools.ForeColor(), back = tools.BackColor();
    tools.SetBackColor(grey(back));
    tools.SetForeColor(grey(fore));
}

CColorPageDlg::CColorPageDlg(CToolSettings& tools, QWidget* parent) : QWidget(parent), m_tools(tools) {
    setObjectName(QStringLiteral("ColourPage"));
    static const char* const editNames[] = {"RedEdit", "GreenEdit", "BlueEdit"};
    static const char* const letters[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        // The slider keeps the address of m_channels and reads it in its constructor; the member's
        // initialiser has already filled the array by then.
        auto* slider = new CColorSlider(c, &m_channels, this);
        // Rows at y 18, 44 and 70, above the boxes at y 96.
        slider->move(30, 18 + 26 * c);
        connect(slider, &CColorSlider::valueChosen, this, &CColorPageDlg::OnSliderValue);
        m_sliders[size_t(c)] = slider;

        auto* label = new QLabel(QString::fromLatin1(letters[c]), this);
        label->setGeometry(30 + 46 * c, 96, 10, 20);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editNames[c]));
        edit->setGeometry(41 + 46 * c, 96, 32, 20);
        edit->setMaxLength(8);
        // textEdited is raised by typing but not by setText, so refreshing the boxes from code
        // does not come back here.
        connect(edit, &QLineEdit::textEdited, this, [this, c] { OnEditText(c); });
        // Raised on Return or when the box loses focus.
        connect(edit, &QLineEdit::editingFinished, this, [this, c] { OnEditFinished(c); });
        m_edits[size_t(c)] = edit;
    }
    setMinimumSize(168, 122);
    // Start from the program's colours (black and white at the start of a run).
    m_fore = tools.ForeColor();
    m_back = tools.BackColor();
    LoadChannels(m_fore);
    connect(&tools, &CToolSettings::coloursChanged, this, &CColorPageDlg::FollowTools);
}

// Only a colour that differs from the page's copy is applied, so an unchanged one does not reload
// the sliders and boxes.
void CColorPageDlg::FollowTools() {
    if (m_pushing)
        return;
    // Read both before applying either: one change may have set both colours.
    const COLORREF fore = m_tools.ForeColor();
    const COLORREF back = m_tools.BackColor();
    if (fore != m_fore)
        SetForeColor(fore);
    if (back != m_back)
        SetBackColor(back);
}

// The array is filled first because SetValue only moves a marker and asks for a repaint; the bars
// take their colours from the array.
void CColorPageDlg::LoadChannels(COLORREF colour) {
    m_channels = ChannelsOf(colour);
    for (CColorSlider* s : m_sliders)
        s->SetValue(m_channels[size_t(s->Channel())]);
    RefreshEdits();
}

// Skips the box numbered except; the default -1 matches none, so all three are written. Writing to
// the box in use would replace the user's text and move the cursor to its end.
void CColorPageDlg::RefreshEdits(int except) {
    for (int c = 0; c < 3; ++c)
        if (c != except)
            m_edits[size_t(c)]->setText(QString::number(m_channels[size_t(c)]));
}

// A change in one channel alters the end colours of the other two bars as well.
void CColorPageDlg::RepaintSliders() {
    for (CColorSlider* s : m_sliders)
        s->update();
}

void CColorPageDlg::SetForeColor(COLORREF colour) {
    SetSquareColour(0, colour, true);
}

void CColorPageDlg::SetBackColor(COLORREF colour) {
    SetSquareColour(1, colour, true);
}

void CColorPageDlg::SetSquareColour(int square, COLORREF colour, bool loadChannels) {
    (square == 0 ? m_fore : m_back) = colour;
    // SetChannel passes false: its channels are already current, and a reload would overwrite the
    // box being typed in.
    if (loadChannels && m_selected == square)
        LoadChannels(colour);
    update();
    // The writes below raise coloursChanged while this is set, so FollowTools returns at once
    // instead of applying the page's own change again.
    m_pushing = true;
    if (square == 0)
        m_tools.SetForeColor(colour);
    else
        m_tools.SetBackColor(colour);
    m_pushing = false;
}

// Goes through the public setters, which load the same channels back into the sliders and boxes.
void CColorPageDlg::TakeChannels() {
    const COLORREF c = PlxRGB(unsigned(m_channels[0]), unsigned(m_channels[1]), unsigned(m_channels[2]));
    if (m_selected == 0)
        SetForeColor(c);
    else
        SetBackColor(c);
}

// With channels (10, 20, 30), setting channel 1 to 90 gives (10, 90, 30), or (90, 90, 90) on a
// grey layer. The value is not limited here: the slider and the text parser both deliver 0 to 255.
void CColorPageDlg::SetChannel(int channel, int value, int typedIn) {
    if (ActiveLayerIsGrey())
        m_channels = {value, value, value};
    else
        m_channels[size_t(channel)] = value;
    for (CColorSlider* s : m_sliders)
        s->SetValue(m_channels[size_t(s->Channel())]);
    RefreshEdits(typedIn);
    RepaintSliders();
    // Only the selected colour changes; the edit being typed in keeps its text.
    SetSquareColour(m_selected, PlxRGB(unsigned(m_channels[0]), unsigned(m_channels[1]), unsigned(m_channels[2])), false);
}

// No box is being typed in, so -1 lets all three show the new value.
void CColorPageDlg::OnSliderValue(int channel, int value) {
    SetChannel(channel, value, -1);
}

// Runs on each edit, so a number takes effect while it is typed: 1, 12 and 128 are each applied in
// turn.
void CColorPageDlg::OnEditText(int channel) {
    QLineEdit* edit = m_edits[size_t(channel)];
    const colourmath::ChannelInput in = colourmath::ParseChannel(edit->text());
    switch (in.kind) {
    case colourmath::ChannelInput::Empty:
        // Nothing to take yet: the user is about to type a number.
        return;
    case colourmath::ChannelInput::Invalid:
        // The channel has not changed, so its stored value replaces the rejected text.
        ShowMessage(RangeMessage(), this);
        edit->setText(QString::number(m_channels[size_t(channel)]));
        return;
    case colourmath::ChannelInput::TooLarge:
        ShowMessage(RangeMessage(), this);
        edit->setText(QStringLiteral("255"));
        SetChannel(channel, 255, -1);
        return;
    case colourmath::ChannelInput::Ok:
        // Naming this channel leaves its box alone: "007" sets 7 but stays as typed until editing
        // finishes.
        SetChannel(channel, in.value, channel);
        return;
    }
}

void CColorPageDlg::OnEditFinished(int channel) {
    // An emptied box (or one left with leading zeros) shows the channel's value again.
    QLineEdit* edit = m_edits[size_t(channel)];
    const QString shown = QString::number(m_channels[size_t(channel)]);
    if (edit->text() != shown)
        edit->setText(shown);
}

void CColorPageDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    auto square = [&p](const QRect& r, COLORREF c, bool selected) {
        if (selected) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            // The black outline marks the selected square; the white line inside it is drawn for
            // both.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.setPen(Qt::white);
        p.setBrush(QColor(int(PlxGetR(c)), int(PlxGetG(c)), int(PlxGetB(c))));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    };
    // The background goes first so that the foreground square covers the overlap.
    square(BackSquare(), m_back, m_selected == 1);
    square(ForeSquare(), m_fore, m_selected == 0);
}

void CColorPageDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the event, which lets the parent widget have it.
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // The foreground square lies over the background square.
    int square = ForeSquare().contains(at) ? 0 : BackSquare().contains(at) ? 1 : -1;
    if (square < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    COLORREF colour = square == 0 ? m_fore : m_back;
    // Selection must change before TakeChannels below, which writes to the selected square.
    if (m_selected != square) {
        // The first click on the other square only selects it.
        m_selected = square;
    } else {
        COLORREF chosen = colour;
        if (colourdialog::Choose(this, colour, &chosen))
            colour = chosen;
    }
    // Reached after a selecting click and after a cancelled dialog too, so on a grey layer either
    // one turns the square's colour grey.
    m_channels = ChannelsOf(colour);
    if (ActiveLayerIsGrey()) {
        const int grey = colourmath::GreyLevel(m_channels[0], m_channels[1], m_channels[2]);
        m_channels = {grey, grey, grey};
    }
    for (CColorSlider* s : m_sliders)
        s->SetValue(m_channels[size_t(s->Channel())]);
    RefreshEdits();
    TakeChannels();
    update();
}

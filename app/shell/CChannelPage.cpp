/*
 * Builds a panel whose tab page lists the channels of an image. Fill reads the channel count from
 * the active image layer and ChannelNames turns it into row names. The list keeps no link to the
 * document, so Fill has to be called again when the document, the layer or its channel count
 * changes.
 */
#include "CChannelPage.h"

#include "CMyTabCtrl.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "common/StringTable.h"
#include "document/CTessaronDoc.h"

#include <QMenu>
#include <QVBoxLayout>

namespace {

QString Text(const char16_t* chinese, const char* english) {
    return GetLanguage() == 0 ? QString::fromUtf16(chinese) : QString::fromLatin1(english);
}

} // namespace

CChannelListBox::CChannelListBox(QWidget* parent) : CPanelListBox(QStringLiteral("ChannelList"), parent) {
    setFont(CMyTabCtrl::TabFont(15));
}

QStringList CChannelListBox::ChannelNames(int channels) {
    if (channels <= 0)
        return {};
    if (channels == 1)
        return {Text(u"灰度", "Grey")};
    // Three channels give four rows, so red is row 1; with four channels there is no composite and
    // row 0 is channel 1.
    if (channels == 3)
        return {QStringLiteral("RGB"), Text(u"红", "Red"), Text(u"绿", "Green"), Text(u"蓝", "Blue")};
    QStringList names;
    for (int i = 1; i <= channels; ++i)
        names << Text(u"通道 %1", "Channel %1").arg(i);
    return names;
}

void CChannelListBox::Fill(const CTessaronDoc* doc) {
    clear();
    // No document, no active image layer and no raster all end as zero channels, which leaves the
    // list empty.
    const CImageLayer* layer = doc ? doc->GetImageManager().GetActiveImageLayer() : nullptr;
    const CRasterImage* raster = layer ? layer->GetRasterImage(0) : nullptr;
    for (const QString& name : ChannelNames(raster ? raster->GetChannelCount() : 0)) {
        // Passing the list as parent appends the row and hands over its ownership.
        auto* row = new QListWidgetItem(name, this);
        row->setSizeHint(QSize(0, kRowHeight));
    }
    if (count() > 0)
        setCurrentRow(0);
}

CChannelPageDlg::CChannelPageDlg(QWidget* parent) : QWidget(parent), m_list(new CChannelListBox(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
}

CParamDlgChild4::CParamDlgChild4(QWidget* frame)
    : CParamDlg(frame, QStringLiteral("ChannelPanel"), QSize(174, 142)), m_channels(new CChannelPageDlg) {
    auto* tabs = new CMyTabCtrl(widget());
    tabs->addTab(m_channels, Text(u"通道", "Channel"));
    tabs->SetAutoArrows(true);
    auto* layout = new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
}

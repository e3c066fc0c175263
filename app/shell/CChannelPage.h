// A fourth panel with a channel page: the channels of the active document's active image layer
// in a list (the composite first for a colour image, then each channel). Nothing in the program
// constructs it; it stands ready beside the three panels the main frame keeps.
#pragma once

#include "CPanelPages.h"
#include "CParamDlg.h"

class CTessaronDoc;

// The list of channels: one row per channel, named for the image's kind.
class CChannelListBox : public CPanelListBox {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    explicit CChannelListBox(QWidget* parent = nullptr);
    // Refills the rows from the document's active image layer (null or none: empty).
    void Fill(const CTessaronDoc* doc);
    // The row names for an image of that many channels: a colour image of three channels has its
    // composite first, a one-channel image a single grey row, any other count one row per channel.
    static QStringList ChannelNames(int channels);
};

// The channel page: its list fills the page.
class CChannelPageDlg : public QWidget {
    Q_OBJECT
public:
    explicit CChannelPageDlg(QWidget* parent = nullptr);
    CChannelListBox* List() const { return m_list; }

private:
    CChannelListBox* m_list;
};

// The fourth panel: the channel page in its tab control.
class CParamDlgChild4 : public CParamDlg {
    Q_OBJECT
public:
    explicit CParamDlgChild4(QWidget* frame);
    CChannelPageDlg* ChannelPage() const { return m_channels; }

private:
    CChannelPageDlg* m_channels;
};

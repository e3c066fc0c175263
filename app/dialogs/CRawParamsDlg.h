// The parameters of a .raw file, asked when the data model reads or writes one: for reading the
// width, height, header size, channel count, interleaving and data type; for writing the
// interleaving of the samples.
#pragma once

#include "ImageManager.h"

#include <QDialog>

class QButtonGroup;
class QSpinBox;

class CRawParamsDlg : public QDialog {
    Q_OBJECT
public:
    // forWrite chooses the save form (interleaving only).
    CRawParamsDlg(const RawParams& params, bool forWrite, QWidget* parent = nullptr);

    // The values shown now, with the fields' checks applied.
    RawParams Params() const;
    bool ForWrite() const { return m_bForWrite; }

    QSpinBox* WidthBox() const { return m_width; }
    QSpinBox* HeightBox() const { return m_height; }
    QSpinBox* HeaderBox() const { return m_header; }
    QSpinBox* ChannelBox() const { return m_channels; }
    // Interleaving buttons carry the values 0 pixel, 1 line, 2 band; data types 0 .. 4.
    QButtonGroup* InterleaveGroup() const { return m_interleave; }
    QButtonGroup* DataTypeGroup() const { return m_dataType; }

    // The asker the program installs: shows the dialog and copies the values on OK.
    static bool Ask(RawParams& params, bool forWrite);
    // Seam: replaces the modal run of Ask (empty restores it); gets the dialog before it shows
    // and returns whether it was accepted.
    using RunHook = std::function<bool(CRawParamsDlg&)>;
    static RunHook SetRunHook(RunHook hook);

private:
    RawParams m_params;
    bool m_bForWrite;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QSpinBox* m_header = nullptr;
    QSpinBox* m_channels = nullptr;
    QButtonGroup* m_interleave = nullptr;
    QButtonGroup* m_dataType = nullptr;
};

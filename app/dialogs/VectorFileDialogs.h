// The dialogs of the vector-file, measurement and image-information commands: thin widgets over
// the logic classes of VectorDialogLogic.h. Each Run shows its dialog modally over the main
// window; a run hook (a test seam) gets the dialog instead, before it would show, and answers
// whether it was accepted.
#pragma once

#include "vectorfiles/VectorDialogLogic.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// Exports: the layers to write and the kind of file (.vpf or shapefiles).
class CExportVectorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CExportVectorDlg(CExportVectorLogic& logic, QWidget* parent = nullptr);
    // OK: the selection is read into the logic; an empty one shows message 100 and stays open.
    void OnOK();
    QListWidget* LayerList() const { return m_list; }
    QRadioButton* VpfButton() const { return m_vpf; }
    QRadioButton* ShpButton() const { return m_shp; }
    // The flags written by the last accepted OK.
    const std::vector<int>& Flags() const { return m_flags; }

    using RunHook = std::function<bool(CExportVectorDlg&)>;
    static RunHook SetRunHook(RunHook hook);
    static bool Run(CExportVectorLogic& logic);

private:
    CExportVectorLogic& m_logic;
    std::vector<int> m_flags;
    QListWidget* m_list = nullptr;
    QRadioButton* m_vpf = nullptr;
    QRadioButton* m_shp = nullptr;
};

// Shapefile export: one path per geometry type, each with its check box and browse button.
class CExportShpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CExportShpDlg(CExportShpLogic& logic, QWidget* parent = nullptr);
    // OK: equal paths show message 99 and the dialog stays open.
    void OnOK();
    // A browse button: the Save As dialog (a seam in tests) and the chosen path cut to .shp.
    void OnBrowse(int kind);
    QCheckBox* Check(int kind) const { return m_check[kind]; }
    QLineEdit* PathEdit(int kind) const { return m_edit[kind]; }
    QPushButton* BrowseButton(int kind) const { return m_browse[kind]; }

    using RunHook = std::function<bool(CExportShpDlg&)>;
    static RunHook SetRunHook(RunHook hook);
    // Seam for the browse buttons' file dialog: returns the chosen path, empty when cancelled.
    using BrowseHook = std::function<QString()>;
    static BrowseHook SetBrowseHook(BrowseHook hook);
    static bool Run(CExportShpLogic& logic);

private:
    void ReadBack();
    void ShowFields();
    CExportShpLogic& m_logic;
    QCheckBox* m_check[3] = {};
    QLineEdit* m_edit[3] = {};
    QPushButton* m_browse[3] = {};
};

// The photograph parameters of the length and area measurement.
class CMeasureParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMeasureParamDlg(CMeasureParamLogic& logic, QWidget* parent = nullptr);
    // The enabling rules after the fields are read back.
    void ApplyEnables();
    // OK: every number must read; an unreadable one is reported, focused and the dialog stays
    // open with nothing written.
    void OnOK();
    enum Field { kAzimuth, kFlyHeight, kLatitude, kLongitude, kTilt, kResolution, kScale, kScanDpi, kFieldCount };
    QLineEdit* Edit(Field f) const { return m_edits[f]; }
    QRadioButton* VerticalButton() const { return m_vertical; }
    QRadioButton* ObliqueButton() const { return m_oblique; }
    QCheckBox* CustomBox() const { return m_custom; }
    QPushButton* HelpButton() const { return m_help; }
    // Help: the measuring page of the program's help in the desktop's browser; a message when
    // the page is missing or cannot be shown.
    void OnHelp();
    static QUrl HelpUrl();
    using HelpOpener = std::function<bool(const QUrl&)>;
    static HelpOpener SetHelpOpener(HelpOpener opener);

    using RunHook = std::function<bool(CMeasureParamDlg&)>;
    static RunHook SetRunHook(RunHook hook);
    static bool Run(CMeasureParamLogic& logic);

private:
    bool ReadBack(bool report);
    CMeasureParamLogic& m_logic;
    QLineEdit* m_edits[kFieldCount] = {};
    QRadioButton* m_vertical = nullptr;
    QRadioButton* m_oblique = nullptr;
    QCheckBox* m_custom = nullptr;
    QPushButton* m_help = nullptr;
};

// Read-only: the image's name and size and the canvas's georeference.
class CImageInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CImageInfoDlg(const CImageInfoLogic& info, QWidget* parent = nullptr);
    // The shown texts by label string id (tests read them).
    QString FieldText(int labelId) const;

    using RunHook = std::function<void(CImageInfoDlg&)>;
    static RunHook SetRunHook(RunHook hook);
    static void Run(CImageInfoLogic& info);

private:
    std::vector<std::pair<int, QLineEdit*>> m_fields;
};

// Installs these dialogs, the program's file dialogs and message box as the commands' choices.
void InstallVectorCommandDialogs();

// A document: one open image. It holds the canvas and its layers in the data model's image
// manager, the undo history (undo file, steps and history names), and the file commands: new
// canvas, open, save, Save As, load a file as a new layer and the question when a modified
// document closes.
//
// Reading a file goes through a replaceable loader (the default reads it with the image
// manager). Messages, file choices, progress and panel updates go to the program's document host
// (DocumentHost.h), and the view is reached through IDocumentView, so that the document and its
// commands run without widgets; the replaceable choosers below answer before the host.
#pragma once

#include "document/BucketFill.h"
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRaster.h"
#include "input/CommandRegistry.h"
#include "undo/CVectorUndo.h"
#include "document/DocumentHost.h"
#include "ImageManager.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class CTessaronView;
class CVectorTool;
class CVectorLayer;
struct CUndoCall;

// What File > New hands to the new document: the New Image dialog's values.
struct NewImageParams {
    float pixelWidth = 100.0f;
    float pixelHeight = 200.0f;
    QString name;
    int fillChoice = 0; // 0 white, 1 the tool box's background colour
};

// The 1-based filter index last chosen in Save As, shared by every document.
extern int g_nSaveAsFilterIndex;

class CTessaronDoc : public QObject, public CCommandTarget {
    Q_OBJECT
public:
    // Reads a file into a document; false with a message for the user when it cannot.
    using Loader = std::function<bool(CTessaronDoc& doc, const QString& path, QString* message)>;

    explicit CTessaronDoc(QObject* parent = nullptr);
    ~CTessaronDoc() override;

    // Installs the loader of every later open (empty restores the default, which reads the file
    // with the image manager); returns the one it replaces.
    static Loader SetLoader(Loader loader);
    // The default loader.
    static bool ReadWithImageManager(CTessaronDoc& doc, const QString& path, QString* message);

    // The values File > New uses for the next new canvas.
    static NewImageParams& NewImageSettings();

    // A new blank canvas from NewImageSettings(). False refuses the new document (a size below
    // 1 x 1 or too large: message 93 or 88).
    virtual bool OnNewDocument();
    // Reads the file through the loader; on success sets the path and the loaded flag. On
    // failure the loaded flag stays clear and LastError() holds the message for the user.
    virtual bool OnOpenDocument(const QString& path);
    // Restarts the undo history in the main frame's current undo folder.
    virtual void RestartUndo();
    // The same with the new history file in another folder (Settings > History file path).
    void RestartUndoIn(const QString& folder);
    // Asked before the document's frame closes: a modified document asks whether to save it.
    // False keeps the frame open (the user cancelled, or the save failed).
    virtual bool CanCloseFrame();
    // Called before the document goes away with its frame: deletes the undo steps and file and
    // empties the frame's layer and history lists.
    virtual void OnCloseDocument();

    // File commands.
    // File > Save: a document made by File > New, one without a path, or one whose format
    // cannot be written (.gif, .pix) goes to Save As. True when the document was written.
    bool OnFileSave();
    // File > Save As. True when the document was written.
    bool OnFileSaveAs();
    // File > Load new layer. True when a layer was added.
    bool OnLoadNewLayer();
    // Loads a file as a new layer (the command without its file dialog).
    bool LoadNewLayer(const QString& path);
    // Writes the document to the path through a temporary file in the same folder that replaces
    // the target only when everything was written. On success the path, title and recent files
    // follow and the modified flag clears; on failure nothing changes and "save error" is shown.
    bool DoSave(const QString& path);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;

    // What the main frame shows of the document when its window becomes active.
    virtual int CanvasWidth() const { return m_imageManager.m_nCanvasWidth; }
    virtual int CanvasHeight() const { return m_imageManager.m_nCanvasHeight; }
    virtual QList<LayerListItem> LayerListItems() const;
    virtual int ActiveLayerIndex() const { return m_imageManager.m_nActiveLayer; }
    virtual QStringList HistoryNames() const { return m_undo.HistoryNames(); }
    virtual int HistoryPosition() const { return m_undo.HistoryPos(); }

    const QString& GetPathName() const { return m_strPathName; }
    QString GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);
    // Sets the path and the title (the file name); addToRecent also puts it into the recent list.
    void SetPathName(const QString& path, bool addToRecent = true);
    const QString& LastError() const { return m_strLastError; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true);

    CImageManager& GetImageManager() { return m_imageManager; }
    const CImageManager& GetImageManager() const { return m_imageManager; }
    CUndoHistory& UndoHistory() { return m_undo; }
    CUndoList& UndoList() { return m_undoList; }
    CBucketLayers& BucketLayers() { return m_bucketLayers; }
    // Edit > Undo and Edit > Redo.
    void OnEditUndo();
    void OnEditRedo();
    // Records a step of the type whose record was built in memory; false when it was not kept.
    bool AddUndoStep(int type, const CUndoStepRecord& record) { return m_undo.RecordStep(type, record); }

    // The view's vector-editing controller, which the vector undo handlers let go of every
    // object before they change the layers (null: none).
    // The controller is passed also as what the undo handlers tell (the same object), so that the
    // document needs no more of the controller than its name.
    void SetVectorTool(CVectorTool* tool, IVectorUndoListener* undoListener) {
        m_pVectorTool = tool;
        m_pVectorUndoListener = undoListener;
    }
    CVectorTool* VectorTool() const { return m_pVectorTool; }

    // Repaints every view of the document (its frame's view).
    void UpdateAllViews();
    // The view of this document in its frame (null when none).
    CTessaronView* GetView() const { return m_pViewWidget; }
    // The same view as the document reaches it (null when none).
    IDocumentView* ViewLink() const { return m_pViewLink; }
    // The linked view shows its free-transform or crop box: commands that change the layers wait.
    bool ViewInTransformOrCrop() const {
        return m_pViewLink && (m_pViewLink->InFreeTransform() || m_pViewLink->InCropMode());
    }
    // The view registers itself when it is made and leaves when it goes.
    void AttachView(CTessaronView* widget, IDocumentView* link);
    void DetachView(const IDocumentView* link);

    // The undo folder of new documents: the main frame's, or the per-user default without one.
    static QString CurrentUndoFolder();

    // Seams for the dialogs of the commands (empty restores the real dialog).
    // Save As: gets the default name and the filter index (1-based, may be changed); returns the
    // chosen path, empty when cancelled.
    using SaveAsChooser = std::function<QString(const QString& defaultName, int& filterIndex)>;
    static SaveAsChooser SetSaveAsChooser(SaveAsChooser chooser);
    // Load new layer: returns the chosen path, empty when cancelled.
    using LayerChooser = std::function<QString()>;
    static LayerChooser SetLayerChooser(LayerChooser chooser);
    // The question when a modified document closes.
    using CloseAnswer = DocCloseAnswer;
    using CloseQuestion = std::function<CloseAnswer(const CTessaronDoc& doc)>;
    static CloseQuestion SetCloseQuestion(CloseQuestion question);
    // Writes the image manager's content to a path (empty restores the image manager's writer).
    using Writer = std::function<bool(CImageManager& mgr, const QString& path, QString* error)>;
    static Writer SetWriter(Writer writer);
    // Asks for the parameters of a .raw file (installed by the program with its RAW dialogs;
    // without one, .raw files cannot be read or written).
    using RawParamsAsker = std::function<bool(RawParams& params, bool forWrite)>;
    static RawParamsAsker SetRawParamsAsker(RawParamsAsker asker);
    // Sizes of the undo file of later documents (tests use small ones).
    static CUndoFile::Config& UndoFileConfig();

    // ---- Vector files (CTessaronDocVector.cpp) ----
    // File > Import vector file: a .vpf or .shp file read into new vector layers.
    void OnImportVector();
    // Reads a .vpf file into new layers, all or none; 1 when the layers were added.
    int ReadVectorFile(const QString& path);
    // Reads a shapefile into one new layer "From Shape"; 1 when it was added.
    int ImportShapeFile(const QString& path);
    // File > Export vector file: the chosen layers to a .vpf file or to shapefiles.
    void OnExportVector();
    // Asks for the .vpf file name and writes the chosen layers to it.
    void WriteVectorFile(int layerCount);
    // Writes the layers chosen in m_pExportFlags to the path; false (reported) on failure.
    bool WriteVectorFileTo(const QString& path);
    // The shapefile writers of the chosen layers: 1 done, 0 failed (reported).
    int ExportShapePolylines(const QString& path);
    int ExportShapePolygons(const QString& path);
    int ExportShapePoints(const QString& path);
    // Layer > Delete vector layer.
    void OnDeleteVectorLayer();
    int CountVectorLayers() const;
    bool HasVectorShapes() const;
    bool OnVectorCommand(int id);
    // Hands the layer list and the active index to the host's layer panel.
    void NotifyLayerList();
    // The undo and redo handlers of an import (step 37) and of a layer deletion (step 31).
    void RegisterVectorLayerUndo();
    void UndoDeleteVectorLayer(const CUndoCall& call, bool redo);
    void UndoImportVector(const CUndoCall& call, bool redo);
    bool OnUpdateVectorCommand(CCmdUI& ui);
    // One flag per live vector layer in list order: non-zero for a layer chosen for export.
    std::vector<int> m_pExportFlags;
    // The layers made by the last successful import, in creation order.
    int m_nImportCount = 0;
    std::vector<CVectorLayer*> m_pImportLayers;

    // The document holds a canvas: set by a new canvas and by a successful read.
    bool m_bLoaded = false;
    // The document was made by File > New: it is saved only through Save As. Never cleared.
    bool m_bCreatedNew = false;
    // The language index handed to the data model (0 to 3).
    int m_nLanguageIndex = 1;

signals:
    void titleChanged();
    void modifiedChanged(bool modified);

protected:
    CUndoHistory::Hooks MakeUndoHooks();
    bool CreateCanvas(const NewImageParams& params, COLORREF background);
    void PrepareImageManager();

    // What the raster and layer undo handlers change and refresh through this document.
    class UndoTarget : public CUndoRasterTarget {
    public:
        explicit UndoTarget(CTessaronDoc* doc) : m_doc(doc) {}
        CImageManager* Manager() override { return &m_doc->m_imageManager; }
        double Zoom() const override;
        void InvalidateAll() override;
        void InvalidateImageRect(const PlxRect& r) override;
        void CanvasChanged() override;
        void NavigatorChanged() override;
        void LayerListChanged(int active) override;
        void Message(int id) override;
        void RecordDamaged(int type) override;
        void ControlPointAdded(int layerNumber, PlxPoint p) override;
        void ControlPointRemoved(int layerNumber, bool none) override;
        void ControlPointMoved(int layerNumber, int index, PlxPoint p) override;
        void ApplyViewState(const CUndoViewState& state) override;

    private:
        CTessaronDoc* m_doc;
    };

    CImageManager m_imageManager;
    UndoTarget m_undoTarget{this};
    CUndoList m_undoList; // destroyed before the image manager, whose pixel store it holds blocks of
    CBucketLayers m_bucketLayers{m_imageManager}; // layers a paint-bucket step keeps out of the list
    CUndoHistory m_undo;
    CVectorUndo m_vectorUndo;
    CVectorTool* m_pVectorTool = nullptr;
    IVectorUndoListener* m_pVectorUndoListener = nullptr;
    QString m_strPathName;
    QString m_strTitle;
    QString m_strLastError;
    bool m_bModified = false;
    CTessaronView* m_pViewWidget = nullptr;
    IDocumentView* m_pViewLink = nullptr;
};

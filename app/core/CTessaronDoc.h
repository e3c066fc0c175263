// A document: one open image. This holds the document's lifetime and its open step; its data
// (canvas, layers, undo) is filled in by the data-model code. Reading a file goes through a
// replaceable loader, so that the open path works before and beside the real readers.
#pragma once

#include "CMainFrameBase.h"
#include "CommandRegistry.h"

#include <QObject>
#include <QString>

#include <functional>

class CTessaronDoc : public QObject, public CCommandTarget {
    Q_OBJECT
public:
    // Reads a file into a document; false with a message for the user when it cannot.
    using Loader = std::function<bool(CTessaronDoc& doc, const QString& path, QString* message)>;

    explicit CTessaronDoc(QObject* parent = nullptr);
    ~CTessaronDoc() override;

    // Installs the loader of every later open (empty restores the default, which accepts any
    // readable regular file); returns the one it replaces.
    static Loader SetLoader(Loader loader);

    // A new blank document: sets the loaded flag. False refuses the new document.
    virtual bool OnNewDocument();
    // Reads the file through the loader; on success sets the path and the loaded flag. On
    // failure the loaded flag stays clear and LastError() holds the loader's message (may be empty).
    virtual bool OnOpenDocument(const QString& path);
    // Restarts the undo history in the main frame's current undo folder.
    virtual void RestartUndo() {}
    // Asked before the document's frame closes (for instance to offer saving changes); false
    // keeps the frame open.
    virtual bool CanCloseFrame() { return true; }
    // Called before the document goes away with its frame.
    virtual void OnCloseDocument() {}

    // What the main frame shows of the document when its window becomes active.
    virtual int CanvasWidth() const { return 0; }
    virtual int CanvasHeight() const { return 0; }
    virtual QList<LayerListItem> LayerListItems() const { return {}; }
    virtual int ActiveLayerIndex() const { return 0; }
    virtual QStringList HistoryNames() const { return {}; }
    virtual int HistoryPosition() const { return -1; }

    const QString& GetPathName() const { return m_strPathName; }
    QString GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);
    const QString& LastError() const { return m_strLastError; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // The document holds a canvas: set by a new canvas and by a successful read.
    bool m_bLoaded = false;
    // The language index handed to the data model (0 to 3).
    int m_nLanguageIndex = 1;

signals:
    void titleChanged();

protected:
    QString m_strPathName;
    QString m_strTitle;
    QString m_strLastError;
    bool m_bModified = false;
};

// Edit > Copy and Edit > Paste of a view through the system clipboard.
//
// A copy of an image layer writes the program's own raster data (the layer's pixels, channels,
// placement and mask) into the copy file, streamed from the layer's store, and puts two forms on
// the clipboard: the picture as an image, which other programs read and which is made from the
// copy file only when asked for, and under its own MIME type the marker of this run's copy. A copy of selected vector objects puts them under the program's
// vector MIME type. Paste takes, in this order: the program's raster data, else an image that
// another program put there (as a new layer), and the program's vector data into an active
// vector layer. Data under our MIME types is checked whole before anything changes; damaged data
// is refused with a message.
//
// The internal-copy state (File > New sizes the new canvas from the last copy) holds only while
// the clipboard still carries this run's own data: a later copy in any other program ends it.
#pragma once

#include "layertools/ViewEditHost.h"

#include "PlxRaster.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CRasterImage;
class CShapeList;
class CTmpFile;
class CVectorLayer;
class QMimeData;

class CViewClipboard {
public:
    static constexpr const char* kRasterMime = "application/x-tessaron-raster";
    static constexpr const char* kVectorMime = "application/x-tessaron-vector";
    static constexpr int kStepPasteRaster = 60;
    static constexpr int kStepPasteVector = 19;
    static constexpr int kStrTargetHidden = 82;
    static constexpr int kStrReadFailed = 375;
    static constexpr int kStrPasteName = 349;

    explicit CViewClipboard(IViewEditHost& host) : m_host(host) {}

    // Edit > Copy: the active image layer (inside its selection, when it has one), or the
    // selected objects of the active vector layer. False when nothing was copied.
    bool Copy();
    // Edit > Paste; the raster part is skipped for a plain image while a free transform waits.
    bool Paste();
    // Whether the clipboard still holds this run's last copy of raster data.
    bool IsInternalClipboard() const;
    // Whether the clipboard holds something Paste takes: our data or a picture.
    bool CanPaste() const;

    // The file that receives the raster data of each copy (the application's clipboard file,
    // which Paste and File > New read); empty: a temporary file of the run. A copy replaces the
    // file as a whole (a new file under the name), then calls `replaced`, so that whoever holds
    // the file open can open the new one.
    static void SetCopyFile(const QString& path, std::function<void()> replaced = {});
    static QString CopyFile();
    // The file copies go to now: CopyFile(), else the run's temporary file.
    static QString CopyFileInUse();

    // ---- The data forms (shared with the fuzz target and the tests) ----
    // Our raster data: a header (magic, version, the run's token) and the data model's
    // clipboard record. Null, with a reason, when the bytes are not whole, valid raster data.
    static std::unique_ptr<CRasterImage> ReadRasterData(const QByteArray& data, CTmpFile* tmp, QString* error);
    // Our vector data: the header, then one vector body of the selected shapes; read into the
    // list only when the whole body is valid. False with a reason otherwise.
    static bool ReadVectorData(const QByteArray& data, CShapeList& out, QString* error);
    // A true-colour image of the picture placed at `place`; null when it cannot be made.
    static std::unique_ptr<CRasterImage> ImageToRaster(const QImage& image, CTmpFile* tmp, PlxPoint place = {});
    // The picture of an image as other programs see it (transparent outside its mask).
    static QImage RasterToImage(const CRasterImage& img);
    // The picture of the copy held in a copy file; null when the file holds none.
    static QImage PictureOfCopyFile(const QString& path);
    // What a copy of an image layer puts under our raster MIME type: the header of this run,
    // whose data is in the copy file.
    static QByteArray CopyMarker();
    // The headers that mark our raster and vector data.
    static QByteArray Header();
    static QByteArray VectorHeader();

private:
    std::unique_ptr<QMimeData> CopyRaster();
    bool CopyVector(CVectorLayer& layer, QMimeData& mime);
    bool PasteRaster(const QMimeData& mime);
    bool PasteVector(CVectorLayer& layer, const QMimeData& mime);
    void ReadFailed(const QString& why);

    IViewEditHost& m_host;
};

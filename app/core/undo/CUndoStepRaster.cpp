/*
 * Serialises raster undo steps as block tables and image records, then replays them by pointing
 * image channels at other stored blocks. The writers and readers are mirror images, so a field
 * added or moved on one side has to change on the other. Register connects the handlers to the
 * dispatcher; a raster handler resolves its target, parses the record into local tables or images,
 * and only then changes the layer. Undone layer-image steps also leave holders in m_holders, which
 * a redo, a release or ClearHolders removes. ReclaimStorage combines holders and remaining records
 * to decide which storage slots may be freed.
 */
#include "undo/CUndoStepRaster.h"

#include "undo/CUndoFile.h"
#include "undo/CUndoHistory.h"
#include "undo/UndoRecordChecks.h"

#include "CBezierVector.h"
#include "CScription.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "MaskRgn.h"
#include "PaintShape.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

// Block tables go into records as they lie in memory.
static_assert(std::endian::native == std::endian::little, "undo records are little-endian");

using namespace undorec;

namespace {

// The two vectors run in parallel: addresses[i] is the storage slot of block numbers[i]. Count()
// looks at numbers alone, so both must be kept the same length.
struct BlockTable {
    std::vector<int32_t> numbers;
    std::vector<uint32_t> addresses;
    int Count() const { return static_cast<int>(numbers.size()); }
};

// Reads what PutTable wrote: the count, then all block numbers, then all addresses. The 8 is the
// size of one entry, a four-byte number plus a four-byte address, so a table of three blocks takes
// 4 + 12 + 12 = 28 bytes. The INT_MAX test is there because Count() and ReplaceBlocks work with
// int.
bool ReadTable(CUndoStepReader& rd, BlockTable& t) {
    uint32_t n = 0;
    if (!rd.Count(n, 8) || n > static_cast<uint32_t>(INT_MAX))
        return false;
    try {
        t.numbers.resize(n);
        t.addresses.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return rd.Bytes(t.numbers.data(), size_t(n) * 4) && rd.Bytes(t.addresses.data(), size_t(n) * 4);
}

// Writes nothing unless the channel's count and both vectors agree, because the reader relies on
// one count for both. Tables of earlier channels may already be in the record when this fails, so
// a false result means the whole record has to be dropped.
bool PutTable(CUndoStepRecord& rec, CImgData* d, const PlxRect& r) {
    if (!d)
        return false;
    std::vector<int32_t> numbers;
    std::vector<uint32_t> addresses;
    int n = 0;
    if (!d->GetCurRectDataInfo(r, numbers, addresses, n, 1) || n < 0 || size_t(n) != numbers.size() ||
        numbers.size() != addresses.size())
        return false;
    rec.PutU32(static_cast<uint32_t>(n));
    rec.PutBytes(numbers.data(), numbers.size() * 4);
    rec.PutBytes(addresses.data(), addresses.size() * 4);
    return rec.Ok();
}

// The count must not be negative, since the cast to size_t would turn it into a huge size; callers
// range-check it first. On failure the output may hold some filled and some empty tables and must
// not be used.
bool ReadTables(CUndoStepReader& rd, int count, std::vector<BlockTable>& out) {
    try {
        out.assign(size_t(count), BlockTable{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (BlockTable& t : out)
        if (!ReadTable(rd, t))
            return false;
    return true;
}

// Coordinates that records may carry: far beyond any canvas, yet far from overflowing.
constexpr int64_t kCoordLimit = kPlxCoordLimit;

int ClampCoord(double v) {
    // The test is negated so that NaN, which fails every comparison, lands on the lower limit too.
    // Without the clamp, converting an out-of-range double to int would be undefined behaviour.
    // Values inside the limits are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!(v > -double(kCoordLimit)))
        return static_cast<int>(-kCoordLimit);
    if (v > double(kCoordLimit))
        return static_cast<int>(kCoordLimit);
    return static_cast<int>(v);
}

PlxPoint Zoomed(PlxPoint p, double zoom) {
    return PlxPoint{ClampCoord(p.x * zoom), ClampCoord(p.y * zoom)};
}

} // namespace

void CUndoRasterTarget::MoveOutline(CQlvLayer& layer, int dx, int dy) {
    if (!layer.m_pRegionPath)
        return;
    layer.m_pRegionPath->Move(dx, dy);
    layer.m_pRegionPath->BakBPoint();
}

CUndoList::CUndoList(TargetFn target) : m_target(std::move(target)) {}

CUndoList::~CUndoList() {
    ClearHolders();
}

// Once this returns non-null, a handler may dereference call.file and use Manager() without
// checking them again. A null result makes the handler return quietly, without reporting a damaged
// record.
CUndoRasterTarget* CUndoList::Target(const CUndoCall& call) const {
    if (!call.doc || !call.file || !m_target)
        return nullptr;
    CUndoRasterTarget* t = m_target(call);
    return t && t->Manager() ? t : nullptr;
}

void CUndoList::Register(CUndoDispatch& d) {
    // Each handler captures this list by pointer, so the list must outlive every use of the
    // dispatch table it was registered with. Layer-image steps bind Release to ReleaseHolders,
    // which works from the record position, whereas raster edits bind it to a handler that reads
    // the record again.
    auto bind = [this](void (CUndoList::*fn)(const CUndoCall&)) {
        return [this, fn](const CUndoCall& call) { (this->*fn)(call); };
    };
    d.SetHandler(kUndoFamilyRasterBlocks, UndoRole::Undo, bind(&CUndoList::UndoRasterBlocks));
    d.SetHandler(kUndoFamilyRasterBlocks, UndoRole::Redo, bind(&CUndoList::RedoRasterBlocks));
    d.SetHandler(kUndoFamilyRasterBlocks, UndoRole::Release, bind(&CUndoList::ReleaseRasterBlocks));
    d.SetHandler(kUndoFamilyRasterLayer, UndoRole::Undo, bind(&CUndoList::UndoRasterLayer));
    d.SetHandler(kUndoFamilyRasterLayer, UndoRole::Redo, bind(&CUndoList::RedoRasterLayer));
    d.SetHandler(kUndoFamilyRasterLayer, UndoRole::Release, bind(&CUndoList::ReleaseHolders));
    d.SetHandler(kUndoFamilyPaste, UndoRole::Undo, bind(&CUndoList::UndoPaste));
    d.SetHandler(kUndoFamilyPaste, UndoRole::Redo, bind(&CUndoList::RedoPaste));
    d.SetHandler(kUndoFamilyPaste, UndoRole::Release, bind(&CUndoList::ReleasePastedLayer));
    d.SetHandler(kUndoFamilyMoveLayer, UndoRole::Undo, bind(&CUndoList::UndoMoveLayer));
    d.SetHandler(kUndoFamilyMoveLayer, UndoRole::Redo, bind(&CUndoList::RedoMoveLayer));
    d.SetHandler(kUndoFamilyShowHideLayer, UndoRole::Undo, bind(&CUndoList::ShowLayer));
    d.SetHandler(kUndoFamilyShowHideLayer, UndoRole::Redo, bind(&CUndoList::HideLayer));
    d.SetHandler(kUndoFamilyControlPoint, UndoRole::Undo, bind(&CUndoList::UndoControlPoint));
    d.SetHandler(kUndoFamilyControlPoint, UndoRole::Redo, bind(&CUndoList::RedoControlPoint));
    d.SetHandler(kUndoFamilyControlPointEdit, UndoRole::Undo, bind(&CUndoList::UndoControlPointEdit));
    d.SetHandler(kUndoFamilyControlPointEdit, UndoRole::Redo, bind(&CUndoList::RedoControlPointEdit));
    d.SetHandler(kUndoFamilyCanvasSize, UndoRole::Undo, bind(&CUndoList::UndoCanvasSize));
    d.SetHandler(kUndoFamilyCanvasSize, UndoRole::Redo, bind(&CUndoList::RedoCanvasSize));
}

// ---------------------------------------------------------------------------------------------
// Writing records

bool CUndoList::SaveRectToUndo(CUndoStepRecord& rec, const CRasterImage* img, const PlxRect& r) {
    if (!img || !img->GetTmpFile())
        return false;
    for (int c = 0; c < img->GetChannelCount(); ++c)
        if (!PutTable(rec, img->GetImgData(c), r))
            return false;
    return true;
}

bool CUndoList::BeginRasterEdit(CUndoStepRecord& rec, int index, const CRasterImage* img, const PlxRect& r) {
    // The channel limit is the one CollectRecordSlots applies when it reads the step back; a
    // record above it would count as unreadable there and stop ReclaimStorage from freeing
    // anything.
    if (!img || img->GetChannelCount() <= 0 || img->GetChannelCount() > kMaxChannels)
        return false;
    rec.PutI32(index);
    rec.PutI32(img->GetChannelCount());
    return SaveRectToUndo(rec, img, r);
}

// The channel count is stored once, by BeginRasterEdit, and the reader expects that many tables
// again here. The image must therefore still have the same number of channels as when the edit
// began.
bool CUndoList::EndRasterEdit(CUndoStepRecord& rec, const CRasterImage* img, const PlxRect& r) {
    return SaveRectToUndo(rec, img, r);
}

// Raster image record: leading value; 32-byte header; colour kind; 256 palette entries of
// 4 bytes when the header says paletted; 88-byte description (its mask byte says whether the
// mask part follows); the number of channel entries and the entries; the mask (size, data);
// the pixel store's id; width; height; the number of channels and one whole-image block table
// per channel.
bool CUndoList::SaveRasterImage(CUndoStepRecord& rec, const CRasterImage* img) {
    if (!img)
        return false;
    CTmpFile* tmp = img->GetTmpFile();
    const int channels = img->GetChannelCount();
    // These limits match those in ReadRasterImageRecord, so an image that could not be loaded back
    // is refused at the time of saving.
    if (!tmp || channels <= 0 || channels > kMaxChannels ||
        img->m_channelEntries.size() > size_t(kMaxChannels))
        return false;
    rec.PutI32(img->m_nLeading);
    rec.PutBytes(&img->m_head, sizeof(CImgHeadBlock));
    rec.PutI32(img->m_nColorKind);
    // The palette is written according to m_head.m_nColorKind, not the separate m_nColorKind
    // field, because the reader decides from the header whether 256 entries follow. Testing the
    // other field here could shift everything after it.
    if (img->m_head.m_nColorKind == CImage::kFalseColor) {
        for (const PlxPaletteEntry& e : img->m_palette) {
            unsigned char b[4] = {static_cast<unsigned char>(e.red), static_cast<unsigned char>(e.green),
                                  static_cast<unsigned char>(e.blue), 0};
            rec.PutBytes(b, 4);
        }
    }
    const CMaskRgn* mask = img->m_pMaskRgn;
    const bool hasMask = mask && mask->GetSize() > 0;
    // The description is copied so that its mask flag can be set without touching the image. The
    // reader uses that flag alone to tell whether a mask part follows, so it has to reflect what
    // is really written; a mask of size 0 is stored as no mask.
    CImgDescBlock desc = img->m_desc;
    desc.m_bMask = hasMask ? 1 : 0;
    rec.PutBytes(&desc, sizeof desc);
    rec.PutU32(static_cast<uint32_t>(img->m_channelEntries.size()));
    for (const CImgChannelEntry& e : img->m_channelEntries)
        rec.PutBytes(&e, sizeof e);
    if (hasMask) {
        rec.PutU32(mask->GetSize());
        rec.PutBytes(mask->GetData(), mask->GetSize());
    }
    rec.PutU32(tmp->Id());
    rec.PutI32(img->m_nWidth);
    rec.PutI32(img->m_nHeight);
    rec.PutI32(channels);
    // The table has to cover the entire image, because the reader compares its length with the
    // block count for this width and height and rejects a partial one.
    const PlxRect whole{0, 0, img->m_nWidth, img->m_nHeight};
    for (int c = 0; c < channels; ++c)
        if (!PutTable(rec, img->GetImgData(c), whole))
            return false;
    return rec.Ok();
}

bool CUndoList::SaveLayerImages(CUndoStepRecord& rec, const CImageLayer* layer) {
    if (!layer || layer->m_rasterImages.size() > kMaxImagesPerLayer)
        return false;
    rec.PutU32(static_cast<uint32_t>(layer->m_rasterImages.size()));
    // The current image is saved as a position because a pointer would mean nothing once the
    // images are rebuilt. With three images and the second one current this stores 1; a current
    // pointer that is null or not in the list stores -1.
    const auto cur =
        std::find(layer->m_rasterImages.begin(), layer->m_rasterImages.end(), layer->m_pCurRaster);
    rec.PutI32(
        cur == layer->m_rasterImages.end() ? -1 : static_cast<int32_t>(cur - layer->m_rasterImages.begin()));
    for (const CRasterImage* img : layer->m_rasterImages)
        if (!SaveRasterImage(rec, img))
            return false;
    return rec.Ok();
}

bool CUndoList::SaveLayerReplacement(CUndoStepRecord& rec, const CImageLayer* layer, const CRasterImage* after) {
    const bool before = SaveLayerImages(rec, layer);
    // The count of 1 and current index 0 imitate the start of a SaveLayerImages list, so
    // LoadLayerImages can read both halves of the step. They are written even if the first list
    // failed, but the result is then false and the record unusable.
    rec.PutU32(1);
    rec.PutI32(0);
    return before && SaveRasterImage(rec, after) && rec.Ok();
}

namespace {
// Marks the canvas georeferencing that may follow the image lists of a layer-image step.
constexpr uint32_t kCanvasGeoTag = 0x4F454743; // "CGEO"
} // namespace

// Both structures go in as raw memory and are read back the same way, so GEODataStructure has to
// remain plain data without pointers, and a change of its size or layout makes existing records
// unreadable.
void CUndoList::SaveCanvasGeo(CUndoStepRecord& rec, const GEODataStructure& before, const GEODataStructure& after) {
    rec.PutU32(kCanvasGeoTag);
    rec.PutBytes(&before, sizeof before);
    rec.PutBytes(&after, sizeof after);
}

namespace {

// One raster image record as read, before any image is made from it.
struct RasterImageRecord {
    int32_t leading = 0, colorKind = 0;
    CImgHeadBlock head;
    bool paletted = false;
    PlxPaletteEntry palette[256];
    CImgDescBlock desc;
    std::vector<CImgChannelEntry> entries;
    CMaskRgn mask;
    CTmpFile* tmp = nullptr;
    int32_t width = 0, height = 0, channels = 0;
    std::vector<BlockTable> tables;
};

// Reads and checks one raster image record. False when it is damaged, or (with *message set to
// a string id) when memory ran out.
bool ReadRasterImageRecord(CUndoStepReader& rd, RasterImageRecord& r, int* message) {
    // The message pointer may be null, as it is when CollectLayerImageSlots only wants the
    // addresses; the failure is then reported by the return value alone.
    auto nomem = [message] {
        if (message)
            *message = CUndoList::kStrMemoryNotEnough;
        return false;
    };
    if (!rd.I32(r.leading) || !rd.Bytes(&r.head, sizeof r.head) || !rd.I32(r.colorKind))
        return false;
    // The colour kind is checked before use because it decides whether palette bytes are read
    // next; a wrong value would misplace every later field.
    if (r.head.m_nSize != 32 || r.head.m_nColorKind < 0 || r.head.m_nColorKind > 2)
        return false;
    r.paletted = r.head.m_nColorKind == CImage::kFalseColor;
    if (r.paletted) {
        for (PlxPaletteEntry& e : r.palette) {
            unsigned char b[4];
            if (!rd.Bytes(b, 4))
                return false;
            e = PlxPaletteEntry{b[0], b[1], b[2]};
        }
    }
    CImgDescBlock& desc = r.desc;
    uint32_t nEntries = 0;
    if (!rd.Bytes(&desc, sizeof desc) || !rd.Count(nEntries, sizeof(CImgChannelEntry)) ||
        nEntries > uint32_t(CUndoList::kMaxChannels))
        return false;
    // The coordinate checks come first so that subtracting 1 cannot overflow. A side may end one
    // before it starts, but no further: with left 10, right 9 passes and right 8 is rejected.
    if (!CoordOk(desc.m_nLeft) || !CoordOk(desc.m_nTop) || !CoordOk(desc.m_nRight) ||
        !CoordOk(desc.m_nBottom) || desc.m_nRight < desc.m_nLeft - 1 || desc.m_nBottom < desc.m_nTop - 1)
        return false;
    try {
        r.entries.resize(nEntries);
    } catch (const std::bad_alloc&) {
        return nomem();
    }
    if (nEntries > 0 && !rd.Bytes(r.entries.data(), nEntries * sizeof(CImgChannelEntry)))
        return false;
    if (desc.m_bMask) {
        uint32_t s = 0;
        if (!rd.Count(s, 1))
            return false;
        if (!r.mask.CreateRegionData(s))
            return nomem();
        if (!rd.Bytes(r.mask.GetData(), s))
            return false;
        const PlxRect b = r.mask.Bounds();
        if (!r.mask.IsValid() || !CoordOk(b.left) || !CoordOk(b.top) || !CoordOk(b.right) || !CoordOk(b.bottom))
            return false;
    }
    uint32_t tmpId = 0;
    if (!rd.U32(tmpId) || !rd.I32(r.width) || !rd.I32(r.height) || !rd.I32(r.channels))
        return false;
    // Both sides must be positive and within CImgData's limit before they reach BlockCountFor, and
    // the channel count must be in range before ReadTables sizes its vector from it.
    if (r.width <= 0 || r.height <= 0 || r.width > CImgData::kMaxSide || r.height > CImgData::kMaxSide ||
        r.channels <= 0 || r.channels > CUndoList::kMaxChannels)
        return false;
    r.tmp = CTmpFile::FromId(tmpId);
    if (!r.tmp)
        return false;
    if (!ReadTables(rd, r.channels, r.tables))
        return false;
    // Each table names every block of its channel: a size the tables do not match is damage,
    // found before anything of that size is allocated.
    const int64_t blocks = CImgData::BlockCountFor(r.width, r.height);
    for (const BlockTable& t : r.tables)
        if (blocks < 0 || t.Count() != blocks)
            return false;
    return true;
}

// The storage slots named by a layer's images as SaveLayerImages wrote them; false when the
// record cannot be read.
bool CollectLayerImageSlots(CUndoStepReader& rd, std::vector<uint32_t>& out) {
    // Parses the images without building any, so no CRasterImage or channel is created just to
    // list slots. The current index is read only to move past it. On failure the output may
    // already contain slots of earlier images.
    uint32_t n = 0;
    int32_t current = 0;
    if (!rd.U32(n) || n > CUndoList::kMaxImagesPerLayer || !rd.I32(current))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        RasterImageRecord r;
        if (!ReadRasterImageRecord(rd, r, nullptr))
            return false;
        for (const BlockTable& t : r.tables)
            out.insert(out.end(), t.addresses.begin(), t.addresses.end());
    }
    return true;
}

} // namespace

bool CUndoList::LoadRasterImage(CUndoStepReader& rd, CRasterImage& img, int* message) {
    RasterImageRecord r;
    if (!ReadRasterImageRecord(rd, r, message))
        return false;
    // The whole record is read: fill the image.
    if (!img.NewAndInitImgData(r.tmp, r.width, r.height, r.channels, 8)) {
        if (message)
            *message = kStrMemoryNotEnough;
        return false;
    }
    for (int c = 0; c < r.channels; ++c) {
        const BlockTable& t = r.tables[size_t(c)];
        // The new channels are pointed at blocks that already exist in the store, so loading an
        // image copies no pixels. If this fails the image is partly set up and the caller discards
        // it.
        if (!img.GetImgData(c)->ReplaceBlocks(t.numbers.data(), t.addresses.data(), t.Count()))
            return false;
    }
    const CImgDescBlock& desc = r.desc;
    img.m_nLeading = r.leading;
    img.m_head = r.head;
    img.m_nColorKind = r.colorKind;
    if (r.paletted)
        std::copy(std::begin(r.palette), std::end(r.palette), std::begin(img.m_palette));
    img.m_desc = desc;
    img.m_channelEntries = std::move(r.entries);
    if (desc.m_bMask)
        img.CreateAndSetMaskRgn(r.mask);
    img.m_nChannels = r.channels;
    // The sum is formed in 64 bits so that two large coordinates cannot overflow. Halves are cut
    // toward zero: left 10 and right 21 give 31 / 2 = 15. The zoomed centre starts out equal to it
    // and is recomputed for the real zoom in ReplaceLayerImages.
    const PlxPoint centre{static_cast<int>((int64_t(desc.m_nLeft) + desc.m_nRight) / 2),
                          static_cast<int>((int64_t(desc.m_nTop) + desc.m_nBottom) / 2)};
    img.m_ptCenter = centre;
    img.m_ptZoomCenter = centre;
    return true;
}

bool CUndoList::LoadLayerImages(CUndoStepReader& rd, Images& out, int& current, int* message) {
    uint32_t n = 0;
    // The current index has to be -1 or name one of the n images, which ReplaceLayerImages depends
    // on. Limiting n first also keeps the conversion to int32_t exact.
    if (!rd.U32(n) || n > kMaxImagesPerLayer || !rd.I32(current) || current < -1 || current >= int32_t(n))
        return false;
    out.clear();
    for (uint32_t i = 0; i < n; ++i) {
        auto img = std::unique_ptr<CRasterImage>(new (std::nothrow) CRasterImage);
        if (!img) {
            if (message)
                *message = kStrMemoryNotEnough;
            return false;
        }
        if (!LoadRasterImage(rd, *img, message))
            return false;
        out.push_back(std::move(img));
    }
    return true;
}

// The head is copied byte for byte in both directions, so the array in the view state must be
// exactly as large as the structure; otherwise the copies would overrun or lose fields.
static_assert(sizeof(QLVFileHead) == CUndoViewState::kHeadSize);

CUndoViewState CUndoList::CaptureViewState(const CImageManager& mgr) {
    CUndoViewState s;
    std::memcpy(s.head.data(), &mgr.m_head, sizeof(QLVFileHead));
    s.canvasHeight = mgr.m_nCanvasHeight;
    s.canvasWidth = mgr.m_nCanvasWidth;
    s.frameLeft = mgr.m_nFrameLeft;
    s.frameTop = mgr.m_nFrameTop;
    if (const CScription* box = mgr.m_pScription) {
        s.hasInfoBox = true;
        CUndoViewState::InfoBox& b = s.infoBox;
        b.width = box->GetWidth();
        b.height = box->GetHeight();
        b.row1 = box->GetRow1();
        b.col1 = box->GetCol1();
        b.col2 = box->GetCol2();
        box->GetRawFields(b.raw.data());
        for (int i = 0; i < CUndoViewState::kItemCount; ++i) {
            const CScription::Cell& cell = box->GetCell(i);
            cell.font.ToBytes(b.items[size_t(i)].font.data());
            b.items[size_t(i)].color = cell.colour;
            b.items[size_t(i)].text = cell.text;
        }
    }
    return s;
}

bool CUndoList::RestoreViewState(CImageManager& mgr, const CUndoViewState& s) {
    std::memcpy(&mgr.m_head, s.head.data(), sizeof(QLVFileHead));
    mgr.m_nCanvasHeight = s.canvasHeight;
    mgr.m_nCanvasWidth = s.canvasWidth;
    mgr.m_nFrameLeft = s.frameLeft;
    mgr.m_nFrameTop = s.frameTop;
    mgr.m_bCanvasChanged = true;
    // The test uses the head just restored, not the one the document had before. If the head names
    // a box but the state carries none, the function succeeds and leaves the document's present
    // box as it is.
    if (s.HeadInfoBoxState() == -1) {
        mgr.DeleteScription();
        return true;
    }
    if (!s.hasInfoBox)
        return true;
    if (!mgr.m_pScription) {
        mgr.m_pScription = new (std::nothrow) CScription;
        // By this point the head, canvas size and frame have already been replaced, so a false
        // result means a partly restored document rather than an unchanged one.
        if (!mgr.m_pScription)
            return false;
    }
    CScription& box = *mgr.m_pScription;
    const CUndoViewState::InfoBox& b = s.infoBox;
    box.SetWidth(b.width);
    box.SetHeight(b.height);
    box.SetRow1(b.row1);
    box.SetCol1(b.col1);
    box.SetCol2(b.col2);
    box.SetRawFields(b.raw.data());
    for (int i = 0; i < CUndoViewState::kItemCount; ++i) {
        const CUndoViewState::Item& item = b.items[size_t(i)];
        CScription::Cell& cell = box.GetCell(i);
        cell.font = PlxLogFont::FromBytes(item.font.data());
        cell.colour = item.color;
        box.SetCellText(i, item.text);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Raster edits: index; channel count C; C tables before; C tables after.

namespace {

// Reads a raster-edit record whole: the raster image it names and the channel tables before and
// after. A damaged record is reported; a missing layer or image stops quietly. Null when nothing
// is to be applied.
CRasterImage* ReadRasterBlocks(CUndoRasterTarget* t, const CUndoCall& call, std::vector<BlockTable>& before,
                               std::vector<BlockTable>& after) {
    CUndoStepReader rd(*call.file);
    int32_t index = 0, channels = 0;
    if (!rd.I32(index) || !rd.I32(channels)) {
        Damaged(t, call);
        return nullptr;
    }
    CImageLayer* layer = ImageLayerAt(t->Manager(), index);
    CRasterImage* img = layer ? layer->GetRasterImage(0) : nullptr;
    if (!img)
        return nullptr;
    // The record may hold fewer channels than the image but not more, which keeps every later
    // GetImgData(c) index in range. A record with one channel applied to a three-channel image
    // changes channel 0 and leaves the other two alone.
    if (channels < 0 || channels > img->GetChannelCount() || !ReadTables(rd, channels, before) ||
        !ReadTables(rd, channels, after)) {
        Damaged(t, call);
        return nullptr;
    }
    return img;
}

} // namespace

void CUndoList::RasterBlocks(const CUndoCall& call, bool redo) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    std::vector<BlockTable> before, after;
    CRasterImage* img = ReadRasterBlocks(t, call, before, after);
    if (!img)
        return;
    // Both sets were read and checked although only one is used, so damage in the second half of
    // the record also stops an undo. Applying a set changes the channels' tables, not the pixels
    // in the store.
    const std::vector<BlockTable>& use = redo ? after : before;
    for (size_t c = 0; c < use.size(); ++c)
        img->GetImgData(int(c))->ReplaceBlocks(use[c].numbers.data(), use[c].addresses.data(), use[c].Count());
    t->InvalidateAll();
}

void CUndoList::ReleaseRasterBlocks(const CUndoCall& call) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    std::vector<BlockTable> before, after;
    CRasterImage* img = ReadRasterBlocks(t, call, before, after);
    if (!img)
        return;
    // The after tables are the ones given up: once a step has been undone the channels use the
    // before tables again, and dropping the step removes the way back to the edited blocks.
    for (size_t c = 0; c < after.size(); ++c)
        img->GetImgData(int(c))->ReleaseBlocks(after[c].addresses.data(), after[c].Count());
    t->InvalidateAll();
}

// ---------------------------------------------------------------------------------------------
// Layer images: index; the layer's images before (count, records); its images after.

PlxRect CUndoList::ReplaceLayerImages(CImageLayer& layer, Images& images, int current, double zoom) {
    // The old content rectangle has to be taken before the images are deleted, or the area they
    // covered would be missing from the repaint. Each new image then enlarges it.
    PlxRect dirty = layer.GetContentRect();
    layer.DeleteAllRasImg();
    CRasterImage* cur = nullptr;
    for (size_t i = 0; i < images.size(); ++i) {
        // Ownership passes to the layer here. The vector is left with null pointers, which is why
        // it is cleared after the loop, and the caller must not use its images afterwards.
        CRasterImage* img = images[i].release();
        img->m_ptZoomCenter = Zoomed(img->m_ptCenter, zoom);
        dirty = dirty.United(img->GetImageRect());
        layer.AddRasterImage(img);
        if (int(i) == current)
            cur = img;
    }
    images.clear();
    if (cur) {
        layer.m_pCurRaster = cur;
        layer.m_ptCenter = cur->m_ptCenter;
        layer.m_ptZoomCenter = cur->m_ptZoomCenter;
    } else if (current < 0) {
        layer.m_pCurRaster = nullptr;
    }
    return dirty;
}

// Makes one holder per channel, so two images of three channels give six. Each holder has the
// source channel's store, size and block table, and so refers to the same slots without copying
// pixels. A channel that cannot be held is skipped and the undo still goes ahead.
void CUndoList::AddHolders(uint32_t stepPos, const Images& images) {
    for (const auto& img : images) {
        for (int c = 0; c < img->GetChannelCount(); ++c) {
            CImgData* src = img->GetImgData(c);
            auto holder = std::unique_ptr<CImgData>(new (std::nothrow) CImgData);
            if (!src || !holder ||
                !holder->Initialize(src->GetTmpFile(), src->GetWidth(), src->GetHeight(), 8))
                continue;
            std::vector<int32_t> numbers;
            std::vector<uint32_t> addresses;
            int n = 0;
            if (!src->GetCurRectDataInfo(PlxRect{0, 0, src->GetWidth(), src->GetHeight()}, numbers, addresses,
                                         n, 1))
                continue;
            holder->ReplaceBlocks(numbers.data(), addresses.data(), n);
            m_holders.push_back(Holder{stepPos, std::move(holder)});
        }
    }
}

// With freeBlocks set, CleanUp runs on each of the step's holders before it is destroyed. Redo
// passes false because the layer has taken the same blocks back into use; release passes true
// because the step is going away.
void CUndoList::DropHolders(uint32_t stepPos, bool freeBlocks) {
    auto it = std::remove_if(m_holders.begin(), m_holders.end(), [&](Holder& h) {
        if (h.stepPos != stepPos)
            return false;
        if (freeBlocks)
            h.data->CleanUp();
        h.data.reset();
        return true;
    });
    m_holders.erase(it, m_holders.end());
}

void CUndoList::RasterLayer(const CUndoCall& call, bool redo) {
    CUndoRasterTarget* t = Target(call);
    if (!t)
        return;
    CUndoStepReader rd(*call.file);
    int32_t index = 0;
    if (!rd.I32(index))
        return Damaged(t, call);
    CImageLayer* layer = ImageLayerAt(t->Manager(), index);
    if (!layer)
        return;
    // Both sets of images are loaded before the layer is touched.
    Images before, after;
    int curBefore = -1, curAfter = -1;
    int message = 0;
    if (!LoadLayerImages(rd, before, curBefore, &message) ||
        !LoadLayerImages(rd, after, curAfter, &message)) {
        // The message stays 0 unless memory ran out, which separates that case from a damaged
        // record. In both cases the layer has not been changed yet.
        return message ? t->Message(message) : Damaged(t, call);
    }
    // The canvas georeferencing when the step carries it.
    GEODataStructure geo[2];
    uint32_t tag = 0;
    // The georeferencing is optional, so a short remainder or a different tag is not an error and
    // simply leaves hasGeo false. The length is tested first, so nothing is read past a record
    // that ends after its image lists.
    const bool hasGeo = rd.Remaining() >= sizeof tag + sizeof geo && rd.U32(tag) && tag == kCanvasGeoTag &&
                        rd.Bytes(&geo[0], sizeof geo[0]) && rd.Bytes(&geo[1], sizeof geo[1]);
    CImageManager* mgr = t->Manager();
    PlxRect dirty;
    if (!redo) {
        // The replaced images' blocks stay reachable through holders until the step is
        // redone or discarded.
        AddHolders(call.recordPos, after);
        dirty = ReplaceLayerImages(*layer, before, curBefore, t->Zoom());
    } else {
        dirty = ReplaceLayerImages(*layer, after, curAfter, t->Zoom());
        // The holders go only after the layer has its images back; in the opposite order nothing
        // but the loaded copies would refer to the blocks in between.
        DropHolders(call.recordPos, false);
        layer->SetPTToolsUnvisible();
    }
    if (index == 0 && hasGeo)
        mgr->m_geo = geo[redo ? 1 : 0];
    // Only layer 0 sets the canvas size, and only when it has a current image. For example,
    // undoing a crop from 800 by 600 to 400 by 300 makes the 800 by 600 image current again, and
    // head and canvas follow it.
    if (index == 0 && layer->m_pCurRaster) {
        mgr->m_head.m_nImageWidth = layer->m_pCurRaster->m_nWidth;
        mgr->m_head.m_nImageHeight = layer->m_pCurRaster->m_nHeight;
        mgr->SetCanvasSize(layer->m_pCurRaster->m_nWidth, layer->m_pCurRaster->m_nHeight, 2835);
        t->CanvasChanged();
        t->InvalidateAll();
    }
    t->InvalidateImageRect(dirty);
    t->NavigatorChanged();
}

// The record itself is not read: the position stored in each holder is enough to find those of
// this step. If the step has no holders, nothing happens.
void CUndoList::ReleaseHolders(const CUndoCall& call) {
    if (!Target(call))
        return;
    DropHolders(call.recordPos, true);
}

void CUndoList::CollectHolderSlots(std::vector<uint32_t>& out) const {
    for (const Holder& h : m_holders) {
        std::vector<int32_t> numbers;
        std::vector<uint32_t> addresses;
        int n = 0;
        if (h.data->GetCurRectDataInfo(PlxRect{0, 0, h.data->GetWidth(), h.data->GetHeight()}, numbers,
                                       addresses, n, 1))
            out.insert(out.end(), addresses.begin(), addresses.end());
    }
}

void CUndoList::ClearHolders() {
    for (Holder& h : m_holders)
        h.data->CleanUp();
    m_holders.clear();
}

bool CUndoList::CollectRecordSlots(const CUndoCall& call, std::vector<uint32_t>& out) {
    // The record's layout is chosen by the family of its undo handler. A new kind of record that
    // stores block tables needs its own branch here: otherwise it falls through to the result for
    // records without storage, and ReclaimStorage could free slots it still needs.
    const UndoHandlerRef undo = CUndoDispatch::Slot(call.type, UndoRole::Undo);
    if (undo.family == kUndoFamilyRasterLayer) {
        // The layer's index, then its images before and after.
        CUndoStepReader rd(*call.file);
        int32_t index = 0;
        return rd.I32(index) && CollectLayerImageSlots(rd, out) && CollectLayerImageSlots(rd, out);
    }
    if (undo.family == kUndoFamilyCanvasSize) {
        // With resampling the bottom layer's images before and after follow the view state.
        CUndoStepReader rd(*call.file);
        CUndoViewState before;
        int32_t resample = 0;
        if (!ReadViewState(rd, before) || !rd.I32(resample) || (resample != 0 && resample != 1))
            return false;
        return resample == 0 || (CollectLayerImageSlots(rd, out) && CollectLayerImageSlots(rd, out));
    }
    if (undo.family != kUndoFamilyRasterBlocks)
        return true; // the other records name no storage
    CUndoStepReader rd(*call.file);
    int32_t index = 0, channels = 0;
    std::vector<BlockTable> tables;
    // No image is at hand to compare the channel count with, so the fixed limit bounds it. Before
    // and after tables are read in one run, since their order does not matter for a list of slots:
    // three channels give six tables.
    if (!rd.I32(index) || !rd.I32(channels) || channels < 0 || channels > kMaxChannels ||
        !ReadTables(rd, 2 * channels, tables))
        return false;
    for (const BlockTable& t : tables)
        out.insert(out.end(), t.addresses.begin(), t.addresses.end());
    return true;
}

int CUndoList::ReclaimStorage(CUndoHistory& history) {
    // The probe call carries only the history, so the target function has to find the document
    // from that. Target() cannot be used here because it insists on a document and a file.
    CUndoCall probe;
    probe.history = &history;
    CUndoRasterTarget* t = m_target ? m_target(probe) : nullptr;
    CImageManager* mgr = t ? t->Manager() : nullptr;
    CTmpFile* tmp = mgr ? mgr->GetTmpFileObJ() : nullptr;
    if (!tmp || history.Busy() || history.StepPending() || history.GestureInProgress())
        return 0;
    std::vector<uint32_t> named;
    CollectHolderSlots(named);
    bool complete = true;
    // CollectRecordSlots stands first so that it runs for every visited step, and one failure
    // keeps complete false whatever follows.
    history.VisitSteps([&](const CUndoCall& call) { complete = CollectRecordSlots(call, named) && complete; });
    if (!complete)
        return 0; // a record whose storage cannot be listed: keep everything
    std::vector<bool> keep(tmp->SlotCount(), false);
    for (uint32_t s : named)
        if (s < keep.size())
            keep[s] = true;
    int freed = 0;
    for (uint32_t s = 0; s < uint32_t(tmp->SlotCount()); ++s) {
        // A slot is freed only if it is allocated, no live table counts it and no holder or record
        // names it. Slot 7, used only by an undone edit, has a live count of 0 but stays while
        // that step's record names it; after the step is dropped the next call frees it.
        if (tmp->IsAllocated(s) && tmp->LiveCount(s) == 0 && !keep[s]) {
            tmp->Free(s);
            ++freed;
        }
    }
    return freed;
}

// Raster, layer, canvas and control-point undo records over the real copy-on-write pixel
// store: pixels come back byte-exact, and after releases no storage is left that nothing
// reaches.
#include "undo/CUndoHistory.h"
#include "undo/CUndoStepRaster.h"
#include "UndoTestSupport.h"

#include "CBezierPoint.h"
#include "CBezierVector.h"
#include "CScription.h"
#include "ImageManager.h"
#include "ImgData.h"
#include "QlvLayer.h"
#include "RasterImage.h"
#include "TmpFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <unistd.h>

namespace {


// Builds layers whose pixels live in a temporary block store, records changes to them as undo
// steps, and checks pixels, layer state and block use after undo, redo and the discarding of
// steps. The fixture joins an image manager with its store, a history that keeps the records, and
// an undo list whose handlers are registered with that history and act on a target that counts
// their reports. A step is opened first, then either completed by writing its record or abandoned.
// Block use is judged by collecting the slots that live channels, holders and kept records name,
// and comparing their number with the store's used count.
struct Target : CUndoRasterTarget {
    CImageManager* mgr = nullptr;
    int invalidations = 0, canvasChanges = 0, messages = 0, damaged = 0;
    std::vector<int> layerLists;
    std::vector<CUndoViewState> states;
    CImageManager* Manager() override { return mgr; }
    void InvalidateAll() override { ++invalidations; }
    void InvalidateImageRect(const PlxRect&) override { ++invalidations; }
    void CanvasChanged() override { ++canvasChanges; }
    void LayerListChanged(int active) override { layerLists.push_back(active); }
    void Message(int) override { ++messages; }
    void RecordDamaged(int) override { ++damaged; }
    void ApplyViewState(const CUndoViewState& s) override {
        states.push_back(s);
        if (!CUndoList::RestoreViewState(*mgr, s))
            ++messages;
    }
};

using Pixels = std::vector<std::vector<uint8_t>>;

// Copies each channel in full, so the result stays as it was when the image is edited, replaced or
// deleted later. Rectangles passed to a channel start at 0, 0 whatever the image's place on the
// canvas.
Pixels Snapshot(const CRasterImage* img) {
    Pixels p;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        std::vector<uint8_t> v(size_t(img->m_nWidth) * size_t(img->m_nHeight));
        img->GetImgData(c)->GetRawRectData(v.data(), PlxRect{0, 0, img->m_nWidth, img->m_nHeight});
        p.push_back(std::move(v));
    }
    return p;
}

// Returns null if the image cannot be created. Otherwise the caller owns it until it is given to a
// layer. The seed is tripled so that the three channels of neighbouring images differ: seed 1 uses
// patterns 3, 4 and 5, seed 2 uses 6, 7 and 8.
CRasterImage* MakeImage(CTmpFile* tmp, int w, int h, unsigned seed, int left = 0, int top = 0) {
    auto* img = new CRasterImage;
    if (!img->Create(tmp, w, h, CImage::kTrueColor)) {
        delete img;
        return nullptr;
    }
    img->SetImageRect(PlxRect{left, top, left + w, top + h});
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        auto v = Pattern(size_t(w) * size_t(h), seed * 3 + unsigned(c));
        img->GetImgData(c)->Write(v.data(), PlxRect{0, 0, w, h});
        img->GetImgData(c)->FinishPyramid();
    }
    return img;
}

// The addresses of every block table in a raster-edit record.
void RecordSlots(const CUndoStepRecord& rec, std::vector<uint32_t>& out) {
    // The walk skips the 4-byte layer index, reads the channel count, and then passes two tables
    // per channel. A table is a count n, n values and n addresses. With n = 4 it takes 4 + 16 + 16
    // = 36 bytes, so the first table starts at offset 8 and the second at 44.
    const unsigned char* p = rec.Data();
    size_t off = 4;
    auto u32 = [&](size_t o) {
        uint32_t v;
        std::memcpy(&v, p + o, 4);
        return v;
    };
    const uint32_t channels = u32(off);
    off += 4;
    for (uint32_t t = 0; t < 2 * channels; ++t) {
        const uint32_t n = u32(off);
        // Steps over the count and the n values in front of the addresses.
        off += 4 + 4 * size_t(n);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(u32(off + 4 * i));
        off += 4 * size_t(n);
    }
}

// Google Test builds a new fixture for each test, so steps, holders and blocks do not carry over.
// Members are destroyed in reverse order: the list and the history go before the manager, and the
// temporary folder goes last, after everything that was declared below it.
class UndoRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        mgr.SetTmpFolder(QString::fromStdString(dir.path));
        tmp = mgr.GetTmpFileObJ();
        ASSERT_NE(tmp, nullptr);
        target.mgr = &mgr;
        CUndoHistory::Hooks hooks;
        hooks.handlerDocument = [] { return HandlerDoc(); };
        // As the document does: storage that only discarded steps named goes back.
        hooks.stepsCleared = [this] {
            // Holders are dropped first, because the blocks they name would otherwise still count
            // as in use when storage is reclaimed.
            list.ClearHolders();
            list.ReclaimStorage(*history);
        };
        // Dropping a single step reclaims storage but does not clear the holders, unlike the hook
        // above.
        hooks.stepDropped = [this] { list.ReclaimStorage(*history); };
        CUndoFile::Config cfg;
        const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
        cfg.windowSize = 16 * page;
        cfg.capacity = 64 * page;
        cfg.growth = 32 * page;
        history = std::make_unique<CUndoHistory>(hooks, cfg);
        // Handlers get the same target whatever the call says, so a test can read the counters
        // after any undo or redo.
        list.SetTarget([this](const CUndoCall&) { return &target; });
        list.Register(history->Dispatch());
        ASSERT_TRUE(history->OpenUndoFile(QString::fromStdString(dir.path)));
    }

    // The layer takes over the images and the manager takes over the layer. The returned pointer
    // is only borrowed and dangles once the layer is destroyed.
    CImageLayer* AddImageLayer(std::vector<CRasterImage*> images) {
        auto* layer = new CImageLayer;
        for (CRasterImage* img : images)
            layer->AddRasterImage(img);
        mgr.AddLayer(layer);
        return layer;
    }

    // A raster edit of the first image of the layer: random bytes over the rectangle.
    bool Edit(int index, const PlxRect& r, unsigned seed, CUndoStepRecord* keep = nullptr) {
        // The order matters. Opening the step releases the undone ones, BeginRasterEdit must see
        // the channels before the write so that the record names the old blocks, and EndRasterEdit
        // must see them afterwards to name the new ones. Once the step is open, a failure abandons
        // it, so that no step stays without a record. The rectangle has to lie inside the image.
        auto* layer = static_cast<CImageLayer*>(mgr.GetLayer(index));
        CRasterImage* img = layer->GetRasterImage(0);
        if (!history->AddUndoStep(42))
            return false;
        CUndoStepRecord rec;
        if (!CUndoList::BeginRasterEdit(rec, index, img, r)) {
            history->AbandonStep();
            return false;
        }
        for (int c = 0; c < img->GetChannelCount(); ++c) {
            auto v = Pattern(size_t(r.Width()) * size_t(r.Height()), seed * 7 + unsigned(c));
            img->GetImgData(c)->Write(v.data(), r);
            img->GetImgData(c)->FinishWrite(r);
        }
        if (!CUndoList::EndRasterEdit(rec, img, r)) {
            history->AbandonStep();
            return false;
        }
        // The copy is made only when both halves are in the record, so RecordSlots can walk it
        // from end to end.
        if (keep)
            *keep = rec;
        return history->WriteStepRecord(rec);
    }

    // Replaces every image of a layer by the given ones, as a layer-image step of the type.
    bool ReplaceImages(int index, int type, std::vector<CRasterImage*> images) {
        // The layer object survives the swap but its old image objects do not, so callers must
        // fetch image pointers again afterwards.
        auto* layer = static_cast<CImageLayer*>(mgr.GetLayer(index));
        if (!history->AddUndoStep(type))
            return false;
        CUndoStepRecord rec;
        rec.PutI32(index);
        // The old images must be saved before they are deleted, since the record refers to their
        // blocks. The record ends up as layer index, images before, images after.
        CUndoList::SaveLayerImages(rec, layer);
        layer->DeleteAllRasImg();
        for (CRasterImage* img : images)
            layer->AddRasterImage(img);
        CUndoList::SaveLayerImages(rec, layer);
        return history->WriteStepRecord(rec);
    }

    // Every slot that a live channel, a holder or a step's record names.
    std::set<uint32_t> Reachable(const std::vector<std::vector<uint32_t>>& stepSlots) {
        // A set is used because one block can be named several times, for example by a live
        // channel and by two neighbouring steps, yet it takes up storage once.
        std::set<uint32_t> all;
        for (CQlvLayer* l : mgr.m_layers) {
            // Only the kind of layer is tested here. A layer marked as removed still counts,
            // because it keeps its pixels for a later undo or redo.
            if (l->GetKind() != CQlvLayer::kImageLayer)
                continue;
            for (CRasterImage* img : static_cast<CImageLayer*>(l)->m_rasterImages)
                for (int c = 0; c < img->GetChannelCount(); ++c) {
                    std::vector<int32_t> n;
                    std::vector<uint32_t> a;
                    int k;
                    img->GetImgData(c)->GetCurRectDataInfo(PlxRect{0, 0, img->m_nWidth, img->m_nHeight}, n, a,
                                                           k, 1);
                    all.insert(a.begin(), a.end());
                }
        }
        std::vector<uint32_t> held;
        // Holders keep the channels that an undo took out of a layer. No live image names those
        // blocks until a redo puts them back.
        list.CollectHolderSlots(held);
        all.insert(held.begin(), held.end());
        for (const auto& s : stepSlots)
            all.insert(s.begin(), s.end());
        // The marker for an absent block is no storage, and leaving it in would make the set one
        // too large.
        all.erase(CTmpFile::kNoBlock);
        return all;
    }

    TempDir dir;
    CImageManager mgr;
    CTmpFile* tmp = nullptr;
    Target target;
    std::unique_ptr<CUndoHistory> history;
    CUndoList list;
};

// Runs 250 seeded operations, about half of them edits and three in ten undos. The list of
// snapshots is one longer than the list of step slots, because it also holds the state before the
// first step.
TEST_F(UndoRasterTest, RandomEditsUndoRedoMatchTheReferenceAndLeakNothing) {
    const int W = 300, H = 260;
    AddImageLayer({MakeImage(tmp, W, H, 1)});
    CRasterImage* img = static_cast<CImageLayer*>(mgr.GetLayer(0))->GetRasterImage(0);
    std::vector<Pixels> states{Snapshot(img)}; // states[k]: pixels with k steps in effect
    std::vector<std::vector<uint32_t>> stepSlots;
    int cur = 0;
    std::mt19937 rng(7);
    int undos = 0, redos = 0, releases = 0, clears = 0;
    for (int op = 0; op < 250; ++op) {
        SCOPED_TRACE(op);
        const int pick = int(rng() % 10);
        if (pick < 5) {
            // Coordinates are half-open and the far edge is cut at the image border. A start at x
            // = 299 gives the one-pixel span 299 to 300, so the rectangle is never empty.
            int x0 = int(rng() % W), y0 = int(rng() % H);
            int x1 = std::min(W, x0 + 1 + int(rng() % 200)), y1 = std::min(H, y0 + 1 + int(rng() % 200));
            CUndoStepRecord rec;
            // Counted before the edit, which releases the steps beyond cur. With six steps and cur
            // at 4 that is two.
            releases += int(stepSlots.size()) - cur;
            ASSERT_TRUE(Edit(0, PlxRect{x0, y0, x1, y1}, unsigned(op), &rec));
            // The new edit cuts off the undone branch. With cur at 3, states 0 to 3 stay and the
            // new pixels become state 4.
            states.resize(size_t(cur) + 1);
            stepSlots.resize(size_t(cur));
            states.push_back(Snapshot(img));
            std::vector<uint32_t> named;
            RecordSlots(rec, named);
            stepSlots.push_back(std::move(named));
            ++cur;
        } else if (pick < 8) {
            history->Undo();
            if (cur > 0)
                --cur, ++undos;
        } else if (op % 61 == 60) {
            // Now and then the history is cleared or restarted: the current pixels stay.
            if (op % 2)
                history->ClearUndoSteps();
            else
                ASSERT_TRUE(history->RestartUndo());
            // This branch can run only at operations 60, 121, 182 and 243, and then only when pick
            // is 8 or 9. Odd ones clear, even ones restart. Both leave the pixels alone, so the
            // current snapshot becomes the new state 0.
            states.assign(1, Snapshot(img));
            stepSlots.clear();
            cur = 0;
            ++clears;
        } else {
            history->Redo();
            if (cur + 1 < int(states.size()))
                ++cur, ++redos;
        }
        ASSERT_EQ(history->HistoryPos(), cur);
        ASSERT_TRUE(Snapshot(img) == states[size_t(cur)]) << "pixels differ";
        // The equality catches both kinds of error: a larger used count means blocks that nothing
        // names any more, a smaller one means a block was freed while something still names it.
        ASSERT_EQ(tmp->UsedCount(), Reachable(stepSlots).size())
            << "storage in use differs from storage reachable";
    }
    EXPECT_GT(undos, 20);
    EXPECT_GT(redos, 10);
    EXPECT_GT(releases, 10);
    EXPECT_GT(clears, 0);
}

// Whole-image edits, then each way of discarding steps: afterwards the store holds exactly what
// the live channels and the remaining records reach.
TEST_F(UndoRasterTest, ClearRestartAndDropReclaimWhatNothingReaches) {
    const int W = 600, H = 520;
    AddImageLayer({MakeImage(tmp, W, H, 1)});
    const PlxRect all{0, 0, W, H};
    // A failed ASSERT inside this lambda leaves only the lambda, not the test, so the code after a
    // call still runs.
    auto recordAll = [&](int n, unsigned seed, std::vector<std::vector<uint32_t>>& kept) {
        for (int i = 0; i < n; ++i) {
            CUndoStepRecord rec;
            ASSERT_TRUE(Edit(0, all, seed + unsigned(i), &rec));
            std::vector<uint32_t> named;
            RecordSlots(rec, named);
            kept.push_back(std::move(named));
        }
    };
    const std::vector<std::vector<uint32_t>> none;
    std::vector<std::vector<uint32_t>> kept;
    recordAll(5, 10, kept);
    // Whole-image edits share no blocks between generations. Five of them leave six sets of
    // pixels, the original and five results, where the result of one step is also the starting
    // point of the next. That is why the used count must exceed five times the live image.
    const size_t live = Reachable(none).size();
    ASSERT_EQ(tmp->UsedCount(), Reachable(kept).size());
    ASSERT_GT(tmp->UsedCount(), 5 * live); // every step keeps a whole image
    // Restart: only the live image stays.
    ASSERT_TRUE(history->RestartUndo());
    EXPECT_EQ(tmp->UsedCount(), live);
    EXPECT_EQ(tmp->UsedCount(), Reachable(none).size());
    // Clear after more edits, two of them undone.
    kept.clear();
    recordAll(3, 20, kept);
    history->Undo();
    history->Undo();
    // One step is in effect and two are undone here. Clearing discards all three but keeps the
    // pixels as they are, so the first edit's result stays as the live image.
    history->ClearUndoSteps();
    EXPECT_EQ(tmp->UsedCount(), Reachable(none).size());
    // Drop: an edit whose record is abandoned after the pixels changed leaves its old blocks
    // unnamed; the remaining steps keep theirs.
    kept.clear();
    recordAll(2, 30, kept);
    ASSERT_TRUE(history->AddUndoStep(kUndoStepNegative));
    const PlxRect part{10, 10, 300, 200};
    CRasterImage* img = static_cast<CImageLayer*>(mgr.GetLayer(0))->GetRasterImage(0);
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        auto v = Pattern(size_t(part.Width()) * size_t(part.Height()), 99u + unsigned(c));
        img->GetImgData(c)->Write(v.data(), part);
        img->GetImgData(c)->FinishWrite(part);
    }
    // Abandoning calls the stepDropped hook, which reclaims storage. The new pixels stay in the
    // image, so their blocks count as live.
    history->AbandonStep();
    EXPECT_EQ(history->StepCount(), 2);
    EXPECT_EQ(tmp->UsedCount(), Reachable(kept).size());
    // The remaining steps still undo to the first edit's start.
    history->Undo();
    history->Undo();
    EXPECT_EQ(history->HistoryPos(), 0);
}

TEST_F(UndoRasterTest, DamagedRecordStopsTheHandlerWithoutChange) {
    AddImageLayer({MakeImage(tmp, 200, 150, 2)});
    CRasterImage* img = static_cast<CImageLayer*>(mgr.GetLayer(0))->GetRasterImage(0);
    CUndoStepRecord full;
    ASSERT_TRUE(Edit(0, PlxRect{10, 10, 190, 140}, 3, &full));
    const Pixels edited = Snapshot(img);
    history->Undo();
    const Pixels original = Snapshot(img);
    // Guards the checks below. If the edit changed nothing visible, a handler that wrongly applied
    // a damaged record would go unnoticed.
    ASSERT_NE(original, edited);
    history->Redo();
    // The same edit again, its record cut short: neither undo nor redo changes anything.
    for (size_t cut : {size_t(4), size_t(12), full.Size() / 2, full.Size() - 1}) {
        // Four bytes leave only the layer index, twelve add the channel count and the length of
        // the first table, and the last case lacks a single byte.
        SCOPED_TRACE(cut);
        const Pixels before = Snapshot(img);
        ASSERT_TRUE(history->AddUndoStep(42));
        CUndoStepRecord part;
        part.PutBytes(full.Data(), cut);
        ASSERT_TRUE(history->WriteStepRecord(part));
        const int damagedBefore = target.damaged;
        history->Undo();
        EXPECT_TRUE(Snapshot(img) == before);
        history->Redo();
        EXPECT_TRUE(Snapshot(img) == before);
        // One report comes from the undo and one from the redo. The redo reaches its handler only
        // because the undo moved the history position back in spite of the damage.
        EXPECT_EQ(target.damaged, damagedBefore + 2); // reported each time
    }
    // A record naming a layer that does not exist stops too.
    ASSERT_TRUE(history->AddUndoStep(42));
    CUndoStepRecord bad;
    bad.PutBytes(full.Data(), full.Size());
    // The first four bytes of the record are the layer index. Only layer 0 exists, so 9 points
    // past the end of the layer list.
    int32_t missing = 9;
    std::memcpy(const_cast<unsigned char*>(bad.Data()), &missing, 4);
    ASSERT_TRUE(history->WriteStepRecord(bad));
    const Pixels before = Snapshot(img);
    history->Undo();
    EXPECT_TRUE(Snapshot(img) == before);
}

// A raster image record whose size disagrees with its block tables is damage, found before a
// channel of that size is allocated (a record declaring 16M x 16M pixels must not allocate
// gigabytes of block tables).
TEST_F(UndoRasterTest, ImageRecordSizeMustMatchItsBlockTables) {
    // This image is never given to a layer, so the test keeps ownership of it.
    std::unique_ptr<CRasterImage> img(MakeImage(tmp, 300, 200, 5));
    CUndoStepRecord rec;
    ASSERT_TRUE(CUndoList::SaveRasterImage(rec, img.get()));
    // The width follows the pixel store's id.
    const uint32_t id = tmp->Id();
    const int32_t size[2] = {300, 200};
    // The record is searched for twelve bytes in a row: store id, width and height. Skipping the
    // 4-byte id gives the place of the width, with the height 4 bytes further on. A match at
    // offset 40 would put them at 44 and 48.
    std::vector<unsigned char> needle(12);
    std::memcpy(needle.data(), &id, 4);
    std::memcpy(needle.data() + 4, size, 8);
    std::vector<unsigned char> bytes(rec.Data(), rec.Data() + rec.Size());
    const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(it, bytes.end());
    const size_t widthAt = size_t(it - bytes.begin()) + 4;

    CUndoFile file;
    const std::string path = dir.File("records.lumeritund");
    ASSERT_TRUE(file.Open(path, nullptr));
    // Patches only the two size fields and leaves the block tables as saved, so size and tables
    // disagree on purpose. The result is true only if the load succeeds and the image also has the
    // size asked for.
    auto load = [&](int32_t w, int32_t h) {
        std::vector<unsigned char> b = bytes;
        std::memcpy(b.data() + widthAt, &w, 4);
        std::memcpy(b.data() + widthAt + 4, &h, 4);
        file.Seek(0);
        EXPECT_TRUE(file.Write(b.data(), uint32_t(b.size())));
        file.Seek(0);
        // The limit stops the reader at the end of this record, so a wrong size cannot make it
        // read on into the rest of the file. It is lifted again before the next call writes.
        file.SetReadLimit(uint32_t(b.size()));
        CUndoStepReader rd(file);
        CRasterImage out;
        const bool ok = CUndoList::LoadRasterImage(rd, out);
        file.ClearReadLimit();
        return ok && out.m_nWidth == w && out.m_nHeight == h;
    };
    EXPECT_TRUE(load(300, 200));
    EXPECT_TRUE(load(257, 129)); // another size with as many blocks on every level
    // The sizes err in both directions. For the first one, 2^24 times 2^24 is 2^48, which becomes
    // 0 in 32-bit arithmetic, so a check that multiplied in 32 bits would not see how large it is.
    for (const auto& wh : {std::pair{1 << 24, 1 << 24}, std::pair{1 << 24, 200}, std::pair{300, 1}, std::pair{30, 20}})
        EXPECT_FALSE(load(wh.first, wh.second)) << wh.first << " x " << wh.second;
    file.Close();
}

TEST_F(UndoRasterTest, DeleteLayerUndoRedoKeepsTheActiveIndexRule) {
    AddImageLayer({MakeImage(tmp, 64, 64, 1)});
    AddImageLayer({MakeImage(tmp, 64, 64, 2)});
    AddImageLayer({MakeImage(tmp, 64, 64, 3)});
    mgr.m_nActiveLayer = 1;
    ASSERT_TRUE(history->AddUndoStep(62));
    // Deleting only marks the layer. It keeps its place in the list, so index 1 in the record
    // means the same layer at undo and redo.
    mgr.GetLayer(1)->m_bRemoved = true;
    mgr.m_nActiveLayer = 0;
    CUndoStepRecord rec;
    rec.PutI32(1);
    ASSERT_TRUE(history->WriteStepRecord(rec));
    history->Undo();
    EXPECT_FALSE(mgr.GetLayer(1)->m_bRemoved);
    // Undo makes the restored layer active, and redo moves to the one below it, from 1 to 0. The
    // target hears of both, in that order.
    EXPECT_EQ(mgr.m_nActiveLayer, 1);
    history->Redo();
    EXPECT_TRUE(mgr.GetLayer(1)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 0);
    EXPECT_EQ(target.layerLists, (std::vector<int>{1, 0}));
    // Loading a layer runs the pair the other way: undo hides, redo shows.
    ASSERT_TRUE(history->AddUndoStep(67));
    CUndoStepRecord load;
    // This step also records nothing but the layer index. The step type alone decides whether undo
    // hides the layer or shows it.
    load.PutI32(2);
    ASSERT_TRUE(history->WriteStepRecord(load));
    history->Undo();
    EXPECT_TRUE(mgr.GetLayer(2)->m_bRemoved);
    history->Redo();
    EXPECT_FALSE(mgr.GetLayer(2)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 2);
}

TEST_F(UndoRasterTest, LayerWithTwoImagesRestoresBoth) {
    CImageLayer* layer =
        AddImageLayer({MakeImage(tmp, 100, 80, 1, 0, 0), MakeImage(tmp, 50, 40, 2, 120, 30)});
    // The current image is part of what has to come back. The swap deletes this object, so the
    // undo must set the pointer to the restored first image.
    layer->m_pCurRaster = layer->GetRasterImage(0);
    const Pixels a = Snapshot(layer->GetRasterImage(0));
    const Pixels b = Snapshot(layer->GetRasterImage(1));
    const PlxRect ra = layer->GetRasterImage(0)->GetImageRect();
    const PlxRect rb = layer->GetRasterImage(1)->GetImageRect();
    CRasterImage* grey = MakeImage(tmp, 170, 90, 9);
    const Pixels g = Snapshot(grey);
    // From here on the two old image objects are gone. The comparisons use the copies of pixels
    // and rectangles taken above and fetch the restored images from the layer again.
    ASSERT_TRUE(ReplaceImages(0, 65, {grey}));
    history->Undo();
    ASSERT_EQ(layer->GetRasterCount(), 2);
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == a);
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(1)) == b);
    EXPECT_EQ(layer->GetRasterImage(0)->GetImageRect(), ra);
    EXPECT_EQ(layer->GetRasterImage(1)->GetImageRect(), rb);
    EXPECT_EQ(layer->m_pCurRaster, layer->GetRasterImage(0)); // the current image as it was
    EXPECT_EQ(list.HolderCount(), 3u);                        // the replaced image's three channels
    EXPECT_EQ(mgr.m_nCanvasWidth, 100); // bottom layer: the canvas follows the current image
    history->Redo();
    ASSERT_EQ(layer->GetRasterCount(), 1);
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == g);
    EXPECT_EQ(list.HolderCount(), 0u);
    EXPECT_EQ(mgr.m_nCanvasWidth, 170);
}

// The slots of an image's channels.
std::vector<uint32_t> ImageSlots(const CRasterImage* img) {
    // Reads the addresses from the channels themselves, not from a record, and leaves out the
    // absent-block marker so that each entry can be passed to IsAllocated. The image must still
    // exist, so callers collect the slots before an undo or a swap deletes it.
    std::vector<uint32_t> all;
    for (int c = 0; c < img->GetChannelCount(); ++c) {
        std::vector<int32_t> n;
        std::vector<uint32_t> a;
        int k;
        img->GetImgData(c)->GetCurRectDataInfo(PlxRect{0, 0, img->m_nWidth, img->m_nHeight}, n, a, k, 1);
        for (uint32_t s : a)
            if (s != CTmpFile::kNoBlock)
                all.push_back(s);
    }
    return all;
}

// Undo A, undo B, redo B, then a new step: B's pixels stay intact, and what A alone held is
// freed.
TEST_F(UndoRasterTest, HoldersBelongToTheirStep) {
    // Two layers are used so that steps A and B touch different images and their blocks can be
    // told apart.
    CImageLayer* layer = AddImageLayer({MakeImage(tmp, 90, 70, 1)});
    AddImageLayer({MakeImage(tmp, 90, 70, 2)});
    auto* layer1 = static_cast<CImageLayer*>(mgr.GetLayer(1));
    CRasterImage* b1 = MakeImage(tmp, 300, 200, 5);
    const Pixels bPixels = Snapshot(b1);
    const std::vector<uint32_t> bSlots = ImageSlots(b1);
    ASSERT_TRUE(ReplaceImages(0, 57, {b1})); // B
    CRasterImage* a1 = MakeImage(tmp, 260, 140, 6);
    const std::vector<uint32_t> aSlots = ImageSlots(a1);
    ASSERT_TRUE(ReplaceImages(1, 57, {a1})); // A
    history->Undo();                         // A
    history->Undo();                         // B
    // Each undone replacement holds the three channels of the image it took out, so two of them
    // make six. Redoing B gives back its three and leaves those of A.
    EXPECT_EQ(list.HolderCount(), 6u);
    history->Redo(); // B
    EXPECT_EQ(list.HolderCount(), 3u);
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == bPixels);

    // Opening a step is enough to release A. Its blocks are free before any record of the new step
    // is written.
    ASSERT_TRUE(history->AddUndoStep(42)); // releases A
    EXPECT_EQ(list.HolderCount(), 0u);
    for (uint32_t s : aSlots)
        EXPECT_FALSE(tmp->IsAllocated(s)) << s;
    for (uint32_t s : bSlots)
        EXPECT_TRUE(tmp->IsAllocated(s)) << s;
    // The step was opened only to trigger the release, so it is abandoned here and B is the latest
    // step again.
    history->AbandonStep();
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == bPixels);
    ASSERT_TRUE(Edit(0, PlxRect{0, 0, 10, 10}, 11));
    history->Undo();
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == bPixels);
    EXPECT_EQ(layer1->GetRasterCount(), 1);
    EXPECT_EQ(layer1->GetRasterImage(0)->m_nWidth, 90);
}

// Clearing the history drops the holders of its undone steps and frees what only they kept.
TEST_F(UndoRasterTest, RestartDropsTheHolders) {
    CImageLayer* layer = AddImageLayer({MakeImage(tmp, 90, 70, 1)});
    CRasterImage* b1 = MakeImage(tmp, 200, 150, 5);
    const std::vector<uint32_t> bSlots = ImageSlots(b1);
    ASSERT_TRUE(ReplaceImages(0, 59, {b1}));
    // After this undo the blocks of the replacement image are named only by the holders and the
    // step's record, both of which the restart discards.
    history->Undo();
    EXPECT_EQ(list.HolderCount(), 3u);
    ASSERT_TRUE(history->RestartUndo());
    EXPECT_EQ(list.HolderCount(), 0u);
    for (uint32_t s : bSlots)
        EXPECT_FALSE(tmp->IsAllocated(s)) << s;
    EXPECT_EQ(layer->GetRasterImage(0)->m_nWidth, 90);
}

// Steps that replace a layer's images (and a resampling canvas-size step) name the blocks of the
// images before and after. With such a step in the history, dropping, clearing and restarting
// free exactly what nothing reaches any more, and every remaining step still undoes and redoes
// to the pixels it recorded.
TEST_F(UndoRasterTest, LayerImageStepsReclaimWhatNothingReachesAndKeepTheirOwn) {
    CImageLayer* layer = AddImageLayer({MakeImage(tmp, 120, 90, 1)});
    const std::vector<std::vector<uint32_t>> none;
    // The seed keeps rising through all step types, so no round reuses a pattern from an earlier
    // one.
    unsigned seed = 100;
    for (int type : {kUndoStepFreeTransform, kUndoStepRotate, kUndoStepCorrect, kUndoStepCut, kUndoStepGrey,
                     kUndoStepTrueColor, kUndoStepCanvasSize}) {
        SCOPED_TRACE(type);
        std::vector<std::vector<uint32_t>> kept;
        CRasterImage* img = layer->GetRasterImage(0);
        const PlxRect all{0, 0, img->m_nWidth, img->m_nHeight};
        const Pixels start = Snapshot(img);
        CUndoStepRecord edit;
        ASSERT_TRUE(Edit(0, all, ++seed, &edit));
        kept.emplace_back();
        RecordSlots(edit, kept.back());
        const Pixels edited = Snapshot(img);

        // The layer's image replaced by one of another size.
        ++seed;
        // In the first round the seed is 102 here, which gives 100 + 2 by 70 + 12, or 102 by 82
        // pixels. The size is never below 100 by 70, so the small rectangle used further down fits
        // inside.
        CRasterImage* repl = MakeImage(tmp, 100 + int(seed % 50), 70 + int(seed % 30), seed);
        const Pixels replaced = Snapshot(repl);
        // The slots of the old image have to be read now, because the swap below deletes it. This
        // entry then also gets those of the new image, as the step's record names both.
        kept.push_back(ImageSlots(img));
        const std::vector<uint32_t> replSlots = ImageSlots(repl);
        kept.back().insert(kept.back().end(), replSlots.begin(), replSlots.end());
        if (type == kUndoStepCanvasSize) {
            ASSERT_TRUE(history->AddUndoStep(type));
            CUndoStepRecord rec;
            // A canvas-size record nests the image data between two view states: state before, a
            // 1, images before, images after, state after. The canvas must be resized before the
            // second capture, or redo would bring back the old size.
            AppendViewState(rec, CUndoList::CaptureViewState(mgr));
            rec.PutI32(1);
            CUndoList::SaveLayerImages(rec, layer);
            layer->DeleteAllRasImg();
            layer->AddRasterImage(repl);
            CUndoList::SaveLayerImages(rec, layer);
            mgr.SetCanvasSize(repl->m_nWidth, repl->m_nHeight, 2835);
            AppendViewState(rec, CUndoList::CaptureViewState(mgr));
            ASSERT_TRUE(history->WriteStepRecord(rec));
        } else {
            ASSERT_TRUE(ReplaceImages(0, type, {repl}));
        }

        // Drop: an edit of the new image undone and released by a new step, then two edits
        // abandoned after they changed the pixels (their records never stored); the second
        // leaves the blocks that the first one wrote named by nothing.
        const PlxRect part{5, 5, 60, 40};
        // This step is undone at once, so the first AddUndoStep in the loop below releases it and
        // it must leave no blocks behind.
        ASSERT_TRUE(Edit(0, part, ++seed));
        history->Undo();
        for (int drop = 0; drop < 2; ++drop) {
            ASSERT_TRUE(history->AddUndoStep(kUndoStepNegative));
            CUndoStepRecord rec;
            // Only the first half of the record is made. EndRasterEdit is not called, since the
            // record is thrown away with the step.
            ASSERT_TRUE(CUndoList::BeginRasterEdit(rec, 0, repl, part));
            for (int c = 0; c < repl->GetChannelCount(); ++c) {
                auto v = Pattern(size_t(part.Width()) * size_t(part.Height()), ++seed);
                repl->GetImgData(c)->Write(v.data(), part);
                repl->GetImgData(c)->FinishWrite(part);
            }
            history->AbandonStep();
        }
        // The whole-image edit and the replacement are left. The small edit was released and the
        // two others were abandoned.
        ASSERT_EQ(history->StepCount(), 2);
        EXPECT_EQ(tmp->UsedCount(), Reachable(kept).size()) << "storage in use differs from storage reachable";

        // The remaining steps still reach their pixels.
        history->Undo();
        EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == edited);
        history->Undo();
        EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == start);
        history->Redo();
        history->Redo();
        // The redo puts back the blocks that the record names. The pixels of the two abandoned
        // edits, which were live until the undo, are therefore gone.
        EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == replaced);

        // Clear or restart: only the live image stays.
        if (type % 2)
            history->ClearUndoSteps();
        else
            ASSERT_TRUE(history->RestartUndo());
        // Odd step types clear the history and even ones restart it. Both must end in the same
        // state.
        EXPECT_EQ(list.HolderCount(), 0u);
        EXPECT_EQ(tmp->UsedCount(), Reachable(none).size());
    }
}

// The record holds only the layer index and the offset 7, -3, so undo shifts everything by -7, 3
// and redo shifts it again. The image goes from 5, 6, 55, 46 to 12, 3, 62, 43, and the outline's
// point from 10.5, 20 to 17.5, 17. Image, mask and outline must move together.
TEST_F(UndoRasterTest, MoveLayerUndoRedoIsExact) {
    CRasterImage* img = MakeImage(tmp, 50, 40, 1, 5, 6);
    CMaskRgn mask;
    mask.GetRegionData({PlxRect{5, 6, 20, 30}});
    img->CreateAndSetMaskRgn(mask);
    CImageLayer* layer = AddImageLayer({img});
    auto outline = std::make_unique<CBezierVector>(0, 100, 0, 0, 0, nullptr);
    outline->AddTail(new CBezierPoint(LFPOINT{10.5, 20.0}));
    outline->BakBPoint();
    // The layer only borrows the outline, which belongs to the unique_ptr.
    layer->m_pRegionPath = outline.get();
    const PlxRect r = img->GetImageRect();
    const PlxRect m = img->m_pMaskRgn->Bounds();
    ASSERT_TRUE(history->AddUndoStep(61));
    img->MoveImageRect(7, -3);
    outline->Move(7, -3);
    outline->BakBPoint();
    CUndoStepRecord rec;
    rec.PutI32(0);
    rec.PutI32(7);
    rec.PutI32(-3);
    ASSERT_TRUE(history->WriteStepRecord(rec));
    history->Undo();
    EXPECT_EQ(img->GetImageRect(), r);
    EXPECT_EQ(img->m_pMaskRgn->Bounds(), m);
    history->Redo();
    EXPECT_EQ(img->GetImageRect(), (PlxRect{r.left + 7, r.top - 3, r.right + 7, r.bottom - 3}));
    EXPECT_EQ(img->m_pMaskRgn->Bounds(), (PlxRect{m.left + 7, m.top - 3, m.right + 7, m.bottom - 3}));
    EXPECT_EQ(outline->GetHead()->Anchor(), (LFPOINT{17.5, 17.0}));
    history->Undo();
    EXPECT_EQ(outline->GetHead()->Anchor(), (LFPOINT{10.5, 20.0}));
    EXPECT_EQ(img->GetImageRect(), r);
    // Unhooks the outline before it is freed at the end of the test, since the layer lives on
    // until the fixture is destroyed.
    layer->m_pRegionPath = nullptr;
}

TEST_F(UndoRasterTest, PastedLayerIsDestroyedWhenItsUndoneStepIsReleased) {
    AddImageLayer({MakeImage(tmp, 50, 40, 1)});
    ASSERT_TRUE(history->AddUndoStep(60));
    CImageLayer* pasted = AddImageLayer({MakeImage(tmp, 20, 20, 2)});
    // The id is copied now because the layer object is destroyed further down and the pointer can
    // no longer be used then.
    const PlxId id = pasted->m_id;
    CUndoStepRecord rec;
    // The record names the layer that becomes active on undo by its index, and the pasted layer by
    // its id.
    rec.PutI32(0);
    rec.PutU32(id);
    ASSERT_TRUE(history->WriteStepRecord(rec));
    mgr.m_nActiveLayer = 1;
    history->Undo();
    // Undo only hides the pasted layer, so a redo could still show it and the count stays at 2.
    EXPECT_TRUE(pasted->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, 0);
    EXPECT_EQ(mgr.GetLayerCount(), 2);
    // The new edit releases the undone paste. No redo can reach the layer any more, so it is
    // destroyed and its id leaves the registry.
    ASSERT_TRUE(Edit(0, PlxRect{0, 0, 5, 5}, 1));
    EXPECT_EQ(mgr.GetLayerCount(), 1);
    EXPECT_EQ(mgr.m_registry.Find(id, PlxObjKind::Layer), nullptr);
}

TEST_F(UndoRasterTest, CanvasSizeWithResampling) {
    CImageLayer* layer = AddImageLayer({MakeImage(tmp, 80, 60, 1)});
    const Pixels old = Snapshot(layer->GetRasterImage(0));
    mgr.SetCanvasSize(80, 60, 2835);
    mgr.m_head.m_nImageWidth = 80;
    mgr.m_nFrameLeft = 3;
    // Both states are captured before the images are touched. They differ in canvas size, head
    // width and frame position, so each of these fields shows whether the right state was applied.
    const CUndoViewState before = CUndoList::CaptureViewState(mgr);
    mgr.SetCanvasSize(160, 120, 2835);
    mgr.m_head.m_nImageWidth = 160;
    mgr.m_nFrameLeft = 7;
    const CUndoViewState after = CUndoList::CaptureViewState(mgr);
    ASSERT_TRUE(history->AddUndoStep(82));
    CUndoStepRecord rec;
    // The order in the record is fixed: state before, a 1, images before, images after, state
    // after. Undo needs the first halves and redo the second ones.
    AppendViewState(rec, before);
    rec.PutI32(1);
    CUndoList::SaveLayerImages(rec, layer);
    CRasterImage* big = MakeImage(tmp, 160, 120, 4);
    const Pixels resampled = Snapshot(big);
    layer->DeleteAllRasImg();
    layer->AddRasterImage(big);
    CUndoList::SaveLayerImages(rec, layer);
    AppendViewState(rec, after);
    ASSERT_TRUE(history->WriteStepRecord(rec));
    history->Undo();
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == old);
    EXPECT_EQ(mgr.m_nCanvasWidth, 80);
    EXPECT_EQ(mgr.m_head.m_nImageWidth, 80);
    EXPECT_EQ(mgr.m_nFrameLeft, 3);
    history->Redo();
    EXPECT_TRUE(Snapshot(layer->GetRasterImage(0)) == resampled);
    EXPECT_EQ(mgr.m_nCanvasWidth, 160);
    EXPECT_EQ(mgr.m_head.m_nImageWidth, 160);
    EXPECT_EQ(mgr.m_nFrameLeft, 7);
    // One state is applied by the undo and one by the redo.
    ASSERT_EQ(target.states.size(), 2u);
}

TEST_F(UndoRasterTest, ViewStateCarriesTheInfoBox) {
    mgr.SetCanvasSize(300, 200, 2835);
    mgr.m_head.m_nInfoBoxState = 1;
    mgr.m_pScription = new CScription;
    mgr.m_pScription->SetWidth(321);
    mgr.m_pScription->SetCol2(77);
    const int32_t raw[3] = {5, 6, 2};
    mgr.m_pScription->SetRawFields(raw);
    mgr.m_pScription->SetCellText(3, u"\u6587\u5b57 text");
    mgr.m_pScription->GetCell(3).colour = 0x123456;
    mgr.m_pScription->GetCell(3).font.lfWeight = 700;
    CUndoStepRecord rec;
    // The record holds just a view state, not a full canvas-size step. That is enough here because
    // the step is not undone; the history serves only to get the bytes into the file and back.
    AppendViewState(rec, CUndoList::CaptureViewState(mgr));
    ASSERT_TRUE(history->AddUndoStep(82));
    ASSERT_TRUE(history->WriteStepRecord(rec));
    // This is the first record in a newly opened undo file, so it starts at position 0.
    history->File().Seek(0);
    CUndoStepReader rd(history->File());
    CUndoViewState back;
    ASSERT_TRUE(ReadViewState(rd, back));

    // Onto a document without an info box: one is made with the saved values.
    CImageManager other;
    ASSERT_TRUE(CUndoList::RestoreViewState(other, back));
    ASSERT_NE(other.m_pScription, nullptr);
    EXPECT_EQ(other.m_nCanvasWidth, 300);
    EXPECT_EQ(other.m_head.m_nInfoBoxState, 1);
    EXPECT_EQ(other.m_pScription->GetWidth(), 321);
    EXPECT_EQ(other.m_pScription->GetCol2(), 77);
    int32_t rawBack[3];
    other.m_pScription->GetRawFields(rawBack);
    EXPECT_EQ(rawBack[0], 5);
    EXPECT_EQ(rawBack[2], 2);
    EXPECT_EQ(other.m_pScription->GetCell(3).text, u"\u6587\u5b57 text");
    EXPECT_EQ(other.m_pScription->GetCell(3).colour, 0x123456u);
    EXPECT_EQ(other.m_pScription->GetCell(3).font.lfWeight, 700);

    // A state whose head names no info box removes the document's.
    CUndoViewState none = back;
    // The copy keeps the saved box values, and only the state in the head changes. A value of -1
    // there is enough to have the box removed.
    none.SetHeadInfoBoxState(-1);
    ASSERT_TRUE(CUndoList::RestoreViewState(other, none));
    EXPECT_EQ(other.m_pScription, nullptr);
    // The test made this box itself, so it deletes it and clears the pointer to keep the manager
    // from holding a freed object.
    delete mgr.m_pScription;
    mgr.m_pScription = nullptr;
}

TEST_F(UndoRasterTest, ControlPoints) {
    CImageLayer* layer = AddImageLayer({MakeImage(tmp, 50, 40, 1)});
    ASSERT_TRUE(history->AddUndoStep(63));
    layer->AppendCtrlPoint(PlxPoint{3, 4});
    CUndoStepRecord add;
    add.PutI32(1);
    add.PutI32(3);
    add.PutI32(4);
    ASSERT_TRUE(history->WriteStepRecord(add));
    ASSERT_TRUE(history->AddUndoStep(64));
    // The point is changed in place through the returned pointer, and the record written
    // afterwards supplies the old position.
    layer->GetCtrlPoint(0)->x = 9;
    CUndoStepRecord move;
    // The last four values are the old position 3, 4 and the new position 9, 4. Undo writes back
    // the first pair and redo the second.
    for (int32_t v : {1, 0, 3, 4, 9, 4})
        move.PutI32(v);
    ASSERT_TRUE(history->WriteStepRecord(move));
    history->Undo();
    EXPECT_EQ(*layer->GetCtrlPoint(0), (PlxPoint{3, 4}));
    history->Undo();
    // The steps come off in reverse order: the move must be undone while its point still exists,
    // and only then does undoing the add remove it.
    EXPECT_EQ(layer->GetCtrlPointCount(), 0);
    history->Redo();
    history->Redo();
    EXPECT_EQ(*layer->GetCtrlPoint(0), (PlxPoint{9, 4}));
}

} // namespace

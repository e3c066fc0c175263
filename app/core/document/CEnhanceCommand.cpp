#include "document/CEnhanceCommand.h"

#include "document/CTessaronDoc.h"
#include "undo/CUndoStepRaster.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"

#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

namespace {

constexpr int kStrTargetHidden = 82;
constexpr int kStrNoRaster = 81;
constexpr int kStrMemoryNotEnough = 88;

struct KindInfo {
    int id;
    EnhanceKind kind;
    int stepInRegion;
    int stepWhole;
    int progressText;
};

// Command ids, undo step types (inside a selection / whole image) and progress texts.
constexpr KindInfo kKinds[] = {
    {cmd::Sharpen, EnhanceKind::Sharpen, 38, 47, 350},
    {cmd::HueSaturation, EnhanceKind::HueSaturation, 39, 48, 54},
    {cmd::EdgeEnhance, EnhanceKind::EdgeEnhance, 40, 49, 352},
    {cmd::CurveStretch, EnhanceKind::CurveStretch, 41, 50, 56},
    {cmd::LinearStretch, EnhanceKind::LinearStretch, 42, 51, 58},
    {cmd::LogStretch, EnhanceKind::LogStretch, 43, 52, 60},
    {cmd::Negative, EnhanceKind::Negative, 44, 53, 356},
    {cmd::Equalize, EnhanceKind::Equalize, 45, 54, 357},
    {cmd::Adaptive, EnhanceKind::Adaptive, 46, 55, 358},
};

const KindInfo* InfoOfId(int id) {
    for (const KindInfo& k : kKinds)
        if (k.id == id) return &k;
    return nullptr;
}

const KindInfo& InfoOfKind(EnhanceKind kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}

} // namespace

bool CEnhanceCommand::IsEnhanceCommand(int id) { return InfoOfId(id) != nullptr; }

bool CEnhanceCommand::IsDialogCommand(int id) {
    return id == cmd::Sharpen || id == cmd::HueSaturation || id == cmd::EdgeEnhance || id == cmd::CurveStretch;
}

EnhanceJob CEnhanceCommand::JobOf(int id) {
    EnhanceJob job;
    if (const KindInfo* k = InfoOfId(id)) job.kind = k->kind;
    return job;
}

int CEnhanceCommand::UndoStepType(EnhanceKind kind, bool inRegion) {
    const KindInfo& k = InfoOfKind(kind);
    return inRegion ? k.stepInRegion : k.stepWhole;
}

int CEnhanceCommand::ProgressTextId(EnhanceKind kind) { return InfoOfKind(kind).progressText; }

void CEnhanceCommand::UpdateCommand(const CTessaronDoc* doc, bool freeTransform, bool cropMode, CCmdUI& ui) {
    if (!doc || !doc->m_bLoaded) {
        ui.Enable(false); // no view of a canvas to run on
        return;
    }
    const CImageManager& mgr = doc->GetImageManager();
    const CQlvLayer* active = mgr.GetActiveLayer();
    if (!active) return;
    if (active->GetKind() != CQlvLayer::kImageLayer || !active->m_bVisible) {
        ui.Enable(false);
        return;
    }
    const CRasterImage* img = mgr.GetBackRasterImageInActiveLayer();
    if (!img || !mgr.GetActiveImageLayer()) return;
    ui.Enable(img->m_nColorKind != CImage::kFalseColor && !freeTransform && !cropMode);
}

int CEnhanceCommand::MessageOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::NoImageLayer:
        return kStrTargetHidden;
    case Outcome::NoRaster:
        return kStrNoRaster;
    case Outcome::OutOfMemory:
        return kStrMemoryNotEnough;
    default:
        return 0;
    }
}

CEnhanceCommand::Outcome CEnhanceCommand::Prepare(const EnhanceJob& job) {
    m_prepared = false;
    if (!m_doc || !m_doc->m_bLoaded) return Outcome::NotLoaded;
    CImageManager& mgr = m_doc->GetImageManager();
    m_layer = mgr.GetActiveImageLayer();
    if (!m_layer) return Outcome::NoImageLayer;
    m_raster = m_layer->GetRasterImage(0);
    if (!m_raster || m_raster->GetChannelCount() < 1 || m_raster->GetChannelCount() > CUndoList::kMaxChannels)
        return Outcome::NoRaster;
    if (!CEnhanceEngine::AreaOf(*m_layer, *m_raster, &m_area)) return Outcome::NothingToDo;
    m_job = job;
    // The steps that could be redone go now rather than in Run: their pixels may fill the block
    // cache, and the histograms would otherwise write them out to the store only to free them.
    m_doc->UndoHistory().ReleaseLaterSteps();
    m_tables = CEnhanceEngine::PointTables(m_job, *m_raster, m_area);
    m_prepared = true;
    return Outcome::Done;
}

int64_t CEnhanceCommand::Rows() const {
    if (!m_prepared) return 0;
    const int n = m_raster->GetChannelCount();
    return int64_t(m_job.IsColour(n) ? 3 : n) * (int64_t(m_area.box.bottom) - m_area.box.top);
}

CEnhanceCommand::Outcome CEnhanceCommand::Run(const CEnhanceEngine::Progress& progress, int threads) {
    if (!m_prepared) return Outcome::Failed;
    m_prepared = false;
    const CRect& b = m_area.box;
    const PlxRect box{b.left, b.top, b.right, b.bottom};
    // Undone steps go first: releasing one frees the blocks that only it names, and once this
    // edit has given the box new storage, blocks it still needs (its before state) may be among
    // them.
    m_doc->UndoHistory().ReleaseLaterSteps();
    CUndoStepRecord rec;
    const int index = m_doc->GetImageManager().m_nActiveLayer;
    if (!CUndoList::BeginRasterEdit(rec, index, m_raster, box)) return Outcome::Failed;
    switch (CEnhanceEngine::Run(m_job, *m_raster, m_area, m_tables, progress, threads)) {
    case CEnhanceEngine::Result::Done:
        break;
    case CEnhanceEngine::Result::Cancelled:
        m_doc->UpdateAllViews();
        return Outcome::Cancelled;
    case CEnhanceEngine::Result::OutOfMemory:
        return Outcome::OutOfMemory;
    case CEnhanceEngine::Result::Failed:
        m_doc->UpdateAllViews();
        return Outcome::Failed;
    }
    CUndoList::EndRasterEdit(rec, m_raster, box);
    // A step that the undo file cannot keep does not undo the edit (the history says so).
    m_doc->AddUndoStep(UndoStepType(m_job.kind, m_area.hasRegion), rec);
    m_layer->SetPTToolsUnvisible();
    m_doc->UpdateAllViews();
    return Outcome::Done;
}

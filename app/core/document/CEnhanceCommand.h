// The image enhancement commands of a document, without their windows: which commands there
// are, when they are enabled, and one run of an enhancement on the active image layer's raster
// (whole image or inside the layer's selection) with its undo step.
//
// A run has two halves so that the caller can set up its progress display in between:
// Prepare finds the layer, the raster and the area and computes the per-channel parameters;
// Run changes the pixels block by block and records the raster-edit step (the block tables of
// the processed box before and after). A cancelled or failed run leaves the image as it was and
// records nothing.
#pragma once

#include "EnhanceEngine.h"

#include <cstdint>
#include <functional>

class CCmdUI;
class CImageLayer;
class CRasterImage;
class CTessaronDoc;

class CEnhanceCommand {
public:
    // The nine commands of the Enhancement menu.
    static bool IsEnhanceCommand(int id);
    // Sharpen, hue/saturation, edge enhancement and curve stretch open a dialog.
    static bool IsDialogCommand(int id);
    // The enhancement of a command id (the dialog commands with their opening parameters).
    static EnhanceJob JobOf(int id);
    // Undo step type of an enhancement, inside a selection or on the whole image.
    static int UndoStepType(EnhanceKind kind, bool inRegion);
    // String id of the progress text.
    static int ProgressTextId(EnhanceKind kind);

    // The enabling rule of all nine commands. Never shows anything.
    static void UpdateCommand(const CTessaronDoc* doc, bool freeTransform, bool cropMode, CCmdUI& ui);

    enum class Outcome {
        Done,
        NotLoaded,    // no document, or one without a canvas: nothing happens
        NoImageLayer, // message "Target layer hidden"
        NoRaster,     // message "No raster image exist in target layer"
        NothingToDo,  // the selection misses the image: no change, no message
        OutOfMemory,  // message "Memory not enough"
        Cancelled,    // the image is as it was
        Failed,       // the image is as it was; the store could not be written
    };
    // The message of an outcome (string id), 0 for none.
    static int MessageOf(Outcome outcome);

    explicit CEnhanceCommand(CTessaronDoc* doc) : m_doc(doc) {}

    Outcome Prepare(const EnhanceJob& job);
    // Rows the run will report (the progress range).
    int64_t Rows() const;
    const EnhanceArea& Area() const { return m_area; }
    CRasterImage* Raster() const { return m_raster; }
    // Runs the prepared job; progress as for CEnhanceEngine::Run (false cancels).
    Outcome Run(const CEnhanceEngine::Progress& progress = {}, int threads = 0);

private:
    CTessaronDoc* m_doc;
    EnhanceJob m_job;
    CImageLayer* m_layer = nullptr;
    CRasterImage* m_raster = nullptr;
    EnhanceArea m_area;
    ChannelTables m_tables;
    bool m_prepared = false;
};

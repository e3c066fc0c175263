// What the geometry commands' sources share: step and message ids, messages in the main frame's
// message box, the wait cursor and the image-layer test.
#pragma once

#include "CMainFrameBase.h"
#include "CMessageDlg.h"
#include "QlvLayer.h"
#include "RasterResample.h"
#include "common/StringTable.h"

#include <QApplication>

namespace geomcmd {

constexpr int kStepRotate = 57;
constexpr int kStepCorrect = 58;
constexpr int kStepDeleteLayer = 62;
constexpr int kStepAddControlPoint = 63;
constexpr int kStepMoveControlPoint = 64;
constexpr int kStepGrey = 65;
constexpr int kStepCanvasSize = 82;

// String ids and step ids are separate number ranges: 82 is a string here and the canvas size step
// above. Both are plain ints, so the compiler does not catch a mix-up.
constexpr int kStrTargetHidden = 82;
constexpr int kStrTrueColorQuestion = 84;
constexpr int kStrTooManyLayers = 86;
constexpr int kStrMemory = 88;
constexpr int kStrVectorLayer = 119;
constexpr int kStrNewLayer = 205;
constexpr int kStrInfoBoxFailed = 374;
constexpr int kStrBackgroundLayer = 376;
constexpr int kStrDeleteLayerQuestion = 377;
constexpr int kStrImageProcessing = 393;

// The English text is read as Latin-1, so characters beyond that set would come out wrong.
inline QString Text(const char16_t* chinese, const char* english) {
    return GetLanguage() == 0 ? QString::fromUtf16(chinese) : QString::fromLatin1(english);
}

inline int Say(const QString& text) {
    return ShowMessage(text, GetMainFrame());
}

inline int Say(int id) {
    return Say(GetQString(id));
}

// To be called only after a failure: the default branch reports every value other than the two
// named as an invalid transform.
inline void SayResampleError(ResampleError e) {
    switch (e) {
    case ResampleError::OutOfMemory:
        Say(kStrMemory);
        break;
    case ResampleError::TooLarge:
        Say(Text(u"变换后的图像过大，图像未改变。", "The transformed image would be too large; the image was left as it was."));
        break;
    default:
        Say(Text(u"变换无效（图像被压成一条线或一点），图像未改变。",
                 "The transform is invalid (it flattens the image); the image was left as it was."));
        break;
    }
}

// Qt keeps override cursors on a stack, so these objects can be nested, and the cursor comes back
// on every way out of the scope, early returns included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The kind is checked before the cast; null and layers of another kind give null.
inline CImageLayer* AsImageLayer(CQlvLayer* l) {
    return l && l->GetKind() == CQlvLayer::kImageLayer ? static_cast<CImageLayer*>(l) : nullptr;
}

} // namespace geomcmd

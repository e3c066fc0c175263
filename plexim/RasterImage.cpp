#include "RasterImage.h"
#include "PlxScaleDraw.h"
#include "RasterResample.h"

#include <QTransform>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <new>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include "ImgData.h"
#include "PlxDrawCancel.h"
#include "RecycledBuffers.h"
#include "TmpFile.h"

namespace {
std::atomic<int64_t> g_composedRows{0};
// The block stores are used by one thread at a time: held while a slice of samples is read.
std::mutex g_storeLock;
// Pictures are rendered by one thread at a time, and the render caches change under it: bands
// of one window drawn on several threads then render a shared picture once.
std::mutex g_renderLock;

// The kept pictures' fields are changed by the holder of the render lock under this lock as
// well: the main thread looks for a complete kept picture while a worker renders another one.
std::mutex g_cacheLock;

// The application's main thread: it answers the user and never waits for a worker's render.
bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The scope of a main-thread drawing that does not wait for the store (null: a drawing waits
// for it as it must); set once a drawing in the scope left its part undrawn.
thread_local std::atomic<bool>* t_noWait = nullptr;

// A drawing in a no-wait scope has already left a part undrawn: it is drawn again later anyway.
bool NoWaitDeferred() { return t_noWait && t_noWait->load(); }

// Drawings on this thread that left their part undrawn.
thread_local uint64_t t_undrawn = 0;

int WakeType() {
    static const int type = QEvent::registerEventType();
    return type;
}

// The main thread's drawings to do again once the workers let go (main thread only).
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_waiters;

// Receives the wake on the main thread and runs the drawings waiting for it.
class Waker : public QObject {
public:
    using QObject::QObject;
    ~Waker() override;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::Type(WakeType())) return QObject::event(e);
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> due;
        due.swap(g_waiters);
        for (auto& [context, again] : due)
            if (context) again();
        return true;
    }
};

std::mutex g_wakeLock;
Waker* g_waker = nullptr;  // under g_wakeLock
bool g_wakeWanted = false; // under g_wakeLock: a main-thread drawing waits for the workers

Waker::~Waker() {
    std::lock_guard<std::mutex> l(g_wakeLock);
    g_waker = nullptr;
}

// Any thread that let go of the pictures: the drawings waiting for that are woken.
void Wake() {
    std::lock_guard<std::mutex> l(g_wakeLock);
    if (!g_wakeWanted || !g_waker) return;
    g_wakeWanted = false;
    QCoreApplication::postEvent(g_waker, new QEvent(QEvent::Type(WakeType())));
}

// Lets go of the render lock (the store is read only under it by workers) and wakes the
// main thread's drawings that wait for that.
void LetGo(std::unique_lock<std::mutex>& render) {
    render.unlock();
    Wake();
}

std::array<int, 256> IdentityTable() {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = i;
    return t;
}
} // namespace

CImage::CImage() {
    for (int i = 0; i < 256; ++i) m_palette[i] = PlxPaletteEntry{i, i, i};
}

CImage::~CImage() {
    FreeChannels();
    delete m_pMaskRgn;
}

void CImage::FreeChannels() {
    for (CImgData* d : m_pImgData) delete d;
    m_pImgData.clear();
    m_tables.clear();
}

bool CImage::NewAndInitImgData(CTmpFile* tmp, int width, int height, int n, int bits) {
    if (!tmp || n <= 0 || n > 64 || bits != 8) return false;
    std::vector<CImgData*> made;
    for (int i = 0; i < n; ++i) {
        auto* d = new CImgData;
        if (!d->Initialize(tmp, width, height, bits)) {
            delete d;
            for (CImgData* m : made) delete m;
            return false;
        }
        made.push_back(d);
    }
    FreeChannels();
    m_pImgData = std::move(made);
    m_tables.assign(size_t(n), IdentityTable());
    m_nWidth = width;
    m_nHeight = height;
    m_nChannels = n;
    return true;
}

CImgData* CImage::GetImgData(int channel) const {
    return channel >= 0 && channel < GetChannelCount() ? m_pImgData[size_t(channel)] : nullptr;
}

int* CImage::GetTable(int channel) {
    return channel >= 0 && size_t(channel) < m_tables.size() ? m_tables[size_t(channel)].data() : nullptr;
}

CTmpFile* CImage::GetTmpFile() const { return m_pImgData.empty() ? nullptr : m_pImgData[0]->GetTmpFile(); }

PlxRect CImage::GetImageRect() const {
    return PlxRect{m_desc.m_nLeft, m_desc.m_nTop, int(std::min<int64_t>(int64_t(m_desc.m_nRight) + 1, INT32_MAX)),
                   int(std::min<int64_t>(int64_t(m_desc.m_nBottom) + 1, INT32_MAX))};
}

void CImage::SetImageRect(const PlxRect& r) {
    m_desc.m_nLeft = r.left;
    m_desc.m_nTop = r.top;
    m_desc.m_nRight = int(std::max<int64_t>(int64_t(r.right) - 1, INT32_MIN));
    m_desc.m_nBottom = int(std::max<int64_t>(int64_t(r.bottom) - 1, INT32_MIN));
    // Sums in 64 bits: a rectangle near the ends of the int range must not overflow.
    m_ptCenter = PlxPoint{int((int64_t(m_desc.m_nLeft) + m_desc.m_nRight) / 2),
                          int((int64_t(m_desc.m_nTop) + m_desc.m_nBottom) / 2)};
}

void CImage::MoveImageRect(int dx, int dy) {
    // Offsets come from drags and undo records; the moved edges saturate at the int range
    // instead of overflowing.
    auto add = [](int a, int d) {
        const int64_t v = int64_t(a) + d;
        return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    PlxRect r = GetImageRect();
    SetImageRect(PlxRect{add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy)});
    if (m_pMaskRgn) m_pMaskRgn->Translate(dx, dy);
}

void CImage::SetName(const QString& name) {
    std::memset(m_desc.m_szName, 0, sizeof m_desc.m_szName);
    int n = std::min<int>(int(name.size()), 31);
    for (int i = 0; i < n; ++i) m_desc.m_szName[i] = char16_t(name.at(i).unicode());
}

QString CImage::GetName() const {
    int n = 0;
    while (n < 32 && m_desc.m_szName[n]) ++n;
    return QString::fromUtf16(m_desc.m_szName, n);
}

CRasterImage::CRasterImage() = default;
CRasterImage::~CRasterImage() = default;

bool CRasterImage::Create(CTmpFile* tmp, int width, int height, int colorKind, const QString& name) {
    if (colorKind < kGrey || colorKind > kTrueColor) return false;
    int n = colorKind == kTrueColor ? 3 : 1;
    if (!NewAndInitImgData(tmp, width, height, n, 8)) return false;
    m_nColorKind = colorKind;
    m_head = CImgHeadBlock{};
    m_head.m_nColorKind = colorKind;
    m_head.m_nBitsPerPixel = 8 * n;
    CreateImgChannelInfoStruct(n);
    SetImageRect(PlxRect{0, 0, width, height});
    m_ptZoomCenter = m_ptCenter;
    SetName(name);
    if (colorKind != kFalseColor) SetGreyPalette();
    return true;
}

void CRasterImage::CreateImgChannelInfoStruct(int n) {
    if (n < 0) n = 0;
    m_channelEntries.assign(size_t(n), CImgChannelEntry{});
    for (int i = 0; i < n; ++i) m_channelEntries[size_t(i)].m_nIndex = i;
    m_desc.m_nChannels = n;
    m_nChannels = n;
}

void CRasterImage::CreateAndSetMaskRgn(const CMaskRgn& rgn) {
    delete m_pMaskRgn;
    m_pMaskRgn = new CMaskRgn(rgn);
    m_desc.m_bMask = 1;
}

void CRasterImage::InitMask() {
    delete m_pMaskRgn;
    m_pMaskRgn = nullptr;
    m_desc.m_bMask = 0;
}

void CRasterImage::SetGreyPalette() {
    for (int i = 0; i < 256; ++i) m_palette[i] = PlxPaletteEntry{i, i, i};
}

static void CopyFields(const CRasterImage& from, CRasterImage& to) {
    to.m_nLeading = from.m_nLeading;
    to.m_head = from.m_head;
    to.m_nColorKind = from.m_nColorKind;
    std::memcpy(to.m_palette, from.m_palette, sizeof to.m_palette);
    to.m_desc = from.m_desc;
    to.m_channelEntries = from.m_channelEntries;
    to.m_ptCenter = from.m_ptCenter;
    to.m_ptZoomCenter = from.m_ptZoomCenter;
    to.m_ptOffset = from.m_ptOffset;
    to.m_geo = from.m_geo;
    if (from.m_pMaskRgn) to.CreateAndSetMaskRgn(*from.m_pMaskRgn);
}

CRasterImage* CRasterImage::Clone() const {
    CTmpFile* tmp = GetTmpFile();
    if (!tmp) return nullptr;
    auto* c = new CRasterImage;
    if (!c->NewAndInitImgData(tmp, m_nWidth, m_nHeight, GetChannelCount(), 8)) {
        delete c;
        return nullptr;
    }
    CopyFields(*this, *c);
    c->m_tables = m_tables;
    std::vector<int32_t> nums;
    std::vector<uint32_t> addrs;
    int n = 0;
    for (int i = 0; i < GetChannelCount(); ++i) {
        m_pImgData[size_t(i)]->GetCurRectDataInfo(PlxRect{0, 0, m_nWidth, m_nHeight}, nums, addrs, n, 1);
        c->m_pImgData[size_t(i)]->ReplaceBlocks(nums.data(), addrs.data(), n);
    }
    return c;
}

bool CRasterImage::GetPlanes(std::vector<uint8_t*>& planes) {
    planes.clear();
    if (m_pImgData.empty()) return false;
    if (m_planes.size() != m_pImgData.size()) {
        size_t n = size_t(m_nWidth) * size_t(m_nHeight);
        std::vector<std::vector<uint8_t>> made;
        try {
            for (size_t c = 0; c < m_pImgData.size(); ++c) {
                made.emplace_back(n);
                if (!m_pImgData[c]->GetRawRectData(made.back().data(), PlxRect{0, 0, m_nWidth, m_nHeight})) return false;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_planes = std::move(made);
    }
    for (auto& p : m_planes) planes.push_back(p.data());
    return true;
}

bool CRasterImage::CommitPlanes() {
    if (m_planes.size() != m_pImgData.size()) return false;
    bool ok = true;
    PlxRect all{0, 0, m_nWidth, m_nHeight};
    for (size_t c = 0; c < m_planes.size(); ++c) {
        ok = m_pImgData[c]->Write(m_planes[c].data(), all) && ok;
        ok = m_pImgData[c]->FinishWrite(all) && ok;
    }
    m_planes.clear();
    return ok;
}

uint32_t CRasterImage::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight || m_pImgData.empty()) return 0;
    uint8_t v[3] = {0, 0, 0};
    int n = std::min(3, GetChannelCount());
    for (int i = 0; i < n; ++i) m_pImgData[size_t(i)]->GetRawRectData(&v[i], PlxRect{x, y, x + 1, y + 1});
    if (n >= 3) return 0xFF000000u | (uint32_t(v[2]) << 16) | (uint32_t(v[1]) << 8) | v[0];
    const PlxPaletteEntry& pe = m_palette[v[0]];
    if (m_nColorKind == kFalseColor)
        return 0xFF000000u | (uint32_t(pe.red & 0xff) << 16) | (uint32_t(pe.green & 0xff) << 8) | uint32_t(pe.blue & 0xff);
    return 0xFF000000u | (uint32_t(v[0]) << 16) | (uint32_t(v[0]) << 8) | v[0];
}

namespace {
// Pictures of up to this many pixels are kept for the next draws (8 MiB).
std::atomic<int64_t> g_keptPicturePixels{int64_t(2) << 20};

// Memory of rendered pictures, kept for the next ones once a picture is dropped: the first
// writes to freshly mapped pages cost several times the drawing itself, and a view renders
// pictures of about the same size again and again.
class PixelMemory {
public:
    static void* Take(size_t bytes, size_t& size) {
        std::lock_guard<std::mutex> lock(s_lock);
        // The smallest kept block that fits without wasting more than half of it.
        auto best = s_kept.end();
        for (auto it = s_kept.begin(); it != s_kept.end(); ++it)
            if (it->second >= bytes && it->second / 2 <= bytes && (best == s_kept.end() || it->second < best->second))
                best = it;
        if (best != s_kept.end()) {
            void* mem = best->first;
            size = best->second;
            s_keptBytes -= size;
            s_kept.erase(best);
            return mem;
        }
        void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mem == MAP_FAILED) return nullptr;
        size = bytes;
        return mem;
    }
    static void Give(void* mem, size_t size) {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_keptBytes + size <= kKeepBytes) {
            s_kept.emplace_back(mem, size);
            s_keptBytes += size;
            return;
        }
        ::munmap(mem, size);
    }

private:
    static constexpr size_t kKeepBytes = size_t(160) << 20;
    static inline std::mutex s_lock;
    static inline std::vector<std::pair<void*, size_t>> s_kept;
    static inline size_t s_keptBytes = 0;
};

struct KeptPixels {
    void* mem;
    size_t size;
};

// A picture of 4 bytes a pixel (RGB32 unless told) on memory from PixelMemory, given back
// when the picture goes.
QImage NewKeptImage(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    const qsizetype stride = qsizetype(w) * 4;
    size_t size = 0;
    void* mem = PixelMemory::Take(size_t(stride) * size_t(h), size);
    if (!mem) return QImage(w, h, format);
    return QImage(
        static_cast<uchar*>(mem), w, h, stride, format,
        [](void* info) {
            auto* k = static_cast<KeptPixels*>(info);
            PixelMemory::Give(k->mem, k->size);
            delete k;
        },
        new KeptPixels{mem, size});
}

// The processors this process may run on (all of the machine's when that is unknown): threads
// beyond them only take turns.
size_t UsableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

// A picture for the rectangle: `reuse` when it is an unshared RGB32 picture of its size.
QImage PictureFor(const PlxRect& r, QImage reuse) {
    if (reuse.size() == QSize(r.Width(), r.Height()) && reuse.format() == QImage::Format_RGB32 && reuse.isDetached())
        return reuse;
    return NewKeptImage(r.Width(), r.Height());
}

// The picture a drawing of a part of a level renders and keeps for later draws.
enum class KeptPicture {
    kLevel, // the whole level
    kPart,  // the part only
    kNone,  // nothing: the part is streamed, band by band of the device's rows
};
// A level of at most `kept` pixels is rendered whole and kept: scrolls and zooms that stay on it
// draw from the same picture. A larger part is drawn in bands and not kept (a first view holds no
// more than the rows it is drawing), unless the part is drawn `again` (another part of the same
// level, or a clip drawn before): the view moves about that level, and its whole picture is then
// rendered and kept when it is of up to four times as many pixels; a level too large for that
// keeps its part, when that is of up to four times as many (a view zoomed in on a large image
// draws the same window again in every band and every frame). A part under a transform other
// than a plain scale is never streamed.
KeptPicture ChoosePicture(int64_t levelPixels, int64_t partPixels, int64_t kept, bool again, bool plainScale) {
    if (levelPixels <= kept || (again && levelPixels <= 4 * kept)) return KeptPicture::kLevel;
    if (partPixels <= kept || (again && partPixels <= 4 * kept) || !plainScale) return KeptPicture::kPart;
    return KeptPicture::kNone;
}
} // namespace

int64_t CRasterImage::SetKeptPicturePixels(int64_t pixels) { return g_keptPicturePixels.exchange(pixels); }

namespace {
// The painter's clip as one rectangle of whole pixels (logical coordinates); a rectangle past
// any device when it clips nothing. False for a clip of any other shape.
bool WholePixelClip(const QPainter& p, QRect& clip) {
    if (!p.hasClipping()) {
        clip = QRect(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
        return true;
    }
    const QRegion region = p.clipRegion();
    if (region.rectCount() != 1) return false;
    clip = region.boundingRect();
    return QRectF(clip) == p.clipBoundingRect();
}

// The kept scaled parts of every image together hold at most this much; one part at most this
// much (a window of 4096 x 2560 with its margins). Parts smaller than kMinScaledPixels (the
// strip a scroll uncovers, the box of an edit) are not kept: scaling them costs little, and
// they would push out the window's part.
constexpr int64_t kScaledBudget = int64_t(96) << 20;
constexpr int64_t kMaxScaledBytes = int64_t(48) << 20;
constexpr int64_t kMinScaledPixels = 256 * 256;
std::atomic<int64_t> g_scaledBytes{0};
std::atomic<int64_t> g_scaledRows{0};
std::atomic<bool> g_scaledKept{true};
// The kept scaled parts' fields (not their pixels: a row is written by the thread that claimed
// it, and read by others once it is marked drawn).
std::mutex g_scaledLock;
} // namespace

struct CRasterImage::ScaledPart {
    // What the pixels are of: the kept picture's pixels and look, its level rectangle, where it
    // is drawn and the image's own clip (logical coordinates of the painter), and the logical
    // pixels held: the columns of the clip the part was drawn under and the rows of the part.
    struct Key {
        uint64_t generation = 0;
        size_t look = 0;
        int level = -1;
        PlxRect lr;
        QRectF target, shown;
        QRect area;
        bool operator==(const Key&) const = default;
    };
    Key key;
    // The pixels as drawn, opaque; those not drawn are clear (null until the part is drawn
    // again).
    QImage image;
    int64_t bytes = 0;
    enum Row : uint8_t { kNew, kSeen, kDrawing, kDrawn };
    std::vector<uint8_t> rows;
    ~ScaledPart() { g_scaledBytes -= bytes; }
};

bool CRasterImage::DrawScaled(QPainter& p, const QRect& inClip, const QRectF& shown, const QRectF& visible,
                              const QRectF& target, const QImage& img, const QRectF& source, const PlxRect& lr,
                              int level, uint64_t generation, size_t lookHash) const {
    // Served: a drawing moved by whole pixels, opaque over what is there, onto a picture of 4
    // bytes a pixel, of an opaque picture, without antialiased edges. Each pixel it draws then
    // takes the picture's sample as it is, whatever was under it.
    const QTransform dt = p.deviceTransform();
    if (dt.type() > QTransform::TxTranslate || dt.dx() != std::round(dt.dx()) || dt.dy() != std::round(dt.dy()) ||
        std::abs(dt.dx()) > 1e8 || std::abs(dt.dy()) > 1e8)
        return false;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.testRenderHint(QPainter::Antialiasing))
        return false;
    QPaintDevice* dev = p.device();
    if (!dev || dev->devType() != QInternal::Image || img.format() != QImage::Format_RGB32) return false;
    const QImage::Format devFormat = static_cast<const QImage*>(dev)->format();
    if (devFormat != QImage::Format_RGB32 && devFormat != QImage::Format_ARGB32_Premultiplied) return false;
    const QPoint move(int(dt.dx()), int(dt.dy()));
    // The clip the painter draws under: the one before, and the image's own rounded by its
    // corners (as the raster engine rounds a clip rectangle), within the device; no pixel
    // outside the target is drawn.
    const QRect device = QRect(QPoint(0, 0), QSize(dev->width(), dev->height())).translated(-move);
    const QPoint a = dt.map(shown.topLeft()).toPoint(), b = dt.map(shown.bottomRight()).toPoint();
    const QRect own = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                            QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())))
                          .translated(-move);
    const QRect clip = inClip & device & own & target.toAlignedRect();
    if (clip.isEmpty()) return false;
    const QRect rows = visible.toAlignedRect() & target.toAlignedRect();
    const QRect area(clip.left(), rows.top(), clip.width(), rows.height());
    if (!area.contains(clip) || int64_t(area.width()) * area.height() * 4 > kMaxScaledBytes) return false;
    // On the application's main thread a drawing never waits for a worker: it then draws as
    // the painter does.
    std::unique_lock<std::mutex> lock(g_scaledLock, std::defer_lock);
    if (OnMainThread()) {
        if (!lock.try_lock()) return false;
    } else {
        lock.lock();
    }
    const ScaledPart::Key key{generation, lookHash, level, lr, target, shown, area};
    std::shared_ptr<ScaledPart> part;
    if (m_scaled && m_scaled->key == key) part = m_scaled;
    if (!part) {
        if (int64_t(area.width()) * area.height() < kMinScaledPixels) return false;
        m_scaled.reset();
        part = std::make_shared<ScaledPart>();
        part->key = key;
        part->rows.assign(size_t(area.height()), ScaledPart::kNew);
        m_scaled = part;
    }
    const int r0 = clip.top() - area.top(), r1 = clip.bottom() + 1 - area.top();
    // Rows another drawing is drawing now: this one draws as the painter does. Rows drawn for
    // the first time are only marked: a part is kept once it is drawn again (a window that
    // zooms on draws each part once, and copying it aside would only cost).
    bool first = false;
    for (int r = r0; r < r1; ++r) {
        first = first || part->rows[size_t(r)] == ScaledPart::kNew;
        if (part->rows[size_t(r)] == ScaledPart::kDrawing) return false;
    }
    if (first) {
        for (int r = r0; r < r1; ++r)
            if (part->rows[size_t(r)] == ScaledPart::kNew) part->rows[size_t(r)] = ScaledPart::kSeen;
        return false;
    }
    if (part->image.isNull()) {
        const int64_t bytes = int64_t(area.width()) * area.height() * 4;
        if (g_scaledBytes.load() + bytes > kScaledBudget) return false;
        QImage image = NewKeptImage(area.width(), area.height(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return false;
        part->image = std::move(image);
        part->bytes = bytes;
        g_scaledBytes += bytes;
    }
    std::vector<std::pair<int, int>> claimed; // runs of rows this drawing draws
    for (int r = r0; r < r1; ++r) {
        if (part->rows[size_t(r)] != ScaledPart::kSeen) continue;
        part->rows[size_t(r)] = ScaledPart::kDrawing;
        if (!claimed.empty() && claimed.back().second == r)
            claimed.back().second = r + 1;
        else
            claimed.emplace_back(r, r + 1);
    }
    const QImage pic = part->image;
    lock.unlock();
    // The claimed rows, drawn by the painter of a picture over them under the same clip: its
    // columns start where the device's do, so each pixel is the one the device would get.
    uchar* const base = const_cast<uchar*>(pic.constBits());
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    const qsizetype bpl = pic.bytesPerLine();
    for (const auto& [from, to] : claimed) {
        uchar* top = base + qsizetype(from) * bpl;
        std::memset(top, 0, size_t(bpl) * size_t(to - from));
        QImage band(top, area.width(), to - from, bpl, QImage::Format_ARGB32_Premultiplied);
        QPainter q(&band);
        q.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        q.translate(-area.left(), -(area.top() + from));
        q.setClipRect(QRect(clip.left(), area.top() + from, clip.width(), to - from));
        PlxScaleDraw::Draw(q, target, img, source);
    }
    if (!claimed.empty()) {
        for (const auto& [from, to] : claimed) g_scaledRows += to - from;
        // Held by any thread only to read or mark rows, never across a drawing: the main
        // thread's wait here is that short.
        lock.lock();
        for (const auto& [from, to] : claimed)
            std::fill(part->rows.begin() + from, part->rows.begin() + to, uint8_t(ScaledPart::kDrawn));
        lock.unlock();
    }
    // Drawn pixels are opaque and cover what is there; the clear ones leave it.
    p.drawImage(QPointF(clip.left(), clip.top()), pic, QRectF(0, r0, clip.width(), r1 - r0));
    return true;
}

CRasterImage::NoWait::NoWait() : m_outer(t_noWait) {
    if (OnMainThread()) t_noWait = &m_deferred;
}

CRasterImage::NoWait::~NoWait() {
    if (t_noWait == &m_deferred) t_noWait = m_outer;
    if (m_deferred.load() && m_outer) m_outer->store(true);
}

void CRasterImage::NoWait::WhenFree(QObject* context, std::function<void()> again) {
    if (!context || !again || !OnMainThread()) return;
    auto same = std::find_if(g_waiters.begin(), g_waiters.end(), [&](const auto& w) { return w.first == context; });
    if (same != g_waiters.end())
        same->second = std::move(again);
    else
        g_waiters.emplace_back(context, std::move(again));
    {
        std::lock_guard<std::mutex> l(g_wakeLock);
        if (!g_waker) g_waker = new Waker(QCoreApplication::instance());
        g_wakeWanted = true;
    }
    // No worker holds the pictures now (none would wake the drawing): it is woken at once.
    if (g_renderLock.try_lock()) {
        g_renderLock.unlock();
        Wake();
    }
}

int CRasterImage::NoWait::EventType() { return WakeType(); }

QImage CRasterImage::RenderLevel(int level, const PlxRect& lr, QImage reuse) const {
    if (lr.IsEmpty() || m_pImgData.empty() || NoWaitDeferred()) return QImage();
    QImage img = PictureFor(lr, std::move(reuse));
    if (img.isNull()) return img;
    // A drawing cancelled part way gives no picture: its lower rows were never composed.
    if (RenderRows(level, lr, img, 0) < lr.Height()) return QImage();
    return img;
}

int CRasterImage::RenderRows(int level, const PlxRect& lr, QImage& img, int fromRow) const {
    const int height = lr.Height();
    if (fromRow >= height) return height;
    const size_t w = size_t(lr.Width());
    const int n = std::min(3, GetChannelCount());
    uint32_t lut[256];
    uint8_t t0[256], t1[256], t2[256];
    if (n < 3) {
        const int* t = m_tables.empty() ? nullptr : m_tables[0].data();
        for (int v = 0; v < 256; ++v) {
            int m = t ? std::clamp(t[v], 0, 255) : v;
            if (m_nColorKind == kFalseColor) {
                const PlxPaletteEntry& pe = m_palette[m];
                lut[v] = 0xFF000000u | (uint32_t(pe.red & 0xff) << 16) | (uint32_t(pe.green & 0xff) << 8) |
                         uint32_t(pe.blue & 0xff);
            } else {
                lut[v] = 0xFF000000u | (uint32_t(m) << 16) | (uint32_t(m) << 8) | uint32_t(m);
            }
        }
    } else {
        for (int v = 0; v < 256; ++v) {
            t0[v] = uint8_t(std::clamp(m_tables[0][size_t(v)], 0, 255));
            t1[v] = uint8_t(std::clamp(m_tables[1][size_t(v)], 0, 255));
            t2[v] = uint8_t(std::clamp(m_tables[2][size_t(v)], 0, 255));
        }
    }
    // The samples come in bands of rows (the store is used by one thread at a time: each slice
    // is read under the store lock, never held across a checkpoint; a main-thread drawing that
    // does not wait stops, as a cancelled one, when a worker reads the store); while the
    // next band is read, threads compose the rows of the one before (writing a large fresh
    // picture is what takes the time). Two bands of samples are held, not the whole level.
    // A band is read in slices of one block row each: a drawing cancelled meanwhile stops at
    // the next slice, keeping the bands composed before it.
    const size_t h = size_t(height);
    const size_t T = CTmpFile::kTile;
    const size_t bandRows = std::min(h, std::max<size_t>(T, ((size_t(1) << 20) / w + T - 1) / T * T));
    static CRecycledBuffers planes(2);
    ByteBuffer bands[2] = {planes.Take(w * bandRows * size_t(n)), planes.Take(w * bandRows * size_t(n))};
    uchar* bits = img.bits(); // taken here: the threads below only write rows
    const size_t bpl = size_t(img.bytesPerLine());
    // Rows y0 .. y1 - 1 of the picture from the band of samples that starts at row top.
    auto compose = [&](const uint8_t* plane, size_t rows, size_t top, size_t y0, size_t y1) {
        for (size_t y = y0; y < y1; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(bits + y * bpl);
            const uint8_t* b = plane + (y - top) * w;
            if (n < 3) {
                for (size_t x = 0; x < w; ++x) out[x] = lut[b[x]];
                continue;
            }
            const uint8_t* g = b + w * rows;
            const uint8_t* r = g + w * rows;
            for (size_t x = 0; x < w; ++x)
                out[x] = 0xFF000000u | (uint32_t(t2[r[x]]) << 16) | (uint32_t(t1[g[x]]) << 8) | t0[b[x]];
        }
    };
    static const size_t cores = std::clamp<size_t>(UsableProcessors(), 1, 8);
    std::vector<std::thread> workers;
    size_t done = size_t(fromRow); // rows composed (or being composed) from the top
    bool cancelled = false;
    for (size_t top = size_t(fromRow), i = 0; top < h; top += bandRows, ++i) {
        const size_t rows = std::min(bandRows, h - top);
        uint8_t* plane = bands[i % 2].data();
        for (size_t s = 0; s < rows && !cancelled; s += T) {
            if (PlxDrawCancel::Checkpoint()) {
                cancelled = true;
                break;
            }
            const size_t sliceRows = std::min(T, rows - s);
            const PlxRect br{lr.left, lr.top + int(top + s), lr.right, lr.top + int(top + s + sliceRows)};
            std::unique_lock<std::mutex> store(g_storeLock, std::defer_lock);
            if (!t_noWait) {
                store.lock();
            } else if (!store.try_lock()) {
                t_noWait->store(true);
                cancelled = true;
                break;
            }
            PlxDrawCancel::InsideRead();
            for (int c = 0; c < n; ++c) {
                uint8_t* samples = plane + w * rows * size_t(c) + w * s;
                if (!m_pImgData[size_t(c)]->GetLevelRect(level, br, samples, w)) std::memset(samples, 0, w * sliceRows);
            }
        }
        for (std::thread& t : workers) t.join(); // the band before is done: its buffer is free
        workers.clear();
        if (cancelled) break;
        // About a quarter of a million pixels a thread at least.
        const size_t threads = std::clamp<size_t>(w * rows / (size_t(1) << 18), 1, cores);
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back(compose, plane, rows, top, top + rows * t / threads, top + rows * (t + 1) / threads);
        done = top + rows;
    }
    for (std::thread& t : workers) t.join();
    for (ByteBuffer& b : bands) planes.Give(std::move(b));
    g_composedRows += int64_t(done) - fromRow;
    return int(done);
}

void CRasterImage::Draw(QPainter& p, const QRectF& visible, double zoom, int opacity) const {
    if (NoWaitDeferred()) ++t_undrawn;
    if (m_pImgData.empty() || !(zoom > 0.0) || !std::isfinite(zoom) || opacity <= 0 || NoWaitDeferred()) return;
    KAffine inv;
    if (m_bFreeTransPending && m_freeTrans.Invert(inv)) {
        // A pending free transform previews through the painter: own pixel q of the image shows
        // at zoom * (corner + T(q)) instead of zoom * (corner + q).
        const PlxRect place = GetImageRect();
        const double px = place.left * zoom, py = place.top * zoom;
        const QTransform t(m_freeTrans.a, m_freeTrans.d, m_freeTrans.b, m_freeTrans.e, m_freeTrans.c * zoom,
                           m_freeTrans.f * zoom);
        const QTransform m = QTransform::fromTranslate(-px, -py) * t * QTransform::fromTranslate(px, py);
        bool invertible = false;
        const QTransform back = m.inverted(&invertible);
        if (!invertible) return;
        p.save();
        p.setTransform(m, true);
        DrawPlain(p, back.mapRect(visible), zoom, opacity);
        p.restore();
        return;
    }
    DrawPlain(p, visible, zoom, opacity);
}

void CRasterImage::DrawPlain(QPainter& p, const QRectF& visible, double zoom, int opacity) const {
    PlxRect place = GetImageRect();
    // Visible image pixels, relative to the image's corner.
    double vx0 = std::floor(visible.left() / zoom) - place.left, vy0 = std::floor(visible.top() / zoom) - place.top;
    double vx1 = std::ceil(visible.right() / zoom) - place.left, vy1 = std::ceil(visible.bottom() / zoom) - place.top;
    // The shown share of the image (alternate display), from the left and the top.
    const int shownW = int(m_nWidth * std::clamp(m_dShowFractionX, 0.0, 1.0));
    const int shownH = int(m_nHeight * std::clamp(m_dShowFractionY, 0.0, 1.0));
    PlxRect vis{int(std::max(0.0, vx0)), int(std::max(0.0, vy0)), int(std::min<double>(shownW, vx1)),
                int(std::min<double>(shownH, vy1))};
    if (vis.IsEmpty()) return;
    const CImgData* d0 = m_pImgData[0];
    int k = 0;
    while (k + 1 < d0->GetLevelCount() && double(int64_t(2) << k) * zoom <= 1.0) ++k;
    int f = 1 << k;
    PlxRect lr{vis.left / f, vis.top / f, (vis.right + f - 1) / f, (vis.bottom + f - 1) / f};
    lr = lr.Intersected(PlxRect{0, 0, d0->LevelWidth(k), d0->LevelHeight(k)});
    uint64_t gen = PixelGeneration();
    size_t look = LookHash();
    const int64_t keptPixels = g_keptPicturePixels.load(std::memory_order_relaxed);
    const int lw = d0->LevelWidth(k), lh = d0->LevelHeight(k);
    const int64_t levelPixels = int64_t(lw) * lh;
    const int64_t partPixels = int64_t(lr.Width()) * lr.Height();
    QRectF target((place.left + double(lr.left) * f) * zoom, (place.top + double(lr.top) * f) * zoom,
                  double(lr.Width()) * f * zoom, double(lr.Height()) * f * zoom);
    // A scale (smooth or not) of the whole image at full opacity under a clip of whole pixels
    // may be drawn from the kept scaled parts (the clip it comes with is needed for that).
    QRect inClip;
    const bool scaledKept = zoom * f != 1.0 && opacity >= 255 && !m_pMaskRgn &&
                            g_scaledKept.load(std::memory_order_relaxed) && WholePixelClip(p, inClip);
    p.save();
    p.setOpacity(opacity / 255.0);
    QRectF clip(place.left * zoom, place.top * zoom, shownW * zoom, shownH * zoom);
    p.setClipRect(clip, Qt::IntersectClip);
    if (m_pMaskRgn) {
        QRegion rg;
        for (const PlxRect& r : m_pMaskRgn->Rects())
            rg += QRect(int(std::floor(r.left * zoom)), int(std::floor(r.top * zoom)),
                        int(std::ceil(r.Width() * zoom)), int(std::ceil(r.Height() * zoom)));
        p.setClipRegion(rg, Qt::IntersectClip);
    }
    if (zoom * f < 1.0) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform dt = p.deviceTransform();
    const bool plainScale = dt.type() <= QTransform::TxScale && dt.m22() > 0.0;
    // Bands of one window may be drawn on several threads: the render cache is shared, its
    // image is taken by a (shared) copy; pictures are rendered under the render lock. The main
    // thread does not wait for it: while a worker renders, it draws the part from a complete
    // kept picture, else without the cache (the store is read a slice at a time, which a worker
    // never holds across its checkpoints).
    const bool mainThread = OnMainThread();
    std::unique_lock<std::mutex> render(g_renderLock, std::defer_lock);
    if (!render.try_lock()) {
        if (mainThread) {
            QImage kept;
            PlxRect keptRect;
            if (KeptPart(k, lr, gen, look, kept, keptRect)) {
                PlxScaleDraw::Draw(p, target, kept, QRectF(lr.left - keptRect.left, lr.top - keptRect.top, lr.Width(), lr.Height()));
                p.restore();
                return;
            }
            const KeptPicture kind = ChoosePicture(levelPixels, partPixels, keptPixels, false, plainScale);
            if (kind == KeptPicture::kNone) {
                DrawStreamed(p, k, lr, target, nullptr);
            } else if (const QImage own = RenderLevel(k, lr); !own.isNull()) {
                PlxScaleDraw::Draw(p, target, own, QRectF(0, 0, lr.Width(), lr.Height()));
            } else {
                ++t_undrawn;
            }
            p.restore();
            return;
        }
        render.lock();
    }
    QImage img;
    PlxRect held;
    bool streamed = false;
    {
        // The entry of this level, else the one used least lately: a window and the navigator
        // drawing the same image at their own levels do not throw away each other's picture.
        RenderCache* c = &m_cache[0];
        for (RenderCache& e : m_cache)
            if (e.level == k) c = &e;
        if (c->level != k && m_cache[1].used < m_cache[0].used) c = &m_cache[1];
        const PlxRect& cr = c->rect;
        const bool same = c->Of(k, gen, look);
        const bool holds = c->Holds(lr);
        const bool whole = same && c->Complete();
        KeptPicture kind = KeptPicture::kLevel;
        if (whole && holds) {
            c->used = ++m_cacheClock;
            img = c->image;
            held = c->rect;
        } else {
            // The view moves about the level (another part of it), or draws a part it drew in
            // bands again (a band it drew before: a later frame of the same window).
            StreamedPart& last = m_streamed;
            const QRectF clipNow = p.clipBoundingRect();
            const bool sameLevel = last.level == k && last.generation == gen && last.lookHash == look;
            const bool again = sameLevel && (!(last.rect == lr) ||
                                             std::find(last.clips.begin(), last.clips.end(), clipNow) != last.clips.end());
            kind = ChoosePicture(levelPixels, partPixels, keptPixels, again, plainScale);
            streamed = kind == KeptPicture::kNone;
            if (streamed) {
                if (!sameLevel || !(last.rect == lr) || last.clips.size() >= 1024) {
                    last = StreamedPart{k, lr, gen, look, {}};
                }
                last.clips.push_back(clipNow);
            }
        }
        if (!streamed && img.isNull()) {
            const PlxRect want = kind == KeptPicture::kLevel ? PlxRect{0, 0, lw, lh} : lr;
            c->used = ++m_cacheClock;
            // A picture that a cancel cut short goes on from its last band; any other is drawn
            // anew.
            if (!(same && !whole && cr == want)) {
                // The entry is out of use while its memory is taken for the new picture.
                QImage picture;
                {
                    std::lock_guard<std::mutex> fields(g_cacheLock);
                    picture = std::move(c->image);
                    c->level = -1;
                    c->rows = 0;
                }
                picture = PictureFor(want, std::move(picture));
                std::lock_guard<std::mutex> fields(g_cacheLock);
                c->image = std::move(picture);
                c->level = k;
                c->rect = want;
                c->generation = gen;
                c->lookHash = look;
                c->rows = 0;
            }
            if (!c->image.isNull() && c->rows < c->rect.Height()) {
                const int rows = RenderRows(k, c->rect, c->image, c->rows);
                std::lock_guard<std::mutex> fields(g_cacheLock);
                c->rows = rows;
            }
            // Cancelled: the picture is not drawn (the one who cancelled throws the device away).
            if (!c->image.isNull() && c->rows >= c->rect.Height()) {
                img = c->image;
                held = c->rect;
            }
        }
    }
    if (streamed) {
        LetGo(render);
        // A large part is drawn band by band of the device's rows, none of it kept. Workers
        // render their bands one at a time; the main thread takes no turn among them.
        DrawStreamed(p, k, lr, target, mainThread ? nullptr : &g_renderLock);
    } else {
        LetGo(render);
        // Only the rectangle's own samples are read, as if the picture held nothing else.
        const QRectF source(lr.left - held.left, lr.top - held.top, lr.Width(), lr.Height());
        if (img.isNull()) ++t_undrawn;
        if (!img.isNull() &&
            !(scaledKept && DrawScaled(p, inClip, clip, visible, target, img, source, lr, k, gen, look)))
            PlxScaleDraw::Draw(p, target, img, source);
    }
    p.restore();
}

void CRasterImage::DrawStreamed(QPainter& p, int level, const PlxRect& lr, const QRectF& target,
                                std::mutex* renderLock) const {
    // The picture of lr keeps its full size in address space only: the level is rendered into
    // it a row of store blocks at a time (each block read once), the device rows whose samples
    // are all there are drawn, and the pages of the rows no later device row reads are given
    // back. Every band is drawn with the same picture, source and target under a clip to its
    // device rows, so each device pixel samples what the whole picture drawn at once gives it.
    const QTransform dt = p.deviceTransform();
    const QRectF devTarget = dt.mapRect(target);
    const QRect need = dt.mapRect(p.clipBoundingRect()).toAlignedRect().intersected(devTarget.toAlignedRect());
    if (need.isEmpty() || devTarget.height() <= 0.0) return;
    const int W = lr.Width(), H = lr.Height();
    const size_t bpl = size_t(W) * 4, bytes = bpl * size_t(H);
    void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) {
        ++t_undrawn;
        return;
    }
    auto* base = static_cast<uchar*>(mem);
    const QImage pic(base, W, H, qsizetype(bpl), QImage::Format_RGB32);
    const QRectF source(0, 0, W, H);
    const double rowsPerDevice = double(H) / devTarget.height();
    // Picture rows that device row d samples (two more either side: the filter's neighbours and
    // rounding).
    auto firstRow = [&](int d) { return std::clamp(int(std::floor((d + 0.5 - devTarget.top()) * rowsPerDevice)) - 2, 0, H); };
    auto endRow = [&](int d) { return std::clamp(int(std::ceil((d + 0.5 - devTarget.top()) * rowsPerDevice)) + 3, 0, H); };
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const QTransform back = dt.inverted();
    constexpr int T = CTmpFile::kTile;
    // Rows from..to - 1 of the picture, rendered from the store.
    auto render = [&, flag = PlxDrawCancel::t_flag, noWait = t_noWait](int from, int to) {
        PlxDrawCancel::Scope scope(flag);
        t_noWait = noWait;
        // Their pages in one call rather than one fault each as they are written.
        const size_t a = size_t(from) * bpl / page * page, b = size_t(to) * bpl;
        ::madvise(base + a, b - a, MADV_POPULATE_WRITE);
        std::unique_lock<std::mutex> lock;
        if (renderLock) lock = std::unique_lock<std::mutex>(*renderLock);
        QImage rows(base + size_t(from) * bpl, W, to - from, qsizetype(bpl), QImage::Format_RGB32);
        const QImage drawn = RenderLevel(level, PlxRect{lr.left, lr.top + from, lr.right, lr.top + to}, std::move(rows));
        if (lock.owns_lock()) LetGo(lock);
        if (drawn.isNull()) return false;
        if (drawn.constBits() != base + size_t(from) * bpl)
            for (int y = 0; y < drawn.height(); ++y)
                std::memcpy(base + size_t(from + y) * bpl, drawn.constScanLine(y), bpl);
        return true;
    };
    // The rows rendered after row y: to the end of its row of blocks of the level (each block
    // is read once), and no further than the last row sampled.
    const int last = endRow(need.bottom());
    auto blockRowEnd = [&](int y) { return std::min(last, ((lr.top + y) / T + 1) * T - lr.top); };
    // Rendering starts at the first row sampled. One thread of its own renders the rows, one
    // row of blocks ahead of those drawn here at most.
    int filled = firstRow(need.top());
    if (filled >= last) {
        ::munmap(mem, bytes);
        ++t_undrawn;
        return;
    }
    size_t released = size_t(filled) * bpl / page * page; // bytes below this hold nothing
    int next = need.top();                                // the next device row to draw
    std::mutex lock;
    std::condition_variable changed;
    int rendered = filled, seen = filled; // rows rendered by the thread, and taken here
    bool failed = false, stop = false;
    std::thread worker([&, from = filled, flag = PlxDrawCancel::t_flag]() mutable {
        PlxDrawCancel::Scope scope(flag);
        while (from < last) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stop || from <= seen; });
                if (stop) return;
            }
            const int to = blockRowEnd(from);
            const bool ok = render(from, to);
            {
                std::lock_guard<std::mutex> hold(lock);
                if (ok)
                    rendered = to;
                else
                    failed = true;
            }
            changed.notify_all();
            if (!ok) return;
            from = to;
        }
    });
    while (next <= need.bottom() && !PlxDrawCancel::Requested()) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return failed || rendered > seen; });
            if (failed) break;
            filled = seen = rendered;
        }
        changed.notify_all();
        // The device rows whose samples are all rendered now.
        int end = next;
        while (end <= need.bottom() && endRow(end) <= filled) ++end;
        if (end == next) continue;
        // The rows above the first one these read are read no more.
        const size_t drop = size_t(firstRow(next)) * bpl / page * page;
        if (drop > released) {
            ::madvise(base + released, drop - released, MADV_DONTNEED);
            released = drop;
        }
        p.save();
        p.setClipRect(back.mapRect(QRectF(need.left(), next, need.width(), end - next)), Qt::IntersectClip);
        PlxScaleDraw::Draw(p, target, pic, source);
        p.restore();
        next = end;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    changed.notify_all();
    worker.join();
    ::munmap(mem, bytes);
    if (next <= need.bottom()) ++t_undrawn; // failed or cancelled part way
}

uint64_t CRasterImage::PixelGeneration() const {
    uint64_t g = uint64_t(m_pImgData.size());
    for (const CImgData* d : m_pImgData) g = g * 1000003u + d->Generation() + uintptr_t(d);
    return g;
}

size_t CRasterImage::LookHash() const {
    // FNV-1a over what maps samples to colours: kind, display tables, palette.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(&m_nColorKind, sizeof m_nColorKind);
    for (const auto& t : m_tables) mix(t.data(), t.size() * sizeof(int));
    if (m_nColorKind == kFalseColor) mix(m_palette, sizeof m_palette);
    return size_t(h);
}

CRasterImage* CRasterImage::FreeTrans(const KAffine& t, PlxPoint* centre) const {
    ResampleOptions o;
    o.filter = ResampleOptions::kNearest;
    CRasterImage* out = ResampleAffine(*this, t, o);
    if (out && centre) *centre = out->m_ptCenter;
    return out;
}

CRasterImage* CRasterImage::RotateRasterImageToNewOne() const {
    if (!m_bFreeTransPending) return Clone();
    return ResampleAffine(*this, m_freeTrans);
}

namespace {
CRasterImage* Convert(const CRasterImage& s, int kind, const std::function<void(const uint8_t* const*, size_t, uint8_t* const*)>& fn) {
    CTmpFile* tmp = s.GetTmpFile();
    if (!tmp) return nullptr;
    auto* out = new CRasterImage;
    if (!out->Create(tmp, s.m_nWidth, s.m_nHeight, kind)) {
        delete out;
        return nullptr;
    }
    out->m_nLeading = s.m_nLeading;
    out->m_desc = s.m_desc;
    out->m_desc.m_nChannels = out->GetChannelCount();
    out->m_geo = s.m_geo;
    out->m_ptCenter = s.m_ptCenter;
    out->m_ptZoomCenter = s.m_ptZoomCenter;
    out->m_ptOffset = s.m_ptOffset;
    if (s.m_pMaskRgn) out->CreateAndSetMaskRgn(*s.m_pMaskRgn);
    int w = s.m_nWidth;
    size_t nin = size_t(s.GetChannelCount());
    for (int y0 = 0; y0 < s.m_nHeight; y0 += 256) {
        int y1 = std::min(s.m_nHeight, y0 + 256);
        PlxRect r{0, y0, w, y1};
        size_t n = size_t(w) * size_t(y1 - y0);
        std::vector<std::vector<uint8_t>> in(nin, std::vector<uint8_t>(n));
        std::vector<const uint8_t*> ip;
        for (size_t c = 0; c < nin; ++c) {
            s.GetImgData(int(c))->GetRawRectData(in[c].data(), r);
            ip.push_back(in[c].data());
        }
        std::vector<std::vector<uint8_t>> o(size_t(out->GetChannelCount()), std::vector<uint8_t>(n));
        std::vector<uint8_t*> op;
        for (auto& v : o) op.push_back(v.data());
        fn(ip.data(), n, op.data());
        for (size_t c = 0; c < o.size(); ++c) out->GetImgData(int(c))->Write(o[c].data(), r);
    }
    for (int c = 0; c < out->GetChannelCount(); ++c) out->GetImgData(c)->FinishPyramid();
    return out;
}
} // namespace

CRasterImage* CRasterImage::Grey() const {
    if (GetChannelCount() < 3) return FalseColorToGrey();
    return Convert(*this, kGrey, [](const uint8_t* const* in, size_t n, uint8_t* const* out) {
        for (size_t i = 0; i < n; ++i)
            out[0][i] = uint8_t((77u * in[2][i] + 151u * in[1][i] + 28u * in[0][i]) >> 8);
    });
}

CRasterImage* CRasterImage::FalseColorToGrey() const {
    if (GetChannelCount() < 1) return nullptr;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        const PlxPaletteEntry& pe = m_palette[v];
        lut[v] = m_nColorKind == kFalseColor
                     ? uint8_t((77u * unsigned(pe.red & 0xff) + 151u * unsigned(pe.green & 0xff) + 28u * unsigned(pe.blue & 0xff)) >> 8)
                     : uint8_t(v);
    }
    return Convert(*this, kGrey, [&lut](const uint8_t* const* in, size_t n, uint8_t* const* out) {
        for (size_t i = 0; i < n; ++i) out[0][i] = lut[in[0][i]];
    });
}

CRasterImage* CRasterImage::True() const {
    if (GetChannelCount() < 1) return nullptr;
    if (GetChannelCount() >= 3) return Clone();
    uint8_t r[256], g[256], b[256];
    for (int v = 0; v < 256; ++v) {
        const PlxPaletteEntry& pe = m_palette[v];
        bool pal = m_nColorKind == kFalseColor;
        r[v] = pal ? uint8_t(pe.red) : uint8_t(v);
        g[v] = pal ? uint8_t(pe.green) : uint8_t(v);
        b[v] = pal ? uint8_t(pe.blue) : uint8_t(v);
    }
    return Convert(*this, kTrueColor, [&](const uint8_t* const* in, size_t n, uint8_t* const* out) {
        for (size_t i = 0; i < n; ++i) {
            out[0][i] = b[in[0][i]];
            out[1][i] = g[in[0][i]];
            out[2][i] = r[in[0][i]];
        }
    });
}

int64_t CRasterImage::ComposedRows() { return g_composedRows.load(); }
int64_t CRasterImage::ScaledRows() { return g_scaledRows.load(); }
uint64_t CRasterImage::UndrawnParts() { return t_undrawn; }
bool CRasterImage::SetScaledPartsKept(bool keep) { return g_scaledKept.exchange(keep); }

QRect CRasterImage::OpaqueCover(double zoom) const {
    if (m_pImgData.empty() || m_pMaskRgn || m_bFreeTransPending || !(zoom > 0.0) || !std::isfinite(zoom)) return QRect();
    const PlxRect place = GetImageRect();
    const double shownW = int(m_nWidth * std::clamp(m_dShowFractionX, 0.0, 1.0));
    const double shownH = int(m_nHeight * std::clamp(m_dShowFractionY, 0.0, 1.0));
    // The pixels whose every point lies inside the shown part, less one more on each side: a
    // smooth or a plain scale covers each of them whole, however it rounds its edges.
    const double x0 = std::ceil(place.left * zoom) + 1, y0 = std::ceil(place.top * zoom) + 1;
    const double x1 = std::floor((place.left + shownW) * zoom) - 1, y1 = std::floor((place.top + shownH) * zoom) - 1;
    if (!(x1 > x0 && y1 > y0) || x0 < -1e9 || y0 < -1e9 || x1 > 1e9 || y1 > 1e9) return QRect();
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

bool CRasterImage::KeptPart(int level, const PlxRect& lr, uint64_t generation, size_t lookHash, QImage& image,
                            PlxRect& rect) const {
    std::lock_guard<std::mutex> fields(g_cacheLock);
    for (const RenderCache& e : m_cache)
        if (e.Of(level, generation, lookHash) && e.Complete() && e.Holds(lr)) {
            image = e.image;
            rect = e.rect;
            return true;
        }
    return false;
}

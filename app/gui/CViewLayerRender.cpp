#include "CViewLayerRender.h"

#include "CBezierVector.h"
#include "CShapeIndex.h"
#include "ImageManager.h"
#include "QlvLayer.h"
#include "RasterImage.h"

#include "PlxDrawCancel.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

std::atomic<int> g_threads{std::clamp(QThread::idealThreadCount(), 1, 8)};
std::atomic<int> g_lastBands{0};
std::atomic<qint64> g_bandsBegun{0}, g_renders{0};
std::atomic<qint64> g_longestBandNs{0};

// Parts smaller than this many window pixels are drawn as one band.
constexpr int kParallelPixels = 256 * 256;
constexpr int kMinBandRows = CViewLayerRender::kMinBandRows;
// Bands of a render that cancels keep cutting short: at most this many for a part.
constexpr int kMaxFineBands = 64;
// Bands per thread: threads take the next band left, so a thread the machine slows down takes
// fewer, at the price of the shapes crossing the extra band edges drawn twice.
constexpr int kBandsPerThread = 2;
constexpr int kDeviceMargin = CViewLayerRender::kDeviceMargin;
static_assert(kDeviceMargin >= CBezierVector::kCosmeticPiece + 8, "the margin must hold a piece of line and its antialiasing");

// Live paint strokes draw through a hook whose state is not shared safely between threads.
bool ParallelSafe(const CImageManager& m) {
    for (int i = 0; i < m.GetLayerCount(); ++i)
        if (const CQlvLayer* l = m.GetLayer(i); l && !l->m_paintShapes.empty()) return false;
    return true;
}

// Draws the layers over a band. Its columns are widened to multiples of kAlign on the zoomed
// canvas: a row of pixels is blended in blocks from where the clip lets it start, so clips
// starting and ending on the same grid make every device blend a pixel the same way.
void DrawPart(QPainter& p, const CViewLayerRender::Frame& f, const QRect& band, const QRect& part) {
    constexpr int a = CViewLayerRender::kAlign;
    const QRect canvas(QPoint(0, 0), f.canvasZoomed);
    const int left = int(std::floor(double(band.left() + f.shift.x()) / a) * a) - f.shift.x();
    const int right = int(std::ceil(double(band.right() + 1 + f.shift.x()) / a) * a) - f.shift.x();
    const QRect drawn = QRect(left, band.top(), right - left, band.height()).intersected(canvas.translated(-f.shift));
    // The canvas starts white, except where the bottom layer paints every pixel opaquely (a
    // raster under the shapes): its pixels take the place of the white there.
    const QRect ground = f.manager->OpaqueGround(f.zoom).translated(-f.shift).intersected(drawn);
    for (const QRect& r : QRegion(drawn).subtracted(QRegion(ground))) p.fillRect(r, Qt::white);
    // The area to draw: the band (and, for rasters, the whole part) grown by 10 pixels, in
    // zoomed canvas coordinates.
    const QRect area = drawn.adjusted(-10, -10, 10, 10).translated(f.shift).intersected(canvas);
    const QRect imageArea = part.united(drawn).adjusted(-10, -10, 10, 10).translated(f.shift).intersected(canvas);
    auto draw = [&] {
        p.save();
        p.setClipRect(drawn);
        p.translate(-f.shift);
        f.manager->Draw(p, area, f.zoom, imageArea);
        p.restore();
    };
    const uint64_t undrawn = CRasterImage::UndrawnParts();
    draw();
    // A raster that left its part undrawn (it could not make its picture) left no white under
    // it either: the band again over white, as without the raster's pixels.
    if (!ground.isEmpty() && CRasterImage::UndrawnParts() != undrawn && !PlxDrawCancel::Requested()) {
        p.fillRect(drawn, Qt::white);
        draw();
    }
}

// Brings the spatial indexes of the vector layers' shapes up to date, hidden layers included:
// what changed since the last sync waits in each index for the view (CShapeIndex::TakeChanges).
void SyncShapes(const CImageManager& m) {
    for (int i = 0; i < m.GetLayerCount() && !PlxDrawCancel::Requested(); ++i) {
        const CQlvLayer* l = m.GetLayer(i);
        if (l && l->GetKind() == CQlvLayer::kVectorLayer && l->m_pShapeList && l->m_pShapeList->Index())
            l->m_pShapeList->Index()->SyncForDraw(*l->m_pShapeList);
    }
}

} // namespace

QRect CViewLayerRender::DeviceRect(const QRect& canvasPart) {
    // Blending runs in blocks of pixels whose alignment in memory decides which of its code
    // paths (and roundings) a pixel takes: every device starts on a canvas column that is a
    // multiple of kAlign and is a multiple of kAlign pixels wide.
    const QRect grown = canvasPart.adjusted(-kDeviceMargin, -kDeviceMargin, kDeviceMargin, kDeviceMargin);
    const int left = int(std::floor(double(grown.left()) / kAlign) * kAlign);
    const int right = int(std::ceil(double(grown.right() + 1) / kAlign) * kAlign);
    return QRect(left, grown.top(), right - left, grown.height());
}

QImage CViewLayerRender::DeviceImage(const QSize& size) {
    // Rows start on a 64-byte boundary: the width is a multiple of kAlign pixels of 4 bytes.
    const qsizetype bpl = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(std::max<qsizetype>(bpl * size.height(), 64));
    void* data = nullptr;
#ifdef __linux__
    // A large picture on pages of 2 MiB: shapes drawn all over it then find their pixels
    // without a walk of the page tables for every few rows.
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes >= 2 * kHuge) {
        data = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
        if (data) madvise(data, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
    }
#endif
    if (!data) data = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (!data) return QImage();
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), bpl, QImage::Format_RGB32,
                  [](void* d) { std::free(d); }, data);
}

void CViewLayerRender::SetThreads(int threads) { g_threads = std::clamp(threads, 1, 8); }
int CViewLayerRender::Threads() { return g_threads; }
int CViewLayerRender::LastBandCount() { return g_lastBands; }
CViewLayerRender::BandStats CViewLayerRender::Stats() {
    return BandStats{g_bandsBegun.load(), g_renders.load(), double(g_longestBandNs.load()) / 1e6};
}
void CViewLayerRender::ResetStats() {
    g_bandsBegun = 0;
    g_renders = 0;
    g_longestBandNs = 0;
}

// ---- Jobs -------------------------------------------------------------------------------------

struct CViewLayerRender::Job::State {
    Frame f;
    QRegion region;
    QRect canvasWindow;
    qreal dpr = 1.0;
    bool layers = false;
    int parts = 0;
    std::vector<QRect> bands, bandParts;
    std::vector<QImage> images;
    std::vector<QPoint> origins; // where each band starts in its image
    std::vector<char> done;      // band drawn whole (read once the job is finished)
    // Runs once a complete render is finished, under callLock; the owner disarms it when it
    // lets the job go, so that it never runs after the owner is gone.
    std::function<void()> onComplete;
    std::mutex callLock;
    std::atomic<bool> cancel{false};
    std::atomic<bool> awaited{false}; // the owner waits for the end: the test gate lets it through
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finishedCv;
    int running = 0;      // workers not yet stopped
    std::atomic<int> begun{0};
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ended; // once finished
    bool finished = false;
    bool delivered = false;
    void Announce() {
        std::lock_guard<std::mutex> l(callLock);
        if (onComplete) onComplete();
    }
    void Disarm() {
        std::lock_guard<std::mutex> l(callLock);
        onComplete = nullptr;
    }
    void DrawBand(size_t i);
    // Draws the bands left; workers wait at the test gate, the calling thread never does.
    void Work(bool gate);
};

namespace {

// Band pictures, kept between jobs: writing to freshly allocated pages costs more than drawing
// on them.
std::mutex g_spareLock;
std::vector<QImage> g_spare;

QImage TakeImage(const QSize& size) {
    {
        std::lock_guard<std::mutex> l(g_spareLock);
        for (size_t i = 0; i < g_spare.size(); ++i)
            if (g_spare[i].size() == size) {
                QImage img = std::move(g_spare[i]);
                g_spare.erase(g_spare.begin() + qsizetype(i));
                return img;
            }
    }
    return CViewLayerRender::DeviceImage(size);
}

void GiveImages(std::vector<QImage>& images) {
    std::lock_guard<std::mutex> l(g_spareLock);
    for (QImage& img : images)
        if (!img.isNull()) g_spare.push_back(std::move(img));
    constexpr size_t kMaxSpare = 24;
    if (g_spare.size() > kMaxSpare) g_spare.erase(g_spare.begin(), g_spare.end() - kMaxSpare);
    images.clear();
}

// The test gate: while closed, workers wait before the shapes' sync and before each band.
std::mutex g_gateLock;
std::condition_variable g_gateCv;
bool g_gateClosed = false;

void PassGate(const std::atomic<bool>& cancel, const std::atomic<bool>& awaited) {
    std::unique_lock<std::mutex> l(g_gateLock);
    g_gateCv.wait(l, [&] { return !g_gateClosed || cancel.load() || awaited.load(); });
}

void WakeGate() {
    { std::lock_guard<std::mutex> l(g_gateLock); }
    g_gateCv.notify_all();
}

// Workers draw at a lower priority than the UI thread, which must answer the user meanwhile.
// The lowering stays mild: on a machine busy with other programs (a build) workers lowered
// further got so little of the processors that the complete picture took many times longer.
// They are also batch work: a worker woken (a job handed to it) does not take the processor
// from the thread that woke it, which on a machine with few free processors kept the UI thread
// waiting for a time slice at each new job.
constexpr int kWorkerNice = 5;
// A thread's scheduling, to give it back.
struct Scheduling {
    int policy = 0;
    int nice = 0;
};
Scheduling LowerThisThread() {
    Scheduling was;
#ifdef __linux__
    const pid_t tid = pid_t(syscall(SYS_gettid));
    was.policy = sched_getscheduler(tid);
    was.nice = getpriority(PRIO_PROCESS, tid);
    sched_param param{};
    param.sched_priority = 0;
    sched_setscheduler(tid, SCHED_BATCH, &param);
    setpriority(PRIO_PROCESS, tid, kWorkerNice);
#endif
    return was;
}

// Gives a worker's thread back its scheduling before Qt's pool has it again: the policy always,
// the niceness where the system lets a process raise it again (a privileged one); elsewhere the
// thread keeps it for the little time left to the program (the workers end with it).
void RestoreThisThread(const Scheduling& was) {
#ifdef __linux__
    const pid_t tid = pid_t(syscall(SYS_gettid));
    sched_param param{};
    param.sched_priority = 0;
    if (was.policy >= 0) sched_setscheduler(tid, was.policy, &param);
    setpriority(PRIO_PROCESS, tid, was.nice);
#else
    (void)was;
#endif
}

// The workers. Qt's raster engine cuts a long fill into pieces that it hands to the threads of
// QThreadPool::globalInstance() and waits for, unless the thread filling is one of that pool's
// own, which fills on the spot. Workers on threads of their own would queue their pieces in that
// pool ahead of the UI thread's (the scroll bars' lines and gradients of a frame), and the UI
// thread would wait for the workers' drawing within its frame. Each worker therefore runs as a
// task of that pool that lasts as long as the program (a loop taking the jobs' work from a queue
// of its own): its fills never reach the pool's queue, and its lowered priority stays with the
// thread it was set on. The pool's thread limit grows by one for each of them, so that the UI
// thread's pieces always find an idle thread at the ordinary priority.
class Workers {
public:
    // Made after Qt's pool, so destroyed before it (the program ends without an application
    // object): the loops have ended before the pool waits for its tasks.
    static Workers& Get() {
        static Workers* const made = [] {
            QThreadPool::globalInstance();
            static Workers w;
            return &w;
        }();
        return *made;
    }
    // Hands a task to the next free worker; `workers`: the number of loops to have running.
    void Run(std::vector<std::function<void()>> tasks, int workers) {
        std::unique_lock<std::mutex> l(m_lock);
        for (auto& t : tasks) m_tasks.push_back(std::move(t));
        while (m_loops < workers) {
            if (m_loops == 0) {
                // The application's end waits for the pool's tasks: the loops end before.
                if (QCoreApplication::instance()) qAddPostRoutine(&Workers::StopAll);
                m_base = QThreadPool::globalInstance()->maxThreadCount();
            }
            ++m_loops;
            QThreadPool::globalInstance()->setMaxThreadCount(m_base + m_loops);
            QThreadPool::globalInstance()->start([] { Get().Loop(); });
        }
        l.unlock();
        m_cv.notify_all();
    }
    // Ends every loop (the queued tasks run first) and gives the pool back its thread limit;
    // the next job starts them again.
    void Stop() {
        std::unique_lock<std::mutex> l(m_lock);
        if (m_loops == 0) return;
        m_stopping = true;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_loops == 0; });
        m_stopping = false;
        QThreadPool::globalInstance()->setMaxThreadCount(m_base);
    }
    static void StopAll() { Get().Stop(); }

private:
    Workers() = default;
    ~Workers() { Stop(); }
    void Loop() {
        const Scheduling was = LowerThisThread();
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            m_cv.wait(l, [&] { return !m_tasks.empty() || m_stopping; });
            if (m_tasks.empty()) break;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            l.unlock();
            task();
            task = nullptr;
            l.lock();
        }
        RestoreThisThread(was);
        --m_loops;
        m_cv.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    int m_loops = 0;
    int m_base = 0;
    bool m_stopping = false;
};

} // namespace

void CViewLayerRender::Job::State::DrawBand(size_t i) {
    const QRect& band = bands[i];
    const QPoint canvasCorner = band.topLeft() + f.shift;
    const QRect reach = DeviceRect(QRect(canvasCorner, band.size()));
    // In device pixels; a width of whole blocks of kAlign pixels.
    const int deviceWidth = int(std::ceil(reach.width() * dpr / kAlign)) * kAlign;
    const QSize size(deviceWidth, int(std::ceil(reach.height() * dpr)));
    QImage& img = images[i];
    if (img.size() != size || img.format() != QImage::Format_RGB32) img = TakeImage(size);
    if (img.isNull()) return;
    img.setDevicePixelRatio(dpr);
    origins[i] = canvasCorner - reach.topLeft();
    QPainter p(&img);
    p.translate(origins[i] - band.topLeft());
    DrawPart(p, f, band, bandParts[i]);
}

void CViewLayerRender::Job::State::Work(bool gate) {
    PlxDrawCancel::Scope scope(&cancel, &awaited);
    for (size_t i = next++; i < bands.size(); i = next++) {
        if (gate) PassGate(cancel, awaited);
        if (cancel.load()) break;
        ++g_bandsBegun;
        ++begun;
        const auto began = std::chrono::steady_clock::now();
        DrawBand(i);
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
        for (qint64 was = g_longestBandNs.load(); ns > was && !g_longestBandNs.compare_exchange_weak(was, ns);) {
        }
        // A band the cancel cut short is not drawn whole.
        if (!cancel.load() && !images[i].isNull()) done[i] = 1;
    }
}

CViewLayerRender::Job::Job(std::shared_ptr<State> s) : m_s(std::move(s)) {}

CViewLayerRender::Job::~Job() {
    Cancel();
    // A finished worker may be about to announce the render: it has done so, or never will.
    m_s->Disarm();
    GiveImages(m_s->images);
}

bool CViewLayerRender::Job::Finished() const {
    std::lock_guard<std::mutex> l(m_s->lock);
    return m_s->finished;
}

bool CViewLayerRender::Job::Complete() const {
    std::lock_guard<std::mutex> l(m_s->lock);
    return m_s->finished && !m_s->cancel.load();
}

bool CViewLayerRender::Job::Wait(int ms) {
    if (ms < 0 && !m_s->awaited.exchange(true)) WakeGate();
    std::unique_lock<std::mutex> l(m_s->lock);
    if (ms < 0) m_s->finishedCv.wait(l, [&] { return m_s->finished; });
    else m_s->finishedCv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_s->finished; });
    return m_s->finished;
}

void CViewLayerRender::Job::Cancel() {
    if (!Finished()) {
        m_s->cancel = true;
        WakeGate(); // workers held at the test gate stop
        Wait();
    }
}

const QRegion& CViewLayerRender::Job::Region() const { return m_s->region; }
double CViewLayerRender::Job::ElapsedMs() const {
    std::chrono::steady_clock::time_point end;
    {
        std::lock_guard<std::mutex> l(m_s->lock);
        end = m_s->finished ? m_s->ended : std::chrono::steady_clock::now();
    }
    return std::chrono::duration<double, std::milli>(end - m_s->started).count();
}
int CViewLayerRender::Job::Bands() const { return int(m_s->bands.size()); }
int CViewLayerRender::Job::BandsBegun() const { return m_s->begun.load(); }
int CViewLayerRender::Job::Parts() const { return m_s->parts; }

QRegion CViewLayerRender::Job::Deliver(QImage& composite) {
    State& s = *m_s;
    if (!Finished() || s.delivered || composite.isNull()) return QRegion();
    s.delivered = true;
    // Around the canvas: the window's background; the canvas itself starts white.
    const QRegion outside = s.layers ? s.region.subtracted(QRegion(s.canvasWindow)) : s.region;
    QRegion delivered = outside;
    {
        QPainter p(&composite);
        for (const QRect& r : outside) p.fillRect(r, s.f.outside);
    }
    const qreal dpr = composite.devicePixelRatio();
    const int wholeDpr = int(dpr);
    const bool rows = wholeDpr == dpr && composite.format() == QImage::Format_RGB32 && s.dpr == dpr;
    uchar* const bits = rows ? composite.bits() : nullptr;
    const qsizetype bpl = composite.bytesPerLine();
    const QRect window = QRect(QPoint(0, 0), (QSizeF(composite.size()) / dpr).toSize());
    std::unique_ptr<QPainter> painter;
    for (size_t i = 0; i < s.bands.size(); ++i) {
        if (!s.done[i]) continue;
        const QRect band = s.bands[i].intersected(window);
        if (band.isEmpty()) continue;
        const QImage& img = s.images[i];
        const QPoint from = s.origins[i] + (band.topLeft() - s.bands[i].topLeft());
        if (bits) {
            const QRect to(band.topLeft() * wholeDpr, band.size() * wholeDpr);
            for (int y = 0; y < to.height(); ++y)
                std::memcpy(bits + qsizetype(to.top() + y) * bpl + qsizetype(to.left()) * 4,
                            img.constScanLine(from.y() * wholeDpr + y) + qsizetype(from.x() * wholeDpr) * 4,
                            size_t(to.width()) * 4);
        } else {
            if (!painter) {
                painter = std::make_unique<QPainter>(&composite);
                painter->setCompositionMode(QPainter::CompositionMode_Source);
            }
            painter->drawImage(QPointF(band.topLeft()), img, QRectF(QPointF(from) * s.dpr, QSizeF(band.size()) * s.dpr));
        }
        delivered += band;
    }
    return delivered.intersected(window);
}

std::unique_ptr<CViewLayerRender::Job> CViewLayerRender::Start(const Frame& f, const QRegion& region, qreal dpr,
                                                               std::function<void()> onComplete, int cutShort) {
    auto s = std::make_shared<Job::State>();
    s->f = f;
    s->region = region;
    s->dpr = dpr;
    s->onComplete = std::move(onComplete);
    s->layers = f.manager && f.manager->GetLayerCount() > 0;
    s->canvasWindow = QRect(QPoint(0, 0), f.canvasZoomed).translated(-f.shift);
    // A job that only syncs the shapes is not a render.
    const bool counted = !region.isEmpty() || !f.syncShapes;
    if (counted) g_lastBands = 0;
    std::unique_ptr<Job> job(new Job(s));
    QList<QRect> parts;
    if (s->layers && !region.isEmpty()) {
        // Few rectangles are rendered one by one, many through their bounding rectangle.
        const QRegion onCanvas = region.intersected(s->canvasWindow);
        parts = onCanvas.rectCount() <= 4 ? QList<QRect>(onCanvas.begin(), onCanvas.end())
                                          : QList<QRect>{onCanvas.boundingRect()};
    }
    const bool parallel = s->layers && ParallelSafe(*f.manager);
    const int threads = Threads();
    // One thread draws a part as one band: every band edge draws the shapes crossing it again
    // (their index query, flattening and points), and a cancel stops a band at its next shape
    // whatever its height. Several threads share kBandsPerThread bands each. Each render of the
    // picture that a cancel cut short in a row halves the bands' height, down to kMinBandRows:
    // a band finished before the next cancel is kept, so a render that events keep cutting
    // short still gets on, while a render no event cuts short pays for no extra edge.
    const int shared = threads > 1 ? threads * kBandsPerThread : 1;
    const int wanted = std::min(shared << std::min(cutShort, 6), kMaxFineBands);
    for (const QRect& part : parts) {
        int n = 1;
        if (parallel && wanted > 1 && qint64(part.width()) * part.height() >= kParallelPixels)
            n = std::clamp(part.height() / kMinBandRows, 1, wanted);
        for (int b = 0; b < n; ++b) {
            const int y0 = part.top() + int(qint64(part.height()) * b / n);
            const int y1 = part.top() + int(qint64(part.height()) * (b + 1) / n);
            s->bands.emplace_back(part.left(), y0, part.width(), y1 - y0);
            s->bandParts.push_back(part);
        }
    }
    s->parts = int(parts.size());
    s->images.resize(s->bands.size());
    s->origins.resize(s->bands.size());
    s->done.assign(s->bands.size(), 0);
    if (counted) g_lastBands = int(s->bands.size());
    if (!s->bands.empty()) ++g_renders;
    const bool sync = f.syncShapes && f.manager;
    if ((s->bands.empty() && !sync) || (!s->bands.empty() && !parallel)) {
        // Nothing to draw, or live paint strokes: drawn here and now.
        if (!s->bands.empty()) {
            CShapeIndexFrame indexFrame;
            if (sync) SyncShapes(*f.manager);
            s->Work(false);
        }
        s->ended = std::chrono::steady_clock::now();
        s->finished = true;
        return job;
    }
    // The first worker syncs the shapes' indexes before its bands; the others' bands wait for
    // it when they reach those shapes. Nothing to draw: one worker syncs.
    const size_t workers = std::max<size_t>(std::min<size_t>(s->bands.size(), size_t(threads)), 1);
    s->running = int(workers);
    std::vector<std::function<void()>> tasks;
    for (size_t k = 0; k < workers; ++k)
        tasks.emplace_back([s, syncHere = sync && k == 0] {
            if (syncHere) {
                PassGate(s->cancel, s->awaited);
                PlxDrawCancel::Scope scope(&s->cancel);
                SyncShapes(*s->f.manager);
            }
            s->Work(true);
            bool complete = false;
            {
                std::lock_guard<std::mutex> l(s->lock);
                if (--s->running > 0) return;
                // The last worker out marks the job finished before anyone hears of it: whoever
                // the message reaches finds the bands ready to take.
                complete = !s->cancel.load();
                s->ended = std::chrono::steady_clock::now();
                s->finished = true;
            }
            s->finishedCv.notify_all();
            if (complete) s->Announce();
        });
    Workers::Get().Run(std::move(tasks), threads);
    return job;
}

void CViewLayerRender::SetWorkerGate(bool closed) {
    {
        std::lock_guard<std::mutex> l(g_gateLock);
        g_gateClosed = closed;
    }
    g_gateCv.notify_all();
}

QRegion CViewLayerRender::Scroll(QImage& composite, const QPoint& delta) {
    const qreal dpr = composite.devicePixelRatio();
    const QSize size = (QSizeF(composite.size()) / dpr).toSize();
    const QRect window(QPoint(0, 0), size);
    const QRect kept = window.translated(-delta).intersected(window);
    if (kept.isEmpty() || dpr != std::round(dpr)) return QRegion(window);
    // Rows move up or down as a whole; within a row the pixels move left or right.
    const int d = int(dpr);
    const int bytesPerPixel = composite.depth() / 8;
    const qsizetype bpl = composite.bytesPerLine();
    uchar* bits = composite.bits();
    const QRect src = kept.translated(delta);
    const int rows = kept.height() * d;
    const size_t rowBytes = size_t(kept.width() * d) * size_t(bytesPerPixel);
    auto move = [&](int r) {
        uchar* to = bits + qsizetype(kept.top() * d + r) * bpl + qsizetype(kept.left() * d) * bytesPerPixel;
        const uchar* from = bits + qsizetype(src.top() * d + r) * bpl + qsizetype(src.left() * d) * bytesPerPixel;
        std::memmove(to, from, rowBytes);
    };
    if (delta.y() > 0)
        for (int r = 0; r < rows; ++r) move(r);
    else
        for (int r = rows - 1; r >= 0; --r) move(r);
    return QRegion(window).subtracted(QRegion(kept));
}

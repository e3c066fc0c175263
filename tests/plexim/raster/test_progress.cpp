// Progress reports of reading, writing and loading files: steps only go forward, the total stays
// put, the last report is the total, reports come along the way (not only at the ends) and stay
// few; a failing read stops short and leaves the document as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "QlvLayer.h"
#include "RasterIO.h"
#include "test_util.h"

namespace {

struct Recorder {
    std::vector<std::pair<int, int>> calls;
    PlxProgressFn Fn() {
        return [this](int done, int total) {
            calls.emplace_back(done, total);
            return true;
        };
    }
    // Checks the reports of an operation that completed.
    void ExpectComplete(int minIntermediate) const {
        ASSERT_FALSE(calls.empty());
        const int total = calls.front().second;
        EXPECT_GT(total, 0);
        EXPECT_LE(calls.size(), size_t(total) + 1);
        int intermediate = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].second, total) << "call " << i;
            EXPECT_GE(calls[i].first, 0) << "call " << i;
            EXPECT_LE(calls[i].first, total) << "call " << i;
            if (i > 0) {
                EXPECT_GT(calls[i].first, calls[i - 1].first) << "call " << i;
            }
            if (calls[i].first > 0 && calls[i].first < total) ++intermediate;
        }
        EXPECT_EQ(calls.back().first, total);
        EXPECT_GE(intermediate, minIntermediate);
    }
};

class Progress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A one-image document of several strips of rows.
    void MakeDocument(CImageManager& m, int kind, int w = 120, int h = 1100) {
        m.SetTmpFolder(dir.path());
        CRasterImage* img = MakePatternImage(m.GetTmpFileObJ(), w, h, kind);
        ASSERT_NE(img, nullptr);
        OneLayerDocument(m, img);
    }
    QTemporaryDir dir;
};

TEST(ProgressScale, PhasesNestReportsOnlyGoForwardAndNothingLeaksOut) {
    Recorder rec;
    {
        plx::Progress p(rec.Fn());
        {
            plx::Progress::Phase first(0.0, 0.5);
            plx::Progress::Report(1, 2); // a quarter
            {
                plx::Progress::Phase inner(0.5, 1.0);
                plx::Progress::Report(1, 2); // three eighths
            }
            plx::Progress::Report(1, 4); // behind what was reported: dropped
            plx::Progress::Report(9, 0); // no total: dropped
            plx::Progress::Report(-3, 4); // clamped to the phase start: dropped
        }
        plx::Progress::Phase second(0.5, 1.0);
        plx::Progress::Report(7, 4); // clamped to the phase end
        for (int i = 0; i <= 100000; ++i) plx::Progress::Report(i, 100000);
        p.Finish();
        p.Finish();
    }
    const std::vector<std::pair<int, int>> want = {{0, 100}, {25, 100}, {37, 100}, {100, 100}};
    EXPECT_EQ(rec.calls, want);
    // Outside an operation reports go nowhere.
    plx::Progress::Report(1, 2);
    plx::Progress::Phase orphan(0.2, 0.4);
    EXPECT_EQ(rec.calls.size(), want.size());
}

TEST_F(Progress, ReadAndWriteReportStepsThatGrowToTheTotal) {
    struct Case {
        const char* ext;
        int kind;
        int minWrite; // reports strictly between the ends
        int minRead;
    };
    // GraphicsMagick formats decode and encode whole images in one call: fewer steps between.
    const Case cases[] = {
        {"tif", CImage::kTrueColor, 3, 3}, {"tif", CImage::kGrey, 3, 3},  {"png", CImage::kTrueColor, 2, 3},
        {"bmp", CImage::kFalseColor, 2, 3}, {"jpg", CImage::kTrueColor, 2, 3}, {"qdx", CImage::kTrueColor, 3, 3},
        {"pcx", CImage::kTrueColor, 1, 3},  {"tga", CImage::kGrey, 1, 1},       {"raw", CImage::kTrueColor, 3, 3},
    };
    auto rawParams = [](RawParams& p, bool forWrite) {
        if (!forWrite) p = RawParams{120, 1100, 0, 3, 1, 1};
        else p.interleave = 1;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " kind " + std::to_string(c.kind));
        const QString path = Path(QStringLiteral("p%1.%2").arg(c.kind).arg(QString::fromLatin1(c.ext)));
        {
            CImageManager src;
            MakeDocument(src, c.kind);
            src.m_rawParams = rawParams;
            Recorder rec;
            src.SetProgress(rec.Fn());
            ASSERT_TRUE(src.WriteFile(path)) << src.GetLastError().toStdString();
            rec.ExpectComplete(c.minWrite);
        }
        CImageManager dst;
        dst.SetTmpFolder(dir.path());
        dst.m_rawParams = rawParams;
        Recorder rec;
        dst.SetProgress(rec.Fn());
        ASSERT_TRUE(dst.ReadFile(path)) << dst.GetLastError().toStdString();
        rec.ExpectComplete(c.minRead);
        ASSERT_NE(FirstImage(dst), nullptr);
        EXPECT_EQ(FirstImage(dst)->m_nHeight, 1100);
    }
}

TEST_F(Progress, LazyReadCompositeWriteAndLoadedLayerReportToTheEnd) {
    const int64_t oldLazy = plx::LazyPixelThreshold();
    plx::SetLazyPixelThreshold(1000);
    CImageManager src;
    MakeDocument(src, CImage::kTrueColor, 300, 900);
    ASSERT_TRUE(src.WriteFile(Path(QStringLiteral("base.tif"))));

    // Full-size pixels left in the file: the strips still report on the way in.
    CImageManager doc;
    doc.SetTmpFolder(dir.path());
    Recorder read;
    doc.SetProgress(read.Fn());
    ASSERT_TRUE(doc.ReadFile(Path(QStringLiteral("base.tif"))));
    read.ExpectComplete(3);
    plx::SetLazyPixelThreshold(oldLazy);

    Recorder load;
    doc.SetProgress(load.Fn());
    ASSERT_TRUE(doc.LoadImgLayerFromFile(Path(QStringLiteral("base.tif"))));
    load.ExpectComplete(3);
    ASSERT_EQ(doc.GetLayerCount(), 2);

    // Two layers: the canvas is composed first, then written.
    doc.GetLayer(1)->m_nOpacity = 128;
    Recorder write;
    doc.SetProgress(write.Fn());
    ASSERT_TRUE(doc.WriteFile(Path(QStringLiteral("both.png")))) << doc.GetLastError().toStdString();
    write.ExpectComplete(4);
    bool composeHalf = false, writeHalf = false;
    for (auto [done, total] : write.calls) {
        composeHalf |= done > 0 && done < total / 2;
        writeHalf |= done > total / 2 && done < total;
    }
    EXPECT_TRUE(composeHalf && writeHalf);

    // Without a hook nothing is reported and nothing breaks.
    doc.SetProgress({});
    EXPECT_TRUE(doc.WriteFile(Path(QStringLiteral("again.qdx"))));
}

TEST_F(Progress, FailingReadStopsShortAndLeavesTheDocument) {
    CImageManager src;
    MakeDocument(src, CImage::kTrueColor);
    ASSERT_TRUE(src.WriteFile(Path(QStringLiteral("whole.qdx"))));
    ASSERT_TRUE(src.WriteFile(Path(QStringLiteral("whole.tif"))));

    CImageManager doc;
    MakeDocument(doc, CImage::kGrey, 40, 30);
    for (const char* name : {"whole.qdx", "whole.tif"}) {
        SCOPED_TRACE(name);
        QFile in(Path(QString::fromLatin1(name)));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QString cut = Path(QStringLiteral("cut_") + QString::fromLatin1(name));
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() * 2 / 3));
        out.close();

        Recorder read, load;
        doc.SetProgress(read.Fn());
        EXPECT_FALSE(doc.ReadFile(cut));
        doc.SetProgress(load.Fn());
        EXPECT_FALSE(doc.LoadImgLayerFromFile(cut));
        for (const Recorder* rec : {&read, &load}) {
            for (size_t i = 1; i < rec->calls.size(); ++i) EXPECT_GT(rec->calls[i].first, rec->calls[i - 1].first);
            for (auto [done, total] : rec->calls) EXPECT_LT(done, total);
        }
        ASSERT_EQ(doc.GetLayerCount(), 1);
        EXPECT_EQ(doc.m_nCanvasWidth, 40);
        EXPECT_EQ(doc.m_nCanvasHeight, 30);
        ASSERT_NE(FirstImage(doc), nullptr);
        EXPECT_EQ(FirstImage(doc)->m_nWidth, 40);
    }
}

} // namespace

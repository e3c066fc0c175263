// Chinese UI texts render: the face names of the string tables resolve through fontconfig to a
// font that has the glyphs, so different characters draw differently and never as empty boxes.
#include "../TestSeams.h"
#include "common/StringTable.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "test_cjk_fonts";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv); // never destroyed
    return *app;
}

QImage Render(const QFont& font, const QString& text) {
    QImage img(160, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    return img;
}

int Ink(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

TEST(CjkFonts, ChineseFontInstalled) {
    App();
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no font for Simplified Chinese (fonts-noto-cjk)";
}

TEST(CjkFonts, TableFaceNamesDrawChineseGlyphs) {
    App();
    ScopedLanguage language(0);
    for (int faceId : {89, 343}) {
        QFont font(GetQString(faceId));
        font.setPixelSize(24);
        const QImage a = Render(font, GetQString(9));   // 文件(&F)
        const QImage b = Render(font, GetQString(363)); // 初始化剪贴文件失败
        const QImage c = Render(font, QString::fromUtf16(u"编辑"));
        const QImage d = Render(font, QString::fromUtf16(u"图层"));
        EXPECT_GT(Ink(c), 20) << faceId;
        EXPECT_GT(Ink(d), 20) << faceId;
        EXPECT_NE(c, d) << "two different characters drew the same (missing glyphs) with face " << faceId;
        EXPECT_NE(a, b);
    }
}

} // namespace

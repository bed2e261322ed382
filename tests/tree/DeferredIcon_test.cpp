/*
 * Tests that an icon built by DeferredIcon calls its maker only when first used, and only once
 * across copies. Once made, it must answer like the maker's own icon for sizes, pixmaps, scales,
 * modes and painting, and changing one copy must leave the others alone. It also checks that
 * ToolPicture gives the same pictures as looking them up at once. Helpers turn results into ARGB32
 * images so they can be compared pixel by pixel.
 */
#include "tree/DeferredIcon.h"
#include "tree/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

QImage Image(const QPixmap& pixmap)
{
    // One fixed format on both sides makes equality compare pixels rather than storage formats.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// What an icon paints into a rectangle of an image.
QImage Painted(const QIcon& icon, QSize image, QRect rect, QIcon::Mode mode)
{
    QImage out(image, QImage::Format_ARGB32_Premultiplied);
    // A transparent start means only what the icon paints can differ between two results.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    icon.paint(&painter, rect, Qt::AlignCenter, mode);
    painter.end();
    return out;
}

// Our own pictures, made at three scales as the program makes them.
QIcon Made()
{
    QIcon icon;
    // Scales 1 to 3 give pixmaps of 32x27, 64x54 and 96x81 pixels.
    for (int scale = 1; scale <= 3; ++scale) {
        QImage image(QSize(32, 27) * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(scale, scale);
        p.setBrush(QColor(38, 70, 110));
        p.drawEllipse(QRectF(2, 2, 28, 23));
        p.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        // Each pixmap is marked with its scale, so all three stand for the same 32x27 picture at
        // different densities.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

TEST(DeferredIcon, MadeOnceWhenFirstAskedFor)
{
    int made = 0;
    QIcon icon = DeferredIcon([&made] {
        ++made;
        return Made();
    });
    // The icon must count as non-null before its maker has ever run.
    EXPECT_FALSE(icon.isNull());
    const QIcon copy = icon;
    EXPECT_EQ(made, 0) << "nothing drawn before it is used";
    EXPECT_FALSE(icon.pixmap(QSize(32, 27)).isNull());
    EXPECT_FALSE(copy.pixmap(QSize(16, 16)).isNull());
    EXPECT_EQ(made, 1) << "copies share the made pictures";
}

// It answers as the icon its maker gives, whatever is asked.
TEST(DeferredIcon, AnswersAsTheMadeIcon)
{
    const QIcon made = Made();
    const QIcon deferred = DeferredIcon(&Made);
    EXPECT_EQ(deferred.availableSizes(), made.availableSizes());
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        // 100x100 and 20x40 are sizes the made icon doesn't hold, and 20x40 has another shape, so
        // scaling and choosing are compared too.
        for (const QSize size : {QSize(32, 27), QSize(16, 16), QSize(64, 54), QSize(100, 100), QSize(20, 40)}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << size.width() << " x " << size.height());
            EXPECT_EQ(deferred.actualSize(size, mode), made.actualSize(size, mode));
            EXPECT_EQ(Image(deferred.pixmap(size, mode)), Image(made.pixmap(size, mode)));
            EXPECT_EQ(Image(deferred.pixmap(size, 2.0, mode)), Image(made.pixmap(size, 2.0, mode)));
            EXPECT_EQ(deferred.pixmap(size, 2.0, mode).devicePixelRatio(), made.pixmap(size, 2.0, mode).devicePixelRatio());
            // Painting at the offset (3,5) in a bigger image checks placement as well as the
            // pixels.
            EXPECT_EQ(Painted(deferred, QSize(120, 120), QRect(QPoint(3, 5), size), mode),
                      Painted(made, QSize(120, 120), QRect(QPoint(3, 5), size), mode));
        }
    }
    // A tool picture looked up when first shown is the one looked up at once.
    const QIcon atOnce = QIcon::fromTheme(QStringLiteral("document-save"), OwnToolPicture(TToolPicture::Save));
    EXPECT_EQ(Image(ToolPicture(TToolPicture::Save).pixmap(kToolPictureSize)), Image(atOnce.pixmap(kToolPictureSize)));
    EXPECT_EQ(Image(ToolPicture(TToolPicture::Read).pixmap(QSize(16, 16))),
              Image(OwnToolPicture(TToolPicture::Read).pixmap(QSize(16, 16))));
}

TEST(DeferredIcon, AChangedCopyLeavesTheOthersAlone)
{
    const QIcon deferred = DeferredIcon(&Made);
    QIcon changed = deferred;
    QPixmap red(8, 8);
    red.fill(Qt::red);
    changed.addPixmap(red);
    // The 8x8 red pixmap brings the copy to four sizes.
    EXPECT_EQ(changed.availableSizes().size(), 4);
    // The original still reports only the maker's sizes.
    EXPECT_EQ(deferred.availableSizes(), Made().availableSizes());
}

} // namespace

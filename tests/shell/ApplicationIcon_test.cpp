// The application icon the main program carries, drawn by the build, is the
// one the program would draw itself, in every size.
#include "tree/Pictures.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <gtest/gtest.h>

namespace {

TEST(ApplicationIcon, StoredPicturesAreTheDrawnOnes)
{
    const QIcon icon = ApplicationIcon();
    EXPECT_EQ(icon.availableSizes().size(), int(std::size(kApplicationIconSizes)));
    for (const int size : kApplicationIconSizes) {
        SCOPED_TRACE(size);
        const QResource stored(QStringLiteral(":/ApplicationIcon/%1").arg(size));
        ASSERT_TRUE(stored.isValid()) << "the program carries the picture";
        EXPECT_EQ(stored.compressionAlgorithm(), QResource::NoCompression) << "read in place";
        const QImage drawn = PaintApplicationIcon(size);
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(drawn.format()), drawn);
    }
}

} // namespace

// The program's style gives the extension buttons' pictures when first used,
// and they are the base style's own, in either layout direction.
#include "shell/ApplicationStyle.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyleOption>
#include <gtest/gtest.h>

namespace {

// One row of the extension table: the picture asked for, whether a style option goes with the
// request, and the layout direction set on that option.
struct TExtensionCase {
    QStyle::StandardPixmap Which;
    bool WithOption;
    Qt::LayoutDirection Direction;
};

TEST(ApplicationStyle, ExtensionPicturesAreTheBaseStyles)
{
    TApplicationStyle style;
    // The rows without an option stay left to right, because their direction never reaches the
    // style.
    const TExtensionCase cases[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, false, Qt::LeftToRight},
        {QStyle::SP_ToolBarVerticalExtensionButton, false, Qt::LeftToRight},
        {QStyle::SP_ToolBarHorizontalExtensionButton, true, Qt::LeftToRight},
        {QStyle::SP_ToolBarHorizontalExtensionButton, true, Qt::RightToLeft},
        {QStyle::SP_ToolBarVerticalExtensionButton, true, Qt::RightToLeft},
    };
    for (const TExtensionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "picture " << c.Which << ", option " << c.WithOption << ", direction "
                                        << c.Direction);
        QStyleOption option;
        option.direction = c.Direction;
        // Without an option the style gets nullptr, so Direction is ignored for that row.
        const QStyleOption* given = c.WithOption ? &option : nullptr;
        const QIcon expected = style.baseStyle()->standardIcon(c.Which, given);
        const QIcon icon = style.standardIcon(c.Which, given);
        // The base style's icon must exist, or an empty result would match it and pass.
        ASSERT_FALSE(expected.isNull());
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), expected.availableSizes());
        // Each size the base style offers is checked for its actual size and its picture, in both
        // the normal and the disabled mode.
        for (const QSize& size : expected.availableSizes()) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            EXPECT_EQ(icon.actualSize(size), expected.actualSize(size));
            EXPECT_EQ(icon.pixmap(size).toImage(), expected.pixmap(size).toImage());
            EXPECT_EQ(icon.pixmap(size, QIcon::Disabled).toImage(), expected.pixmap(size, QIcon::Disabled).toImage());
        }
    }
}

TEST(ApplicationStyle, OtherPicturesAreTheBaseStyles)
{
    TApplicationStyle style;
    // Two pictures that are not extension buttons, which the style is expected to hand through
    // unchanged.
    for (const QStyle::StandardPixmap which : {QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton}) {
        SCOPED_TRACE(which);
        const QIcon expected = style.baseStyle()->standardIcon(which);
        const QIcon icon = style.standardIcon(which);
        EXPECT_EQ(icon.isNull(), expected.isNull());
        // A single 32x32 picture is compared; if both icons are null, the two pixmaps are empty
        // and still match.
        EXPECT_EQ(icon.pixmap(QSize(32, 32)).toImage(), expected.pixmap(QSize(32, 32)).toImage());
    }
}

} // namespace

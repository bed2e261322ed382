#include "shell/ApplicationStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace {

// A standard picture of the base style, asked of it when first used, with a
// copy of the option it was asked with (the extension buttons give one for
// their layout direction).
class TDeferredStandardIcon : public QIconEngine {
public:
    TDeferredStandardIcon(QStyle* style, QStyle::StandardPixmap which, const QStyleOption* option)
        : FStyle(style), FWhich(which), FHasOption(option != nullptr)
    {
        if (option) {
            FOption = *option;
            FOption.styleObject = nullptr; // the widget may be gone by the first use
        }
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    // Asked when an icon is set; the extension pictures always exist, and
    // reading them to say so would undo the deferral.
    bool isNull() override { return FRead && FIcon.isNull(); }
    QString key() const override { return QStringLiteral("TDeferredStandardIcon"); }
    QIconEngine* clone() const override { return new TDeferredStandardIcon(*this); }

private:
    const QIcon& Icon()
    {
        if (!FRead) {
            FRead = true;
            if (FStyle)
                FIcon = FStyle->standardIcon(FWhich, FHasOption ? &FOption : nullptr);
        }
        return FIcon;
    }

    QPointer<QStyle> FStyle;
    QStyle::StandardPixmap FWhich;
    bool FHasOption;
    QStyleOption FOption;
    bool FRead = false;
    QIcon FIcon;
};

} // namespace

TApplicationStyle::TApplicationStyle() = default;

QIcon TApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const
{
    // Only a plain option is kept: a picture asked with a larger one is read
    // at once.
    const bool plainOption = !option || option->type == QStyleOption::SO_Default;
    if (plainOption &&
        (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton))
        return QIcon(new TDeferredStandardIcon(baseStyle(), standardIcon, option));
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

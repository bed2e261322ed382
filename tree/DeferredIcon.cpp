#include "tree/DeferredIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPaintDevice>

#include <memory>
#include <utility>

namespace {

// The made icon and its maker, shared by the engine's clones so that the
// pictures are made once.
struct TDeferredState {
    std::function<QIcon()> Make;
    QIcon Icon;

    const QIcon& Made()
    {
        if (Make) {
            Icon = Make();
            Make = nullptr;
        }
        return Icon;
    }
};

// Every request goes to the made icon with a device pixel ratio of 1, so
// that the ratio the caller's QIcon applied is not applied twice.
class TDeferredIconEngine : public QIconEngine {
public:
    explicit TDeferredIconEngine(std::shared_ptr<TDeferredState> state) : FState(std::move(state)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // As the pixmap engines paint: a pixmap for the device's pixels,
        // drawn over the rectangle.
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // QIcon::actualSize scales by the application's ratio; with none it
        // is the made engine's own answer.
        if (!(qApp && qApp->devicePixelRatio() > 1.0))
            return FState->Made().actualSize(size, mode, state);
        return FState->Made().pixmap(size, 1.0, mode, state).size();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return FState->Made().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (!(scale > 1.0))
            return pixmap(size, mode, state);
        // QIcon::pixmap asks the made engine for size x scale again.
        return FState->Made().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }

    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        Detach();
        FState->Icon.addPixmap(pixmap, mode, state);
    }

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Detach();
        FState->Icon.addFile(fileName, size, mode, state);
    }

    QString key() const override { return QStringLiteral("TDeferredIconEngine"); }

    QIconEngine* clone() const override { return new TDeferredIconEngine(FState); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return FState->Made().availableSizes(mode, state);
    }

    QString iconName() override { return FState->Made().name(); }

    bool isNull() override { return FState->Make ? false : FState->Icon.isNull(); }

private:
    // A change applies to this icon alone, not to the clones sharing the
    // made one.
    void Detach()
    {
        if (FState.use_count() > 1)
            FState = std::make_shared<TDeferredState>(TDeferredState{nullptr, FState->Made()});
        else
            FState->Made();
    }

    std::shared_ptr<TDeferredState> FState;
};

} // namespace

QIcon DeferredIcon(std::function<QIcon()> make)
{
    return QIcon(new TDeferredIconEngine(std::make_shared<TDeferredState>(TDeferredState{std::move(make), QIcon()})));
}

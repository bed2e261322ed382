// The reference of bench_startup: a bare Qt Widgets program that shows a
// window with a label and ends once the window has been painted.
#include <QApplication>
#include <QLabel>
#include <QMetaObject>

#include <cstdlib>

namespace {
class TEndAtFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Logon"));
    window.resize(400, 200);
    window.installEventFilter(new TEndAtFirstPaint);
    window.show();
    QApplication::exec();
    return 1; // the window was never painted
}

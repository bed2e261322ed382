// Draws the application icon in each of its sizes and writes each as the
// bytes of its premultiplied ARGB image, rows without padding, as the
// program reads them back: icongen <output folder>
#include "tree/Pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: icongen <output folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path()))
        return 1;
    for (const int size : kApplicationIconSizes) {
        const QImage image = PaintApplicationIcon(size);
        QFile file(folder.filePath(QString::number(size)));
        if (image.bytesPerLine() != size * 4 || !file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) != image.sizeInBytes()) {
            std::fprintf(stderr, "icongen: cannot write the %d pixel picture\n", size);
            return 1;
        }
    }
    return 0;
}

// Pictures made in the tests: a picture with four coloured quarters, as JPEG
// or BMP bytes, pictures of one grey coded arithmetically, and streams
// holding them.
#pragma once

#include "views/JpegCodec.h"
#include "tree/Stream.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Red top left, green top right, blue bottom left, white bottom right.
inline QImage QuarterPicture(int width = 200, int height = 100)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, QColor(255, 0, 0));
    p.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(0, 255, 0));
    p.fillRect(0, height / 2, width / 2, height - height / 2, QColor(0, 0, 255));
    p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(255, 255, 255));
    return image;
}

inline std::vector<std::uint8_t> JpegBytes(const QImage& image)
{
    std::vector<std::uint8_t> bytes;
    EncodeJpeg(image, bytes, 95);
    return bytes;
}

inline std::vector<std::uint8_t> BmpBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// A picture of one grey level coded arithmetically (a few hundred bytes
// whatever its size): `components` 1 (grey), 3 (colour) or 4 (CMYK), in
// sequential or progressive scans.
inline std::vector<std::uint8_t> ArithmeticJpeg(int width, int height, int components, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    info.arith_code = TRUE;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(components), 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

inline void Fill(TMemoryStream& stream, const std::vector<std::uint8_t>& bytes)
{
    stream.Clear();
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

// Colours within the error of a JPEG.
inline bool Near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
        std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Saves a window's picture when KESTRUNE_SCREENSHOT_DIR names a folder.
inline void Screenshot(QWidget& widget, const char* name)
{
    const QString dir = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget.grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

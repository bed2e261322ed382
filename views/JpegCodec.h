// JPEG pictures to and from bitmaps through libjpeg. Errors in the data never
// end the program: they make the call return false.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

// Largest picture decoded: pictures come from documents, databases and
// scripts, and a header of a few bytes could otherwise ask for gigabytes.
inline constexpr std::int64_t kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t(256) << 20; // 32-bit pixels

// Whether a picture of this size may be decoded.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);

// Decodes JPEG bytes into a 32-bit bitmap (grey, RGB and CMYK pictures).
// False when the bytes are not a JPEG picture or cannot be decoded, when the
// picture is larger than the limits above (refused before anything is
// allocated) or when the data end before the picture does; the image is then
// left as it was.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, QImage& image);

// Encodes the bitmap as a baseline JPEG of the given quality (1..100).
// False for an empty bitmap or when the encoder fails; `out` is then empty.
bool EncodeJpeg(const QImage& image, std::vector<std::uint8_t>& out, int quality = 90);

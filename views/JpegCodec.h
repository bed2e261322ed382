// JPEG pictures to and from bitmaps through libjpeg. Errors in the data never
// end the program: they make the call return false.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <string>

// Largest picture decoded: pictures come from documents, databases and
// scripts, and a header of a few bytes could otherwise ask for gigabytes and
// seconds. 4 Mi pixels (2048 x 2048, 16 MiB as 32-bit pixels) hold any
// screen-sized picture and decode in a fraction of a second.
inline constexpr std::int64_t kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(1) << 22;
// A progressive or arithmetic-coded picture is read once per scan over its
// whole size: scans times pixels is bounded too. Twelve scans of the largest
// picture pass (the usual progressive colour picture has ten); a picture of
// more scans must be smaller.
inline constexpr std::int64_t kMaxPictureScanPixels = kMaxPicturePixels * 12;

// Whether a picture of this size may be decoded.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);
// Why a picture of this size is not decoded ("" when it may be).
std::string PictureSizeRefusal(std::int64_t width, std::int64_t height);

// Decodes JPEG bytes into a 32-bit bitmap (grey, RGB and CMYK pictures).
// False when the bytes are not a JPEG picture or cannot be decoded, when the
// picture is larger than the limits above (refused before anything is
// allocated, or at the scan that passes the scan limit) or when the data end
// before the picture does; the image is then left as it was. A picture
// refused for its size leaves the reason in `refusal` (emptied otherwise).
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, QImage& image, std::string* refusal = nullptr);

// Encodes the bitmap as a baseline JPEG of the given quality (1..100).
// False for an empty bitmap or when the encoder fails; `out` is then empty.
bool EncodeJpeg(const QImage& image, std::vector<std::uint8_t>& out, int quality = 90);

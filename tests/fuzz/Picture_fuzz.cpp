// The JPEG decoder (DecodeJpeg): pictures that come with documents, databases
// and dashboards. Properties: a picture is refused or decoded, never more than
// the size limits allow; a refused picture leaves the image as it was; what
// decodes encodes again and decodes to a picture of the same size.
#include "FuzzSupport.h"

#include "views/JpegCodec.h"

#include <QImage>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(0x123456);
    const QImage before = image;
    if (!DecodeJpeg(data, size, image)) {
        FUZZ_CHECK(image == before);
        return 0;
    }
    FUZZ_CHECK(!image.isNull());
    FUZZ_CHECK(PictureSizeAllowed(image.width(), image.height()));
    std::vector<std::uint8_t> encoded;
    FUZZ_CHECK(EncodeJpeg(image, encoded, 75));
    QImage again;
    FUZZ_CHECK(DecodeJpeg(encoded.data(), encoded.size(), again));
    FUZZ_CHECK(again.size() == image.size());
    return 0;
}

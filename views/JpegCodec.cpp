/*
 * Decodes and encodes JPEG data with libjpeg, turning every library error into a false return
 * instead of an exit. DecodeInto and EncodeFrom run the library inside a setjmp, and JpegErrorExit
 * longjmps back to it. All the state the jump might skip lives in TDecodeState or TEncodeState,
 * owned by the public caller. Decoding checks the size the header announces before any allocation,
 * then bounds scans times pixels through a progress hook. It writes into a separate QImage that is
 * moved into the caller's image only on success.
 */
#include "views/JpegCodec.h"

#include <QSysInfo>

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the call that started the work.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// The error manager is the first member of TJpegError, so the library's err pointer can be cast
// back to the whole struct to reach its jump buffer.
void JpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    std::longjmp(error->Jump, 1);
}

// Silences libjpeg's own message printing.
void JpegNoOutput(j_common_ptr) {}

// A picture that ends early is refused instead of being completed with grey
// rows: the data come from documents, databases and scripts.
void JpegStopAtEnd(j_common_ptr info, int level)
{
    // A negative level is a warning. Only the warning for data ending early is made fatal; other
    // warnings go on decoding.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        JpegErrorExit(info);
}

// Stops a picture at the scan that would take its reading past the bounded
// work (scans times pixels). libjpeg calls this between rows of blocks while
// it reads and decodes.
struct TScanGuard {
    jpeg_progress_mgr Manager{};
    std::int64_t Pixels = 0;
    bool Refused = false;
};

void JpegCountScans(j_common_ptr info)
{
    // The hook is shared by the library's compress and decompress objects, and only a decompressor
    // has a scan number.
    if (!info->is_decompressor)
        return;
    auto* guard = reinterpret_cast<TScanGuard*>(info->progress);
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    // Example: a 2048 x 2048 picture (4 Mi pixels) passes scans 1 to 12 and is refused on scan 13.
    // A 1024 x 1024 picture may have up to 48 scans.
    if (std::int64_t(decompress->input_scan_number) * guard->Pixels > kMaxPictureScanPixels) {
        guard->Refused = true;
        JpegErrorExit(info);
    }
}

// Keeps the decoded bitmap apart from the caller's image until decoding has
// finished, so that a failure leaves the caller's picture alone. Everything
// that the jump may skip lives outside the jumping function.
struct TDecodeState {
    jpeg_decompress_struct Info{};
    TJpegError Error{};
    TScanGuard Scans;
    QImage Result;
    std::vector<std::uint8_t> Row;
    std::string Refusal;
};

bool DecodeInto(TDecodeState& s, const std::uint8_t* data, std::size_t size)
{
    // The handlers are installed before setjmp and jpeg_create_decompress, so an error in the
    // creation itself already jumps back here.
    s.Info.err = jpeg_std_error(&s.Error.Manager);
    s.Error.Manager.error_exit = JpegErrorExit;
    s.Error.Manager.output_message = JpegNoOutput;
    s.Error.Manager.emit_message = JpegStopAtEnd;
    // setjmp returns nonzero when a handler jumps back. Locals changed after setjmp would be
    // indeterminate at that point, which is why everything read here is in s.
    if (setjmp(s.Error.Jump)) {
        if (s.Scans.Refused) {
            // Pixels is nonzero here, because the guard only refuses after the size check passed
            // and Pixels was set.
            const std::int64_t width = s.Info.image_width, height = s.Info.image_height;
            s.Refusal = "The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is stored in more than " + std::to_string(kMaxPictureScanPixels / s.Scans.Pixels) +
                        " scans, the most a picture of its size may have.";
        }
        jpeg_destroy_decompress(&s.Info);
        return false;
    }
    jpeg_create_decompress(&s.Info);
    jpeg_mem_src(&s.Info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&s.Info, TRUE);
    // The size the header announces is checked before anything is allocated.
    s.Refusal = PictureSizeRefusal(static_cast<std::int64_t>(s.Info.image_width), static_cast<std::int64_t>(s.Info.image_height));
    if (!s.Refusal.empty()) {
        jpeg_destroy_decompress(&s.Info);
        return false;
    }
    // Pixels is set before the hook is attached, so the hook never sees it as zero.
    s.Scans.Pixels = std::int64_t(s.Info.image_width) * std::int64_t(s.Info.image_height);
    s.Scans.Manager.progress_monitor = JpegCountScans;
    s.Info.progress = &s.Scans.Manager;
    const bool cmyk = s.Info.jpeg_color_space == JCS_CMYK || s.Info.jpeg_color_space == JCS_YCCK;
    // Colour pictures are written by the library straight into the image's
    // rows, in the bytes of a QRgb with full alpha (B, G, R, 255 on a
    // little-endian machine): the same pixels as converting its RGB rows.
    const bool direct = !cmyk && s.Info.jpeg_color_space != JCS_GRAYSCALE && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (cmyk)
        s.Info.out_color_space = JCS_CMYK;
    else if (s.Info.jpeg_color_space == JCS_GRAYSCALE)
        s.Info.out_color_space = JCS_GRAYSCALE;
    else
        s.Info.out_color_space = direct ? JCS_EXT_BGRA : JCS_RGB;
    jpeg_start_decompress(&s.Info);
    const int width = static_cast<int>(s.Info.output_width);
    const int height = static_cast<int>(s.Info.output_height);
    const int channels = s.Info.output_components;
    // Format_RGB32 has four bytes per pixel, the layout the direct path writes.
    s.Result = QImage(width, height, QImage::Format_RGB32);
    // A null image means the allocation failed. Any other component count has no conversion below.
    if (s.Result.isNull() || (channels != 1 && channels != 3 && channels != 4)) {
        jpeg_destroy_decompress(&s.Info);
        return false;
    }
    if (direct) {
        // The direct rows must be exactly four bytes per pixel, or rows would be written past or
        // short of the image's lines.
        if (channels != 4) {
            jpeg_destroy_decompress(&s.Info);
            return false;
        }
        while (s.Info.output_scanline < s.Info.output_height) {
            JSAMPROW row = s.Result.scanLine(static_cast<int>(s.Info.output_scanline));
            jpeg_read_scanlines(&s.Info, &row, 1);
        }
        jpeg_finish_decompress(&s.Info);
        jpeg_destroy_decompress(&s.Info);
        return true;
    }
    // One row buffer, reused for every line, holding width times channels bytes.
    s.Row.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels), 0);
    // Adobe writes CMYK inverted; others plain.
    const bool inverted = cmyk && s.Info.saw_Adobe_marker;
    while (s.Info.output_scanline < s.Info.output_height) {
        const int y = static_cast<int>(s.Info.output_scanline);
        JSAMPROW row = s.Row.data();
        jpeg_read_scanlines(&s.Info, &row, 1);
        auto* out = reinterpret_cast<QRgb*>(s.Result.scanLine(y));
        const std::uint8_t* in = s.Row.data();
        for (int x = 0; x < width; ++x, in += channels) {
            if (channels == 1) {
                out[x] = qRgb(in[0], in[0], in[0]);
            } else if (channels == 3) {
                out[x] = qRgb(in[0], in[1], in[2]);
            } else {
                int c = in[0], m = in[1], yy = in[2], k = in[3];
                // Plain CMYK is flipped so that both kinds end up in inverted form, where 255
                // means no ink. Example: c = 255, k = 255 gives 255 * 255 / 255 = 255, which is
                // white.
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                out[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&s.Info);
    jpeg_destroy_decompress(&s.Info);
    return true;
}

struct TEncodeState {
    jpeg_compress_struct Info{};
    TJpegError Error{};
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    QImage Source;
    std::vector<std::uint8_t> Row;
};

bool EncodeFrom(TEncodeState& s, int quality)
{
    // Only error_exit and output_message are replaced here. A warning reaches the library's
    // default emit_message with its output silenced, so it never stops encoding.
    s.Info.err = jpeg_std_error(&s.Error.Manager);
    s.Error.Manager.error_exit = JpegErrorExit;
    s.Error.Manager.output_message = JpegNoOutput;
    if (setjmp(s.Error.Jump)) {
        // Buffer may already have been allocated by the memory destination; EncodeJpeg frees it on
        // this path as well.
        jpeg_destroy_compress(&s.Info);
        return false;
    }
    jpeg_create_compress(&s.Info);
    jpeg_mem_dest(&s.Info, &s.Buffer, &s.Size);
    s.Info.image_width = static_cast<JDIMENSION>(s.Source.width());
    s.Info.image_height = static_cast<JDIMENSION>(s.Source.height());
    // Three components per pixel, matching the R, G, B bytes the row loop packs from each QRgb.
    s.Info.input_components = 3;
    s.Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.Info);
    jpeg_set_quality(&s.Info, quality, TRUE);
    jpeg_start_compress(&s.Info, TRUE);
    const int width = s.Source.width();
    s.Row.assign(static_cast<std::size_t>(width) * 3, 0);
    while (s.Info.next_scanline < s.Info.image_height) {
        const auto* in = reinterpret_cast<const QRgb*>(s.Source.constScanLine(static_cast<int>(s.Info.next_scanline)));
        std::uint8_t* out = s.Row.data();
        for (int x = 0; x < width; ++x) {
            *out++ = static_cast<std::uint8_t>(qRed(in[x]));
            *out++ = static_cast<std::uint8_t>(qGreen(in[x]));
            *out++ = static_cast<std::uint8_t>(qBlue(in[x]));
        }
        JSAMPROW row = s.Row.data();
        jpeg_write_scanlines(&s.Info, &row, 1);
    }
    jpeg_finish_compress(&s.Info);
    jpeg_destroy_compress(&s.Info);
    return true;
}

} // namespace

bool PictureSizeAllowed(std::int64_t width, std::int64_t height)
{
    // Example: 16384 x 256 (exactly 4 Mi pixels) passes. 16384 x 257 fails on pixels, and 20000 x
    // 1 fails on its side. Checking each side first keeps width times height within 16384 squared,
    // so the product cannot overflow.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

std::string PictureSizeRefusal(std::int64_t width, std::int64_t height)
{
    if (PictureSizeAllowed(width, height))
        return {};
    if (width <= 0 || height <= 0)
        return "The picture has no pixels.";
    return "The picture has " + std::to_string(width) + " x " + std::to_string(height) + " pixels; a picture may have at most " +
           std::to_string(kMaxPicturePixels) + " pixels and " + std::to_string(kMaxPictureSide) + " on a side.";
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, QImage& image, std::string* refusal)
{
    if (refusal)
        refusal->clear();
    // Anything shorter than four bytes, or not starting with the two marker bytes every JPEG
    // stream starts with, is rejected without touching libjpeg. In that case refusal stays empty.
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    TDecodeState state;
    if (!DecodeInto(state, data, size)) {
        if (refusal)
            *refusal = state.Refusal;
        return false;
    }
    // The caller's image changes only here, after a complete decode.
    image = std::move(state.Result);
    return true;
}

bool EncodeJpeg(const QImage& image, std::vector<std::uint8_t>& out, int quality)
{
    out.clear();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    TEncodeState state;
    // Converting to RGB32 gives four-byte QRgb rows, which the encoder reads with qRed, qGreen and
    // qBlue.
    state.Source = image.convertToFormat(QImage::Format_RGB32);
    if (state.Source.isNull())
        return false;
    // Quality is clamped into 1..100: 0 becomes 1 and 150 becomes 100.
    const bool ok = EncodeFrom(state, quality < 1 ? 1 : (quality > 100 ? 100 : quality));
    if (ok && state.Buffer && state.Size > 0)
        out.assign(state.Buffer, state.Buffer + state.Size);
    // libjpeg's memory destination allocates with malloc, so the buffer is released with free
    // whether or not encoding succeeded.
    std::free(state.Buffer);
    return ok && !out.empty();
}

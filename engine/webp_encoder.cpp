#include "engine/webp_encoder.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <webp/encode.h>

namespace quillmere {

namespace {

struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("WebP encoding failed: " + what);
}

}  // namespace

std::vector<std::uint8_t> encode_webp(const Picture& picture, int quality) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) fail("library version mismatch");
    config.quality = static_cast<float>(quality);
    // Measured on a 1270 x 760 slide at quality 80 (quillmere_upload_bench): method 2 encodes
    // in about 40% of the time of methods 3 and 4, whose rate-distortion passes buy about 5%
    // in size. A little more spatial noise shaping than the default 50 takes back most of
    // that (+4.5% over method 4, PSNR 41.15 dB against 41.30). A second thread made it no
    // faster on two cores, so encoding keeps to the calling thread.
    config.method = 2;
    config.sns_strength = 60;
    config.thread_level = 0;
    if (!WebPValidateConfig(&config)) fail("quality " + std::to_string(quality));

    WebPPicture input;
    if (!WebPPictureInit(&input)) fail("library version mismatch");
    input.width = picture.width();
    input.height = picture.height();
    const std::unique_ptr<WebPPicture, PictureFree> input_owner(&input);
    if (!WebPPictureImportRGB(&input, picture.data(), static_cast<int>(picture.stride()))) {
        fail("cannot import a " + std::to_string(picture.width()) + "x" +
             std::to_string(picture.height()) + " picture");
    }

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const std::unique_ptr<WebPMemoryWriter, WriterClear> writer_owner(&writer);
    input.writer = WebPMemoryWrite;
    input.custom_ptr = &writer;
    if (!WebPEncode(&config, &input)) fail("error code " + std::to_string(input.error_code));
    return {writer.mem, writer.mem + writer.size};
}

}  // namespace quillmere

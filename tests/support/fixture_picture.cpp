#include "tests/support/fixture_picture.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include "tests/support/fixtures.h"

namespace quillmere::testing {

namespace {

struct PixelsDeleter {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

Picture fixture_picture(const std::string& name) {
    const std::string path = fixture_path(name);
    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    const std::unique_ptr<stbi_uc, PixelsDeleter> pixels(
        stbi_load(path.c_str(), &width, &height, &channels_in_file, 3));
    if (!pixels) {
        throw std::runtime_error("cannot read " + path + ": " + stbi_failure_reason());
    }
    const stbi_uc* begin = pixels.get();
    return Picture(width, height,
                   std::vector<std::uint8_t>(begin, begin + std::size_t{3} * width * height));
}

}  // namespace quillmere::testing

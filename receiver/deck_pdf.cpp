#include "receiver/deck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo.h>

#include "engine/local_time.h"
#include "receiver/jpeg_encode.h"
#include "receiver/webp_decode.h"

namespace quillmere::receiver {
namespace {

constexpr double PAGE_WIDTH = 1270;
constexpr double PAGE_HEIGHT = 760;
// Each page costs a decode and a compression on a serving thread; a crowd asking at once is
// told to come back instead of stalling everyone else's pictures.
constexpr int MOST_AT_ONCE = 2;
// Pages are the WebP pictures once more compressed; this keeps slide text crisp.
constexpr int JPEG_QUALITY = 90;
std::atomic<int> being_made{0};

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

std::string local_time_text(std::int64_t arrived_ms, const char* format) {
    return format_local_time(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(arrived_ms)), format);
}

// "第 12 张 · 2027-01-01 14:03:27", in local time.
std::string outline_title(std::size_t number, std::int64_t arrived_ms) {
    return "第 " + std::to_string(number) + " 张 · " +
           local_time_text(arrived_ms, "%Y-%m-%d %H:%M:%S");
}

Surface image_of(const Picture& picture) {
    Surface image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width(), picture.height()));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("no room for a page's picture");
    }
    cairo_surface_flush(image.get());
    unsigned char* pixels = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.row(y);
        auto* out =
            reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < picture.width(); ++x, in += 3) {
            out[x] = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        }
    }
    cairo_surface_mark_dirty(image.get());
    // Cairo embeds a JPEG given to it as it is; left to itself it deflates the raw pixels,
    // which takes several times as long. Without one it still writes the pixels.
    if (auto jpeg = encode_jpeg(picture, JPEG_QUALITY)) {
        auto* owned = new std::string(std::move(*jpeg));
        if (cairo_surface_set_mime_data(
                image.get(), CAIRO_MIME_TYPE_JPEG,
                reinterpret_cast<const unsigned char*>(owned->data()), owned->size(),
                [](void* bytes) { delete static_cast<std::string*>(bytes); },
                owned) != CAIRO_STATUS_SUCCESS) {
            delete owned;
        }
    }
    return image;
}

class PdfPieces final : public PieceSource {
  public:
    explicit PdfPieces(DeckContents contents) : contents_(std::move(contents)) {
        surface_.reset(
            cairo_pdf_surface_create_for_stream(&PdfPieces::write, this, PAGE_WIDTH, PAGE_HEIGHT));
        context_.reset(cairo_create(surface_.get()));
        if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error("cannot start a PDF");
        }
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, "Quillmere");
    }

    ~PdfPieces() override {
        // A PDF left unfinished is finished on destruction, through write(): while pending_ lives.
        context_.reset();
        surface_.reset();
        --being_made;
    }

    std::optional<std::string> next() override {
        // Cairo writes each page out when it is shown, and the trailer when the PDF ends.
        while (pending_.empty() && !finished_) {
            if (next_ < contents_.oldest_first.size()) {
                add_page(contents_.oldest_first[next_], next_ + 1);
                ++next_;
            } else {
                if (pages_ == 0) {
                    // A PDF needs a page; an empty store gives one blank page.
                    cairo_show_page(context_.get());
                }
                cairo_surface_finish(surface_.get());
                finished_ = true;
            }
            if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
                throw std::runtime_error("the PDF could not be written");
            }
        }
        if (pending_.empty()) {
            return std::nullopt;
        }
        return std::exchange(pending_, std::string());
    }

  private:
    static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
        static_cast<PdfPieces*>(self)->pending_.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    void add_page(const StoredShot& shot, std::size_t number) {
        const auto bytes = contents_.read(shot.name);
        const auto picture = bytes ? decode_webp(*bytes, contents_.max_pixels) : std::nullopt;
        if (!picture) {
            return;
        }
        const Surface image = image_of(*picture);
        cairo_t* g = context_.get();
        cairo_save(g);
        // Letter-boxed on black when a picture is not of the upload's shape.
        cairo_set_source_rgb(g, 0, 0, 0);
        cairo_paint(g);
        const double scale =
            std::min(PAGE_WIDTH / picture->width(), PAGE_HEIGHT / picture->height());
        cairo_translate(g, (PAGE_WIDTH - picture->width() * scale) / 2,
                        (PAGE_HEIGHT - picture->height() * scale) / 2);
        cairo_scale(g, scale, scale);
        cairo_set_source_surface(g, image.get(), 0, 0);
        cairo_paint(g);
        cairo_restore(g);

        ++pages_;
        const std::string outline = outline_title(number, shot.arrived_ms);
        const std::string target = "page=" + std::to_string(pages_);
        cairo_pdf_surface_add_outline(surface_.get(), CAIRO_PDF_OUTLINE_ROOT, outline.c_str(),
                                      target.c_str(), static_cast<cairo_pdf_outline_flags_t>(0));
        cairo_show_page(g);
    }

    DeckContents contents_;
    Surface surface_;
    Context context_;
    std::string pending_;
    std::size_t next_ = 0;
    std::size_t pages_ = 0;
    bool finished_ = false;
};

}  // namespace

bool makes_decks() {
    return true;
}

std::shared_ptr<PieceSource> deck_pdf(DeckContents contents) {
    if (++being_made > MOST_AT_ONCE) {
        --being_made;
        return nullptr;
    }
    try {
        return std::make_shared<PdfPieces>(std::move(contents));
    } catch (...) {
        // The destructor that gives the place back did not run.
        --being_made;
        throw;
    }
}

}  // namespace quillmere::receiver

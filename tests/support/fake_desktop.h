#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/desktop.h"
#include "engine/picture.h"

namespace quillmere::testing {

// A desktop held in memory: a settable whole-desktop picture and pointer (a place to paint
// over, a picture to draw in, or both), grabs that can be made to fail, a hook that runs at
// the start of every grab on the grabbing thread, and a session given to it.
class FakeDesktop final : public Desktop {
  public:
    explicit FakeDesktop(Picture whole) : whole_(std::move(whole)) {}

    void set_picture(Picture whole) {
        std::lock_guard lock(mutex_);
        whole_ = std::move(whole);
        ++pictures_set_;
    }
    // Fills box of the desktop with colour, as a window drawing there would; watches report
    // the rows of their box it covers.
    void draw(const Rect& box, Rgb colour) {
        std::lock_guard lock(mutex_);
        whole_.fill(box, colour);
        drawings_.push_back(box);
    }
    // Makes watch_changes give watches that report the rows draw() covered, and a change of
    // unknown extent once set_picture runs, wherever the box is.
    void offer_watches(bool offer) {
        std::lock_guard lock(mutex_);
        offers_watches_ = offer;
    }
    void set_pointer(std::optional<Point> pointer) {
        std::lock_guard lock(mutex_);
        pointer_ = pointer;
    }
    // What pointer_image() answers: the pointer as drawn, for grabs that lack it.
    void set_pointer_image(std::optional<PointerImage> image) {
        std::lock_guard lock(mutex_);
        pointer_image_ = std::move(image);
    }
    void set_session(SessionGuard* session) {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    // Makes pointer() throw instead of answering.
    void fail_pointer(bool fail) {
        std::lock_guard lock(mutex_);
        pointer_fails_ = fail;
    }
    // Grabs throw std::runtime_error(message) while a message is set.
    void fail_grabs(std::optional<std::string> message) {
        std::lock_guard lock(mutex_);
        grab_error_ = std::move(message);
    }
    // Grabs hand back this picture whatever box they are asked for, as a faulty backend
    // might; none restores cutting the box out of the desktop.
    void set_grab_result(std::optional<Picture> picture) {
        std::lock_guard lock(mutex_);
        grab_result_ = std::move(picture);
    }
    // The hook may block: it runs outside the desktop's lock.
    void set_grab_hook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        grab_hook_ = std::move(hook);
    }
    int grab_count() const {
        std::lock_guard lock(mutex_);
        return grab_count_;
    }

    Size size() override {
        std::lock_guard lock(mutex_);
        return whole_.size();
    }

    Picture grab(const Rect& box) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = grab_hook_;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(mutex_);
        ++grab_count_;
        if (grab_error_) {
            throw std::runtime_error(*grab_error_);
        }
        return grab_result_ ? *grab_result_ : whole_.cut(box);
    }

    std::unique_ptr<ChangeWatch> watch_changes() override {
        std::lock_guard lock(mutex_);
        if (!offers_watches_) {
            return nullptr;
        }
        return std::make_unique<Watch>(*this);
    }

    std::optional<Point> pointer() override {
        std::lock_guard lock(mutex_);
        if (pointer_fails_) {
            throw std::runtime_error("pointer unavailable");
        }
        return pointer_;
    }

    std::optional<PointerImage> pointer_image() override {
        std::lock_guard lock(mutex_);
        return pointer_image_;
    }

    SessionGuard* session() override {
        std::lock_guard lock(mutex_);
        return session_;
    }

  private:
    class Watch final : public ChangeWatch {
      public:
        explicit Watch(FakeDesktop& desktop) : desktop_(desktop) {}
        void start(const Rect& box) override {
            std::lock_guard lock(desktop_.mutex_);
            box_ = box;
            seen_ = Seen{desktop_.pictures_set_, desktop_.drawings_.size()};
        }
        std::optional<RowSpans> changed_rows() override {
            std::lock_guard lock(desktop_.mutex_);
            if (!seen_ || seen_->pictures_set != desktop_.pictures_set_) {
                return std::nullopt;
            }
            RowSpans rows;
            for (std::size_t i = seen_->drawings; i < desktop_.drawings_.size(); ++i) {
                const Rect part = overlap(desktop_.drawings_[i], box_);
                rows.add(part.top - box_.top, part.top + part.height - box_.top);
            }
            return rows;
        }

      private:
        struct Seen {
            int pictures_set;
            std::size_t drawings;
        };
        FakeDesktop& desktop_;
        Rect box_;
        std::optional<Seen> seen_;
    };

    mutable std::mutex mutex_;
    bool offers_watches_ = false;
    int pictures_set_ = 0;
    std::vector<Rect> drawings_;
    Picture whole_;
    std::optional<Point> pointer_;
    bool pointer_fails_ = false;
    std::optional<PointerImage> pointer_image_;
    SessionGuard* session_ = nullptr;
    std::optional<std::string> grab_error_;
    std::optional<Picture> grab_result_;
    std::function<void()> grab_hook_;
    int grab_count_ = 0;
};

}  // namespace quillmere::testing

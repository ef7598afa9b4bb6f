#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPixmap>

#include "engine/preview.h"

class QEvent;
class QLabel;
class QWidget;

namespace quillmere {

// The live preview's box. It tells the monitor how large its pictures are to be, in device
// pixels, and whether anyone can see them (not while the window is hidden or minimised, nor
// while the box is under 50 pixels either way); the monitor scales on its own thread, so
// showing a picture here only wraps it as a pixmap.
class PreviewPane final : public QObject {
  public:
    using BoxListener = std::function<void(Size bounds, bool visible)>;

    // label shows the pictures; window is the top-level window it sits in.
    PreviewPane(QLabel* label, QWidget* window, BoxListener listener);

    // Shows picture at its own size, in place of the text or the earlier picture; does
    // nothing for an empty picture or while the box is under 50 pixels either way. The pixmap
    // shown shares the picture's pixels and holds the picture until the next one replaces it.
    void show_picture(std::shared_ptr<const ScreenPicture> picture);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool box_too_small() const;
    void publish_box();

    QLabel* label_;
    QWidget* window_;
    BoxListener listener_;
    bool publish_queued_ = false;
    // The picture on show.
    QPixmap preview_img_tk;
};

}  // namespace quillmere

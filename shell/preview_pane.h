#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QObject>
#include <QRegion>

#include "engine/preview.h"

class QEvent;
class QLabel;
class QWidget;

namespace quillmere {

// The live preview's box. It tells the scan loop how large its pictures are to be, in device
// pixels, and whether anyone can see them (not while the window is hidden or minimised, nor
// while the box is under 50 pixels either way); the scan loop scales on its own thread, so
// showing a picture here only wraps it. The label shows its text until the first picture;
// then an opaque view of the pictures' own covers it. A picture that follows the one on
// show repaints only the rows that changed: the screen, which may be watched, then changes
// only there.
class PreviewPane final : public QObject {
    Q_OBJECT

  public:
    using BoxListener = std::function<void(Size bounds, bool visible)>;

    // label shows the pictures; window is the top-level window it sits in.
    PreviewPane(QLabel* label, QWidget* window, BoxListener listener);

    // Shows update's picture at its own size, centred in the label, in place of the text or
    // the earlier picture; does nothing for an empty picture or while the box is under 50
    // pixels either way. The picture is shown from its own pixels and held until the next
    // one replaces it.
    void show_picture(PreviewUpdate update);
    // The picture on show, with the label's pixel ratio; null before the first.
    const QImage& picture_shown() const { return preview_img_tk; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool box_too_small() const;
    void publish_box();
    // Where the picture on show lies in the label, in logical pixels.
    QRect picture_area() const;
    // The view's part that shows rows of the picture on show.
    QRegion view_rows(const RowSpans& rows) const;

    QLabel* label_;
    QWidget* window_;
    QWidget* view_;
    BoxListener listener_;
    bool publish_queued_ = false;
    std::shared_ptr<const ScreenPicture> shown_;
    // The picture on show, over shown_'s pixels.
    QImage preview_img_tk;
};

}  // namespace quillmere

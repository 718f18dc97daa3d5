// PictureView: the gallery's picture (Image1). It owns the bitmap handle it is given, deletes
// the one it held before, and sizes itself to the picture.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include "wingdi.h"

class PictureView : public QWidget {
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    // Takes over `bitmap` (null clears the view) and deletes the previous handle. A handle the
    // GDI layer does not know shows as an empty picture of no size.
    void setBitmap(HBITMAP bitmap);
    HBITMAP bitmap() const { return bitmap_; }
    QSize pictureSize() const { return size_; }
    // Every pixel of the picture on view, fetched through GetDIBits (null image when none).
    QImage image() const;

    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Rows first .. first + count - 1 of the picture, as top-down 24-bit rows.
    QImage rows(int first, int count) const;

    HBITMAP bitmap_ = nullptr;
    QSize size_;
};

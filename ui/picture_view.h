// PictureView: the gallery's picture (Image1). It owns the bitmap handle it is given, deletes
// the one it held before, and sizes itself to the picture as shown: at a scale counted in
// device pixels per picture pixel, so that at actual size one picture pixel is one pixel of the
// screen whatever the desktop's scaling.
//
// The scale is either the fit (the picture scaled down, never up, to the room its fit area
// leaves, following that area's size) or one set by the zoom. Zooming ends the fit: the check
// mark of Fit to Window says whether the scale follows the window, and the scale the zoom set
// stays for the pictures shown after until Actual Size or the fit replaces it.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "wingdi.h"

class QPainter;

class PictureView : public QWidget {
    Q_OBJECT

public:
    // The zoom's step and bounds, in device pixels per picture pixel.
    static constexpr double zoomStep = 1.25;
    static constexpr double smallestScale = 1.0 / 32;
    static constexpr double largestScale = 16.0;
    // The room kept free around a fitted picture on every side, and the place of one not
    // fitted from the top left.
    static constexpr int margin = 5;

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

    // The widget whose size a fitted picture fits: its contents less the margin on every side
    // (the scroll box the view sits in). Its resizes are followed.
    void setFitArea(QWidget* area);
    bool fitToWindow() const { return fit_; }
    // Turning the fit off shows the picture at actual size.
    void setFitToWindow(bool on);
    // Each step multiplies or divides the scale on view by zoomStep, within the bounds; the
    // fit ends.
    void zoomIn();
    void zoomOut();
    void showActualSize();
    // Device pixels per picture pixel, as shown now.
    double scale() const { return scale_; }
    // The picture as shown, in device pixels (empty when there is none).
    QSize displaySize() const { return display_; }

    QSize sizeHint() const override { return size(); }

signals:
    void fitToWindowChanged(bool on);
    // The view took a new size (a new picture, scale or screen); its container follows.
    void resized();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rows first .. first + count - 1 of the picture, as top-down 24-bit rows.
    QImage rows(int first, int count) const;
    // The whole picture as opaque 32-bit pixels, the form the smooth scaling works on.
    QImage wholePicture() const;
    // The picture a `factor`-th of its size, each pixel the mean of its factor x factor block;
    // the columns and rows short of a whole block at the right and bottom are left out.
    QImage reducedPicture(int factor) const;
    double fitScale() const;
    void setManualScale(double scale);
    // Works out the scale and the size shown, and resizes to it.
    void relayout();
    // Paints the exposed device rectangle `shown` (inside the picture as shown).
    void paintShrunk(QPainter& painter, const QRect& shown);
    void paintEnlarged(QPainter& painter, const QRect& shown);

    HBITMAP bitmap_ = nullptr;
    QSize size_;
    QPointer<QWidget> fitArea_;
    bool fit_ = false;
    double manualScale_ = 1.0;
    double scale_ = 1.0;
    QSize display_;
    qreal layoutRatio_ = 1.0; // the device pixel ratio the size was worked out for
    // A picture shown smaller than it is: scaled once per scale, painted from then on.
    QImage shrunk_;
};

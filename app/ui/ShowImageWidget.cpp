/*
 * Places one picture by the item's scale and position and draws the outline over it. Fitting uses
 * the picture and the view size last stored by setQGraphicsViewWH, which only stores it, so that
 * size has to be set before a picture is fitted. The wheel and the drag then change m_scaleValue
 * and the position, and a right click returns to the stored m_fitScale. Painting, zooming and
 * dragging share the picture's centre as their origin.
 */
#include "ShowImageWidget.h"

#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QUrl>
#include <algorithm>
#include <array>

namespace {
constexpr double kMaxScale = 50;
constexpr double kZoomIn = 1.1;
constexpr double kZoomOut = 0.9;
constexpr double kZoomShift = 0.1;
}  // namespace

ShowImageWidget::ShowImageWidget() { setAcceptDrops(true); }

ShowImageWidget::~ShowImageWidget() = default;

// The smaller ratio lets both sides fit: 4000 x 2000 in a view of 800 x 600 gives min(0.2, 0.3) =
// 0.2. Without a picture the result is 0, which avoids a division by zero.
double ShowImageWidget::fitScale() const {
  if (m_pix.isNull()) return 0;
  return std::min(static_cast<double>(m_viewWidth) / m_pix.width(), static_cast<double>(m_viewHeight) / m_pix.height());
}

void ShowImageWidget::applyFitScale() {
  m_fitScale = fitScale();
  m_scaleValue = m_fitScale;
  setScale(m_scaleValue);
}

void ShowImageWidget::backToFit() {
  m_scaleValue = m_fitScale;
  setScale(m_scaleValue);
  setPos(0, 0);
}

void ShowImageWidget::setImage(QPixmap pix, bool reset) {
  const QSize before = m_pix.size();
  // boundingRect depends on m_pix, so the scene has to be told before the picture is replaced.
  prepareGeometryChange();
  m_pix = pix.copy();
  if (reset) {
    m_scaleValue = 0;
    m_fitScale = 0;
    applyFitScale();
    setPos(0, 0);
    return;
  }
  if (m_scaleValue != 1.0) {
    // A picture of another resolution takes the size and place of the one
    // before, so the same pixel coordinates address the same place.
    m_pix = before.isEmpty() ? QPixmap() : m_pix.scaled(before, Qt::KeepAspectRatio, Qt::FastTransformation);
  }
  update();
}

void ShowImageWidget::setImage(QImage image, bool reset) {
  m_image = std::move(image);
  m_pix = QPixmap::fromImage(m_image);
  setImage(m_pix.copy(), reset);
}

void ShowImageWidget::drawFaceRect(QRect rect) {
  m_faceRect = rect;
  update();
}

void ShowImageWidget::setQGraphicsViewWH(int width, int height) {
  m_viewWidth = width;
  m_viewHeight = height;
}

void ShowImageWidget::resetScaleAndPos() {
  m_scaleValue = 0;
  m_fitScale = 0;
  applyFitScale();
  setPos(0, 0);
}

void ShowImageWidget::calcScale() { applyFitScale(); }

void ShowImageWidget::ResetItemPos() { backToFit(); }

void ShowImageWidget::setDropHandlers(PathHandler loadFolder, PathHandler loadFile, DropRunner around) {
  m_loadFolder = std::move(loadFolder);
  m_loadFile = std::move(loadFile);
  m_aroundDrop = std::move(around);
}

bool ShowImageWidget::isDroppableFile(const QString& path) {
  static const std::array<QString, 10> suffixes = {"CR2", "CR3", "ORF", "RW2", "ARW",
                                                   "NEF", "DNG", "JPG", "PNG", "BMP"};
  const QString suffix = QFileInfo(path).suffix().toUpper();
  return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

QRectF ShowImageWidget::boundingRect() const {
  const int w = m_pix.width();
  const int h = m_pix.height();
  return QRectF(-(w / 2), -(h / 2), w, h);
}

void ShowImageWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  // The same whole-number halves as in boundingRect: a width of 5 starts at -2 in both. The
  // outline is given in picture pixels and moved by this origin.
  const QPointF origin(-(m_pix.width() / 2), -(m_pix.height() / 2));
  painter->drawPixmap(origin, m_pix);
  if (m_faceRect.isNull()) return;
  painter->setPen(QPen(QColor(255, 0, 0), 5));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(m_faceRect).translated(origin));
}

void ShowImageWidget::dragEnterEvent(QGraphicsSceneDragDropEvent* event) {
  if (m_isEnable && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void ShowImageWidget::dropEvent(QGraphicsSceneDragDropEvent* event) {
  if (!m_isEnable || !m_loadFolder || !m_loadFile || !event->mimeData()->hasUrls()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  // The list is captured by value, so the loading does not need the event when the runner calls
  // it. Folders are tested first, so one named x.jpg still goes to the folder loader.
  const auto loadAll = [this, urls] {
    for (const QUrl& url : urls) {
      const QString path = url.toLocalFile();
      if (path.isEmpty()) continue;
      if (QFileInfo(path).isDir()) {
        m_loadFolder(path);
      } else if (isDroppableFile(path)) {
        m_loadFile(path);
      }
    }
  };
  if (m_aroundDrop)
    m_aroundDrop(loadAll);
  else
    loadAll();
}

void ShowImageWidget::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_isEnable) return;
  if (event->button() == Qt::LeftButton) {
    m_pressPos = event->pos();
    m_isPressed = true;
  } else if (event->button() == Qt::RightButton) {
    backToFit();
  }
}

void ShowImageWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_isEnable || !m_isPressed) return;
  // Both points are in item coordinates, so 20 picture pixels at scale 0.5 move the item by 10.
  // The press point stays unchanged, because after each move the cursor is over that same picture
  // point again.
  setPos(pos() + (event->pos() - m_pressPos) * m_scaleValue);
}

// Does not ask m_isEnable, so a drag still ends when interaction was switched off midway.
void ShowImageWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { m_isPressed = false; }

void ShowImageWidget::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (!m_isEnable) return;
  const int delta = event->delta();
  // The limits are tested before the step, so a step may pass them: 49 becomes 53.9 and then
  // stops.
  if (delta > 0 && m_scaleValue >= kMaxScale) return;
  if (delta < 0 && m_scaleValue <= m_fitScale) {
    backToFit();
    return;
  }
  const double before = m_scaleValue;
  m_scaleValue = before * (delta > 0 ? kZoomIn : kZoomOut);
  setScale(m_scaleValue);
  // Keep the point under the cursor in place.
  const QPointF shift = event->pos() * (before * kZoomShift);
  // kZoomShift has to match the tenth by which kZoomIn and kZoomOut change the scale. From 0.5 to
  // 0.55 with the cursor at (200, 100), that point would drift by (10, 5), which is taken off the
  // position.
  setPos(delta > 0 ? pos() - shift : pos() + shift);
}

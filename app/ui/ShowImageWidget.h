// The photo view's graphics item: one picture centred on the item's origin,
// fitted into the view, zoomed by the wheel about the cursor, panned by a
// left-button drag, reset by a right click, with the selected region outlined
// in red. Dropped picture files and folders go to the main window's loaders.
#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <functional>

class ShowImageWidget : public QGraphicsItem {
 public:
  using PathHandler = std::function<void(const QString&)>;

  ShowImageWidget();
  ~ShowImageWidget() override;

  void setImage(QPixmap pix, bool reset);
  void setImage(QImage image, bool reset);
  void drawFaceRect(QRect rect);
  void setQGraphicsViewWH(int width, int height);
  double getScaleValue() const { return m_scaleValue; }
  double getFitScale() const { return m_fitScale; }
  const QPixmap& pixmap() const { return m_pix; }
  const QRect& faceRect() const { return m_faceRect; }

  void resetScaleAndPos();
  void calcScale();
  void ResetItemPos();

  // Interaction on or off: mouse, wheel and drops do nothing while off.
  void setEnable(bool enable) { m_isEnable = enable; }
  bool isEnable() const { return m_isEnable; }

  // Receivers of dropped folders and files (the main window's loaders). Drops
  // are taken only once both are set. around, when set, is handed the
  // loading of one whole drop to run, so that the loaders see one drop as one
  // intake.
  using DropRunner = std::function<void(const std::function<void()>& loadAll)>;
  void setDropHandlers(PathHandler loadFolder, PathHandler loadFile, DropRunner around = {});
  // Whether a dropped file is taken, by its suffix (camera RAW, JPG, PNG, BMP).
  static bool isDroppableFile(const QString& path);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;

 private:
  double fitScale() const;
  void applyFitScale();
  void backToFit();

  PathHandler m_loadFolder;
  PathHandler m_loadFile;
  DropRunner m_aroundDrop;
  bool m_isEnable = true;
  double m_scaleValue = 0;
  double m_fitScale = 0;
  QPixmap m_pix;
  QImage m_image;
  bool m_isPressed = false;
  QPointF m_pressPos{0, 0};
  int m_viewWidth = 0;
  int m_viewHeight = 0;
  QRect m_faceRect;
};

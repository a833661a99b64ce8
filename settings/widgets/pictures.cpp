#include "settings/widgets/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace lex {

namespace {
QPixmap transparentPixmap(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}
}  // namespace

QPixmap ModulePicture(int size) {
  QPixmap pixmap = transparentPixmap(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-unit grid and scaled, so that every size looks the same.
  p.scale(size / 32.0, size / 32.0);

  // A dark blue binder...
  QLinearGradient cover(0, 0, 32, 32);
  cover.setColorAt(0, QColor(0x2f, 0x5d, 0xa8));
  cover.setColorAt(1, QColor(0x17, 0x34, 0x6e));
  p.setPen(QPen(QColor(0x10, 0x24, 0x4c), 0.8));
  p.setBrush(cover);
  p.drawRoundedRect(QRectF(4.5, 2.5, 23, 27), 2.5, 2.5);
  // ...its pages showing at the edge...
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf4, 0xf1, 0xe6));
  p.drawRect(QRectF(24.5, 4.5, 2, 23));
  // ...a gold section sign on the cover for the legal texts inside...
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(17);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0xf2, 0xc9, 0x4c));
  p.drawText(QRectF(4.5, 5, 20, 22), Qt::AlignCenter, QString(QChar(0x00A7)));
  // ...and a red bookmark ribbon.
  QPainterPath ribbon;
  ribbon.moveTo(19, 2.5);
  ribbon.lineTo(23, 2.5);
  ribbon.lineTo(23, 11);
  ribbon.lineTo(21, 9);
  ribbon.lineTo(19, 11);
  ribbon.closeSubpath();
  p.setBrush(QColor(0xc8, 0x2a, 0x2a));
  p.drawPath(ribbon);
  return pixmap;
}

QPixmap WarningBanner(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Light enough for the dark header text drawn over it.
  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor(0xdc, 0xe8, 0xf7));
  sky.setColorAt(0.6, QColor(0xf3, 0xf7, 0xfc));
  sky.setColorAt(1, Qt::white);
  p.fillRect(pixmap.rect(), sky);
  // Soft waves along the bottom, fading into the white of the window.
  for (int i = 0; i < 3; ++i) {
    QPainterPath wave;
    const double base = height * (0.62 + 0.1 * i);
    wave.moveTo(0, base);
    wave.cubicTo(width * 0.3, base - height * 0.18, width * 0.6, base + height * 0.16, width, base - height * 0.05);
    wave.lineTo(width, height);
    wave.lineTo(0, height);
    wave.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6f, 0x9c, 0xd6, 40 + 25 * i));
    p.drawPath(wave);
  }
  QLinearGradient fade(0, height - 12, 0, height);
  fade.setColorAt(0, QColor(255, 255, 255, 0));
  fade.setColorAt(1, Qt::white);
  p.fillRect(QRect(0, height - 12, width, 12), fade);
  return pixmap;
}

QPixmap WarningSign(int size) {
  QPixmap pixmap = transparentPixmap(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  QPainterPath triangle;
  triangle.moveTo(16, 2.5);
  triangle.lineTo(30, 28.5);
  triangle.lineTo(2, 28.5);
  triangle.closeSubpath();
  QLinearGradient fill(0, 2, 0, 29);
  fill.setColorAt(0, QColor(0xff, 0xe0, 0x5a));
  fill.setColorAt(1, QColor(0xf0, 0xa8, 0x14));
  p.setPen(QPen(QColor(0x9a, 0x62, 0x00), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(fill);
  p.drawPath(triangle);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3a, 0x2a, 0x00));
  p.drawRoundedRect(QRectF(14.6, 10, 2.8, 11), 1.2, 1.2);
  p.drawEllipse(QPointF(16, 24.6), 1.7, 1.7);
  return pixmap;
}

}  // namespace lex

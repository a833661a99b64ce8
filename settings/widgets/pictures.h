// The module's own pictures, drawn in code: its icon and the warning window's banner and sign.
#pragma once

#include <QPixmap>

namespace lex {

// The module's icon picture, size × size pixels (also the main window's window icon).
// REQUIRES: a QGuiApplication exists.
QPixmap ModulePicture(int size);
// The warning window's banner across its top, and its warning sign.
QPixmap WarningBanner(int width, int height);
QPixmap WarningSign(int size);

}  // namespace lex

// The Quellmar helpers that need the main window: the key artwork shown as
// key hints, and the forwarding of event filters and override cursors to
// the device variant. Without a variant (before the main window has made one) each
// forwarder logs "Model is null!" and does nothing.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QSize>
#include <QString>

class QObject;

namespace Quellmar {

// Registers the shell's artwork (key hints, logos); before the first
// item that shows it is made.
void initShellResources();

QIcon getTriangleKeyIcon(QSize size);
QIcon getSelectKeyIcon(QSize size);
// The variant's artwork of the arrow keys.
QIcon getUpKeyIcon(QSize size);
QIcon getDownKeyIcon(QSize size);
QIcon getLeftKeyIcon(QSize size);
QIcon getRightKeyIcon(QSize size);

void installEventFilter(QObject* filter);
void removeEventFilter(QObject* filter);
void setOverrideCursor(const QCursor& cursor);
void setOverrideCursor(const Qt::CursorShape& shape);
void restoreOverrideCursor();
void restoreAllOverrideCursor();

} // namespace Quellmar

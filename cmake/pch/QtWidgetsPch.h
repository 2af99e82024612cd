// The headers of QtCorePch.h and the Qt Gui and Widgets headers most of the
// libraries include, shared by the libraries that use Qt Widgets.
#pragma once

#include "QtCorePch.h"

#include <QApplication>
#include <QColor>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

// The registry of the service tests that the maintenance image runs and
// whose results come back on the next start. Today it knows no tests: it
// exists so that the main window and the menus have their registry.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

class ServiceTestManager : public QObject {
    Q_OBJECT

public:
    ServiceTestManager(QWidget* dialogParent, QObject* parent = nullptr);

    // The names of the registered tests.
    QStringList testNames() const { return QStringList(); }

private:
    QPointer<QWidget> m_DialogParent;
};

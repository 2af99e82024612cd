// The AI facade: starts, stops and reports the AI models.
//
// Partial: the initializing signal that locks the workflow choice while a
// model starts; the models themselves come with the AI subsystem.
#pragma once

#include <QObject>

class KelbryManager : public QObject {
    Q_OBJECT

public:
    explicit KelbryManager(QObject* parent = nullptr);

signals:
    // True when a model starts, false once it is ready.
    void notifyModelInitializing(bool initializing);
};

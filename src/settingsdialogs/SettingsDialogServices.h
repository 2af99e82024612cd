// What the settings and help dialogs need of the application above them:
// the device variant (the help pages' directory and layout) and the image
// area whose scene the gain page draws its range bar in. The shell hands
// them in; tests install their own with setInstance() or the setters.
#pragma once

#include "core/Singleton.h"

#include <QGraphicsScene>
#include <QObject>
#include <QPointer>
#include <QWidget>

class BaseModel;

class SettingsDialogServices : public QObject, public quellmar::Singleton<SettingsDialogServices> {
    Q_OBJECT

public:
    SettingsDialogServices() = default;

    // Null while the variant has not been made.
    BaseModel* model() const;
    void setModel(BaseModel* model);
    // The image area's scene and the widget that shows it; null without one.
    QGraphicsScene* imageScene() const { return m_Scene; }
    QWidget* imageView() const { return m_View; }
    void setImageArea(QGraphicsScene* scene, QWidget* view)
    {
        m_Scene = scene;
        m_View = view;
    }

private:
    friend class quellmar::Singleton<SettingsDialogServices>;
    static SettingsDialogServices* createInstance() { return new SettingsDialogServices; }

    QPointer<QObject> m_Model;
    QPointer<QGraphicsScene> m_Scene;
    QPointer<QWidget> m_View;
};

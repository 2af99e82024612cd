// The shell as the AI catalogue sees it: the model switch (each model it
// is asked for recorded, answered by `onSwitch` when set, else by
// `accept`), and what the composition hands the factory (targets()): the
// AI facade (one of its own over a pane without a scene, unless the test
// sets `kelbry` to its own), the workflow manager's claim on the model
// (emitted by the test, or relayed from a manager as the shell relays it)
// and the deep power-down state's upload switch.
#pragma once

#include "catalogues/AiSettingsFactory.h"
#include "coral/KelbryManager.h"
#include "workflows/WorkflowManager.h"

#include <QList>
#include <QRect>

#include <functional>

class FakeAiHost : public AiCatalogueHost, public StatisticsUploadSwitch {
public:
    bool setAIDetectorEnabled(Quellmar::KelbryModel model) override
    {
        models << model;
        return onSwitch ? onSwitch(model) : accept;
    }
    void setStatisticsUploadEnabled(const bool& enabled) override { upload = enabled; }

    AiSettingsFactory::Targets targets() { return {kelbry, &workflows, this}; }

    void relayClaimsOf(WorkflowManager* manager)
    {
        QObject::connect(manager, &WorkflowManager::notifyKelbryModelOwned, &workflows,
                         &KelbryModelOwner::notifyKelbryModelOwned);
    }

    struct Pane : AiOverlayHost {
        void addItem(QGraphicsItem*) override { }
        QGraphicsScene* scene() const override { return nullptr; }
        QRect getActiveArea() const override { return QRect(0, 0, 1024, 768); }
    } pane;
    KelbryManager facade{nullptr, &pane};
    KelbryManager* kelbry = &facade;
    KelbryModelOwner workflows;
    QList<Quellmar::KelbryModel> models;
    bool accept = true; // what switching answers without onSwitch
    std::function<bool(Quellmar::KelbryModel)> onSwitch;
    bool upload = false;
};

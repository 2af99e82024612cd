#include "palvek/PalvekRegistration.h"

#include "models/BaseModel.h"
#include "palvek/PalvekDialog.h"
#include "palvek/PalvekWorkflow.h"
#include "workflows/WorkflowHost.h"
#include "workflows/WorkflowManager.h"

void registerPalvekWorkflow(WorkflowManager* manager, PresignedUrlMaker urlMaker)
{
    manager->registerWorkflow(
        Quellmar::WorkflowId::Palvek,
        [urlMaker](WorkflowManager* owner) -> Workflow* {
            auto* workflow = new PalvekWorkflow(owner);
            workflow->setUrlMaker(urlMaker);
            return workflow;
        },
        [manager](QWidget* parent) -> QDialog* {
            WorkflowHost* host = manager->getMainWindow();
            BaseModel* model = host ? host->getModel() : nullptr;
            // Without a variant nothing says the display is gone.
            return new PalvekDialog(parent, model ? model->isDisplayPresent() : true);
        },
        [](Workflow* workflow, QDialog* dialog) {
            auto* palvek = qobject_cast<PalvekWorkflow*>(workflow);
            return palvek && palvek->initializeFrom(qobject_cast<PalvekDialog*>(dialog));
        });
}

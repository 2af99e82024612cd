/*
 * Hands the manager three callbacks: one builds the workflow with its address maker, one builds
 * the dialog, and one sets the workflow up from the dialog.
 */
#include "palvek/PalvekRegistration.h"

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
            // The manager is captured as a plain pointer and must outlive this callback. Without a
            // host, the dialog is told a display is present.
            WorkflowHost* host = manager->getMainWindow();
            return new PalvekDialog(parent, host ? host->isDisplayPresent() : true);
        },
        [](Workflow* workflow, QDialog* dialog) {
            auto* palvek = qobject_cast<PalvekWorkflow*>(workflow);
            return palvek && palvek->initializeFrom(qobject_cast<PalvekDialog*>(dialog));
        });
}

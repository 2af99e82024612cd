/*
 * Fetches the reset entry and debug replay at registration, while the workflow itself is built
 * only when the factory runs.
 */
#include "beef/BeefRegistration.h"

#include "workflows/WorkflowManager.h"

void registerBeefWorkflow(WorkflowManager* manager, const BeefKeyIcons& icons)
{
    // The factory captures the icons by copy, so it can outlive the caller's reference.
    manager->registerWorkflow(
        Quellmar::WorkflowId::BeefWorkflow,
        [icons](WorkflowManager* owner) -> Workflow* {
            auto* workflow = new BeefWorkflow(owner);
            workflow->setKeyIcons(icons);
            return workflow;
        },
        {}, {}, BeefWorkflow::getResetInfo(manager), BeefWorkflow::getDebugReplay(manager));
}

// Registers the beef workflow with the manager: how it is made (with the
// shell's key artwork for its hints), its reset entry and its debug replay.
#pragma once

#include "beef/BeefWorkflow.h"

class WorkflowManager;

void registerBeefWorkflow(WorkflowManager* manager, const BeefKeyIcons& icons);

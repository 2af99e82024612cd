// Registers the Palvek workflow and its set-up dialog with the manager. The
// shell calls it once after building the manager, handing the presigned
// upload-address maker of the object-store uploader.
#pragma once

#include "palvek/PalvekRecordings.h"

class WorkflowManager;

void registerPalvekWorkflow(WorkflowManager* manager, PresignedUrlMaker urlMaker);

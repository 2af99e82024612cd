// The AI dialogs' resources (the disclaimer text) for a static build: the
// shell and the tests call this once before the first dialog is built.
#pragma once

void initAiDialogResources();

#include "aidialogs/AiDialogResources.h"

#include <QtGlobal>

void initAiDialogResources()
{
    Q_INIT_RESOURCE(aidialogs);
}

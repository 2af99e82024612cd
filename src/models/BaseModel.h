// The base of the device variants (QyrLiteModel, QyrProModel).
//
// Partial: only the variant id and its reading from the boot environment,
// which the settings registry needs for its "ModelID" information setting.
// The event filter, cursor modes, key lock, programmable keys and bars come
// with the device variants.
#pragma once

#include "utilities/JsonPlog.h"

#include <QObject>

class BaseModel : public QObject {
    Q_OBJECT

public:
    enum ModelId {
        LITE = 0,
        PRO = 1
    };
    Q_ENUM(ModelId)

    // The variant named by the boot variable "model_id"; LITE, with an error
    // naming the caller's place, when it is missing or unknown.
    static ModelId getBaseModelId(const JsonSourceLocation& location = JsonSourceLocation::current());

protected:
    explicit BaseModel(QObject* parent = nullptr);
};

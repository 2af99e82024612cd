// The base of the device variants (QyrLiteModel, QyrProModel).
//
// Partial: only the variant id and its reading from the boot environment,
// which the settings registry needs for its "ModelID" information setting,
// and the Save key's action of the miscellaneous catalogue.
// The event filter, cursor modes, key lock, programmable keys and bars come
// with the device variants.
#pragma once

#include "utilities/JsonPlog.h"

#include <QObject>

class BaseModel : public QObject {
    Q_OBJECT

public:
    enum ModelId { LITE = 0, PRO = 1 };
    Q_ENUM(ModelId)

    // What the Save key stores.
    enum class SaveBtnAction { Image = 0, Video = 1 };
    Q_ENUM(SaveBtnAction)

    // The variant named by the boot variable "model_id"; LITE, with an error
    // naming the caller's place, when it is missing or unknown.
    static ModelId getBaseModelId(const JsonSourceLocation& location = JsonSourceLocation::current());

    bool setSaveKeyAction(const BaseModel::SaveBtnAction& action);
    SaveBtnAction getSaveKeyAction() const { return m_SaveKeyAction; }

protected:
    explicit BaseModel(QObject* parent = nullptr);

private:
    SaveBtnAction m_SaveKeyAction = SaveBtnAction::Image;
};

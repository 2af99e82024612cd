#include "models/BaseModel.h"

#include "core/Log.h"
#include "utilities/UbootEnv.h"

#include <QMetaEnum>

BaseModel::BaseModel(QObject* parent)
    : QObject(parent)
{
}

BaseModel::ModelId BaseModel::getBaseModelId(const JsonSourceLocation& location)
{
    const QString invokedFrom =
        QStringLiteral("Invoked from [%1:%2]").arg(QString::fromUtf8(location.file)).arg(location.line);
    const QString text = UbootEnv::getVar(QStringLiteral("model_id"), QString());
    const QMetaEnum meta = QMetaEnum::fromType<ModelId>();
    if (text.isNull()) {
        LOGE << invokedFrom << "Failed to get model ID from u-boot environment, default to " << meta.valueToKey(LITE);
        return LITE;
    }
    bool ok = false;
    const int value = meta.keyToValue(text.toLatin1().constData(), &ok);
    // keyToValue also accepts "LITE|PRO" and scoped spellings; only the
    // plain keys name a variant.
    if (ok && text == QLatin1String(meta.valueToKey(value)))
        return static_cast<ModelId>(value);
    LOGE << invokedFrom << "Invalid model ID " << text << " default to "
         << "LITE";
    return LITE;
}

bool BaseModel::setSaveKeyAction(const BaseModel::SaveBtnAction& action)
{
    m_SaveKeyAction = action;
    return true;
}

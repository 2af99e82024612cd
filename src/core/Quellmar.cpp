/*
 * Turns shared enumeration values into display text and a programmable key into the models it may
 * select. Special names are spelled out here; other values show their enumerator's key text.
 * Renaming an enumerator can therefore change the displayed text.
 */
#include "core/Quellmar.h"

#include <QRegularExpression>

namespace Quellmar {

QString convertCamelCaseToSpaced(const QString& text)
{
    static const QRegularExpression c_FirstPass("(.)([A-Z][a-z]+)");
    static const QRegularExpression c_SecondPass("([a-z0-9])([A-Z])");
    QString result = text;
    // The first pass splits before a capital followed by lowercase letters, the second between a
    // lowercase letter or digit and a capital: "AIModelID" becomes "AI ModelID", then "AI Model
    // ID".
    result.replace(c_FirstPass, "\\1 \\2");
    result.replace(c_SecondPass, "\\1 \\2");
    return result;
}

QString getWorkflowDisplayName(const Quellmar::WorkflowId& id)
{
    switch (id) {
    case WorkflowId::None:
        return "None";
    case WorkflowId::BeefWorkflow:
        return "Dudav Workflow";
    case WorkflowId::Palvek:
        return "Ferrowyn";
    }
    return enumToString(id);
}

QString getProgKeyFuncDisplayName(Quellmar::ProgKeyFunc function)
{
    switch (function) {
    case ProgKeyFunc::KelbryPreg:
        return "Kelbry Preg";
    case ProgKeyFunc::KelbryAging:
        return "Kelbry Aging";
    case ProgKeyFunc::KelbryToggle:
        return "Kelbry Toggle";
    default:
        return enumToString(function);
    }
}

QStringList getProgKeyFuncLabels()
{
    const QMetaEnum meta = QMetaEnum::fromType<ProgKeyFunc>();
    QStringList labels;
    for (int i = 0; i < meta.keyCount(); ++i)
        labels << getProgKeyFuncDisplayName(static_cast<ProgKeyFunc>(meta.value(i)));
    return labels;
}

QList<Quellmar::KelbryModel> getKelbryModelsForProgKey(Quellmar::ProgKeyFunc function, Quellmar::KelbryModel current)
{
    switch (function) {
    case ProgKeyFunc::KelbryPreg:
        return {KelbryModel::BinaryPregnancy};
    case ProgKeyFunc::KelbryAging:
        return {KelbryModel::Aging};
    case ProgKeyFunc::KelbryToggle:
        // The current model goes last, so the other one is preferred; from None, BinaryPregnancy
        // comes first.
        if (current == KelbryModel::BinaryPregnancy)
            return {KelbryModel::Aging, KelbryModel::BinaryPregnancy};
        return {KelbryModel::BinaryPregnancy, KelbryModel::Aging};
    default:
        return {};
    }
}

} // namespace Quellmar

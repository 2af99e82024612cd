// The catalogues of the two device variants ("modelSettingsQyrLite.jsonc",
// "modelSettingsQyrPro.jsonc"). Only the variant in use loads its own.
#pragma once

#include "catalogues/ModelSettingsFactory.h"
#include "models/QyrLiteModel.h"
#include "models/QyrProModel.h"

class ModelSettingsFactoryQyrLite : public ModelSettingsFactory<QyrLiteModel> {
public:
    static const QString SettingsFile; // "modelSettingsQyrLite.jsonc"

    explicit ModelSettingsFactoryQyrLite(QyrLiteModel* model);
    ~ModelSettingsFactoryQyrLite() override;
    void initFactory() override;
};

class ModelSettingsFactoryQyrPro : public ModelSettingsFactory<QyrProModel> {
public:
    static const QString SettingsFile; // "modelSettingsQyrPro.jsonc"

    explicit ModelSettingsFactoryQyrPro(QyrProModel* model);
    ~ModelSettingsFactoryQyrPro() override;
    void initFactory() override;
};

#include "settingsdialogs/HelpDialog.h"

#include <QLabel>
#include <QVBoxLayout>

HelpDialog::HelpDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("HelpDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* page = new QLabel(tr("Help"), this);
    page->setAlignment(Qt::AlignCenter);
    layout->addWidget(page);
    if (parent)
        setGeometry(parent->rect());
}

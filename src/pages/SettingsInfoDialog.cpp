/*
 * Builds the whole page in the constructor. The registry's settings are sorted by category rank
 * and then by name, and each becomes one row with its name in the vertical header. categoryTable()
 * supplies both the rank and the tint, so order and colour come from one place. Values are copied
 * into the cells as text, and nothing here listens for later changes.
 */
#include "pages/SettingsInfoDialog.h"

#include "settings/Settings.h"

#include <QHeaderView>
#include <QMetaEnum>
#include <QTableWidget>

#include <algorithm>

// The rank for a category that categoryTable() does not list. The number of enum keys lies above
// the ranks 0 to 4 used there, so such settings sort to the end, and their colour stays invalid.
SettingsInfoDialog::CategoryDef::CategoryDef()
    : rank(QMetaEnum::fromType<Quellmar::SettingsCategory>().keyCount())
{
}

QMap<int, SettingsInfoDialog::CategoryDef> SettingsInfoDialog::categoryTable()
{
    const QColor teal(39, 80, 80);
    // Each category needs a rank of its own: two that shared one would be mixed together by name.
    return {{Quellmar::VersionSetting, CategoryDef(0, QColor(81, 81, 0))},
            {Quellmar::UserSetting, CategoryDef(1, QColor())},
            {Quellmar::ExamTypeSetting, CategoryDef(2, teal)},
            {Quellmar::ScanSetting, CategoryDef(3, teal)},
            {Quellmar::ProbeSetting, CategoryDef(4, teal)}};
}

SettingsInfoDialog::SettingsInfoDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    usePanelLook(title);
    auto* form = new QFormLayout;
    QMap<int, CategoryDef> categories = categoryTable();
    QList<SettingsObject*> settings = Settings::Instance()->getAllSettings();
    // The map is captured by reference and not const, because operator[] inserts a default entry
    // for an unlisted category. A setting "B" of rank 0 comes before "A" of rank 1; names decide
    // only within one rank.
    std::sort(settings.begin(), settings.end(), [&categories](SettingsObject* a, SettingsObject* b) {
        const int ra = categories[a->getCategory()].rank;
        const int rb = categories[b->getCategory()].rank;
        return ra != rb ? ra < rb : a->getName() < b->getName();
    });
    const QStringList headers{"Enabled", "Default",  "Min",      "Max",     "Step",   "Current",
                              "Unit",    "Category", "Metadata", "Tracker", "Options"};
    auto* table = new QTableWidget(settings.size(), headers.size(), this);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    const QMetaEnum categoryNames = QMetaEnum::fromType<Quellmar::SettingsCategory>();
    QStringList rows;
    for (int r = 0; r < settings.size(); ++r) {
        SettingsObject* s = settings.at(r);
        rows << s->getName();
        QString options;
        // Country shows [...] in place of its option list; a setting without options leaves the
        // cell empty.
        if (s->hasOptions())
            options = QStringLiteral("[%1]").arg(s->getName() == SettingName::Country.name() ? QStringLiteral("...")
                                                                                             : s->getOptionsAsString());
        // The cells must keep the order of the headers above, since position is all that ties a
        // value to its column.
        const QStringList cells{s->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"),
                                s->getDefaultAsString(),
                                QString::number(s->getMin()),
                                QString::number(s->getMax()),
                                QString::number(s->getStep()),
                                s->toString(),
                                s->getUnit(),
                                QString::fromLatin1(categoryNames.valueToKey(s->getCategory())),
                                SettingsObject::toStringFromMetadataControl(s->getMetaControl()),
                                SettingsObject::toStringFromTrackedByControl(s->getTrackedBy()),
                                options};
        const QColor colour = categories[s->getCategory()].colour;
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            if (colour.isValid())
                item->setData(Qt::BackgroundRole, colour);
            table->setItem(r, c, item);
        }
    }
    // This creates the header items that the next loop tints; before it, verticalHeaderItem()
    // would return null.
    table->setVerticalHeaderLabels(rows);
    for (int r = 0; r < settings.size(); ++r) {
        const QColor colour = categories[settings.at(r)->getCategory()].colour;
        if (colour.isValid())
            table->verticalHeaderItem(r)->setData(Qt::BackgroundRole, colour);
    }
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    form->addRow(table);
    addToContentLayout(form);
}

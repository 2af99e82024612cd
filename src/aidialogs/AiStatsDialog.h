// The AI scan statistics as a read-only table, one row per AI scan, with
// the fields of the selected row listed below it. Reads the collector's
// connection when the collector runs, else the database file itself.
#pragma once

#include "pages/SettingsBaseDialog.h"

#include <QLabel>
#include <QMap>
#include <QModelIndex>
#include <QSqlDatabase>

class QSqlTableModel;

class AiStatsDialog : public SettingsBaseDialog {
    Q_OBJECT

public:
    static const QString c_OwnConnectionName; // "AiStatsDialogDBConnection"

    static constexpr const char* c_Title = "AI Statistics";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::FullScreen;
    AiStatsDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    AiStatsDialog(const QString& title, QWidget* parent);
    explicit AiStatsDialog(QWidget* parent);
    ~AiStatsDialog() override;

    QSqlTableModel* tableModel() const { return m_Model; }
    QLabel* valueLabel(const QString& field) const { return m_ValueLabels.value(field); }

private slots:
    void handleIndexChanged(const QModelIndex& current, const QModelIndex& previous);

private:
    void openDatabase();
    void buildTable();
    void addMessageRow(const QString& text);

    QMap<QString, QLabel*> m_ValueLabels;
    QSqlTableModel* m_Model = nullptr;
    QSqlDatabase m_Database;
    QString m_OwnConnection;
};

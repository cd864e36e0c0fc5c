#pragma once

#include "server/QVWebServices.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

// The deployment manager's rows: column 0 holds the kind icon (and the one-off blank caption), the
// others the chosen catalogue entries in catalogue order. The model sorts itself by typed keys, keeps
// its sort across a new result, and shows one "no results" row when the result is empty.
class DeploymentListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles
    {
        DeploymentIdRole = Qt::UserRole + 1, // the deployment's ID; -1 on the "no results" row
        SortKeyRole,                         // the typed key the column sorts by
        ImageIndexRole,                      // column 0: 0 one-off, 1 regular, 2 no results, 3 recurring
        EntryRole                            // the column's catalogue entry (-1 for the icon column)
    };
    enum Image
    {
        OneOffImage = 0,
        RegularImage = 1,
        NoResultsImage = 2,
        RecurringImage = 3
    };

    explicit DeploymentListModel(QObject *parent = nullptr);

    // The catalogue entries shown after the icon column; a sort by an entry no longer shown ends.
    void setColumns(const QList<int> &entries);
    const QList<int> &columns() const { return m_entries; }
    // Replaces the rows, sorted as before.
    void setDeployments(const QVWebServices::ArrayOfQVDeployment &deployments, const QString &noResultsText);

    bool isNoResults() const { return m_noResults; }
    // The deployment shown in the row (null for the "no results" row).
    std::shared_ptr<QVWebServices::QVDeployment> deploymentAt(int row) const;
    qint32 deploymentId(int row) const;
    // The row showing the deployment, -1 when none does.
    int rowOfDeployment(qint32 id) const;
    // The first row from start on whose caption or cells contain the text, the letters A to Z compared
    // without case (and nothing else); -1 for none or an empty text. No wrap to the top.
    int findRow(const QString &text, int start) const;

    // The column sorted by (a view column, -1 for none) and its order.
    int sortColumn() const;
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    static QIcon image(int index);

private:
    struct Row
    {
        std::shared_ptr<QVWebServices::QVDeployment> deployment;
        int image = RegularImage;
        QString caption;
        QStringList cells; // one per entry of m_entries
        QString folded;    // caption and cells, A to Z lowered, '\n' between, for the search
    };
    void buildRows(const QVWebServices::ArrayOfQVDeployment &deployments, const QString &noResultsText);
    void sortRows();

    QList<int> m_entries;
    QVWebServices::ArrayOfQVDeployment m_deployments;
    QString m_noResultsText;
    std::vector<Row> m_rows;
    bool m_noResults = false;
    int m_sortEntry = -2; // the catalogue entry sorted by, -1 the icon column, -2 none
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Lowers the letters A to Z and leaves every other character as it is.
QString foldAsciiLetters(const QString &text);

#pragma once

// The published hits of the index service as a table, one row per hit in
// the service's order. The model never sorts or filters: sorting is a
// change of the search request, and the engine returns the hits in order.
//
// Columns so far: Name (with the file-type icon) and Path.

#include "SearchTypes.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

class IndexStore;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, PathColumn, ColumnCount };
    enum Role {
        HitIdRole = Qt::UserRole + 1, // quint32: the hit's record id
        IsDirRole,                    // bool
        SelectedRole,                 // bool: the row is the window's selection
    };

    explicit ResultsModel(IndexStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The hit of a row; null outside the list.
    const SearchHit *hitAt(int row) const;
    // The first row whose hit has `id`, or -1.
    int rowOf(quint32 id) const;

    // The record id the window has selected; rows with it are drawn
    // selected. It is kept when the hits change.
    void setSelectedId(std::optional<quint32> id);

private:
    void reload();

    IndexStore &store_;
    QList<SearchHit> hits_; // a copy: the list is shared, not duplicated
    std::optional<quint32> selected_;
};

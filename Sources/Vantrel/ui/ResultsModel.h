#pragma once

// The published hits of the index service as a table, one row per hit in
// the service's order. The model never sorts or filters: sorting is a
// change of the search request, and the engine returns the hits in order.
//
// Columns: Name (with the file-type icon), Path, Size ("—" for a folder)
// and Modified ("yy/MM/dd HH:mm" in the local time zone). Each cell's text,
// font, colour and alignment come from data(), so the delegate that draws
// a row only lays them out.
//
// The selection is a record id, held here for the search window (its one
// holder), so the selected row can be drawn. The two rules of the
// keyboard over the list and an id (which hit the commands act on, where a
// step moves the selection) are here too, as functions of the list.

#include "service/SearchTypes.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

class IndexStore;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, PathColumn, SizeColumn, MtimeColumn, ColumnCount };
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
    // selected. When the hits change the selection follows its file: to
    // the new id of the selected path, or (the path not among the new
    // rows) it stays, unless its id now names another file.
    void setSelectedId(std::optional<quint32> id);
    std::optional<quint32> selectedId() const { return selected_; }

signals:
    void selectedIdChanged();

public:
    // ---- Cell texts ----

    // The Size cell: "—" for a directory, else humanSize of the size.
    static QString sizeText(const SearchHit &hit);
    // The Modified cell: the time in the local time zone as "yy/MM/dd HH:mm"
    // with the system locale's digits; empty for an unknown time.
    static QString mtimeText(const QDateTime &mtime);

    // ---- The keyboard's rules over a list and a selected id ----

    // The hit the commands act on: the first hit with the selected id, else
    // the first hit, else none.
    static std::optional<SearchHit> currentHit(const QList<SearchHit> &hits, std::optional<quint32> selected);
    // The id selected after moving `step` rows: from the selected hit's row,
    // or from just above the first row when no hit has the selected id,
    // clamped to the list. None only for an empty list (nothing moves).
    static std::optional<quint32> moved(const QList<SearchHit> &hits, std::optional<quint32> selected, int step);

private:
    void reload();
    // Moves the selection along with the new hits; true when it changed.
    bool followSelection();

    IndexStore &store_;
    QList<SearchHit> hits_; // a copy: the list is shared, not duplicated
    std::optional<quint32> selected_;
    // The path of the selected hit when it was selected: ids name other
    // records once the index changed.
    QString selectedPath_;
};

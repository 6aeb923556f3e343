#include "ResultsModel.h"

#include "IconCache.h"
#include "IndexStore.h"
#include "Theme.h"

ResultsModel::ResultsModel(IndexStore &store, QObject *parent)
    : QAbstractTableModel(parent), store_(store), hits_(store.hits())
{
    connect(&store_, &IndexStore::hitsChanged, this, &ResultsModel::reload);
}

void ResultsModel::reload()
{
    // Every search replaces the whole list.
    beginResetModel();
    hits_ = store_.hits();
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

int ResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const SearchHit *ResultsModel::hitAt(int row) const
{
    if (row < 0 || row >= hits_.size())
        return nullptr;
    return &hits_.at(row);
}

int ResultsModel::rowOf(quint32 id) const
{
    for (qsizetype i = 0; i < hits_.size(); ++i) {
        if (hits_.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void ResultsModel::setSelectedId(std::optional<quint32> id)
{
    if (id == selected_)
        return;
    const int before = selected_ ? rowOf(*selected_) : -1;
    selected_ = id;
    const int after = selected_ ? rowOf(*selected_) : -1;
    for (int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    const SearchHit *hit = index.isValid() ? hitAt(index.row()) : nullptr;
    if (!hit)
        return {};
    const bool selected = selected_ && *selected_ == hit->id;

    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return index.column() == NameColumn ? hit->name : hit->path;
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return IconCache::shared().icon(*hit);
        return {};
    case Qt::FontRole:
        return index.column() == NameColumn ? Theme::monoBold() : Theme::mono();
    case Qt::ForegroundRole:
        if (index.column() == NameColumn)
            return selected ? Theme::cyan : Theme::text;
        return Theme::textDim;
    case Qt::BackgroundRole:
        if (selected)
            return Theme::sel;
        return {};
    case HitIdRole:
        return hit->id;
    case IsDirRole:
        return hit->isDir;
    case SelectedRole:
        return selected;
    default:
        return {};
    }
}

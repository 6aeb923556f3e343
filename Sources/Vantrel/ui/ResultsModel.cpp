/*
 * Holds its own list of the store's hits, answers the view's cell queries from it, and keeps a
 * selected record id matched to that list. The store's hitsChanged signal drives reload, which
 * swaps the list inside a model reset and lets followSelection find the selected file again.
 * setSelectedId therefore records the path beside the id. The static helpers work from their
 * arguments alone and touch no model state.
 */
#include "ui/ResultsModel.h"

#include "ui/IconCache.h"
#include "service/IndexStore.h"
#include "ui/Theme.h"

#include <QLocale>

#include <algorithm>

namespace {

// The Modified cell's format: two-digit year, month, day, 24-hour time.
constexpr char kMtimeFormat[] = "yy/MM/dd HH:mm";

} // namespace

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
    // Inside the reset, so views that read again afterwards find the selection settled. The signal
    // waits until after endResetModel, when listeners can query rows.
    const bool moved = followSelection();
    endResetModel();
    if (moved)
        emit selectedIdChanged();
}

bool ResultsModel::followSelection()
{
    if (!selected_)
        return false;
    // The path is empty when the id was not listed at the time it was selected. Such an id is kept
    // unchanged by both loops.
    if (!selectedPath_.isEmpty()) {
        for (const SearchHit &hit : std::as_const(hits_)) {
            if (hit.path == selectedPath_) {
                // With "/a" selected as id 7, a new list holding "/a" as id 12 moves the selection
                // to 12. If "/a" is still 7, nothing changed and no signal is due.
                if (hit.id == *selected_)
                    return false;
                selected_ = hit.id;
                return true;
            }
        }
    }
    // The path is not among the new rows. Its id stays selected (the row
    // may come back with the next search), unless it now names another file.
    for (const SearchHit &hit : std::as_const(hits_)) {
        if (hit.id == *selected_ && !selectedPath_.isEmpty() && hit.path != selectedPath_) {
            selected_.reset();
            selectedPath_.clear();
            return true;
        }
    }
    return false;
}

int ResultsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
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
    // Points into hits_, so it is good only until the next reload. Callers that run other code
    // first need a copy.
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
    // Looked up before selected_ changes, because the old row has to be repaired as well as the
    // new one. An id that is not listed gives -1 and is skipped below.
    const int before = selected_ ? rowOf(*selected_) : -1;
    selected_ = id;
    const int row = id ? rowOf(*id) : -1;
    selectedPath_ = row >= 0 ? hits_.at(row).path : QString();
    const int after = selected_ ? rowOf(*selected_) : -1;
    for (int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    emit selectedIdChanged();
}

QString ResultsModel::sizeText(const SearchHit &hit)
{
    return hit.isDir ? QStringLiteral("—") : humanSize(hit.size);
}

QString ResultsModel::mtimeText(const QDateTime &mtime)
{
    if (!mtime.isValid())
        return {};
    return QLocale::system().toString(mtime.toLocalTime(), QLatin1String(kMtimeFormat));
}

std::optional<SearchHit> ResultsModel::currentHit(const QList<SearchHit> &hits, std::optional<quint32> selected)
{
    if (selected) {
        for (const SearchHit &hit : hits) {
            if (hit.id == *selected)
                return hit;
        }
    }
    if (!hits.isEmpty())
        return hits.first();
    return std::nullopt;
}

std::optional<quint32> ResultsModel::moved(const QList<SearchHit> &hits, std::optional<quint32> selected, int step)
{
    if (hits.isEmpty())
        return std::nullopt;
    // From the selected row; with none listed, from just above the first
    // row, so Down and Up both land on the first one.
    qint64 target = static_cast<qint64>(step) - 1;
    if (selected) {
        for (qsizetype i = 0; i < hits.size(); ++i) {
            if (hits.at(i).id == *selected) {
                // Added in 64 bits so a large step cannot overflow. In a list of 5, row 4 with
                // step 1 gives 5, which the clamp brings back to 4.
                target = static_cast<qint64>(i) + step;
                break;
            }
        }
    }
    target = std::clamp<qint64>(target, 0, hits.size() - 1);
    return hits.at(static_cast<qsizetype>(target)).id;
}

QVariant ResultsModel::data(const QModelIndex &index, int role) const
{
    const SearchHit *hit = index.isValid() ? hitAt(index.row()) : nullptr;
    if (!hit)
        return {};
    // Compared by id, not by row, so the mark follows the record wherever it is listed.
    const bool selected = selected_ && *selected_ == hit->id;
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case NameColumn:
            return hit->name;
        case PathColumn:
            return hit->path;
        case SizeColumn:
            return sizeText(*hit);
        case MtimeColumn:
            return mtimeText(hit->mtime);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (column == NameColumn || column == PathColumn)
            return column == NameColumn ? hit->name : hit->path;
        return {};
    case Qt::DecorationRole:
        if (column == NameColumn)
            return IconCache::shared().icon(*hit);
        return {};
    case Qt::FontRole:
        return column == NameColumn ? Theme::monoBold() : Theme::mono();
    case Qt::ForegroundRole:
        switch (column) {
        case NameColumn:
            return selected ? Theme::cyan : Theme::text;
        case MtimeColumn:
            return Theme::alpha(Theme::textDim, 0.85);
        default:
            return Theme::textDim;
        }
    case Qt::TextAlignmentRole:
        if (column == SizeColumn || column == MtimeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignTrailing | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        // The selection takes precedence over the stripe. Rows count from 0, so the second, fourth
        // and so on are striped; the others return an invalid value, which the delegate leaves
        // unfilled.
        if (selected)
            return Theme::sel;
        if (index.row() % 2 == 1)
            return Theme::alpha(Theme::panel, 0.35);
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

/*
 * Builds the dialogs' list widgets with a fixed item height through a private delegate. It also
 * offers helpers that read and set the single selection and collect the item texts.
 */
#include "ListBox.h"

#include <QStyledItemDelegate>

namespace qv {

namespace {

class TItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The style's width is kept and only the height is replaced, so every row is kListItemHeight
    // tall; setUniformItemSizes lets the view rely on that.
    return {QStyledItemDelegate::sizeHint(option, index).width(), kListItemHeight};
  }
};

}  // namespace

QListWidget* MakeListBox(QWidget* parent, const QString& name, QRect place) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setGeometry(place);
  list->setItemDelegate(new TItemDelegate(list));
  list->setUniformItemSizes(true);
  list->setTextElideMode(Qt::ElideRight);
  list->setWordWrap(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

int ItemIndex(const QListWidget& list) {
  const QList<QListWidgetItem*> selected = list.selectedItems();
  // Reads the selection rather than currentRow, so a focused but unselected item gives -1.
  return selected.isEmpty() ? -1 : list.row(selected.constFirst());
}

void SetItemIndex(QListWidget& list, int row) {
  // ClearAndSelect drops any earlier selection, so ItemIndex then returns this row.
  list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

QStringList ListBoxTexts(const QListWidget& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  return texts;
}

}  // namespace qv

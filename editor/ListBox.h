#pragma once
// The dialogs' list boxes: items 25 pixels high, each text on one line,
// vertically centred, drawn in the list's own selection colours.
#include <QListWidget>

namespace qv {

inline constexpr int kListItemHeight = 25;

// A list box of the dialogs, with its object name.
QListWidget* MakeListBox(QWidget* parent, const QString& name, QRect place);

// The selected item's row, -1 when none is selected (the current item of
// the keyboard focus alone does not count).
int ItemIndex(const QListWidget& list);
// Selects the item of that row and makes it the current one.
void SetItemIndex(QListWidget& list, int row);

// Every item's text, in order.
QStringList ListBoxTexts(const QListWidget& list);

}  // namespace qv

#pragma once
// The open-picture dialog: Qt's own file dialog (it matches patterns in any
// case and has room for a preview) with the picture types and a preview of
// the file under the cursor.
#include <QString>
#include <QStringList>

class QWidget;

namespace qv {

// The filter in the class library's form: description "|" patterns "|" ...
extern const QString PictureFileFilter;

// "desc|p1;p2|..." as Qt's name filters "desc (p1 p2)".
QStringList NameFilters(const QString& filter);

// The chosen file, or "" when the user cancelled.
QString ChoosePictureFileDialog(QWidget* parent);

}  // namespace qv

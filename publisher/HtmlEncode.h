#pragma once
// The escaping every user text passes on its way into a published page.
#include <QString>
#include <string>

namespace qv {

// Escapes & " ' < > and pairs of blanks (and, with lineBreaks, CR LF, LF and
// CR as <br>), in that order and without looking again at what a step put
// in, then encodes the result as UTF-8.  A lone surrogate becomes U+FFFD.
std::string HtmlEncodeToUtf8(const QString& text, bool lineBreaks);

// UTF-16 to UTF-8 with a lone surrogate as U+FFFD.
std::string Utf16ToUtf8(QStringView text);

}  // namespace qv

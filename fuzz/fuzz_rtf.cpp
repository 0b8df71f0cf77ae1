// Feeds arbitrary bytes to the RTF reader of the rich-text panes and lays the
// result out as a pane would.  Bad bytes must never crash, hang or grow the
// document without bound, and every link shown must be one that was reported.
#include <sanitizer/lsan_interface.h>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "richtext/RtfReader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<QGuiApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
  }();
  QTextDocument document;
  int reported = 0;
  const qv::TRtfResult result =
      qv::ReadRtf({reinterpret_cast<const char*>(data), size}, document, {},
                  [&](int index, const QString&) { Require(index == reported++); });
  Require(result.LinkCount == reported);
  Require(document.characterCount() <= qv::kRtfMaxText + 1);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isAnchor()) continue;
      const int index = qv::RtfLinkIndex(QUrl(format.anchorHref()));
      Require(index >= 0 && index < result.LinkCount);
    }
  // Fontconfig keeps what it matched for the process's life; those caches
  // are not leaks of ours.
  __lsan_disable();
  document.setTextWidth(161);
  document.size();
  __lsan_enable();
  return 0;
}

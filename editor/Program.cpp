#include "Program.h"

#include <QStyleFactory>

#include "CloseOnSignals.h"
#include "Fonts.h"
#include "Guard.h"
#include "MainForm.h"
#include "Product.h"
#include "SaveOnDisplayLoss.h"
#include "SingleInstance.h"

namespace qv {

void ApplyProgramLook(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.setFont(DefaultFont(11));
}

int RunProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
  ApplyProgramLook(app);
  Guard(nullptr, [] {
    TSingleInstance instance;
    if (!instance.TryLock()) {
      // A first instance still starting has no window to raise: end silently.
      instance.AskFirstToRaise();
      return;
    }
    TMainForm form(QApplication::arguments().mid(1));
    TCloseOnSignals closeOnSignals(form);
    TSaveOnDisplayLoss saveOnDisplayLoss(form);
    form.show();
    instance.Listen([&form] { Guard(&form, [&form] { form.RestoreAndRaise(); }); });
    QApplication::exec();
  });
  return 0;
}

}  // namespace qv

/*
 * Tests how the main window finds, creates and opens collection files. The naming rule and the
 * extension check are tested as plain functions. The other tests run whole windows, where a
 * TModalScript answers each modal dialog in turn, matched by its object name. Each fixture
 * supplies a program folder with two themes and points the home directory into a temporary folder,
 * so Documents() lies inside it. The file chooser is replaced by a lambda that hands out the
 * entries of Chosen one per call, and a TMessageBoxAnswerer records each refusal text. The
 * preferences fixture starts on an existing collection and records every stored file write and
 * every publish attempt.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "ClickLabel.h"
#include "MainForm.h"
#include "NewCollectionDialog.h"
#include "PreferenceDialog.h"
#include "TestFixtures_test.h"

namespace qv {
namespace {

using test::TModalScript;

// Object names of the modal dialogs; each script step waits for a dialog with one of these names
// and runs its action on it.
const QString kFileMissing = QStringLiteral("FileMissingDialog");
const QString kWizard = QStringLiteral("NewCollectionDialog");
const QString kPreferences = QStringLiteral("PreferenceDialog");

// The refusal that comes before the question when a collection file cannot
// be opened: the start of its text, which names the file.
QString CannotOpen(const QString& path) {
  // Only the prefix of the refusal is built, and the tests compare with startsWith, because the
  // store's own error text follows it and differs with each kind of damage.
  return QStringLiteral("The collection \"") + path + QStringLiteral("\" could not be opened.\n\n");
}

// The question after a refusal: the refusal came first, and the question
// drops its first-start hint.
test::TModalScript::TAction AfterRefusal(const test::TMessageBoxAnswerer& refusals,
                                         test::TModalScript::TAction act) {
  // The answerer is captured by reference, so it must outlive the script. The count is checked
  // when the question appears, which proves the refusal was recorded before it and that there was
  // exactly one.
  return [&refusals, act](QWidget& d) {
    EXPECT_EQ(refusals.Texts.size(), 1u);
    EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("TntLabelHint"))->isHidden());
    act(d);
  };
}

// Walks the naming rule. With nothing present, the bare name is used. Once that is taken, the
// lowest free number from 1 up is used, so an existing "(2)" still leaves "(1)" free. A directory
// named "(1)" counts as taken, and since "(2)" is a file, the next free name is "(3)".
TEST(MainFormCollections, ANewCollectionTakesTheFirstFreeName) {
  QTemporaryDir dir;
  const QString folder = dir.path() + u'/';
  auto touch = [&](const QString& name) {
    QFile file(folder + name);
    // Only the existence of the file matters: it is created empty and closed when the QFile leaves
    // scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  };
  EXPECT_EQ(TMainForm::NewCollectionPath(folder), folder + "Photo Gallery Collection.qvc");
  touch(QStringLiteral("Photo Gallery Collection.qvc"));
  EXPECT_EQ(TMainForm::NewCollectionPath(folder), folder + "Photo Gallery Collection (1).qvc");
  touch(QStringLiteral("Photo Gallery Collection (2).qvc"));
  EXPECT_EQ(TMainForm::NewCollectionPath(folder), folder + "Photo Gallery Collection (1).qvc");
  // A folder of that name counts as taken.
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Photo Gallery Collection (1).qvc")));
  EXPECT_EQ(TMainForm::NewCollectionPath(folder), folder + "Photo Gallery Collection (3).qvc");
}

TEST(MainFormCollections, TheExtensionTestIgnoresCase) {
  // Only the suffix of the final path component counts, in any letter case. A file named just
  // ".qvc" passes, while ".qvcx" fails, and so does a ".qvc" directory in the middle of the path.
  const std::vector<std::pair<QString, bool>> cases = {
      {QStringLiteral("/home/jane/Photos.qvc"), true},
      {QStringLiteral("/home/jane/Photos.QvC"), true},
      {QStringLiteral("/home/jane/.qvc"), true},
      {QStringLiteral("/home/jane/Photos.qvcx"), false},
      {QStringLiteral("/home/jane/Photos.qvs"), false},
      {QStringLiteral("/home/jane.qvc/Photos"), false},
  };
  for (const auto& [path, accepted] : cases)
    EXPECT_EQ(TMainForm::HasCollectionExtension(path), accepted) << path.toStdString();
}

class MainFormCollectionsTest : public testing::Test {
 protected:
  // Every test gets resources with two themes; the theme IDs and pad colors asserted below come
  // from them.
  void SetUp() override { Fixture.MakeResources(test::TwoThemes()); }

  // A window started with no collection known.
  std::unique_ptr<TMainForm> StartEmpty() {
    // An empty argument list: no collection is named on the command line, so the window uses the
    // stored last collection or asks for one.
    auto form = std::make_unique<TMainForm>(QStringList{}, Fixture.ProgramFolder);
    // QStringList::value returns a default-constructed string past the end instead of failing.
    // ChooserCalls counts every call, including those past the end.
    form->ChooseCollectionFile = [this](QWidget*) { return Chosen.value(ChooserCalls++); };
    form->show();
    // Startup runs in the event loop, and the scripted modal questions are answered during it; the
    // form is handed back only once it reports StartupDone.
    test::ProcessUntil([&] { return form->StartupDone(); });
    return form;
  }

  QString Documents() const { return Home + QStringLiteral("/Documents/"); }

  test::TProgramFixture Fixture;
  // This is declared after Fixture, so the fixture's temporary directory already exists when this
  // path is built, because members are constructed in declaration order.
  QString Home = Fixture.Dir.path() + QStringLiteral("/home");
  // Keeps the home directory pointed at Home for the fixture's lifetime, which places Documents()
  // inside the temporary directory.
  test::TScopedHome ScopedHome{Home};
  // What the file chooser answers, one after the other.
  QStringList Chosen;
  int ChooserCalls = 0;
};

TEST_F(MainFormCollectionsTest, AFirstStartMakesACollectionInTheDocumentsFolder) {
  // Return on the missing-file question leads to the wizard here, and two Next clicks accept the
  // wizard's defaults.
  TModalScript script({{kFileMissing, test::Press(Qt::Key_Return)},
                       {kWizard, test::Click(QStringLiteral("TntButtonNext"))},
                       {kWizard, test::Click(QStringLiteral("TntButtonNext"))}});
  auto form = StartEmpty();
  ASSERT_TRUE(script.Done());
  const QString path = Documents() + QStringLiteral("Photo Gallery Collection.qvc");
  EXPECT_TRUE(QFileInfo(path).isFile());
  // This stored path is what the second start below reads to reopen the collection without asking.
  EXPECT_EQ(form->AppVars.LastCollectionSFSFile, path);
  ASSERT_NE(form->ShownGallery, nullptr);
  EXPECT_EQ(form->ShownGallery->Title(), QStringLiteral("Photos"));
  // The defaults leave the collection title empty, so the heading shows only the gallery title,
  // without the "title: " prefix seen in the other tests.
  EXPECT_TRUE(form->AppVars.CollectionTitle.isEmpty());
  EXPECT_EQ(form->LabelLeftPadHeading->text(), QStringLiteral("Photos"));
  EXPECT_EQ(form->AppVars.PadColor, 0x00112233);
  EXPECT_TRUE(form->isVisible());
  form->close();
  form.reset();  // one program at a time holds the containers

  // The next start asks nothing and opens it again.
  TModalScript never({{kFileMissing, test::CloseBox}});
  auto again = StartEmpty();
  EXPECT_EQ(never.StepsDone(), 0u);
  ASSERT_NE(again->ShownGallery, nullptr);
  EXPECT_EQ(again->AppVars.LastCollectionSFSFile, path);
}

TEST_F(MainFormCollectionsTest, AFailedNewOrOpenAsksAgainUntilACollectionOpens) {
  Fixture.MakeCollection(QStringLiteral("Jane's Photos"), {{"1", QStringLiteral("Wedding")}});
  // Not a container, though its name says so.
  const QString damaged = Fixture.Dir.path() + QStringLiteral("/Damaged.qvc");
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  // The chooser answers in this order: a text file, a damaged container, then the real collection,
  // so ChooserCalls ends at 3.
  Chosen = {Fixture.Dir.path() + QStringLiteral("/notes.txt"), damaged, Fixture.CollectionPath};
  const auto open = test::Click(QStringLiteral("TntButtonOpen"));
  test::TMessageBoxAnswerer refusals;
  // Cancelling the wizard brings the question back. The first Open picks the .txt file, which is
  // rejected with no message. The second picks the damaged file, which is refused with one
  // message. The third opens the collection.
  TModalScript script({{kFileMissing, test::Click(QStringLiteral("TntButtonNew"))},
                       {kWizard, test::Click(QStringLiteral("TntButtonCancel"))},
                       // The wrong extension: the question stays.
                       {kFileMissing, open},
                       // The damaged file is taken, cannot be opened: the
                       // user hears why, and the question comes again.
                       {kFileMissing, open},
                       {kFileMissing, AfterRefusal(refusals, open)}});
  auto form = StartEmpty();
  ASSERT_TRUE(script.Done());
  EXPECT_EQ(ChooserCalls, 3);
  ASSERT_EQ(refusals.Texts.size(), 1u);
  EXPECT_TRUE(refusals.Texts[0].startsWith(CannotOpen(damaged))) << refusals.Texts[0].toStdString();
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(form->ShownGallery, nullptr);
  EXPECT_EQ(form->ShownGallery->Title(), QStringLiteral("Wedding"));
  EXPECT_EQ(form->AppVars.LastCollectionSFSFile, Fixture.CollectionPath);
  // The cancelled wizard left no new collection in Documents.
  EXPECT_FALSE(QFileInfo::exists(Documents() + QStringLiteral("Photo Gallery Collection.qvc")));
}

// A damaged collection is no first start: a message names the file and the
// store's error, the question comes without the first-start hint, and the
// file stays as it was; declining the question ends the program.
TEST_F(MainFormCollectionsTest, ADamagedCollectionSaysWhyAndStaysAsItWas) {
  struct TCase {
    const char* Name;
    std::function<void(QByteArray&)> Damage;
  };
  // The collection must be larger than twice this size (asserted below), so the overwrite in the
  // first case stays inside the file.
  constexpr qsizetype k64KB = 64 * 1024;
  const TCase cases[] = {
      {"64 KB overwritten in the middle",
       [](QByteArray& b) {
         // Overwrites 64 KB centred on the middle. For example, in a 200 KB file, the bytes from
         // 68 KB to 132 KB are replaced with the fill byte, and the size stays the same.
         b.replace(b.size() / 2 - k64KB / 2, k64KB, QByteArray(k64KB, '\xA5'));
       }},
      {"cut in half", [](QByteArray& b) { b.truncate(b.size() / 2); }},
      {"not a container", [](QByteArray& b) { b = "not a container"; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh fixture for each case, so each kind of damage starts from an intact collection.
    test::TProgramFixture fixture;
    fixture.MakeResources(test::TwoThemes());
    std::vector<test::TSlotSetup> pictures;
    // Ten picture slots enlarge the container, so that the size assertion below holds.
    for (int slot = 1; slot <= 10; ++slot)
      pictures.push_back({slot, QStringLiteral("P"), {}, Qt::red});
    fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")}, {"2", QStringLiteral("Holiday")}},
                           pictures);
    QByteArray bytes = test::ReadDiskFile(fixture.CollectionPath);
    ASSERT_GT(bytes.size(), 2 * k64KB);
    c.Damage(bytes);
    test::WriteDiskFile(fixture.CollectionPath, bytes);

    test::TMessageBoxAnswerer refusals;
    // Escape declines the question. The window then never shows, and no container stays open.
    TModalScript script({{kFileMissing, AfterRefusal(refusals, test::Press(Qt::Key_Escape))}});
    auto form = test::StartForm(fixture);
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(refusals.Texts.size(), 1u);
    const QString& text = refusals.Texts[0];
    EXPECT_TRUE(text.startsWith(CannotOpen(fixture.CollectionPath))) << text.toStdString();
    // The store's own error follows.
    EXPECT_GT(text.size(), CannotOpen(fixture.CollectionPath).size()) << text.toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Store.CollectionContainer, nullptr);
    form.reset();
    // Read after the form is destroyed, so a write on close would also show: the damaged bytes
    // must be exactly as they were written.
    EXPECT_EQ(test::ReadDiskFile(fixture.CollectionPath), bytes);
  }
}

class MainFormPreferences : public MainFormCollectionsTest {
 protected:
  void SetUp() override {
    MainFormCollectionsTest::SetUp();
    Fixture.MakeCollection(QStringLiteral("Jane's Photos"),
                           {{"1", QStringLiteral("Wedding")}, {"2", QStringLiteral("Holiday")}});
    Form = test::StartForm(Fixture);
    // The chooser is replaced after StartForm, which starts the window without it. Later Open
    // clicks use Chosen, as in StartEmpty.
    Form->ChooseCollectionFile = [this](QWidget*) { return Chosen.value(ChooserCalls++); };
    Form->Store.Connection.FTPHost = QStringLiteral("ftp.example.com");
    // Replaces the publish dialog. It counts runs, captures PublishAll and the settings stored at
    // that moment, and returns false, so nothing is sent.
    Form->PublishDialog = [this](TMainForm& form, TPublishRun&) {
      ++Publishes;
      PublishAllDuringRun = form.AppVars.PublishAll;
      PublishedSettings = test::ReadStored(Fixture.SettingsPath(), "\\Settings.xml");
      return false;
    };
    // Records every stored file written, in order; the first preferences test checks that order
    // before the dialog shows.
    QObject::connect(&Form->Store, &TCollectionStore::StoredFileWritten,
                     [this](const QString& name) { Written.push_back(name.toStdString()); });
  }

  // The steps are queued before the click, because the dialog runs modally inside click(). Done
  // fails the test if any step never ran.
  void Preferences(std::vector<TModalScript::TStep> steps) {
    TModalScript script(std::move(steps));
    Form->ToolButtonPreference->click();
    ASSERT_TRUE(script.Done());
  }

  // A second collection, in theme "14", showing its gallery "5".
  QString OtherCollection() {
    Other.MakeCollection(QStringLiteral("Bob"), {{"5", QStringLiteral("Boats")}});
    // Stores theme "14" in that collection's settings; opening it must switch the window to that
    // theme.
    Other.SetCollectionSettings("14", "1", "0", QStringLiteral("Bob"));
    return Other.CollectionPath;
  }

  std::unique_ptr<TMainForm> Form;
  // A second program fixture, so the other collection lives in its own temporary directory.
  test::TProgramFixture Other;
  std::vector<std::string> Written;
  int Publishes = 0;
  // The program settings as stored when the publish started.
  std::string PublishedSettings;
  bool PublishAllDuringRun = false;
};

TEST_F(MainFormPreferences, SavesFirstAndStoresTheLinkSettingOnOkOnly) {
  const auto toggle = [](QWidget& d) {
    dynamic_cast<TPreferenceDialog&>(d).TntCheckBoxShowLink->click();
  };
  Preferences({{kPreferences, [&](QWidget& d) {
                  // The shown gallery, the list and the settings are saved
                  // before the dialog shows.
                  EXPECT_EQ(Written, (std::vector<std::string>{"\\qvl_1.xml", "\\GalleryList.xml",
                                                               "\\Settings.xml"}));
                  toggle(d);
                  test::Click(QStringLiteral("TntButtonCancel"))(d);
                }}});
  // A new user's window shows the link.
  EXPECT_TRUE(Form->AppVars.ShowLink);
  // Cancel discarded the toggle: the modified flag stays down and the link stays visible.
  EXPECT_FALSE(Form->AppVars.ShowLinkModified);
  EXPECT_FALSE(Form->ImageLink->isHidden());

  Preferences({{kPreferences, [&](QWidget& d) {
                  toggle(d);
                  test::PressKey(d, Qt::Key_Return);
                }}});
  // OK keeps the toggle: the flag rises, the link hides and the settings file holds "n". None of
  // this needs a publish.
  EXPECT_FALSE(Form->AppVars.ShowLink);
  EXPECT_TRUE(Form->AppVars.ShowLinkModified);
  EXPECT_TRUE(Form->ImageLink->isHidden());
  const std::string settings = test::ReadStored(Fixture.SettingsPath(), "\\Settings.xml");
  EXPECT_NE(settings.find("ShowLink = \"n\""), std::string::npos) << settings;
  EXPECT_EQ(Publishes, 0);
  EXPECT_FALSE(Form->AppVars.PublishAll);
}

TEST_F(MainFormPreferences, PublishAllStoresTheLinkThenPublishesEverything) {
  // Publish both stores the changed setting and starts a publish of everything.
  Preferences({{kPreferences, [](QWidget& d) {
                  dynamic_cast<TPreferenceDialog&>(d).TntCheckBoxShowLink->click();
                  test::Click(QStringLiteral("TntButtonPublish"))(d);
                }}});
  EXPECT_EQ(Publishes, 1);
  // The captured settings show the new value was already stored when the publish began.
  EXPECT_NE(PublishedSettings.find("ShowLink = \"n\""), std::string::npos) << PublishedSettings;
  // PublishAll is raised during the run; after an OK without a publish, the previous test shows it
  // false.
  EXPECT_TRUE(PublishAllDuringRun);
}

TEST_F(MainFormPreferences, OpenShowsTheOtherCollectionInItsOwnTheme) {
  // The pad color of the starting theme, to compare with the color after the switch.
  ASSERT_EQ(Form->AppVars.PadColor, 0x00112233);
  Chosen = {OtherCollection()};
  // Open from preferences replaces the collection. The gallery, theme, pad color, heading and
  // labels must all come from the other collection.
  Preferences({{kPreferences, test::Click(QStringLiteral("TntButtonOpen"))}});
  EXPECT_EQ(Form->AppVars.LastCollectionSFSFile, Other.CollectionPath);
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->ShownGallery->ID, "5");
  EXPECT_EQ(Form->AppVars.LastThemeID, "14");
  EXPECT_EQ(Form->AppVars.PadColor, 0x00445566);
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Bob: Boats"));
  // No label of the first collection's galleries is left over.
  EXPECT_EQ(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_2")), nullptr);
  EXPECT_NE(Form->findChild<TClickLabel*>(QStringLiteral("GalleryLabel_5")), nullptr);
}

TEST_F(MainFormPreferences, AWrongPickChangesNothing) {
  // The wrong extension is rejected with no message and the dialog stays open. After Cancel, the
  // open collection, its two galleries and the shown gallery are unchanged.
  Chosen = {Fixture.Dir.path() + QStringLiteral("/Photos.qvcx")};
  Preferences({{kPreferences, [](QWidget& d) {
                  test::Click(QStringLiteral("TntButtonOpen"))(d);
                  EXPECT_TRUE(d.isVisible());
                  test::Click(QStringLiteral("TntButtonCancel"))(d);
                }}});
  EXPECT_EQ(ChooserCalls, 1);
  EXPECT_NE(Form->Store.CollectionContainer, nullptr);
  EXPECT_EQ(Form->Store.GalleryList.Count(), 2);
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->ShownGallery->ID, "1");
  EXPECT_EQ(Form->AppVars.LastCollectionSFSFile, Fixture.CollectionPath);
}

TEST_F(MainFormPreferences, OpeningADamagedFileAsksForAnotherCollection) {
  // The upper-case ".QVC" passes the extension check, so the file gets as far as the store's
  // refusal and is not dropped silently.
  const QString damaged = Fixture.Dir.path() + QStringLiteral("/Damaged.QVC");
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
  }
  Chosen = {damaged, OtherCollection()};
  test::TMessageBoxAnswerer refusals;
  // After the refusal, the missing-file question appears, and its Open loads the other collection
  // from the second entry of Chosen.
  Preferences(
      {{kPreferences, test::Click(QStringLiteral("TntButtonOpen"))},
       {kFileMissing, AfterRefusal(refusals, test::Click(QStringLiteral("TntButtonOpen")))}});
  ASSERT_EQ(refusals.Texts.size(), 1u);
  EXPECT_TRUE(refusals.Texts[0].startsWith(CannotOpen(damaged))) << refusals.Texts[0].toStdString();
  EXPECT_TRUE(Form->isVisible());
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->ShownGallery->ID, "5");
}

TEST_F(MainFormPreferences, NewMakesAndShowsACollectionBesideTheTakenName) {
  QDir().mkpath(Documents());
  // A file already takes the first name, so New must pick "(1)".
  QFile(Documents() + QStringLiteral("Photo Gallery Collection.qvc")).open(QIODevice::WriteOnly);
  Preferences({{kPreferences, test::Click(QStringLiteral("TntButtonNew"))},
               {kWizard, [](QWidget& d) {
                  auto& wizard = dynamic_cast<TNewCollectionDialog&>(d);
                  wizard.TntButtonNext->click();
                  wizard.TntEditName->setText(QStringLiteral("Bob"));
                  wizard.TntEditTitle->setText(QStringLiteral("Boats"));
                  wizard.TntButtonNext->click();
                }}});
  const QString path = Documents() + QStringLiteral("Photo Gallery Collection (1).qvc");
  EXPECT_EQ(Form->AppVars.LastCollectionSFSFile, path);
  EXPECT_TRUE(QFileInfo(path).isFile());
  ASSERT_NE(Form->ShownGallery, nullptr);
  EXPECT_EQ(Form->LabelLeftPadHeading->text(), QStringLiteral("Bob: Boats"));
  // The new collection's gallery is shown scrolled to the top.
  EXPECT_EQ(Form->TntScrollBox1->verticalScrollBar()->value(), 0);
  // The first collection was saved and closed untouched.
  EXPECT_NE(test::ReadStored(Fixture.CollectionPath, "\\GalleryList.xml").find("Holiday"),
            std::string::npos);
}

}  // namespace
}  // namespace qv

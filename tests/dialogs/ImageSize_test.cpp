// Pasted image names and files, the image size dialog and the about box.
#include "dialogs/AboutDialog.h"
#include "dialogs/ImageSizeDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "DialogTestApplication.h"
#include "DialogTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Covers the path of a pasted picture from a fresh name through the name check to a new PNG on
// disk, then the dialog that sets an image width, and the about box. The clipboard is shared by
// the whole process, so the fixture clears it after each test and gives each one its own folder.
// The dialog tests type or click as a user would and read the edit, the error line and the dialog
// result. Each of them calls DialogTestApplication first, because Qt widgets need an application
// object.
class PastedImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    DialogTestApplication();
    // The array is writable because mkdtemp fills in the X characters in place.
    char pattern[] = "/tmp/pasted-image-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    QGuiApplication::clipboard()->clear();
    fs::remove_all(Dir);
  }
  // Sorted, since the directory iterator promises no order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The picture is wider than high and has one blue pixel at the far corner, (2, 1), so swapped
  // sides or a mirrored image would be noticed. The format has no alpha channel, so colours come
  // back exactly.
  static QImage Picture() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 20));
    image.setPixel(2, 1, qRgb(0, 0, 255));
    return image;
  }
  fs::path Dir;
};

TEST_F(PastedImageTest, NewNamesAreFreshLowerCaseGuids) {
  const QRegularExpression form("^image-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.png$");
  std::set<std::string> names;
  // The set drops duplicates, so 200 names left at the end mean that no two draws were equal.
  for (int i = 0; i < 200; ++i) {
    const std::string name = NewPastedImageName();
    // 6 characters for the prefix, 36 for the identifier with its four hyphens and 4 for the
    // extension make 46.
    EXPECT_EQ(name.size(), 46u);
    EXPECT_TRUE(form.match(QString::fromStdString(name)).hasMatch()) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u);
}

TEST_F(PastedImageTest, NameRules) {
  // A file, a folder and a link each block their name, and all three give the same message.
  std::ofstream(Dir / "taken.png") << "x";
  fs::create_directory(Dir / "folder.png");
  fs::create_symlink(Dir / "taken.png", Dir / "link.png");
  const std::string folder = Dir.string();
  // The extension may have any case and is kept as typed. Nothing is trimmed: the blank after
  // plot.png means the name no longer ends in the extension. Names with a slash or backslash get
  // the filename message, other forbidden characters the one about characters.
  const struct {
    std::string Name;
    std::string Error;  // empty: accepted
  } cases[] = {
      {"plot.png", ""},
      {"plot.PNG", ""},
      {"image-0f.Png", ""},
      {"plot.png ", "Enter a PNG filename in the current folder."},
      {"", "Enter a PNG filename in the current folder."},
      {"plot.jpg", "Enter a PNG filename in the current folder."},
      {"plot", "Enter a PNG filename in the current folder."},
      {"sub/plot.png", "Enter a PNG filename in the current folder."},
      {"sub\\plot.png", "Enter a PNG filename in the current folder."},
      {"../plot.png", "Enter a PNG filename in the current folder."},
      {"plot (1).png", "The image filename contains an unsupported character."},
      {"plot[1].png", "The image filename contains an unsupported character."},
      {"a\tb.png", "The image filename contains an unsupported character."},
      {"a\"b.png", "The image filename contains an unsupported character."},
      {"a*b.png", "The image filename contains an unsupported character."},
      {"a:b.png", "The image filename contains an unsupported character."},
      {"a<b>.png", "The image filename contains an unsupported character."},
      {"a?.png", "The image filename contains an unsupported character."},
      {"a|b.png", "The image filename contains an unsupported character."},
      {"taken.png", "A file with this name already exists."},
      {"folder.png", "A file with this name already exists."},
      {"link.png", "A file with this name already exists."},
  };
  for (const auto& c : cases) {
    std::string path;
    // The path is assigned only if the check returns, so after a refusal it stays empty and is not
    // compared.
    const std::string message = MessageOf([&] { path = CheckPastedImageName(folder, c.Name); });
    EXPECT_EQ(message, c.Error.empty() ? "(no error)" : c.Error) << "[" << c.Name << "]";
    if (c.Error.empty()) {
      EXPECT_EQ(path, folder + "/" + c.Name);
    }
  }
  // A trailing slash on the folder is not doubled in the result.
  EXPECT_EQ(CheckPastedImageName(folder + "/", "plot.png"), folder + "/plot.png");
}

TEST_F(PastedImageTest, ClipboardImageIsWrittenAsANewPng) {
  QGuiApplication::clipboard()->setImage(Picture());
  const std::string name = NewPastedImageName();
  const std::string path = SaveClipboardImage(Dir.string(), name);
  EXPECT_EQ(path, (Dir / name).string());
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
  // The file on disk has to be a real PNG by its signature, not merely by its name.
  EXPECT_EQ(ReadFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n");
  const QImage back(QString::fromStdString(path));
  EXPECT_EQ(back.size(), QSize(3, 2));
  // PNG is lossless, so the pixels must match exactly after the round trip.
  EXPECT_EQ(back.pixel(0, 0), qRgb(200, 10, 20));
  EXPECT_EQ(back.pixel(2, 1), qRgb(0, 0, 255));

  // The same name again is refused and the first file stays as it was.
  const std::string first = ReadFile(path);
  // A different picture is put on the clipboard, so that an overwrite could not go unnoticed as
  // identical bytes.
  QImage other(5, 5, QImage::Format_RGB32);
  other.fill(Qt::green);
  QGuiApplication::clipboard()->setImage(other);
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), name); }), "A file with this name already exists.");
  EXPECT_EQ(ReadFile(path), first);

  // A dangling link under the name is not followed: nothing is written where it points.
  const std::string second = NewPastedImageName();
  // Opening through the link would create target.png. Refusing the name keeps the write from
  // landing in another place.
  fs::create_symlink(Dir / "target.png", Dir / second);
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), second); }), "A file with this name already exists.");
  EXPECT_FALSE(fs::exists(Dir / "target.png"));
  // Both names are random, so their order is not known beforehand and the expected list is sorted
  // as well.
  std::vector<std::string> expected{name, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

TEST_F(PastedImageTest, ClipboardFailuresInOrder) {
  // Two things are wrong at once in the first call, the missing folder and the empty clipboard.
  // The folder is reported, which fixes the order of the checks.
  QGuiApplication::clipboard()->clear();
  const std::string missing = (Dir / "missing").string();
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(missing, "a.png"); }), "Image folder not found: " + missing);
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), "a.png"); }),
            "The clipboard does not contain an image. Copy an image and try again.");
  QGuiApplication::clipboard()->setText("just text");
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), "a.png"); }),
            "The clipboard does not contain an image. Copy an image and try again.");
  // The data announces an image under Qt's own type but holds plain bytes, so it passes the test
  // for an image and fails on reading. The clipboard takes ownership of the object, hence no
  // delete.
  auto* broken = new QMimeData;
  broken->setData("application/x-qt-image", QByteArray("not an image"));
  QGuiApplication::clipboard()->setMimeData(broken);
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), "a.png"); }), "The clipboard image could not be read.");
  // The name is checked again right before writing.
  QGuiApplication::clipboard()->setImage(Picture());
  EXPECT_EQ(MessageOf([&] { SaveClipboardImage(Dir.string(), "a (1).png"); }),
            "The image filename contains an unsupported character.");
  EXPECT_TRUE(Entries().empty());
}

TEST(ImageSizeDialog, AppliesOnlyNormalisedWidths) {
  DialogTestApplication();
  // A refused width stays in the edit as typed, an accepted one is rewritten: 2.50cm becomes
  // 2.5cm. With a limit, lengths are compared in millimetres: 17cm is exactly 170 and passes,
  // while 6.8in is 172.72 and exceeds 172.5. Percentages are not measured against the limit, and
  // without a limit 1e9mm is accepted and written out in full.
  const struct {
    const char* Typed;
    const char* Width;  // left in the edit after Apply
    const char* Error;  // empty: accepted
    double TextWidth = 0; // mm; 0: no limit
  } cases[] = {
      {"80 MM", "80mm", ""},
      {"2.50cm", "2.5cm", ""},
      {" 50% ", "50%", ""},
      {"3IN", "3in", ""},
      {"101%", "101%", "Percentage width must be between 0% and 100%."},
      {"", "", "Use a width such as 50%, 80mm, 8cm, 3in or 240pt."},
      {"80px", "80px", "Use a width such as 50%, 80mm, 8cm, 3in or 240pt."},
      {"0mm", "0mm", "Image width must be a positive number."},
      {"8,5cm", "8,5cm", "Image width must use a point as the decimal separator, such as 8.5cm."},
      {"1e9mm", "1e9mm", "Image width must not exceed the text width of 170mm.", 170},
      {"6.8in", "6.8in", "Image width must not exceed the text width of 172.5mm.", 172.5},
      {"17cm", "17cm", "", 170},
      {"100%", "100%", "", 170},
      {"1e9mm", "1000000000mm", ""},
  };
  for (const auto& c : cases) {
    TImageSizeDialog dialog;
    dialog.TextWidthMm = c.TextWidth;
    EXPECT_EQ(dialog.WidthEdit->text(), "85%");
    dialog.show();
    // The window has to be exposed before simulated mouse and key events are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.WidthEdit->setText(c.Typed);
    // The search returns the first button found; the assertion on its text guards against clicking
    // another one.
    auto* apply = dialog.findChild<QPushButton*>();
    ASSERT_EQ(apply->text(), "Apply");
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(dialog.WidthEdit->text(), c.Width) << c.Typed;
    EXPECT_EQ(dialog.ErrorLabel->text(), c.Error) << c.Typed;
    // The error text is empty for accepted rows, so its first character tells the two outcomes
    // apart.
    if (*c.Error) {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_NE(dialog.result(), QDialog::Accepted);
      // Editing clears the message.
      QTest::keyClicks(dialog.WidthEdit, "x");
      EXPECT_TRUE(dialog.ErrorLabel->text().isEmpty());
    } else {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
  }
}

TEST(ImageSizeDialog, EntryPointReturnsTheNormalisedWidth) {
  DialogTestApplication();
  // The same text is typed in both rows. Only applying it changes the caller's string; cancelling
  // leaves the 40% it came with.
  const struct {
    const char* Typed;
    bool Apply;
    bool Result;
    const char* Width;
  } cases[] = {{"8 CM", true, true, "8cm"}, {"8 CM", false, false, "40%"}};
  for (const auto& c : cases) {
    // ExecuteImageSizeDialog blocks in its own event loop, so the steps are queued before the call
    // and run once the dialog is the active modal widget. The captures by reference stay valid
    // because the call returns within the same pass of the loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TImageSizeDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->WidthEdit->text(), "40%");
      dialog->WidthEdit->setText(c.Typed);
      if (c.Apply)
        dialog->Apply();
      else
        dialog->reject();
    });
    std::string width = "40%";
    EXPECT_EQ(ExecuteImageSizeDialog(nullptr, width), c.Result);
    EXPECT_EQ(width, c.Width);
  }
}

TEST(ImageSizeDialog, FormAndScreenshot) {
  DialogTestApplication();
  TImageSizeDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Image Size");
  EXPECT_EQ(dialog.size(), QSize(460, 230));
  // An invalid width is applied so that the screenshot also shows the error line.
  dialog.WidthEdit->setText("101%");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.Apply();
  // QPixmap::save does not create folders, so the target folder is made first.
  fs::create_directories(ZIDAZIVAV_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dialog.grab().save(ZIDAZIVAV_BINARY_DIR "/screenshots/image-size-dialog.png"));
}

TEST(AboutDialog, PagesLinksAndScreenshot) {
  DialogTestApplication();
  TAboutDialog dialog;
  EXPECT_EQ(dialog.objectName(), "AboutDialog");
  EXPECT_EQ(dialog.windowTitle(), "About NORVO Math");
  EXPECT_EQ(dialog.size(), QSize(780, 640));
  auto* pages = dialog.findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0), "Project");
  EXPECT_EQ(pages->tabText(1), "Author");
  EXPECT_EQ(pages->tabText(2), "Credits");
  // The links are checked by their tooltips, which carry the target address.
  const QList<TLinkLabel*> links = dialog.findChildren<TLinkLabel*>();
  EXPECT_EQ(links.size(), 5);
  for (const TLinkLabel* link : links) EXPECT_TRUE(link->toolTip().startsWith("https://")) << link->text().toStdString();
  bool titled = false;
  // The title label is found by its text among all labels, so its place in the dialog may change
  // without breaking this check.
  for (const QLabel* label : dialog.findChildren<QLabel*>()) titled |= label->text() == "NORVO Math 0.7.0";
  EXPECT_TRUE(titled);

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  fs::create_directories(ZIDAZIVAV_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dialog.grab().save(ZIDAZIVAV_BINARY_DIR "/screenshots/about-dialog.png"));
  // Escape closes the box like Close, with OK.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Escape would normally reject a QDialog; here it has to hide the box and still give Accepted.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace

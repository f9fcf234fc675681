// The window's own small commands: wiring of the commands, Help, About, the Ctrl+M block, the
// editor font size and colours, and the sizing of the workspace pane.
#include "app/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QUrl>
#include <QWheelEvent>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexer.h>
#include <algorithm>
#include <exception>

#include "app/CalcHighlighter.h"
#include "app/FunctionBrowser.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/CommandButton.h"
#include "interpreter/ResourceFolders.h"

namespace {

// EditorZoomSelect names these two limits in its message as plain text, so a change here needs one
// there too.
constexpr int MinEditorFontSize = 6;
constexpr int MaxEditorFontSize = 40;
constexpr int DefaultEditorFontSize = 11;

// EditorColors fills the fields by position, so their order must match its two return lists.
struct TEditorColors {
  QColor Background, Text, Gutter, LineNumbers;
};

TEditorColors EditorColors(bool dark) {
  if (dark) return {QColor(0x00, 0x00, 0x00), QColor(0xE8, 0xE8, 0xE8), QColor(0x20, 0x20, 0x20), QColor(0xB0, 0xB0, 0xB0)};
  const QColor buttonFace = QApplication::palette().color(QPalette::Button);
  return {QColor(0xFF, 0xFF, 0xFF), QColor(0x20, 0x20, 0x20), buttonFace, QColor(0x60, 0x60, 0x60)};
}

// Hands the events of a few child controls to the window's handlers.
class TCommandEvents : public QObject {
public:
  // The owner deletes this object as its QObject child. Form is a plain pointer, so the window
  // must outlive the filter.
  TCommandEvents(TCalcForm* form, QObject* owner) : QObject(owner), Form(form) {}
  // The three targets stay null until WireCommands sets them; a null target matches no watched
  // object, so its branch is simply never taken.
  QObject* EditorViewport = nullptr;
  QObject* ZoomCombo = nullptr;
  QObject* WorkspacePane = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool handled = false;
    if (watched == EditorViewport && event->type() == QEvent::Wheel) {
      Form->Guarded([&] { handled = Form->EditorMouseWheel(static_cast<QWheelEvent*>(event)); });
    } else if (watched == ZoomCombo && event->type() == QEvent::KeyPress) {
      Form->Guarded([&] { handled = Form->EditorZoomKeyDown(static_cast<QKeyEvent*>(event)); });
    } else if (watched == WorkspacePane && event->type() == QEvent::Resize) {
      // The result is left false on purpose: the pane must still receive its own resize event.
      Form->Guarded([&] { Form->WorkspacePaneResize(); });
    }
    return handled || QObject::eventFilter(watched, event);
  }

private:
  TCalcForm* Form;
};

} // namespace

// Meant to run once, after the controls exist: the editor, the combo boxes and WorkspaceBrowser
// are used without a null check, and a second run would connect the handlers twice, so that one
// click acts two times.
void TCalcForm::WireCommands() {
  InputQuery = [this](const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // Wide enough to show the proposed text whole (a pasted image's name has 46 characters).
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
      // Text 300 pixels wide with an average character of 7 gives 314, and 330 with the 16 added
      // below. On a screen with 1000 available pixels the field's minimum stops at 750.
      const int text = edit->fontMetrics().horizontalAdvance(value) + 2 * edit->fontMetrics().averageCharWidth();
      const int limit = screen() ? screen()->availableGeometry().width() * 3 / 4 : text;
      edit->setMinimumWidth(std::min(text + 16, limit));
    }
    // On cancel the caller's value is left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.textValue();
    return true;
  };
  ConfirmYesNo = [this](const QString& caption, const QString& question) {
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No, this);
    // Enter alone therefore never confirms, and any result other than Yes counts as a refusal.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText("Yes");
    box.button(QMessageBox::No)->setText("No");
    return box.exec() == QMessageBox::Yes;
  };
  RunDialog = [](QDialog& dialog) { return dialog.exec(); };
  OpenWithViewer = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };

  // Commands are found by their caption, so a caption changed on the button must be changed here
  // as well; otherwise the command is neither connected nor enabled by this loop.
  const std::pair<const char*, std::function<void()>> toolbar[] = {
      {"Options", [this] { OptionsClick(); }},
      {"Paste Image", [this] { PasteImageClick(); }},
      {"Image Size", [this] { ImageSizeClick(); }},
      {"Plot Editor", [this] { PlotEditorClick(); }},
      {"Table", [this] { TableClick(); }},
      {"Help", [this] { HelpClick(); }},
      {"About", [this] { AboutClick(); }},
  };
  for (TDarkCommand* command : Commands) {
    for (const auto& [caption, handler] : toolbar) {
      if (command->Caption() != caption) continue;
      // The handler is copied into the connection, because the table is gone when this function
      // returns.
      connect(command, &TDarkCommand::OnClick, this, [this, handler] { Guarded(handler); });
      command->setEnabled(true);
    }
  }

  DecimalsCombo->setEnabled(true);
  connect(DecimalsCombo, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { DecimalsChange(); }); });
  OrientationCombo->setEnabled(true);
  connect(OrientationCombo, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { OrientationChange(); }); });
  for (QCheckBox* check : {LineNumbersCheck, DarkEditorCheck}) {
    check->setEnabled(true);
    connect(check, &QCheckBox::toggled, this, [this] { Guarded([this] { ApplyEditorSettings(); }); });
  }
  for (const char* name : {"EditorZoomOut", "EditorZoomIn", "EditorZoomReset"}) {
    auto* button = findChild<QPushButton*>(name);
    if (!button) continue;
    button->setEnabled(true);
    // The tag is the step in points: 0 restores the default size, any other number is added to the
    // current one.
    const int tag = button->property("Tag").toInt();
    connect(button, &QPushButton::clicked, this, [this, tag] { Guarded([&] { EditorZoomClick(tag); }); });
  }
  EditorZoomCombo->setEnabled(true);
  // textActivated comes from a choice by the user only, so the setEditText call in
  // SetEditorFontSize does not lead back here.
  connect(EditorZoomCombo, &QComboBox::textActivated, this, [this] { Guarded([this] { EditorZoomSelect(); }); });

  auto* events = new TCommandEvents(this, this);
  events->EditorViewport = Editor->viewport();
  Editor->viewport()->installEventFilter(events);
  // Keys typed into the size list arrive at its edit field.
  events->ZoomCombo = EditorZoomCombo->lineEdit();
  EditorZoomCombo->lineEdit()->installEventFilter(events);
  if (QWidget* pane = findChild<QWidget*>("WorkspacePane")) {
    events->WorkspacePane = pane;
    pane->installEventFilter(events);
  }

  WorkspaceBrowser->OnFileAction = [this](QObject* sender, const std::string& path, const std::string& action) {
    Guarded([&] { WorkspaceFileAction(sender, path, action); });
  };
  if (TFunctionBrowser* functions = FunctionBrowser) {
    functions->OnInsertFunction = [this](QObject* sender, TFunctionEntry* entry) {
      Guarded([&] { FunctionInsert(sender, entry); });
    };
    functions->OnAddUserFunction = [this](QObject* sender) { Guarded([&] { SaveFunctionAtCaret(sender); }); };
  }
  ApplyEditorSettings();
}

// ---- Help and About --------------------------------------------------------------------

void TCalcForm::HelpClick() {
  try {
    const std::string path = TutorialPdfFile("");
    // When no viewer takes the file, the message gives its path so that the user can open it by
    // hand; an exception on the way is shown as an error instead.
    if (!OpenWithViewer(path))
      ShowMessage(QMessageBox::Information,
                  "Could not open the tutorial. Open this PDF with your PDF viewer: " + QString::fromStdString(path));
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
}

void TCalcForm::AboutClick() {
  // The dialog lives on the stack, so RunDialog must not return before the dialog is finished.
  TAboutDialog dialog(this);
  RunDialog(dialog);
}

// ---- Ctrl+M ----------------------------------------------------------------------------

void TCalcForm::InsertCalculationBlock() {
  Editor->setFocus();
  // The replacement is one undo step. The group has to be closed on the exception path too, or
  // later edits would be joined to it.
  Editor->beginUndoAction();
  try {
    Editor->replaceSelectedText(">><<");
    const long position = Editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // After the replacement the caret stands behind the inserted text. Two positions back, for
    // instance from 14 to 12, it lies between the opening and the closing signs, ready for typing.
    Editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, position - 2);
  } catch (...) {
    Editor->endUndoAction();
    throw;
  }
  Editor->endUndoAction();
}

// ---- Editor font size ------------------------------------------------------------------

int TCalcForm::EditorFontSize() const { return Editor->font().pointSize(); }

void TCalcForm::SetEditorFontSize(int size) {
  // All the ways to change the size end here, so callers may step past the limits: 41 becomes 40.
  size = std::clamp(size, MinEditorFontSize, MaxEditorFontSize);
  QFont font = Editor->font();
  font.setPointSize(size);
  Editor->setFont(font);
  static_cast<QWidget*>(Editor)->setFont(font); // kept also while a lexer carries the styles
  Editor->setMarginsFont(font);
  if (QsciLexer* lexer = Editor->lexer()) {
    // With a lexer attached its styles carry the fonts; only their size changes.
    for (int style = 0; style <= QsciScintillaBase::STYLE_MAX; ++style) {
      // A style without a description is not in use by the lexer. The others keep their family and
      // weight.
      if (lexer->description(style).isEmpty()) continue;
      QFont styleFont = lexer->font(style);
      styleFont.setPointSize(size);
      lexer->setFont(styleFont, style);
    }
  }
  // Skipped when the line numbers are off, since setting a width would bring back the margin that
  // ApplyEditorSettings closed.
  if (LineNumbersCheck->isChecked()) Editor->setMarginWidth(0, "00000"); // measured in the new size
  // Shows the size really applied, so a step beyond 40 still reads "40 pt".
  EditorZoomCombo->setEditText(QString::number(size) + " pt");
}

void TCalcForm::EditorZoomClick(int tag) {
  // With tag -1 a size of 11 becomes 10; the limits are applied by SetEditorFontSize.
  SetEditorFontSize(tag == 0 ? DefaultEditorFontSize : EditorFontSize() + tag);
}

void TCalcForm::EditorZoomSelect() {
  QString text = EditorZoomCombo->currentText().toLower();
  // The unit is optional: "14 pt" and "14" both give 14. A fraction such as "14.5" does not
  // convert and is refused.
  text.remove("pt");
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // After a refused entry the current size is applied again, which also puts its text back into
  // the box.
  int size = EditorFontSize();
  if (ok && value >= MinEditorFontSize && value <= MaxEditorFontSize) {
    size = value;
  } else {
    ShowMessage(QMessageBox::Information, "Enter an editor font size between 6 pt and 40 pt.");
  }
  SetEditorFontSize(size);
}

bool TCalcForm::EditorZoomKeyDown(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  if (event->modifiers() & Qt::ControlModifier) return false; // Ctrl+Enter renders
  EditorZoomSelect();
  // The key is consumed, so the edit field does not act on the same Enter a second time.
  return true;
}

bool TCalcForm::EditorMouseWheel(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  const int delta = event->angleDelta().y();
  // One point per event, however large the turn. A Ctrl turn without vertical movement changes
  // nothing but is still consumed.
  if (delta > 0) SetEditorFontSize(EditorFontSize() + 1);
  else if (delta < 0) SetEditorFontSize(EditorFontSize() - 1);
  return true;
}

// ---- Editor view -----------------------------------------------------------------------

void TCalcForm::ApplyEditorSettings() {
  const bool dark = DarkEditorCheck->isChecked();
  // The whole gutter (numbers, marks and fold boxes) shows with the line numbers only.
  const bool gutter = LineNumbersCheck->isChecked();
  // Margin 0 holds the line numbers and is set separately below. Each other margin's width is
  // stored in a property before it is first set to 0; read later, a hidden margin would report 0
  // and could not be restored.
  for (int margin = 1; margin < Editor->margins(); ++margin) {
    const QByteArray key = "GutterWidth" + QByteArray::number(margin);
    if (!Editor->property(key).isValid()) Editor->setProperty(key, Editor->marginWidth(margin));
    Editor->setMarginWidth(margin, gutter ? Editor->property(key).toInt() : 0);
  }
  if (gutter) Editor->setMarginWidth(0, "00000");
  else Editor->setMarginWidth(0, 0);
  if (Highlighter) {
    Highlighter->ApplyTheme(dark);
    SetEditorFontSize(EditorFontSize()); // the theme resets the styles' fonts
  }
  const TEditorColors colors = EditorColors(dark);
  Editor->setPaper(colors.Background);
  Editor->setColor(colors.Text);
  Editor->setCaretForegroundColor(colors.Text);
  Editor->setMarginsBackgroundColor(colors.Gutter);
  // The fold margin has colours of its own; giving both the same value makes it a plain surface
  // without a pattern.
  Editor->setFoldMarginColors(colors.Gutter, colors.Gutter);
  Editor->setMarginsForegroundColor(colors.LineNumbers);
  Editor->viewport()->update();
}

// ---- Workspace pane --------------------------------------------------------------------

void TCalcForm::WorkspacePaneResize() {
  // The pane can be resized while one of the browsers does not exist; there is nothing to share
  // out then.
  if (!WorkspaceBrowser || !FunctionBrowser) return;
  auto* pane = findChild<QWidget*>("WorkspacePane");
  auto* splitter = qobject_cast<QSplitter*>(WorkspaceBrowser->parentWidget());
  if (!pane || !splitter) return;
  const int available = pane->contentsRect().height() - FunctionBrowser->minimumHeight();
  // The first pane may take what the function browser's minimum leaves, less 6 pixels, but its
  // limit never falls below 120: 300 available gives 294, 100 gives 120.
  const int limit = available > 125 ? available - 6 : 120;
  QList<int> sizes = splitter->sizes();
  // The first pane is only ever shortened; one already within the limit keeps the height the user
  // gave it.
  if (sizes.size() < 2 || limit >= sizes[0]) return;
  // What the first pane loses goes to the second, so the sum stays the same: 400 and 100 with a
  // limit of 294 become 294 and 206. This line must run before sizes[0] is overwritten.
  sizes[1] += sizes[0] - limit;
  sizes[0] = limit;
  splitter->setSizes(sizes);
}

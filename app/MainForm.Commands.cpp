// Commands that change the document text from a control or a dialog: the decimals and orientation
// lists, Options, Table, Image Size, Paste Image, the plot editor's Apply and the function browser.
#include "app/MainForm.h"
#include "dialogs/QtText.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include "app/FunctionBrowser.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/ImageSizeDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/TableDialog.h"
#include "document/DocumentOptions.h"
#include "document/ImageSyntax.h"
#include "document/TableSyntax.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"
#include "interpreter/FunctionLibrary.h"
#include "ploteditor/PlotEditorDialog.h"

namespace {


// Carries out commands that work on the text in the editor, mostly by deriving new text from the
// present one and the user's choice. The lists, Options and the plot editor replace the whole
// text, while Table, Image Size, Paste Image and function insertion replace a selection or a
// range. Positions given to Scintilla are byte offsets, so line texts are kept as UTF-8 bytes.
// Where several editor calls make one change, a TUndoBlock joins them into one undo step. Errors
// from the parsers and writers arrive as exceptions and end in a message.
std::string FolderPart(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
// Without a slash, rfind gives npos and npos + 1 is 0, so the whole path is the file name and
// FolderPart is empty. "/a/b.calc" splits into "/a/" and "b.calc"; the folder keeps its slash.
std::string FilePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The number of line feeds before the body: the lines of the front matter, its "---" lines included.
int FrontMatterLineCount(const std::string& text) {
  TDocumentMetadata meta;
  std::string body, frontMatter;
  ParseDocumentMetadata(text, meta, body, frontMatter);
  // Counts on body being the unchanged tail of text, so that the difference in length is the front
  // matter. A text of 21 bytes with a body of 4 leaves 17 bytes, and the line feeds in those are
  // counted. Without front matter the result is 0.
  const std::size_t length = text.size() - body.size();
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), '\n'));
}

// An editor undo block that is closed on every path.
class TUndoBlock {
public:
  explicit TUndoBlock(QsciScintilla* editor) : Editor(editor) { Editor->beginUndoAction(); }
  ~TUndoBlock() { Editor->endUndoAction(); }
  // A copy would end the same undo action twice.
  TUndoBlock(const TUndoBlock&) = delete;
  TUndoBlock& operator=(const TUndoBlock&) = delete;

private:
  QsciScintilla* Editor;
};

// The result is a byte position in the whole document, not a character index.
long LineStart(QsciScintilla* editor, int line) {
  return editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
}

// Stops before the line's end characters, so replacing up to here leaves the line break in place.
long LineEnd(QsciScintilla* editor, int line) {
  return editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
}

long CurrentPosition(QsciScintilla* editor) {
  return editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

int CurrentLine(QsciScintilla* editor) {
  return static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, CurrentPosition(editor)));
}

// Selects the bytes from `anchor` to `caret`.
void SelectRange(QsciScintilla* editor, long anchor, long caret) {
  editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, anchor, caret);
}

// The text of line `line` (0-based) without its line end, as UTF-8 bytes.
std::string LineText(QsciScintilla* editor, int line) {
  // The editor returns the line with its line end, which may be one character or two.
  std::string text = ToUtf8(editor->text(line));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The index in the result equals the editor's line number, so line numbers found by the parsers
// can go straight back to Scintilla.
std::vector<std::string> EditorLines(QsciScintilla* editor) {
  std::vector<std::string> lines;
  for (int i = 0; i < editor->lines(); ++i) lines.push_back(LineText(editor, i));
  return lines;
}

} // namespace

// ---- Decimals and orientation ------------------------------------------------------------

void TCalcForm::DecimalsChange() {
  // SyncDecimalsList also moves the list, and its flag keeps that from being written back into the
  // text.
  if (UpdatingDecimals || Loading || DecimalsCombo->currentIndex() < 0) return;
  try {
    // Entry 0 is passed as -1, entry 1 as 0 decimals and entry 3 as 2. SyncDecimalsList makes the
    // reverse step, so the two have to change together.
    const std::string newText = WriteDecimalsSetting(EditorText(), DecimalsCombo->currentIndex() - 1);
    ReplaceEditorText(newText, true, true); // runs EditorChange
  } catch (const std::exception& error) {
    // The list already shows the new choice; this sets it back to what the text says.
    SyncDecimalsList();
    ShowMessage(QMessageBox::Critical, "Could not change decimal places: " + QString::fromUtf8(error.what()));
  }
}

void TCalcForm::OrientationChange() {
  if (UpdatingOrientation || Loading || FileName.empty() || OrientationCombo->currentIndex() < 0) return;
  try {
    // The entry's own text becomes the value, so the entries of the list have to be words that the
    // setting accepts.
    const std::string newText = WriteOrientationSetting(EditorText(), ToUtf8(OrientationCombo->currentText()));
    ReplaceEditorText(newText, true, true);
  } catch (const std::exception& error) {
    SyncOrientationList();
    ShowMessage(QMessageBox::Critical, "Could not change page orientation: " + QString::fromUtf8(error.what()));
  }
}

// ---- Options -------------------------------------------------------------------------------

void TCalcForm::OptionsClick() {
  try {
    const std::string text = EditorText();
    TOptionsDialog dialog(this);
    dialog.DocumentFolder = FileName.empty() ? WorkspaceFolder : FolderPart(FileName);
    TDocumentMetadata meta;
    std::string body, frontMatter;
    ParseDocumentMetadata(text, meta, body, frontMatter);
    dialog.SetMetadata(meta);
    dialog.SetOptions(ReadDocumentOptions(text));
    if (RunDialog(dialog) != QDialog::Accepted) return;
    const TDocumentOptions options = dialog.GetOptions();
    // The options are written into the result of the metadata step, so newText holds both changes.
    const std::string newText = WriteChangedDocumentOptions(WriteDocumentMetadata(text, dialog.GetMetadata()), options);
    // An unchanged result must not mark the document as modified or add an undo step.
    if (newText == text) return;

    int line = 0, column = 0;
    Editor->getCursorPosition(&line, &column);
    // Counted from 1, so that a line lies in the body exactly when its number is greater than the
    // count of front matter lines.
    int caretLine = line + 1, topLine = Editor->firstVisibleLine() + 1;
    const int oldCount = FrontMatterLineCount(text), newCount = FrontMatterLineCount(newText);
    // A caret or top line in the body keeps pointing at the same body line.
    if (oldCount < caretLine) caretLine += newCount - oldCount;
    if (oldCount < topLine) topLine += newCount - oldCount;
    {
      // The replacement triggers EditorChange while the caret and scroll position are not yet set.
      // Loading holds back most of its work, and the call after this block does it once.
      Loading = true;
      try {
        TUndoBlock undo(Editor);
        // Replacing a selection inside the undo block lets one undo bring back the former text.
        Editor->selectAll(true);
        Editor->replaceSelectedText(FromUtf8(newText));
        const int lastLine = std::max(0, Editor->lines() - 1);
        // The shifted line can lie outside the new text, for instance when a caret in the front
        // matter stood below its new end in a short document, so line and column are both held
        // within range.
        const int y = std::clamp(caretLine - 1, 0, lastLine);
        // The cursor column counts characters, so it is compared with the length of the converted
        // string and not with the number of bytes.
        const int x = std::clamp(column, 0, static_cast<int>(FromUtf8(LineText(Editor, y)).length()));
        Editor->setCursorPosition(y, x);
        Editor->setFirstVisibleLine(std::max(1, topLine) - 1);
      } catch (...) {
        // If the flag stayed set, later edits would no longer mark the document as modified and
        // both lists would be ignored.
        Loading = false;
        throw;
      }
      Loading = false;
    }
    EditorChange();
    RefreshRegions(nullptr);
    StatusLabel->setText(QString::fromUtf8("Document options updated — save to keep these settings"));
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not update document options: " + QString::fromUtf8(error.what()));
  }
}

// ---- Plot editor ---------------------------------------------------------------------------

void TCalcForm::PlotEditorClick() {
  TPlotEditorDialog dialog(this);
  int line = 0, column = 0;
  Editor->getCursorPosition(&line, &column);
  dialog.LoadDocument(EditorText(), FileName, line);
  // Errors of a hand-back go to the dialog, which reports them.
  dialog.OnApply = [this](TPlotEditorDialog& sender) { PlotEditorApply(sender.GetDocumentText()); };
  RunDialog(dialog);
}

void TCalcForm::PlotEditorApply(const std::string& newText) {
  // Applying an unchanged plot must not mark the document as modified or start a render.
  if (newText == EditorText()) return;
  ReplaceEditorText(newText, true, true); // runs EditorChange
  RefreshRegions(nullptr);
  RestartAutoRender();
}

// ---- Table ---------------------------------------------------------------------------------

void TCalcForm::TableClick() {
  try {
    const std::vector<std::string> lines = EditorLines(Editor);
    const int caretLine = CurrentLine(Editor);
    // Tested before the dialog opens, so that nobody fills in a table that cannot be placed.
    if (!IsTableInsertLine(lines, caretLine))
      throw std::runtime_error("Place the cursor outside the metadata and calculation blocks first.");
    // Null if there is no table near the caret. The dialog is then loaded with null, and its text
    // goes in at the caret.
    const std::unique_ptr<TMarkdownTable> table = FindTableNearLine(lines, caretLine);
    TTableDialog dialog(this);
    dialog.LoadTable(table.get());
    if (RunDialog(dialog) != QDialog::Accepted) return;
    std::string tableText = dialog.GetTableText();
    {
      TUndoBlock undo(Editor);
      const int lineCount = Editor->lines();
      if (table && dialog.EditsExistingTable()) {
        const long start = LineStart(Editor, table->StartLine);
        const long end = table->EndLine + 1 < lineCount ? LineStart(Editor, table->EndLine + 1)
                                                        : LineEnd(Editor, lineCount - 1);
        SelectRange(Editor, start, end);
        Editor->replaceSelectedText(FromUtf8(tableText));
      } else {
        if (table) {
          // A new table was asked for although one is near. It goes below that one, with an empty
          // line between them, since Markdown would read adjoining rows as one table.
          tableText = "\n" + tableText;
          const long position = table->EndLine + 1 < lineCount ? LineStart(Editor, table->EndLine + 1)
                                                               : LineEnd(Editor, lineCount - 1);
          Editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, position);
        }
        const int line = CurrentLine(Editor);
        // Inside or at the end of a line, a break comes first so that the table starts on a line
        // of its own. After a table that ends the document the caret is at the end of its last
        // row; this break then ends the row and the one added above makes the empty line.
        if (CurrentPosition(Editor) > LineStart(Editor, line)) tableText = "\n" + tableText;
        tableText += "\n";
        Editor->replaceSelectedText(FromUtf8(tableText));
      }
    }
    Editor->setFocus();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not edit table: " + QString::fromUtf8(error.what()));
  }
}

// ---- Image size ----------------------------------------------------------------------------

void TCalcForm::ImageSizeClick() {
  const int line = CurrentLine(Editor);
  if (line < 0 || line >= Editor->lines()) return;
  try {
    const std::string text = LineText(Editor, line);
    // A byte offset, to match the UTF-8 bytes in text; a character index would be too small after
    // a non-ASCII letter.
    const long column = CurrentPosition(Editor) - LineStart(Editor, line);
    TImageReference reference;
    if (!FindImageReferenceAt(text, static_cast<std::size_t>(column), reference)) {
      ShowMessage(QMessageBox::Information,
                  "Place the cursor inside an image reference, or on a line containing a single image.");
      return;
    }
    TImageSizeDialog dialog(this);
    dialog.WidthEdit->setText(FromUtf8(reference.Width));
    try {
      const std::string document = EditorText();
      // Read from the editor, so page settings that are not saved yet already count.
      dialog.TextWidthMm = PageTextWidthMm(ReadDocumentOptions(document), ReadOrientationSetting(document) == "landscape");
    } catch (const std::exception&) {
      dialog.TextWidthMm = 0; // unreadable page options: no limit is known
    }
    if (RunDialog(dialog) != QDialog::Accepted) return;
    const std::string newLine = SetImageReferenceWidth(text, reference, ToUtf8(dialog.WidthEdit->text()));
    {
      TUndoBlock undo(Editor);
      // The line break stays outside the selection, so the content alone is replaced.
      SelectRange(Editor, LineStart(Editor, line), LineEnd(Editor, line));
      Editor->replaceSelectedText(FromUtf8(newLine));
      // The offset was found in the old line. It still fits because the width is part of the
      // reference, which begins at Start, so the caret is on the same image if the command is run
      // again.
      Editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, LineStart(Editor, line) + static_cast<long>(reference.Start));
    }
    Editor->setFocus();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
}

// ---- Paste image ---------------------------------------------------------------------------

void TCalcForm::PasteImageClick() {
  // The image is stored in the document's folder and linked by its bare file name, so the document
  // needs a place on disk first.
  if (FileName.empty()) {
    ShowMessage(QMessageBox::Information, "Create or open a .calc document before pasting an image.");
    return;
  }
  try {
    const std::string folder = FolderPart(FileName);
    CheckClipboardImage(folder); // before the name is asked for
    QString name = FromUtf8(NewPastedImageName());
    // A refused name is reported and asked for again. Cancelling leaves the command before
    // anything is written.
    for (;;) {
      if (!InputQuery("Paste Image", "Image filename:", name)) return;
      try {
        CheckPastedImageName(folder, ToUtf8(name));
        break;
      } catch (const std::exception& error) {
        ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
      }
    }
    // The file is written before the link goes in, so a failed save leaves the text without a link
    // to a missing image.
    const std::string saved = SaveClipboardImage(folder, ToUtf8(name));
    Editor->replaceSelectedText(FromUtf8("![Image](" + FilePart(saved) + ")")); // runs EditorChange
    WorkspaceBrowser->Refresh("");
    Editor->setFocus();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not paste image: " + QString::fromUtf8(error.what()));
  }
}

// ---- Function browser ----------------------------------------------------------------------

void TCalcForm::FunctionInsert(QObject*, const TFunctionEntry* entry) {
  if (!entry) return;
  const std::string& signature = entry->Signature;
  {
    TUndoBlock undo(Editor);
    // Taken before the replacement, which removes the selection; the signature will begin at this
    // byte.
    const long start = std::min(Editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
                                Editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    Editor->replaceSelectedText(FromUtf8(signature));
    const std::size_t open = signature.find('(');
    // Counts bytes and takes the last one to be the closing parenthesis. "f(x; y)" has 7 bytes
    // with open at 1, so the range from start + 2 to start + 6 is selected, which is "x; y". For
    // "f()" 1 + 2 is not below 3, so nothing is selected, and neither is a constant without
    // parentheses.
    const long length = static_cast<long>(signature.size());
    // The text between the parentheses is selected, ready to be typed over.
    if (open != std::string::npos && static_cast<long>(open) + 2 < length)
      SelectRange(Editor, start + static_cast<long>(open) + 1, start + length - 1);
  }
  Editor->setFocus();
}

void TCalcForm::SaveFunctionAtCaret(QObject* sender) {
  try {
    // A null sender or one of another type gives null here, and the form's own browser takes its
    // place.
    auto* browser = dynamic_cast<TFunctionBrowser*>(sender);
    if (!browser) browser = FunctionBrowser;
    if (!browser) return;
    int endLine = 0;
    // This entry belongs to the method and not to the catalogue, so it stays valid through the
    // reload below.
    const std::unique_ptr<TFunctionEntry> entry = ParseFunctionDefinition(EditorLines(Editor), CurrentLine(Editor), endLine);
    QString description = FromUtf8(entry->Description);
    if (!InputQuery("Add user function", FromUtf8("Description for " + entry->Signature + ":"), description)) return;
    // The selection in the browser decides the place: a user subcategory if one is selected, else
    // the root of the user functions.
    const std::string folder = browser->SelectedCategoryFolder();
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += entry->Name + ".calc";
    struct stat st {};
    // lstat does not follow links, so a link with a missing target also counts as existing and
    // leads to the question.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !ConfirmYesNo("Add user function", FromUtf8("Replace the saved function " + entry->Name + "?")))
      return;
    std::string saved;
    // By now a true value of exists also means that the user has agreed to the replacement.
    SaveUserFunction(saved, entry.get(), folder, ToUtf8(description), exists);
    const std::string name = entry->Name;
    // Empties the search and selects the saved function.
    browser->Reload(name);
    // Results can depend on the saved function although the document's text is the same, so the
    // preview is made stale without setting Modified. This call writes its own status text, so the
    // message about the save has to follow it.
    RenderingOptionsChanged();
    StatusLabel->setText("Function saved: " + FromUtf8(saved));
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not save function: " + QString::fromUtf8(error.what()));
  }
}

// The function browser: header buttons, the category tree filtered by the search, selection and commands.

#include "app/FunctionBrowser.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "dialogs/CommandIcons.h"
#include "dialogs/FileNaming.h"
#include "interpreter/BlockSyntax.h"

namespace {

// Shows the function catalogue as a tree and passes the user's choices to the owner's handlers.
// The constructor builds the controls and ends in Reload, which loads the library folders and
// hands over to PopulateTree; typing in the search runs PopulateTree alone on the entries already
// loaded. Entry nodes hold a raw pointer to an entry owned by Catalog, so the tree has to be
// emptied before the catalogue is loaded again or destroyed. A selected node leads to
// ShowSelection, which sets the description and the Insert and Open buttons. A new subcategory is
// made on disk here, followed by a reload.
const char* const NoSelectionText = "Select a function to read its description.";


// stat follows symbolic links, so a link to a regular file counts, while a folder, a dangling link
// or an empty path gives false.
bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Blanks and control characters off both ends.
QString TrimmedSearch(const QString& text) {
  // first and last bound a half-open range that shrinks from both ends. " sin " goes from 0..5 to
  // 1..4, and mid(1, 3) returns "sin". Text made of blanks alone ends with first == last and gives
  // an empty string, which PopulateTree takes as no search.
  qsizetype first = 0, last = text.size();
  const auto strip = [](QChar c) { return c.unicode() <= 32 || c.isSpace() || c.category() == QChar::Other_Control; };
  while (first < last && strip(text[first])) ++first;
  while (last > first && strip(text[last - 1])) --last;
  return text.mid(first, last - first);
}

// Keeps empty segments: "a/b" gives "a" and "b", while "a//b" has an empty one in the middle. An
// empty path would give one empty segment, which is why EnsureCategoryNode handles that case
// before it calls this.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

// An open node stays out of sight while one of its parents is closed, so the chain is opened up to
// the top. A null node, as for an entry without a category, ends the loop at once.
void ExpandWithAncestors(QTreeWidgetItem* node) {
  for (; node; node = node->parent()) node->setExpanded(true);
}

} // namespace

TFunctionBrowser::TFunctionBrowser(QWidget* owner) : QFrame(owner) {
  setObjectName("FunctionBrowser");
  setFrameShape(QFrame::NoFrame);
  resize(250, 400);
  setMinimumHeight(260);
  AskSubcategoryName = [this](std::string& name) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, "New function subcategory", "Subcategory name:",
                                               QLineEdit::Normal, QString(), &ok);
    // The name is handed over on cancel too; the returned flag decides whether it counts.
    name = text.toUtf8().toStdString();
    return ok;
  };
  ShowError = [this](const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, this);
    box.exec();
  };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setFixedHeight(36);
  auto* title = new QLabel("Functions", header);
  title->setGeometry(7, 10, 65, 22);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  // The header has no layout. Its buttons are 29 wide and stand 33 apart, from 78 to 210, so the
  // last one ends at 239, inside the initial width of 250.
  OpenButton = AddHeaderButton(header, "OpenFunction", 78, 10, "Open the selected user function in the editor");
  OpenButton->setEnabled(false);
  connect(OpenButton, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { OpenFunctionClick(); }); });
  QToolButton* newCategory =
      AddHeaderButton(header, "NewFunctionCategory", 111, 13, "Create a user function subcategory");
  connect(newCategory, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { NewSubcategoryClick(); }); });
  InsertButton = AddHeaderButton(header, "InsertFunction", 144, 11, "Insert the selected function or constant");
  InsertButton->setEnabled(false);
  connect(InsertButton, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { InsertSelected(); }); });
  QToolButton* addUser =
      AddHeaderButton(header, "AddUserFunction", 177, 1, "Save the function on the current editor line");
  connect(addUser, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { AddUserFunctionClick(); }); });
  QToolButton* refresh = AddHeaderButton(header, "RefreshFunctions", 210, 16, "Reload function library");
  connect(refresh, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { RefreshFunctionsClick(); }); });
  column->addWidget(header);

  auto* searchBar = new QWidget(this);
  searchBar->setFixedHeight(34);
  auto* searchLabel = new QLabel("Search", searchBar);
  searchLabel->setGeometry(7, 10, 44, 20);
  auto* searchLayout = new QHBoxLayout(searchBar);
  // The label stands outside the layout and covers 7 to 51, so a left margin of 58 keeps the edit
  // line clear of it.
  searchLayout->setContentsMargins(4 + 54, 4, 4, 4);
  SearchEdit = new QLineEdit(searchBar);
  SearchEdit->setObjectName("FunctionSearch");
  SearchEdit->setPlaceholderText("Search functions or descriptions");
  SearchEdit->setToolTip("Filter by function name, signature, category or description");
  // textChanged also fires when the code changes the text, which is why Reload blocks it while it
  // clears the search.
  connect(SearchEdit, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [&] { SearchChange(); }); });
  searchLayout->addWidget(SearchEdit);
  column->addWidget(searchBar);

  FunctionTree = new QTreeWidget(this);
  FunctionTree->setObjectName("FunctionTree");
  FunctionTree->setHeaderHidden(true);
  FunctionTree->setFrameShape(QFrame::NoFrame);
  FunctionTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FunctionTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The selection keeps its colour when the tree loses the focus.
  QPalette palette = FunctionTree->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  FunctionTree->setPalette(palette);
  connect(FunctionTree, &QTreeWidget::itemSelectionChanged, this,
          [this] { RunGuarded(this, [&] { TreeSelectionChanged(); }); });
  // A double click on a category node comes here as well; InsertSelected finds no entry there and
  // does nothing.
  connect(FunctionTree, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded(this, [&] { InsertSelected(); }); });
  FunctionTree->installEventFilter(this);
  column->addWidget(FunctionTree, 1);

  DescriptionLabel = new QLabel(NoSelectionText, this);
  DescriptionLabel->setObjectName("FunctionDescription");
  // The text comes from library files. As plain text, a "<" in a signature is shown and not read
  // as markup.
  DescriptionLabel->setTextFormat(Qt::PlainText);
  DescriptionLabel->setWordWrap(true);
  DescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  DescriptionLabel->setContentsMargins(7, 7, 7, 7);
  // 120 pixels of text plus the margin of 7 above and below give 134. The fixed height keeps the
  // tree from changing size with the length of the description.
  DescriptionLabel->setFixedHeight(120 + 2 * 7);
  column->addWidget(DescriptionLabel);

  // Reload uses the catalogue, the tree, the search, the description and both command buttons, so
  // it has to wait until they exist.
  Catalog = std::make_unique<TFunctionCatalog>();
  Reload("");
}

// The child widgets are deleted by the QWidget base, when the members of this class are already
// gone. The filter and the signals are cut first so that clearing the tree cannot call back into
// this object, and the nodes go before the entries they point to.
TFunctionBrowser::~TFunctionBrowser() {
  FunctionTree->removeEventFilter(this);
  FunctionTree->disconnect(this);
  SearchEdit->disconnect(this);
  FunctionTree->clear();
  Catalog.reset();
}

QToolButton* TFunctionBrowser::AddHeaderButton(QWidget* header, const char* name, int left, int iconKind,
                                               const QString& hint) {
  auto* button = new QToolButton(header);
  button->setObjectName(name);
  button->setGeometry(left, 3, 29, 30);
  button->setAutoRaise(true);
  button->setToolTip(hint);
  // The button shows no text, so the hint also serves as its name for screen readers.
  button->setAccessibleName(hint);
  QImage glyph;
  PaintCommandIcon(glyph, iconKind, 20);
  button->setIcon(QIcon(QPixmap::fromImage(glyph)));
  button->setIconSize(QSize(20, 20));
  return button;
}

// Tells the two kinds of node apart: PopulateTree stores the entry's address under UserRole, and a
// category node has no data there. The pointer is good for as long as Catalog keeps that entry.
TFunctionEntry* TFunctionBrowser::EntryOf(const QTreeWidgetItem* node) {
  if (!node) return nullptr;
  const QVariant data = node->data(0, Qt::UserRole);
  return data.isValid() ? reinterpret_cast<TFunctionEntry*>(data.value<quintptr>()) : nullptr;
}

void TFunctionBrowser::Reload(const std::string& selectName) {
  // The nodes point to the entries that are about to be loaded anew, so they are removed first.
  FunctionTree->clear();
  Catalog->Load(SystemFunctionsDir(), UserFunctionsDir());
  // A leftover search could hide the entry to be selected. The blocker stops textChanged, which
  // would fill the tree once more without that selection. With an empty name the search stays in
  // force, so a plain refresh keeps the filter.
  if (!selectName.empty()) {
    const QSignalBlocker blocker(SearchEdit);
    SearchEdit->clear();
  }
  PopulateTree(selectName);
}

// Walks down from the top level and adds the nodes that are missing, so a second call with the
// same path returns the same node. For "A/B" it finds or makes "A", then "B" below it, and returns
// "B". Null for an empty path tells the caller to use the top level.
QTreeWidgetItem* TFunctionBrowser::EnsureCategoryNode(const std::string& path) {
  if (path.empty()) return nullptr;
  QTreeWidgetItem* parent = nullptr;
  for (const std::string& segment : SplitPath(path)) {
    const QString text = FromUtf8(segment);
    QTreeWidgetItem* found = nullptr;
    const int count = parent ? parent->childCount() : FunctionTree->topLevelItemCount();
    for (int i = 0; i < count && !found; ++i) {
      QTreeWidgetItem* child = parent ? parent->child(i) : FunctionTree->topLevelItem(i);
      // A function node with the same text is passed over; otherwise entries could end up below a
      // function.
      if (!EntryOf(child) && child->text(0) == text) found = child;
    }
    if (!found) {
      found = new QTreeWidgetItem(QStringList{text});
      if (parent) parent->addChild(found);
      else FunctionTree->addTopLevelItem(found);
    }
    parent = found;
  }
  return parent;
}

void TFunctionBrowser::PopulateTree(const std::string& selectName) {
  QTreeWidgetItem* toSelect = nullptr;
  const QString search = TrimmedSearch(SearchEdit->text()).toLower();
  {
    // Without the blocker, clearing and selecting would run TreeSelectionChanged in the middle of
    // the rebuild. As no signal arrives, the buttons and the description are brought up to date by
    // hand after this block.
    const QSignalBlocker blocker(FunctionTree);
    FunctionTree->setUpdatesEnabled(false);
    FunctionTree->clear();
    // Without a search, categories that hold no function are shown too, such as a new subcategory.
    // With one, a category appears when an entry in it matches.
    if (search.isEmpty())
      for (const std::string& category : Catalog->Categories) EnsureCategoryNode(category);
    for (const auto& entry : Catalog->Entries) {
      if (!search.isEmpty()) {
        // The four fields are searched as one lower-case text, so a search with a blank in it can
        // also match across the end of one field and the start of the next.
        const QString text = FromUtf8(entry->Name + " " + entry->Signature + " " + entry->Category + " " +
                                      entry->Description).toLower();
        if (!text.contains(search)) continue;
      }
      QTreeWidgetItem* category = EnsureCategoryNode(entry->Category);
      auto* node = new QTreeWidgetItem(QStringList{FromUtf8(entry->Signature)});
      node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry.get())));
      if (category) category->addChild(node);
      else FunctionTree->addTopLevelItem(node);
      // If several entries share the name, the last one is selected.
      if (entry->Name == selectName) toSelect = node;
      // Matches and user functions are opened up to the top, while categories without either stay
      // closed.
      if (!search.isEmpty() || entry->IsUserFunction) ExpandWithAncestors(category);
    }
    if (toSelect) {
      if (toSelect->parent()) toSelect->parent()->setExpanded(true);
      FunctionTree->setCurrentItem(toSelect);
      FunctionTree->scrollToItem(toSelect);
    } else if (!search.isEmpty()) {
      // The first matching function, which may sit below subcategories, not a category node.
      for (QTreeWidgetItemIterator it(FunctionTree); *it; ++it) {
        if (!EntryOf(*it)) continue;
        FunctionTree->setCurrentItem(*it);
        FunctionTree->scrollToItem(*it);
        break;
      }
    }
    FunctionTree->setUpdatesEnabled(true);
  }
  const QList<QTreeWidgetItem*> selected = FunctionTree->selectedItems();
  QTreeWidgetItem* node = selected.isEmpty() ? nullptr : selected.front();
  InsertButton->setEnabled(EntryOf(node) != nullptr);
  ShowSelection(node);
  if (!node) {
    // ShowSelection has just set the default text; a more exact reason replaces it here. During a
    // search, nodes are made for matches alone, so an empty top level means that nothing matched.
    // Failing that, the first library error is shown.
    if (!search.isEmpty() && FunctionTree->topLevelItemCount() == 0)
      DescriptionLabel->setText("No functions match the search.");
    else if (!Catalog->Errors.empty())
      DescriptionLabel->setText("Library file error: " + FromUtf8(Catalog->Errors.front()));
    else
      DescriptionLabel->setText(NoSelectionText);
  }
}

void TFunctionBrowser::ShowSelection(QTreeWidgetItem* node) {
  TFunctionEntry* entry = EntryOf(node);
  InsertButton->setEnabled(entry != nullptr);
  OpenButton->setEnabled(false);
  if (!entry) {
    DescriptionLabel->setText(NoSelectionText);
    return;
  }
  // This is the state at the time of selection. The file can disappear later, so OpenFunctionClick
  // tests it again.
  OpenButton->setEnabled(entry->IsUserFunction && IsExistingFile(entry->FileName));
  const QString text = FromUtf8(entry->Signature) + "\n" + FromUtf8(entry->Description);
  DescriptionLabel->setText(text);
  DescriptionLabel->setToolTip(entry->FileName.empty() ? text : text + "\n" + FromUtf8(entry->FileName));
}

void TFunctionBrowser::TreeSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = FunctionTree->selectedItems();
  ShowSelection(selected.isEmpty() ? nullptr : selected.front());
}

// Answers where a new function belongs, whatever is selected: an entry stands for its category,
// and a system category or no selection falls back to the root of the user functions.
std::string TFunctionBrowser::SelectedCategoryPath() const {
  const QList<QTreeWidgetItem*> selected = FunctionTree->selectedItems();
  const QTreeWidgetItem* node = selected.isEmpty() ? nullptr : selected.front();
  if (EntryOf(node)) node = node->parent();
  QString path;
  // Built from the leaf upwards: for "B" below "A", path is first "B" and then "A/B".
  for (; node; node = node->parent()) path = path.isEmpty() ? node->text(0) : node->text(0) + "/" + path;
  const std::string result = path.toUtf8().toStdString();
  const std::string root = UserFunctionsCategory;
  // The slash in the test matters: without it, a category whose name merely begins with the root's
  // name would pass as one below it.
  if (result != root && result.rfind(root + "/", 0) != 0) return root;
  return result;
}

std::string TFunctionBrowser::SelectedCategoryFolder() const {
  std::string folder = UserFunctionsDir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The path is known to begin with the root category, so cutting off its length is within range.
  // "User functions/Trig" leaves "/Trig", and with "/home/u/lib/" as the user folder the result is
  // "/home/u/lib/Trig". The root itself leaves nothing and gives the folder.
  return folder + SelectedCategoryPath().substr(std::string(UserFunctionsCategory).size());
}

void TFunctionBrowser::InsertSelected() {
  const QList<QTreeWidgetItem*> selected = FunctionTree->selectedItems();
  TFunctionEntry* entry = selected.isEmpty() ? nullptr : EntryOf(selected.front());
  if (entry && OnInsertFunction) OnInsertFunction(this, entry);
}

void TFunctionBrowser::OpenFunctionClick() {
  const QList<QTreeWidgetItem*> selected = FunctionTree->selectedItems();
  TFunctionEntry* entry = selected.isEmpty() ? nullptr : EntryOf(selected.front());
  if (entry && entry->IsUserFunction && IsExistingFile(entry->FileName) && OnOpenFunction) OnOpenFunction(this, entry);
}

void TFunctionBrowser::AddUserFunctionClick() {
  if (OnAddUserFunction) OnAddUserFunction(this);
}

void TFunctionBrowser::RefreshFunctionsClick() { Reload(""); }

void TFunctionBrowser::SearchChange() { PopulateTree(""); }

void TFunctionBrowser::NewSubcategoryClick() {
  // Path and folder are read before the reload, which clears the selection they are taken from.
  const std::string categoryPath = SelectedCategoryPath();
  std::string folder = SelectedCategoryFolder();
  std::string name;
  if (!AskSubcategoryName || !AskSubcategoryName(name)) return;
  try {
    std::error_code ignored;
    // Also makes missing parent folders. The error code is dropped because the test on the next
    // line decides.
    std::filesystem::create_directories(folder, ignored);
    if (!IsExistingFolder(folder)) throw std::runtime_error("Could not create the user function folder.");
    const std::string trimmed = TrimText(name);
    folder = NewFilePathAnyExt(folder, trimmed);
    // mkdir fails if the name is taken, where create_directories would accept the folder, so an
    // existing subcategory is reported and not taken as new.
    if (::mkdir(folder.c_str(), 0777) != 0) throw std::runtime_error("Could not create the subcategory.");
    Reload("");
    // While a search is in force PopulateTree shows no empty category, so the node is looked up or
    // added here before it is selected.
    QTreeWidgetItem* node = EnsureCategoryNode(categoryPath + "/" + trimmed);
    FunctionTree->setCurrentItem(node);
    FunctionTree->scrollToItem(node);
  } catch (const std::exception& error) {
    if (ShowError) ShowError("Could not create function subcategory: " + QString::fromUtf8(error.what()));
  }
}

bool TFunctionBrowser::TreeKeyDown(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  InsertSelected();
  // Enter is used up on a category node too, although nothing is inserted there, so the tree does
  // not act on it as well.
  return true;
}

bool TFunctionBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FunctionTree && event->type() == QEvent::KeyPress && TreeKeyDown(static_cast<QKeyEvent*>(event)))
    return true;
  return QFrame::eventFilter(watched, event);
}

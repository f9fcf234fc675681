// The workspace browser: tree icons, lazily listed folders, selection, action states, keys and path entry.

#include "base/FileSystem.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/GuardedSlot.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "dialogs/CommandIcons.h"
#include "dialogs/FileNaming.h"
#include "base/TextUtil.h"

namespace {

// Shows one folder as a tree and turns clicks, keys and menu choices into callbacks to the owner.
// SetRootFolder sets Root and calls Refresh, which rebuilds the tree. PopulateFolder lists a
// single level and gives each subfolder a placeholder child, which TreeExpanding replaces with the
// real entries on the first expansion. Nodes hold only names: NodePath builds a path from Root
// downwards, and FindNode walks the other way from a path to its node. Buttons, menu and shortcut
// keys meet in ActionClick, which checks the action states against the disk again before it
// reports anything.
const char* const Placeholder = "...";
constexpr int ActionIconKinds[TWorkspaceBrowser::ActionCount] = {0, 10, 11, 12, 13, 14};

// stat follows links, so a link to a folder counts as a folder. A path that is empty, missing or
// out of reach gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// This is not the opposite of IsFolder: for a missing path both are false. Whatever exists and is
// no directory counts, also a pipe or a device.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}


// Case-insensitive order; names that differ only in case stay apart, in byte order.
bool NameLess(const std::string& a, const std::string& b) {
  const std::string la = LowerAscii(a), lb = LowerAscii(b);
  return la != lb ? la < lb : a < b;
}

// Bytes that are no valid UTF-8 turn into replacement characters here, so ToPath cannot bring such
// a name back. Tree items keep the raw bytes for that reason.
QString FromPath(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string ToPath(const QString& s) { return s.toUtf8().toStdString(); }

QIcon TreeIcon(const QColor& brush, const QColor& pen, const std::function<void(QPainter&)>& figures) {
  QImage image(16, 16, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before the figures are drawn.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setBrush(brush);
  painter.setPen(pen);
  figures(painter);
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

// A rectangle from (x1, y1) to (x2, y2), the right and bottom edges excluded.
void DrawBox(QPainter& p, int x1, int y1, int x2, int y2) { p.drawRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1); }

} // namespace

// The position in this array is the action number. ActionNames, ActionIconKinds, the buttons, the
// menu entries and the enabled table in UpdateActionStates follow the same order, and TreeKeyDown
// and ActionClick use the numbers directly, so a new or moved action has to change in all of them.
const std::array<const char*, TWorkspaceBrowser::ActionCount> TWorkspaceBrowser::ActionCaptions = {
    "Open", "Rename", "Include", "Delete", "Create new folder", "Import"};
const std::array<const char*, TWorkspaceBrowser::ActionCount> TWorkspaceBrowser::ActionNames = {
    "open", "rename", "include", "delete", "new_folder", "import"};

TWorkspaceBrowser::TWorkspaceBrowser(QWidget* owner) : QFrame(owner) {
  setFrameShape(QFrame::NoFrame);
  resize(250, height());
  setMinimumWidth(250);
  // The images come first, because the buttons and menu entries below take theirs from
  // ActionImages by index.
  BuildImages();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new QLabel("Current Folder", this);
  title->setFixedHeight(25);
  column->addWidget(title);
  PathEdit = new QLineEdit(this);
  PathEdit->setObjectName("WorkspacePath");
  PathEdit->setToolTip("Enter a folder path and press Enter");
  PathEdit->installEventFilter(this);
  column->addWidget(PathEdit);

  auto* bar = new QFrame(this);
  bar->setFrameShape(QFrame::NoFrame);
  bar->setFixedHeight(38);
  const auto makeButton = [&](const QString& hint, const QIcon& icon, const QRect& bounds) {
    auto* button = new QToolButton(bar);
    button->setGeometry(bounds);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    return button;
  };
  UpButton = makeButton("Up", ActionImages[6], QRect(4, 4, 28, 30));
  UpButton->setObjectName("WorkspaceUp");
  connect(UpButton, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { UpClick(); }); });
  RefreshButton = makeButton("Refresh", ActionImages[7], QRect(34, 4, 28, 30));
  RefreshButton->setObjectName("WorkspaceRefresh");
  connect(RefreshButton, &QToolButton::clicked, this, [this] { RunGuarded(this, [&] { RefreshClick(); }); });
  auto* separator = new QFrame(bar);
  separator->setGeometry(66, 8, 2, 22);
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Sunken);
  for (int i = 0; i < ActionCount; ++i) {
    // The six buttons stand side by side from x = 72 to 212, 28 wide each, and so end at 240,
    // inside the minimum width of 250.
    ActionButtons[i] = makeButton(ActionCaptions[i], ActionImages[i], QRect(72 + 28 * i, 4, 28, 30));
    ActionButtons[i]->setObjectName("WorkspaceAction" + QString::number(i));
    ActionButtons[i]->setProperty("Tag", i);
    connect(ActionButtons[i], &QToolButton::clicked, this, [this, i] { RunGuarded(this, [&] { ActionClick(i); }); });
  }
  column->addWidget(bar);

  Tree = new QTreeWidget(this);
  Tree->setObjectName("WorkspaceTree");
  Tree->setHeaderHidden(true);
  Tree->setFrameShape(QFrame::NoFrame);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setIconSize(QSize(16, 16));
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  Tree->installEventFilter(this);
  column->addWidget(Tree, 1);

  ActionMenu = new QMenu(this);
  // UpdateActionStates pairs menu entries with actions by position, so a separator or an extra
  // entry in this menu would shift the states.
  for (int i = 0; i < ActionCount; ++i) {
    QAction* item = ActionMenu->addAction(ActionImages[i], ActionCaptions[i]);
    item->setData(i);
    connect(item, &QAction::triggered, this, [this, i] { RunGuarded(this, [&] { ActionClick(i); }); });
  }
  connect(ActionMenu, &QMenu::aboutToShow, this, [this] { RunGuarded(this, [&] { UpdateActionStates(); }); });

  connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] { RunGuarded(this, [&] { UpdateActionStates(); }); });
  connect(Tree, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { RunGuarded(this, [&] { TreeExpanding(node); }); });
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded(this, [&] { OpenSelected(); }); });
  connect(Tree, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { RunGuarded(this, [&] { TreeContextPopup(position); }); });
  // With no root and no selection yet, this disables all six actions.
  UpdateActionStates();
}

TWorkspaceBrowser::~TWorkspaceBrowser() {
  // Tearing the tree down reports nothing.
  Tree->disconnect(this);
  // The child widgets are deleted by the base class destructor, when the members of this class are
  // already gone. Without the filters removed, a late event could still reach this object.
  Tree->removeEventFilter(this);
  PathEdit->removeEventFilter(this);
}

void TWorkspaceBrowser::BuildImages() {
  const int kinds[8] = {ActionIconKinds[0], ActionIconKinds[1], ActionIconKinds[2], ActionIconKinds[3],
                        ActionIconKinds[4], ActionIconKinds[5], 15, 16};
  for (int kind : kinds) {
    QImage image;
    PaintCommandIcon(image, kind, 20);
    ActionImages.emplace_back(QPixmap::fromImage(image));
  }
  TreeImages.push_back(TreeIcon(QColor(0xF2, 0xC9, 0x7B), QColor(0xA3, 0x88, 0x36), [](QPainter& p) {
    DrawBox(p, 1, 5, 15, 14);
    DrawBox(p, 2, 2, 8, 6);
  }));
  TreeImages.push_back(TreeIcon(Qt::white, QColor(0x3A, 0x64, 0x92), [](QPainter& p) {
    DrawBox(p, 3, 1, 13, 15);
    p.drawLine(5, 5, 10, 5);
    p.drawLine(5, 8, 10, 8);
  }));
  TreeImages.push_back(TreeIcon(Qt::white, QColor(0x40, 0x80, 0x60), [](QPainter& p) {
    DrawBox(p, 1, 2, 15, 14);
    const QPoint line[] = {{2, 12}, {6, 7}, {9, 10}, {12, 6}, {14, 12}};
    p.drawPolyline(line, 5);
  }));
}

namespace {

// The entry's name as the folder holds it: the bytes kept with the item, so that a name that is no
// UTF-8 still leads to its file.
constexpr int NameBytesRole = Qt::UserRole + 1;

// The root item and the placeholder carry no raw bytes, so their shown text is used.
std::string NodeName(const QTreeWidgetItem* node) {
  const QVariant bytes = node->data(0, NameBytesRole);
  return bytes.isValid() ? bytes.toByteArray().toStdString() : ToPath(node->text(0));
}

// Giving the parent to the constructor appends the item, so the order of the calls is the order in
// the tree.
QTreeWidgetItem* NamedItem(QTreeWidgetItem* parent, const std::string& name) {
  auto* item = new QTreeWidgetItem(parent, QStringList(FromPath(name)));
  item->setData(0, NameBytesRole, QByteArray(name.data(), static_cast<int>(name.size())));
  return item;
}

} // namespace

std::string TWorkspaceBrowser::NodePath(const QTreeWidgetItem* node) const {
  if (!node) return "";
  // The root item stands for Root without its trailing "/", whatever text it shows. With Root
  // "/work/" it gives "/work" and a child "a" gives "/work/a". With Root "/" it gives an empty
  // string, and the "/" added below turns a child "etc" into "/etc".
  if (!node->parent()) return Root.size() > 1 ? Root.substr(0, Root.size() - 1) : std::string();
  std::string parent = NodePath(node->parent());
  if (parent.empty() || parent.back() != '/') parent += "/";
  return parent + NodeName(node);
}

// Appends to the node without clearing it, so the caller hands over a node without children. A
// folder that cannot be opened simply stays without entries.
void TWorkspaceBrowser::PopulateFolder(QTreeWidgetItem* node) {
  std::string folder = NodePath(node);
  if (folder.empty() || folder.back() != '/') folder += "/";
  std::vector<std::string> folders, files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Skips "." and ".." together with all hidden entries, and so also the ".calc-build" folders
      // that renders leave beside a document.
      if (name.empty() || name[0] == '.') continue;
      if (IsFolder(folder + name)) {
        folders.push_back(name);
      } else {
        const std::string ext = LowerExtension(name);
        if (ext == ".calc" || ext == ".png") files.push_back(name);
      }
    }
    ::closedir(dir);
  }
  std::sort(folders.begin(), folders.end(), NameLess);
  std::sort(files.begin(), files.end(), NameLess);
  for (const std::string& name : folders) {
    auto* child = NamedItem(node, name);
    child->setIcon(0, TreeImages[0]);
    // The placeholder child gives the folder its expand arrow without reading the folder. An empty
    // folder therefore has an arrow until it is expanded once.
    new QTreeWidgetItem(child, QStringList(Placeholder));
  }
  for (const std::string& name : files) {
    auto* child = NamedItem(node, name);
    child->setIcon(0, TreeImages[LowerExtension(name) == ".png" ? 2 : 1]);
  }
}

void TWorkspaceBrowser::TreeExpanding(QTreeWidgetItem* node) {
  // Only a folder that still holds its placeholder is read; a later expansion shows the entries
  // already listed, and Refresh is what reads them anew. No real entry can be taken for the
  // placeholder, as PopulateFolder skips names that begin with a dot.
  if (node->childCount() > 0 && node->child(0)->text(0) == Placeholder) {
    qDeleteAll(node->takeChildren());
    PopulateFolder(node);
  }
}

void TWorkspaceBrowser::SetRootFolder(const std::string& path) {
  // The check comes before any change, so a refused path leaves root and tree as they were.
  if (!IsFolder(path)) throw std::runtime_error("Folder not found: " + path);
  std::string expanded = FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path));
  if (expanded != "/") expanded += "/";
  // With the same root the tree stays until Refresh has noted its expanded folders and selection.
  // With a new root it is emptied first, so that nothing of the old root is carried over.
  if (expanded != Root) {
    Root = expanded;
    Tree->clear();
  }
  Refresh("");
}

void TWorkspaceBrowser::Refresh(const std::string& selectPath) {
  // Selection and expanded folders are kept as paths, because clearing the tree deletes the nodes.
  std::string select = selectPath.empty() ? SelectedPath() : selectPath;
  std::vector<std::string> expanded;
  // A folder is noted before its children, so the loop that expands them again opens the outer
  // folders first.
  std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* node) {
    if (node->isExpanded()) expanded.push_back(NodePath(node));
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i));
  };
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) collect(Tree->topLevelItem(i));

  Tree->setUpdatesEnabled(false);
  // While the signals are blocked, expanding a node does not reach TreeExpanding and selecting one
  // does not update the actions. Hence the direct calls to both further down.
  const QSignalBlocker blocker(Tree);
  Tree->clear();
  const std::string shown = FileSystem::WithoutTrailingSlash(Root);
  PathEdit->setText(FromPath(shown));
  if (!Root.empty()) {
    std::string name = shown.substr(shown.rfind('/') + 1);
    // The last part of the path is the caption: "/home/work" shows "work". For "/" nothing is
    // left, so the root itself is shown.
    if (name.empty()) name = Root;
    auto* rootNode = new QTreeWidgetItem(Tree, QStringList(FromPath(name)));
    rootNode->setIcon(0, TreeImages[0]);
    PopulateFolder(rootNode);
    rootNode->setExpanded(true);
    // The root is selected first, so it remains the selection when the wanted entry no longer
    // exists.
    Tree->setCurrentItem(rootNode);
    // FindNode gives null for a folder that has vanished meanwhile, and that folder is passed
    // over.
    for (const std::string& path : expanded)
      if (QTreeWidgetItem* node = FindNode(path)) {
        TreeExpanding(node);
        node->setExpanded(true);
      }
    SelectPath(select);
  }
  Tree->setUpdatesEnabled(true);
  UpdateActionStates();
}

// Finds the node of a path and lists the folders on the way as needed. It has a side effect: each
// folder passed through stays expanded, even when the search ends in null, while the node found is
// not expanded itself. Files that the tree does not list, such as other extensions, give null.
QTreeWidgetItem* TWorkspaceBrowser::FindNode(const std::string& path) {
  QTreeWidgetItem* node = Tree->topLevelItem(0);
  if (!node || path.empty()) return nullptr;
  const std::string full = FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path));
  const std::string rootPath = FileSystem::WithoutTrailingSlash(Root);
  if (full == rootPath) return node;
  // Root ends in "/", so with Root "/work/" a path "/work2/x" is not taken for one below it.
  if (full.compare(0, Root.size(), Root) != 0) return nullptr;
  const std::string rest = full.substr(Root.size());
  std::size_t pos = 0;
  // For the rest "a/b.calc" the first pass takes "a" and the second "b.calc"; pos then lies one
  // past the end and the loop stops.
  while (pos <= rest.size()) {
    std::size_t slash = rest.find('/', pos);
    if (slash == std::string::npos) slash = rest.size();
    const std::string name = rest.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty()) continue;
    // Called directly, because during Refresh the tree's signals are blocked and setExpanded alone
    // would leave the placeholder in place.
    TreeExpanding(node);
    node->setExpanded(true);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i)
      if (NodeName(node->child(i)) == name) next = node->child(i);
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

void TWorkspaceBrowser::SelectPath(const std::string& path) {
  if (QTreeWidgetItem* node = FindNode(path)) {
    Tree->setCurrentItem(node);
    Tree->scrollToItem(node);
  }
  UpdateActionStates();
}

std::string TWorkspaceBrowser::SelectedPath() const {
  QTreeWidgetItem* node = Tree->currentItem();
  return node ? NodePath(node) : std::string();
}

// The folder that new entries go into. A selected folder is its own target, a file
// "/work/a/x.calc" gives "/work/a/" with the slash kept, and an empty or vanished selection falls
// back to Root.
std::string TWorkspaceBrowser::TargetFolder() const {
  const std::string path = SelectedPath();
  if (IsFolder(path)) return path;
  if (IsFile(path)) return path.substr(0, path.rfind('/') + 1);
  return Root;
}

void TWorkspaceBrowser::UpdateActionStates() {
  const std::string path = SelectedPath();
  // An existing file whose extension is not importable counts as no file here, so its file actions
  // stay off.
  const bool isFile = IsFile(path) && IsImportableExtension(path);
  const bool isFolder = IsFolder(path);
  // Both sides are brought to the same form, since Root carries a trailing "/" and the path of a
  // node does not.
  const bool isRoot = !path.empty() && FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path)) == FileSystem::WithoutTrailingSlash(Root);
  bool emptyFolder = false;
  if (isFolder && !isRoot) {
    // A folder that cannot be examined counts as not empty, which keeps Delete off for it.
    try {
      emptyFolder = IsFolderEmpty(path);
    } catch (const std::exception&) {
      emptyFolder = false;
    }
  }
  const bool hasTarget = IsFolder(TargetFolder());
  // One entry for each action number. The root can be opened but neither renamed nor deleted,
  // another folder can be deleted only while empty, and the last two need just a folder to work
  // in.
  const bool enabled[ActionCount] = {isFile || isFolder,
                                     isFile || (isFolder && !isRoot),
                                     isFile,
                                     isFile || (isFolder && !isRoot && emptyFolder),
                                     hasTarget,
                                     hasTarget};
  const QList<QAction*> items = ActionMenu->actions();
  for (int i = 0; i < ActionCount; ++i) {
    ActionButtons[i]->setEnabled(enabled[i]);
    items[i]->setVisible(true);
    items[i]->setEnabled(enabled[i]);
  }
}

void TWorkspaceBrowser::ActionClick(int action) {
  if (action < 0 || action >= ActionCount) return;
  // The disk may have changed since the last update, and the keys arrive here whatever the buttons
  // show, so the states are worked out anew before the action is reported.
  UpdateActionStates();
  if (!ActionButtons[action]->isEnabled()) return;
  // Actions 4 and 5 create something and get the target folder; the others get the selected entry
  // itself. With "/work/a/x.calc" selected, action 4 reports "/work/a/" and action 1 the file.
  const std::string path = action >= 4 ? TargetFolder() : SelectedPath();
  if (OnFileAction) OnFileAction(this, path, ActionNames[action]);
}

void TWorkspaceBrowser::OpenSelected() {
  QTreeWidgetItem* node = Tree->currentItem();
  // The placeholder stands for no entry, so no path is made from it.
  if (!node || node->text(0) == Placeholder) return;
  const std::string path = NodePath(node);
  if (IsFolder(path)) {
    if (OnOpenFolder) OnOpenFolder(this, path);
  } else if (OnOpenFile) {
    // Also an entry that has vanished or is no regular file: the opening says why it cannot be read.
    OnOpenFile(this, path);
  }
}

void TWorkspaceBrowser::TreeContextPopup(const QPoint& position, bool showMenu) {
  if (position.x() >= 0 && position.y() >= 0) {
    QTreeWidgetItem* node = Tree->itemAt(position);
    // A click on the empty area below the entries selects the root, so the menu then acts on the
    // workspace folder. The selection has to change before the states are updated, because they
    // are derived from it.
    if (!node) node = Tree->topLevelItem(0);
    if (node) Tree->setCurrentItem(node);
  }
  UpdateActionStates();
  if (showMenu) ActionMenu->popup(Tree->viewport()->mapToGlobal(position));
}

void TWorkspaceBrowser::UpClick() {
  if (!OnOpenFolder || Root.empty()) return;
  const std::string root = FileSystem::WithoutTrailingSlash(Root);
  const std::size_t slash = root.rfind('/');
  // "/work/a" leads to "/work". In "/work" the only slash is the first character, so the parent is
  // "/", and "/" itself stays "/". The tree changes only when the owner answers with
  // SetRootFolder.
  OnOpenFolder(this, slash == 0 || slash == std::string::npos ? "/" : root.substr(0, slash));
}

void TWorkspaceBrowser::RefreshClick() { Refresh(""); }

void TWorkspaceBrowser::PathEntered() {
  if (OnOpenFolder) OnOpenFolder(this, FileSystem::ExpandFileName(ToPath(PathEdit->text())));
  // The box shows the folder in use, also when the typed one was not taken (missing, or refused).
  PathEdit->setText(FromPath(FileSystem::WithoutTrailingSlash(Root)));
}

// Goes through the tree and not the disk, so it sees the state of the last listing. IsFile passes
// over a folder named like a document and a file deleted since then.
std::string TWorkspaceBrowser::FirstCalcFile() const {
  QTreeWidgetItem* rootNode = Tree->topLevelItem(0);
  if (!rootNode) return "";
  for (int i = 0; i < rootNode->childCount(); ++i) {
    const std::string path = NodePath(rootNode->child(i));
    if (IsFile(path) && LowerExtension(path) == ".calc") return path;
  }
  return "";
}

// True means the key is used up and the tree does not see it. F2 and Delete are used up even when
// their action is disabled, while keys answered with false keep their normal effect in the tree.
bool TWorkspaceBrowser::TreeKeyDown(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OpenSelected(); return true;
    case Qt::Key_F2: ActionClick(1); return true;
    case Qt::Key_Delete: ActionClick(3); return true;
    case Qt::Key_N:
      if (ctrl && shift) {
        ActionClick(4);
        return true;
      }
      return false;
    case Qt::Key_I:
      if (ctrl) {
        ActionClick(5);
        return true;
      }
      return false;
    default: return false;
  }
}

bool TWorkspaceBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == Tree) return TreeKeyDown(key);
    // In the path box only Return and Enter are taken; the other keys go on to the line edit for
    // normal typing.
    if (watched == PathEdit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      PathEntered();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

std::string NewEntryPath(const std::string& folder, const std::string& name, const std::string& extension) {
  return NewFilePath(folder, name, extension);
}

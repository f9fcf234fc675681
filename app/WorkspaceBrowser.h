// The workspace folder as a lazily loaded tree with the six file actions. The browser performs no
// action itself: it reports them through its events and the main window does the work.
#pragma once

#include <QFrame>
#include <QIcon>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// A full path of a file or folder.
using TPathEvent = std::function<void(QObject* sender, const std::string& path)>;
// A file action for a path by its action name.
using TFileActionEvent =
    std::function<void(QObject* sender, const std::string& path, const std::string& actionName)>;

class TWorkspaceBrowser : public QFrame {
  Q_OBJECT
public:
  explicit TWorkspaceBrowser(QWidget* owner = nullptr);
  ~TWorkspaceBrowser() override;

  static constexpr int ActionCount = 6;
  // Captions (also hints) and names of the actions, by action number.
  static const std::array<const char*, ActionCount> ActionCaptions;
  static const std::array<const char*, ActionCount> ActionNames;

  QMenu* ActionMenu = nullptr;
  std::vector<QIcon> ActionImages; // six actions, then Up and Refresh
  std::array<QToolButton*, ActionCount> ActionButtons{};
  std::string Root; // expanded, with a trailing "/"; empty before the first SetRootFolder
  QLineEdit* PathEdit = nullptr;
  std::vector<QIcon> TreeImages; // 0 folder, 1 document, 2 picture
  QTreeWidget* Tree = nullptr;
  QToolButton* UpButton = nullptr;
  QToolButton* RefreshButton = nullptr;
  TPathEvent OnOpenFile;
  TPathEvent OnOpenFolder;
  TFileActionEvent OnFileAction;

  // Throws "Folder not found: " + path for a missing folder; a new root clears the tree first.
  void SetRootFolder(const std::string& path);
  // Rebuilds the tree keeping the expanded folders; selects selectPath, or the old selection.
  void Refresh(const std::string& selectPath = "");
  // First ".calc" file directly below the root, in tree order; empty when there is none.
  std::string FirstCalcFile() const;

  // Also used by tests and the keys.
  std::string NodePath(const QTreeWidgetItem* node) const;
  QTreeWidgetItem* FindNode(const std::string& path);
  void SelectPath(const std::string& path);
  void UpdateActionStates();
  std::string TargetFolder() const;
  void ActionClick(int action);
  void OpenSelected();
  // The context menu at a tree position (negative: opened from the keyboard).
  void TreeContextPopup(const QPoint& position, bool showMenu = true);
  void UpClick();
  void RefreshClick();
  void PathEntered();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PopulateFolder(QTreeWidgetItem* node);
  void TreeExpanding(QTreeWidgetItem* node);
  bool TreeKeyDown(QKeyEvent* event);
  std::string SelectedPath() const;
  void BuildImages();
};

// The path of a new entry Name in Folder after the naming checks (used for renames).
std::string NewEntryPath(const std::string& folder, const std::string& name, const std::string& extension);

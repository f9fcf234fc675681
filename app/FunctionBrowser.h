// The function catalogue as a category tree with a search, the description of the selected entry
// and the commands insert, open, new subcategory, save the function at the caret and reload.
// The browser inserts, opens and saves nothing itself: it reports through its events.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

#include "interpreter/FunctionLibrary.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// An entry of the browser's catalogue, valid until the next reload.
using TFunctionInsertEvent = std::function<void(QObject* sender, TFunctionEntry* entry)>;
using TNotifyEvent = std::function<void(QObject* sender)>;

class TFunctionBrowser : public QFrame {
  Q_OBJECT
public:
  explicit TFunctionBrowser(QWidget* owner = nullptr);
  ~TFunctionBrowser() override;

  std::unique_ptr<TFunctionCatalog> Catalog;
  QLineEdit* SearchEdit = nullptr;
  QLabel* DescriptionLabel = nullptr;
  QToolButton* InsertButton = nullptr;
  QToolButton* OpenButton = nullptr;
  QTreeWidget* FunctionTree = nullptr;
  TFunctionInsertEvent OnInsertFunction;
  TFunctionInsertEvent OnOpenFunction;
  TNotifyEvent OnAddUserFunction;

  // Asks for the name of a new subcategory; false when cancelled (tests replace it).
  std::function<bool(std::string& name)> AskSubcategoryName;
  // Modal error message (tests replace it).
  std::function<void(const QString& text)> ShowError;

  // Loads the catalogue again from the system and user folders and refills the tree, selecting the
  // entry named selectName (which empties the search first).
  void Reload(const std::string& selectName);
  // The folder for a new user function or subcategory below the selected category.
  std::string SelectedCategoryFolder() const;
  // "User functions" or a path below it: the category of the selection.
  std::string SelectedCategoryPath() const;

  // Commands and handlers.
  void PopulateTree(const std::string& selectName);
  QTreeWidgetItem* EnsureCategoryNode(const std::string& path);
  void ShowSelection(QTreeWidgetItem* node);
  void InsertSelected();
  void OpenFunctionClick();
  void AddUserFunctionClick();
  void RefreshFunctionsClick();
  void SearchChange();
  void NewSubcategoryClick();
  void TreeSelectionChanged();

  // The entry of an entry node; null for a category node or none.
  static TFunctionEntry* EntryOf(const QTreeWidgetItem* node);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool TreeKeyDown(QKeyEvent* event);
  QToolButton* AddHeaderButton(QWidget* header, const char* name, int left, int iconKind, const QString& hint);
};

// The about box: project, author and credits pages with links to the project's web pages.
#pragma once

#include <QDialog>
#include <QLabel>

// A label that looks like a web link, shows its address as its tooltip and opens it when clicked.
class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  TLinkLabel(const QString& caption, const QString& address, QWidget* parent);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TAboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit TAboutDialog(QWidget* owner = nullptr);
  void reject() override;
};

// Shows the about box modally.
void ShowAboutDialog(QWidget* owner);

// Takes a picture of the real window after comparing a small demo tree, with the rows whose
// source copy is newer ticked: the README's screenshot. Usage: window_screenshot FILE.png
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>
#include <string>

#include "main_window.h"
#include "platform.h"
#include "report_view.h"
#include "test_tree.h"

using namespace veltrane;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot FILE.png\n");
    return 2;
  }
  test::TTestTree tree;
  test::MakeDemoFolders(tree);

  // Relative roots keep the folder cells short enough to read in the picture.
  if (ChangeDirectory(tree.Root())) {
    return 1;
  }
  auto* window = new TVeltrane;
  window->show();
  window->cbSourcePath->setEditText(QStringLiteral("Projects"));
  window->cbTargetPath->setEditText(QStringLiteral("Backup"));
  window->btnStart->click();
  window->Button2->click();
  window->lvFilelist->selectRow(0);

  // Let the window lay itself out and paint once before taking the picture.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const bool saved = window->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  window->close();
  QApplication::processEvents();
  return saved ? 0 : 1;
}

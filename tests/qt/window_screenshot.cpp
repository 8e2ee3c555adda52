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
  const auto at = [](int day, int hour, int minute) {
    return test::LocalTime(2024, 5, day, hour, minute, 0);
  };
  tree.File("Projects/notes.txt", "meeting notes, revised", at(14, 16, 30));
  tree.File("Backup/notes.txt", "meeting notes", at(12, 9, 15));
  tree.File("Projects/budget.ods", "budget", at(10, 11, 0));
  tree.File("Backup/budget.ods", "budget", at(10, 11, 0));
  tree.File("Projects/todo.md", "todo", at(3, 8, 45));
  tree.File("Backup/todo.md", "todo, edited on the laptop", at(13, 21, 5));
  tree.File("Projects/draft.txt", "new draft", at(14, 17, 2));
  tree.File("Backup/old-plan.txt", "old plan", at(1, 10, 0));
  tree.File("Projects/site/index.html", "<html>new</html>", at(14, 12, 0));
  tree.File("Backup/site/index.html", "<html>old</html>", at(11, 12, 0));
  tree.File("Projects/site/style.css", "body{}", at(9, 12, 0));
  tree.File("Backup/site/style.css", "body{}", at(9, 12, 0));
  tree.File("Projects/site/logo.svg", "<svg/>", at(8, 10, 0));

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

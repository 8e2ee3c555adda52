// The main window TVeltrane: the two path boxes with their histories, "&Start", the comparison
// list, the selection, synchronisation, font and close buttons, and a status line. Its handlers
// read the controls, call the comparison core and update the view.
#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "name_list.h"
#include "path_box.h"
#include "row_store.h"
#include "run_report.h"
#include "status_line.h"
#include "stop_request.h"

class QFontDialog;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace veltrane {

class TComparisonModel;
class TImageList;
class TReportView;

class TVeltrane : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and its controls and runs FormCreate. The window deletes itself when it
  // is closed, so create it with new.
  explicit TVeltrane(QWidget* parent = nullptr);
  ~TVeltrane() override;

  // Puts `text` at the top of `box`'s drop-down history unless an entry holds exactly the bytes
  // of the box's current path. An empty `text` is always inserted. The history never re-orders
  // and has no length limit. The box's edit text is left as it was.
  static void AddToHistory(TPathBox* box, const QString& text);

  // The comparison list behind lvFilelist.
  const TComparisonList& List() const { return list_; }

  // The controls, each with an object name equal to its member's name.
  TReportView* lvFilelist = nullptr;
  TImageList* ImageList1 = nullptr;
  QFontDialog* FontDialog1 = nullptr;
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QLabel* lblSourcePath = nullptr;
  QLabel* lblTargetPath = nullptr;
  TPathBox* cbSourcePath = nullptr;
  TPathBox* cbTargetPath = nullptr;
  QPushButton* btnStart = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* btnFont = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button4 = nullptr;
  // What the last command did, on one line; its tooltip holds the whole text and the details (the
  // failed copies and why).
  TStatusLine* lblStatus = nullptr;

  // The folder the last folder picker handed back, exact bytes; empty when it was cancelled.
  std::string PickedFolder;
  // The least time between two live updates of the status line during a long command, and
  // between two looks at the input that came meanwhile (Esc, the close box), in milliseconds; 0
  // shows every update and looks every time.
  qint64 LiveIntervalMs = 100;
  // The subfolders of the last comparison run; they live from FormCreate to FormClose.
  std::unique_ptr<TNameList> SourceFolders;
  std::unique_ptr<TNameList> TargetFolders;

 public slots:
  void FormCreate();
  void btnStartClick();
  void cbSourcePathChange();
  void cbTargetPathChange();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void btnFontClick();
  void btnCloseClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The right-hand buttons of the bottom panel keep their distance to the window's right edge
  // and the status line takes the room between them and the left-hand ones.
  void resizeEvent(QResizeEvent* event) override;
  // The first show fits the window, frame included, into the screen's free area.
  void showEvent(QShowEvent* event) override;
  // Esc without Shift, Ctrl or Alt presses "&Close". An open drop-down list takes its Esc itself.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void FormClose();
  // Runs the comparison; false when the user stopped it (or asked to close the window).
  bool Compare(const std::string& sourceRoot, const std::string& targetRoot);
  void ArrangeBottomPanel();
  // Shrinks the window to the screen's free area less `frame` where it is larger, and centres it.
  void FitToScreen(QSize frame);
  void PickFolder(TPathBox* box, QPoint place);
  // Shows `status` in the status line, its details under its text in the tooltip.
  void ShowStatus(const TStatus& status);
  // A path box's path as bytes for the core.
  static std::string PathOf(const TPathBox* box);
  static void SetPathText(TPathBox* box, const std::string& path);

  TRowStore list_;
  // The texts of the status line, in this window's style.
  TRunReport report_;
  TComparisonModel* model_ = nullptr;
  // Set by Esc or a close request during a long command.
  TStopRequest stop_;
  bool fitted_ = false;
  QFont listFont_;
};

}  // namespace veltrane

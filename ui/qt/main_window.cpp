#include "main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "comparison_model.h"
#include "comparison_run.h"
#include "dirlookup.h"
#include "folder_failures.h"
#include "form_font.h"
#include "image_list.h"
#include "path_box.h"
#include "platform.h"
#include "report_view.h"
#include "run_handler.h"
#include "run_input.h"
#include "run_report.h"
#include "status_line.h"
#include "synchronise.h"

namespace veltrane {

namespace {

// The width the bottom panel's places are given for; a wider window widens the status line.
constexpr int kFormWidth = 787;
constexpr int kStatusLeft = 312;
constexpr int kStatusGap = 4;

QString Text(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The run's texts in UTF-8, as this window shows them.
TReportStyle ReportStyle() {
  TReportStyle style;
  style.Count = [](std::size_t n) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qulonglong>(n)).toStdString();
  };
  style.Reason = [](const std::error_code& error) {
    return QString::fromLocal8Bit(error.message().c_str()).toStdString();
  };
  style.UnlistedFolders = [](std::size_t n) { return std::to_string(n); };
  return style;
}

QFrame* MakePanel(QWidget* parent, const char* name, int height) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setFixedHeight(height);
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(place);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect place) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  // A substituted font may be wider than the one the layout was made for: a caption grows to the
  // right rather than lose its last letters.
  if (!caption.isEmpty()) {
    place.setWidth(std::max(place.width(), label->sizeHint().width()));
  }
  label->setGeometry(place);
  return label;
}

TPathBox* MakePathBox(QWidget* parent, const char* name, QRect place) {
  auto* box = new TPathBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(place);
  return box;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, QRect place) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(QStringLiteral("..."));
  button->setGeometry(place);
  // A click leaves the keyboard focus where it was, for instance in the path box being filled in.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// The wait cursor for a command that holds the window until it ends.
class TWaitCursor {
 public:
  // Override cursors form a stack, so each set needs exactly one restore. The destructor gives it
  // even when the command throws.
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Views see the whole run as one model reset, also when the run ends in an exception, and `view`
// paints nothing of a list being rewritten meanwhile.
class TRewrite {
 public:
  TRewrite(TComparisonModel& model, QWidget& view) : model_(model), view_(view) {
    view_.setUpdatesEnabled(false);
    model_.BeginRewrite();
  }
  ~TRewrite() {
    model_.EndRewrite();
    view_.setUpdatesEnabled(true);
  }
  TRewrite(const TRewrite&) = delete;
  TRewrite& operator=(const TRewrite&) = delete;

 private:
  TComparisonModel& model_;
  QWidget& view_;
};

// The status line during a run: `tip` (how to stop) as its tooltip, and each count shown painted
// at once.
class TLiveStatus {
 public:
  TLiveStatus(QLabel& label, std::string_view tip) : label_(label) { label_.setToolTip(Text(tip)); }

  void Show(std::string_view text) {
    label_.setText(Text(text));
    label_.repaint();
  }

 private:
  QLabel& label_;
};

}  // namespace

TVeltrane::TVeltrane(QWidget* parent) : QWidget(parent), report_(ReportStyle()) {
  setObjectName(QStringLiteral("Veltrane"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Veltrane"));
  setFont(FormFont());
  BuildControls();
  FormCreate();
}

// The view is detached before the model goes, so that it never asks a deleted model for data.
TVeltrane::~TVeltrane() {
  // The model reads list_, which is destroyed before the QWidget base deletes the children.
  lvFilelist->setModel(nullptr);
  delete model_;
}

void TVeltrane::BuildControls() {
  ImageList1 = new TImageList(this);
  ImageList1->setObjectName(QStringLiteral("ImageList1"));

  lvFilelist = new TReportView(*ImageList1, this);
  lvFilelist->setObjectName(QStringLiteral("lvFilelist"));
  model_ = new TComparisonModel(list_, this);
  lvFilelist->setModel(model_);

  FontDialog1 = new QFontDialog(this);
  FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
  FontDialog1->setCurrentFont(font());
  listFont_ = font();

  Panel1 = MakePanel(this, "Panel1", 51);
  SpeedButton1 = MakeSpeedButton(Panel1, "SpeedButton1", {227, 18, 25, 25});
  SpeedButton2 = MakeSpeedButton(Panel1, "SpeedButton2", {745, 16, 25, 25});
  lblSourcePath = MakeLabel(Panel1, "lblSourcePath", QStringLiteral("Source Path"), {9, 6, 59, 13});
  lblTargetPath =
      MakeLabel(Panel1, "lblTargetPath", QStringLiteral("Target Path"), {530, 6, 56, 13});
  cbSourcePath = MakePathBox(Panel1, "cbSourcePath", {8, 21, 217, 21});
  cbTargetPath = MakePathBox(Panel1, "cbTargetPath", {526, 21, 217, 21});
  btnStart = MakeButton(Panel1, "btnStart", QStringLiteral("&Start"), {352, 19, 75, 25});

  Panel2 = MakePanel(this, "Panel2", 30);
  btnFont = MakeButton(Panel2, "btnFont", QStringLiteral("&Font"), {549, 3, 75, 25});
  btnClose = MakeButton(Panel2, "btnClose", QStringLiteral("&Close"), {701, 3, 75, 25});
  Button1 = MakeButton(Panel2, "Button1", QStringLiteral("Select &All"), {2, 3, 75, 25});
  Button2 = MakeButton(Panel2, "Button2", QStringLiteral("Select >"), {79, 3, 75, 25});
  Button3 = MakeButton(Panel2, "Button3", QStringLiteral("Select <"), {156, 3, 75, 25});
  Button5 = MakeButton(Panel2, "Button5", QStringLiteral("Synchroni&ze"), {473, 3, 75, 25});
  Button4 = MakeButton(Panel2, "Button4", QStringLiteral("&Unselect All"), {233, 3, 75, 25});
  lblStatus = new TStatusLine(Panel2);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setGeometry(kStatusLeft, 3, Button5->x() - kStatusGap - kStatusLeft, 25);

  // What a screen reader calls each control: the "..." buttons and the boxes by what they are for,
  // not by their caption or their contents. The buttons with words are named by them.
  SpeedButton1->setAccessibleName(QStringLiteral("Browse for the source folder"));
  SpeedButton2->setAccessibleName(QStringLiteral("Browse for the target folder"));
  cbSourcePath->setAccessibleName(QStringLiteral("Source Path"));
  cbTargetPath->setAccessibleName(QStringLiteral("Target Path"));
  lblSourcePath->setBuddy(cbSourcePath);
  lblTargetPath->setBuddy(cbTargetPath);
  lvFilelist->setAccessibleName(QStringLiteral("Comparison list"));
  lblStatus->setAccessibleName(QStringLiteral("Status"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(lvFilelist, 1);
  layout->addWidget(Panel2);

  const std::array<QWidget*, 11> focusOrder = {lvFilelist, cbSourcePath, cbTargetPath, btnStart,
                                               btnFont,    btnClose,     Button1,      Button2,
                                               Button3,    Button5,      Button4};
  for (std::size_t i = 1; i < focusOrder.size(); ++i) {
    setTabOrder(focusOrder[i - 1], focusOrder[i]);
  }
  lvFilelist->setFocus();

  connect(btnStart, &QPushButton::clicked, this, &TVeltrane::btnStartClick);
  connect(cbSourcePath->lineEdit(), &QLineEdit::textEdited, this, &TVeltrane::cbSourcePathChange);
  connect(cbSourcePath, &QComboBox::textActivated, this, &TVeltrane::cbSourcePathChange);
  connect(cbTargetPath->lineEdit(), &QLineEdit::textEdited, this, &TVeltrane::cbTargetPathChange);
  connect(cbTargetPath, &QComboBox::textActivated, this, &TVeltrane::cbTargetPathChange);
  connect(SpeedButton1, &QToolButton::clicked, this, &TVeltrane::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TVeltrane::SpeedButton2Click);
  connect(Button1, &QPushButton::clicked, this, &TVeltrane::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TVeltrane::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TVeltrane::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TVeltrane::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TVeltrane::Button5Click);
  connect(btnFont, &QPushButton::clicked, this, &TVeltrane::btnFontClick);
  connect(btnClose, &QPushButton::clicked, this, &TVeltrane::btnCloseClick);

  resize(kFormWidth, 495);
  FitToScreen({});
}

void TVeltrane::FitToScreen(QSize frame) {
  const QScreen* place = screen();
  if (place == nullptr) {
    return;
  }
  // Centred, but never out of the screen's free area: on a small or magnified screen the window
  // shrinks to it, frame included, rather than put its buttons out of reach.
  const QRect area = place->availableGeometry();
  const QSize room = area.size() - frame;
  resize(std::max(1, std::min(width(), room.width())),
         std::max(1, std::min(height(), room.height())));
  move(area.x() + std::max(0, (room.width() - width()) / 2),
       area.y() + std::max(0, (room.height() - height()) / 2));
}

void TVeltrane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_ && !event->spontaneous()) {
    fitted_ = true;
    // The frame's size is known once the window is shown.
    const QSize frame = frameGeometry().size() - size();
    if (!frame.isEmpty()) {
      FitToScreen(frame);
    }
  }
}

void TVeltrane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeBottomPanel();
}

void TVeltrane::ArrangeBottomPanel() {
  // Below the form's width the buttons keep their places, as the form has them.
  const int shift = std::max(0, width() - kFormWidth);
  Button5->move(473 + shift, 3);
  btnFont->move(549 + shift, 3);
  btnClose->move(701 + shift, 3);
  lblStatus->setGeometry(kStatusLeft, 3, Button5->x() - kStatusGap - kStatusLeft, 25);
}

// Gives both boxes the current directory as a starting path. The name lists made here live until
// FormClose, and Compare dereferences them without a test.
void TVeltrane::FormCreate() {
  RunHandler(this, [&] {
    const std::string here = CurrentDirectory();
    SetPathText(cbSourcePath, here);
    SetPathText(cbTargetPath, here);
    SourceFolders = std::make_unique<TNameList>();
    TargetFolders = std::make_unique<TNameList>();
  });
}

void TVeltrane::FormClose() {
  SourceFolders.reset();
  TargetFolders.reset();
}

// Closing is never refused, and WA_DeleteOnClose then deletes the window, so nothing may use it
// after this.
void TVeltrane::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TVeltrane::keyPressEvent(QKeyEvent* event) {
  // Goes through the button so that Esc and a click take the same path. Keys arrive here only if
  // the focused control left them unhandled.
  if (event->key() == Qt::Key_Escape &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    btnClose->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A path already in the history keeps its place instead of moving to the top. With an empty
// history or an empty text the lookup is skipped and the text goes straight to InsertAtTop.
void TVeltrane::AddToHistory(TPathBox* box, const QString& text) {
  bool found = false;
  if (box->count() >= 1 && !text.isEmpty()) {
    // Exact: the bytes of the path, not the text they show as.
    found = box->HoldsPath(box->Path());
  }
  if (!found) {
    box->InsertAtTop(text);
  }
}

void TVeltrane::btnStartClick() {
  RunHandler(this, [&] {
    AddToHistory(cbTargetPath, cbTargetPath->currentText());
    AddToHistory(cbSourcePath, cbSourcePath->currentText());
    // A disabled button hands its focus to the next control, "&Font", where the next Space
    // would open the font dialog: the list is where the user goes on after a comparison.
    if (btnStart->hasFocus()) {
      lvFilelist->setFocus();
    }
    btnStart->setEnabled(false);
    const bool noSource = cbSourcePath->currentText().isEmpty();
    const bool noTarget = cbTargetPath->currentText().isEmpty();
    if (noSource || noTarget) {
      // An empty folder text would mean the file system's root to the core: refuse it.
      ShowStatus({EmptyPathText(noSource, noTarget), {}});
      return;
    }
    if (!Compare(PathOf(cbSourcePath), PathOf(cbTargetPath))) {
      // A stopped list is worth comparing again as it stands.
      btnStart->setEnabled(true);
    }
  });
}

bool TVeltrane::Compare(const std::string& sourceRoot, const std::string& targetRoot) {
  bool complete = false;
  std::vector<TFolderFailure> unreadable;
  bool closeAsked = false;
  {
    const TWaitCursor wait;
    TRunInput input(*this, *btnClose, stop_, LiveIntervalMs);
    TLiveStatus live(*lblStatus, kComparisonStopTip);
    const TRunProgress progress = [&](std::size_t folders, std::size_t rows) {
      if (input.Due()) {
        live.Show(report_.Comparing(folders, rows));
        input.Poll();
      }
    };
    const TCollectProgress collecting = [&](std::size_t found) {
      if (input.Due()) {
        live.Show(report_.Collecting(found));
        input.Poll();
      }
    };
    {
      const TRewrite batch(*model_, *lvFilelist);
      const TReadFailures failures;
      complete = RunComparison(list_, *SourceFolders, *TargetFolders, sourceRoot, targetRoot,
                               progress, collecting, &stop_);
      unreadable = failures.Folders();
    }
    std::vector<int> widths;
    for (std::size_t column = 0; column < list_.ColumnCount(); ++column) {
      widths.push_back(list_.ColumnWidth(column));
    }
    lvFilelist->ApplyColumnWidths(widths);
    // The first row is current (not ticked, not highlighted), so the first Space ticks it, and
    // the list shows it.
    lvFilelist->scrollToTop();
    if (model_->rowCount() > 0) {
      lvFilelist->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                                    QItemSelectionModel::NoUpdate);
    }
    ShowStatus(report_.Compared(list_.RowCount(), complete, unreadable));
    input.Drain();
    closeAsked = input.CloseAsked();
  }
  if (closeAsked) {
    close();
  }
  return complete;
}

void TVeltrane::cbSourcePathChange() {
  RunHandler(this, [&] { btnStart->setEnabled(true); });
}

void TVeltrane::cbTargetPathChange() {
  RunHandler(this, [&] { btnStart->setEnabled(true); });
}

void TVeltrane::SpeedButton1Click() {
  RunHandler(this, [&] { PickFolder(cbSourcePath, {12, 65}); });
}

void TVeltrane::SpeedButton2Click() {
  RunHandler(this, [&] { PickFolder(cbTargetPath, {540, 65}); });
}

void TVeltrane::PickFolder(TPathBox* box, QPoint place) {
  // Cleared first, because an empty string afterwards is the sign that the dialog was closed
  // without Ok.
  PickedFolder.clear();
  auto* dialog = new TDirlookup(PickedFolder, this);
  dialog->move(place);
  dialog->exec();  // The dialog deletes itself when it closes.
  // Happens even after Cancel, so opening the dialog is enough to allow the same comparison again.
  btnStart->setEnabled(true);
  if (!PickedFolder.empty()) {
    // The old text is saved before it is overwritten, so the user can return to it from the
    // history.
    AddToHistory(box, box->currentText());
    SetPathText(box, PickedFolder);
  }
}

void TVeltrane::Button1Click() {
  RunHandler(this, [&] {
    SelectAll(list_);
    // The selection functions work on the list directly and the model cannot notice, so without
    // this call the view would keep showing the old ticks.
    model_->TicksChanged();
  });
}

void TVeltrane::Button2Click() {
  RunHandler(this, [&] {
    SelectNewerSource(list_);
    // Rows may have been ticked or cleared anywhere in the list, so the whole tick column is
    // refreshed.
    model_->TicksChanged();
  });
}

void TVeltrane::Button3Click() {
  RunHandler(this, [&] {
    SelectNewerTarget(list_);
    model_->TicksChanged();
  });
}

void TVeltrane::Button4Click() {
  RunHandler(this, [&] {
    UnselectAll(list_);
    model_->TicksChanged();
  });
}

void TVeltrane::Button5Click() {
  bool closeAsked = false;
  RunHandler(this, [&] {
    const TWaitCursor wait;
    TRunInput input(*this, *btnClose, stop_, LiveIntervalMs);
    TLiveStatus live(*lblStatus, kSyncStopTip);
    TSyncDetails details(report_);
    const TSyncReport report = Synchronise(
        list_,
        [&](const TSyncEvent& event) {
          details.Note(event);
          if (input.Due()) {
            live.Show(report_.Copying(event.SoFar));
            input.Poll();
          }
        },
        &stop_);
    ShowStatus(report_.Synchronised(report, details.Lines()));
    input.Drain();
    closeAsked = input.CloseAsked();
  });
  if (closeAsked) {
    close();
  }
}

void TVeltrane::btnFontClick() {
  RunHandler(this, [&] {
    // The dialog lists installed faces only: given the list's font by the name it asks for (a
    // substituted one), it would open on the default face. It opens on the face really drawn.
    QFont drawn = listFont_;
    if (!QFontDatabase::hasFamily(listFont_.family())) {
      drawn.setFamily(QFontInfo(listFont_).family());
    }
    FontDialog1->setCurrentFont(drawn);
    // Read back after setting because the dialog may adjust the font it is given. Comparing the
    // choice with `drawn` instead could mistake that adjustment for a change by the user.
    const QFont offered = FontDialog1->currentFont();
    // OK without a change keeps the list's font as it is, as does cancelling; the dialog then
    // goes back to the list's font rather than keep what was tried in it.
    if (FontDialog1->exec() == QDialog::Accepted && FontDialog1->selectedFont() != offered) {
      listFont_ = FontDialog1->selectedFont();
    } else {
      FontDialog1->setCurrentFont(drawn);
    }
    // Runs on both paths; after a cancel it sets the font the list already had.
    lvFilelist->setFont(listFont_);
  });
}

void TVeltrane::btnCloseClick() {
  RunHandler(this, [&] { close(); });
}

void TVeltrane::ShowStatus(const TStatus& status) {
  const QString text = Text(status.Text);
  QStringList lines;
  for (const std::string& line : status.Details) {
    lines << Text(line);
  }
  const QString details = lines.join('\n');
  lblStatus->setText(text);
  if (details.isEmpty()) {
    lblStatus->setToolTip(text);
  } else {
    // Rich text, so that a name holding '<' cannot be taken for markup.
    lblStatus->setToolTip(QStringLiteral("<p style='white-space:pre'>%1<br>%2</p>")
                              .arg(text.toHtmlEscaped(),
                                   details.toHtmlEscaped().replace('\n', QStringLiteral("<br>"))));
  }
}

std::string TVeltrane::PathOf(const TPathBox* box) {
  return box->Path().toStdString();
}

void TVeltrane::SetPathText(TPathBox* box, const std::string& path) {
  // The byte array copies the path, so the box does not depend on the life of `path`.
  box->SetPath(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace veltrane

// Unit1: the main window. Connecting through the dialog, the catalogue listing and the table
// shown 50 ms after the last move in it, editing with or without cached updates, the interactive
// SQL window and further main windows.
//
// The components call the engine on the window's own thread, and an engine event may run an
// event loop inside a request (the box of a dropped connection, a wait handler that lets events
// through). The window counts the requests of its connection from their start and finish events;
// while one runs, its handlers that would start another request on that connection refuse with a
// clear message (the timer tries again later), and the input guard keeps clicks and keys away
// from the window's controls, so that no request starts inside another.
#include "demo/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "components/QxUtilsNames.h"
#include "demo/MakeComponent.h"
#include "demo/Unit2.h"
#include "demo/Unit3.h"

namespace qx {

std::string TableNameForSql(const std::string& name) {
  return QxQuoteName(name);
}

// Swallows the user's input to the window while a request runs on its connection; a press tells
// the user why.
class TInputGuard : public QObject {
 public:
  explicit TInputGuard(TForm1* form) : form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!form_->RequestRunning()) return false;
    bool press = false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
        press = true;
        break;
      case QEvent::MouseButtonRelease:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != form_->Widget()) return false;
    if (press) CallHandler([] { throw Exception(ConnectionBusyText); }, form_);
    return true;
  }

 private:
  TForm1* form_;
};

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  SetName("Form1");
  Label1 = MakeComponent<TLabel>(this, this, "Label1");
  CheckBox1 = MakeComponent<TCheckBox>(this, this, "CheckBox1");
  BitBtn2 = MakeComponent<TBitBtn>(this, this, "BitBtn2");
  BitBtn3 = MakeComponent<TBitBtn>(this, this, "BitBtn3");
  Panel1 = MakeComponent<TPanel>(this, this, "Panel1");
  DBGrid2 = MakeComponent<TDBGrid>(this, Panel1, "DBGrid2");
  Splitter1 = MakeComponent<TSplitter>(this, Panel1, "Splitter1");
  DBGrid1 = MakeComponent<TDBGrid>(this, Panel1, "DBGrid1");
  Button1 = MakeComponent<TButton>(this, this, "Button1");
  Button2 = MakeComponent<TButton>(this, this, "Button2");
  BitBtn1 = MakeComponent<TBitBtn>(this, this, "BitBtn1");
  QxDb1 = MakeComponent<TQxDb>(this, nullptr, "QxDb1");
  QxDs1 = MakeComponent<TQxDs>(this, nullptr, "QxDs1");
  QxDs2 = MakeComponent<TQxDs>(this, nullptr, "QxDs2");
  DataSource1 = MakeComponent<TDataSource>(this, nullptr, "DataSource1");
  DataSource2 = MakeComponent<TDataSource>(this, nullptr, "DataSource2");
  Timer1 = MakeComponent<TTimer>(this, nullptr, "Timer1");
  ReadComponents(*this, [this] { ReadProperties(); });
  QxDb1->OnStartRequest = [this](TObject*) { ++FRequests; };
  QxDb1->OnFinishRequest = [this](TObject*) {
    if (FRequests > 0) --FRequests;
  };
  FInputGuard = std::make_unique<TInputGuard>(this);
  qApp->installEventFilter(FInputGuard.get());
  DoCreate();
}

TForm1::~TForm1() {
  // The components go after this class's part of the window: nothing they report may reach it.
  FInputGuard.reset();
  DataSource1->OnDataChange = nullptr;
  QxDb1->OnStartRequest = nullptr;
  QxDb1->OnFinishRequest = nullptr;
  QxDb1->OnConnDropped = nullptr;
}

void TForm1::ReadProperties() {
  SetCaption("Form1");
  SetPosition(poDefaultPosOnly);
  SetClientWidth(550);
  SetClientHeight(400);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

  Label1->SetBounds(8, 10, 200, 16);
  Label1->SetCaption("Table and views from systable:");
  CheckBox1->SetBounds(270, 8, 76, 20);
  CheckBox1->SetAnchors({akTop, akRight});
  CheckBox1->SetCaption("Cached");
  CheckBox1->SetChecked(false);
  CheckBox1->OnClick = [this](TObject* s) { CheckBox1Click(s); };
  BitBtn2->SetBounds(352, 5, 94, 26);
  BitBtn2->SetAnchors({akTop, akRight});
  BitBtn2->SetCaption("ApplyCache");
  BitBtn2->SetEnabled(false);
  BitBtn2->OnClick = [this](TObject* s) { BitBtn2Click(s); };
  BitBtn3->SetBounds(450, 5, 94, 26);
  BitBtn3->SetAnchors({akTop, akRight});
  BitBtn3->SetCaption("CancelCache");
  BitBtn3->SetEnabled(false);
  BitBtn3->OnClick = [this](TObject* s) { BitBtn3Click(s); };

  Panel1->SetBounds(0, 36, 550, 296);
  Panel1->SetAnchors({akLeft, akTop, akRight, akBottom});
  Panel1->SetBevelOuter(bvNone);
  DBGrid2->SetAlign(alLeft);
  DBGrid2->SetWidth(209);
  DBGrid2->SetDataSource(DataSource1);
  DBGrid2->SetReadOnly(true);
  DBGrid2->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                       dgConfirmDelete, dgCancelOnExit});
  Splitter1->SetAlign(alLeft);
  Splitter1->SetLeft(209);
  DBGrid1->SetAlign(alClient);
  DBGrid1->SetDataSource(DataSource2);

  Button1->SetBounds(8, 338, 150, 26);
  Button1->SetAnchors({akLeft, akBottom});
  Button1->SetCaption("Interactive SQL");
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button2->SetBounds(8, 368, 150, 26);
  Button2->SetAnchors({akLeft, akBottom});
  Button2->SetCaption("One more connection");
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  BitBtn1->SetBounds(458, 368, 86, 26);
  BitBtn1->SetAnchors({akRight, akBottom});
  BitBtn1->SetKind(bkClose);

  const TQxDsOpts options{soInsertInToCursor, soResetValidChars, soAutoUnPrepare};
  QxDb1->SetActive(false);
  QxDb1->SetInitBufSize(0);
  QxDb1->SetQxSysDllPath("/opt/sqlengine50/lib");
  QxDb1->ConnectParams()->Agent = qxLocal;
  QxDb1->ConnectParams()->Links = TQxLinks{slTcpIp};
  QxDb1->ConnectParams()->Options = TQxOptions{};
  QxDb1->SetTranslator(stNone);
  QxDb1->SetQxVersion(qx50);
  QxDb1->SetOptions(TQxDbOptions{});
  QxDb1->OnConnDropped = [this](TObject* s) { QxDb1ConnDropped(s); };

  QxDs1->SetQxDb(QxDb1);
  QxDs1->SetDsType(dsTable);
  QxDs1->SetTblNames("systable");
  QxDs1->SetTblFields("table_id,table_name");
  QxDs1->SetTblKeys("table_id");
  QxDs1->SetTblOrder("table_name");
  QxDs1->SetOptions(options);
  QxDs1->SetCursorType(cDynScroll);
  QxDs1->SetInitBufSize(100);
  QxDs1->SetCached(false);

  QxDs2->SetQxDb(QxDb1);
  QxDs2->SetDsType(dsTable);
  QxDs2->SetOptions(options);
  QxDs2->SetCursorType(cDynScroll);
  QxDs2->SetInitBufSize(100);
  QxDs2->SetCached(false);

  DataSource1->SetDataSet(QxDs1);
  DataSource1->OnDataChange = [this](TDataSource* s, TField* f) { DataSource1DataChange(s, f); };
  DataSource2->SetDataSet(QxDs2);
  Timer1->SetEnabled(false);
  Timer1->SetInterval(50);
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
}

void TForm1::CheckIdle() const {
  if (RequestRunning()) throw Exception(ConnectionBusyText);
}

void TForm1::ConnectAndOpen() {
  Show();
  {
    std::unique_ptr<TForm2> dialog(new TForm2(this));
    for (;;) {
      if (dialog->ShowModal() != mrOk) break;
      try {
        dialog->ApplyToDb(QxDb1);
        QxDb1->SetActive(true);
        break;
      } catch (const std::exception& e) {
        ShowMessage(std::string(ConnectionErrorText) + "\n\r" + e.what());
      }
    }
  }
  if (QxDb1->Active())
    QxDs1->SetActive(true);
  else
    Close();
}

void TForm1::FormClose(TObject*, TCloseAction& action) {
  if (RequestRunning()) {
    action = caNone;
    ShowMessage(ConnectionBusyText);
    return;
  }
  QxDb1->SetActive(false);
  Release();
}

void TForm1::DataSource1DataChange(TDataSource*, TField*) {
  Timer1->SetEnabled(false);
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer(TObject*) {
  // A request of this connection is under way (an event of it runs the event loop): the timer
  // stays on and comes back once the interval has passed again.
  if (RequestRunning()) return;
  Timer1->SetEnabled(false);
  if (QxDs1->IsEmpty()) {
    QxDs2->SetActive(false);
    return;
  }
  QxDs2->SetTblNames(TableNameForSql(QxDs1->FieldByName("table_name")->AsString()));
  QxDs2->SetActive(true);
}

void TForm1::Button1Click(TObject*) {
  CheckIdle();
  std::unique_ptr<TForm3> form(new TForm3(nullptr));
  form->QxDs1->SetQxDb(QxDb1);
  form->ShowModal();
}

void TForm1::Button2Click(TObject*) {
  TComponent* owner = Application != nullptr && Application->MainForm() != nullptr
                          ? static_cast<TComponent*>(Application->MainForm())
                          : this;
  auto* form = new TForm1(owner);
  form->ConnectAndOpen();
}

void TForm1::QxDb1ConnDropped(TObject*) {
  MessageBox(this, "Connection was dropped", "Information!", MB_OK | MB_ICONINFORMATION);
}

void TForm1::CheckBox1Click(TObject*) {
  const bool checked = CheckBox1->Checked();
  if (RequestRunning()) {
    // Undo the click; the undoing comes back here and finds nothing to do.
    if (checked != QxDs2->Cached()) {
      CheckBox1->SetChecked(QxDs2->Cached());
      throw Exception(ConnectionBusyText);
    }
    return;
  }
  BitBtn2->SetEnabled(checked);
  BitBtn3->SetEnabled(checked);
  QxDs2->SetCached(checked);
}

void TForm1::BitBtn2Click(TObject*) {
  CheckIdle();
  TQxDb* db = QxDs2->QxDb();
  db->TransactStart();
  bool applied = false;
  try {
    QxDs2->ApplyCache();
    applied = true;
    db->TransactCommit();
  } catch (...) {
    // The error that stopped the apply is the one shown; a failure of the clean-up would only
    // hide it.
    try {
      db->TransactRollBack();
      // The cache was merged into the window before the commit failed: read again what the
      // database holds.
      if (applied) QxDs2->ReOpen();
    } catch (...) {
    }
    throw;
  }
}

void TForm1::BitBtn3Click(TObject*) {
  CheckIdle();
  QxDs2->CancelCache();
}

}  // namespace qx

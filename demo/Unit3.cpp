// Unit3: the interactive SQL window: its layout (grid over the buttons and the memo) and the
// handlers of "Open", "Execute", "Resume" and "Exit". Errors reach the application's error
// display and the window stays open; so does SQL text the program side cannot hold, which is
// not run.
#include "demo/Unit3.h"

#include "demo/MakeComponent.h"

namespace qx {

TForm3::TForm3(TComponent* owner) : TForm(owner) {
  SetName("Form3");
  DBGrid1 = MakeComponent<TDBGrid>(this, this, "DBGrid1");
  Splitter1 = MakeComponent<TSplitter>(this, this, "Splitter1");
  Panel1 = MakeComponent<TPanel>(this, this, "Panel1");
  Button1 = MakeComponent<TButton>(this, Panel1, "Button1");
  Button4 = MakeComponent<TButton>(this, Panel1, "Button4");
  Button2 = MakeComponent<TButton>(this, Panel1, "Button2");
  Button3 = MakeComponent<TButton>(this, Panel1, "Button3");
  Memo1 = MakeComponent<TMemo>(this, this, "Memo1");
  QxDs1 = MakeComponent<TQxDs>(this, nullptr, "QxDs1");
  DataSource1 = MakeComponent<TDataSource>(this, nullptr, "DataSource1");
  ReadComponents(*this, [this] { ReadProperties(); });
  DoCreate();
}

void TForm3::ReadProperties() {
  SetCaption("Interactive SQL");
  SetPosition(poScreenCenter);
  SetClientWidth(495);
  SetClientHeight(334);

  DBGrid1->SetAlign(alTop);
  DBGrid1->SetHeight(129);
  DBGrid1->SetDataSource(DataSource1);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                       dgConfirmDelete, dgCancelOnExit});
  Splitter1->SetAlign(alTop);
  Splitter1->SetTop(129);
  Panel1->SetAlign(alLeft);
  Panel1->SetWidth(111);
  Panel1->SetBevelOuter(bvNone);
  Button1->SetBounds(3, 6, 46, 26);
  Button1->SetCaption("Open");
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button4->SetBounds(51, 6, 58, 26);
  Button4->SetCaption("Resume");
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button2->SetBounds(3, 36, 106, 26);
  Button2->SetCaption("Execute");
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->SetBounds(3, 66, 106, 26);
  Button3->SetCaption("Exit");
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Memo1->SetAlign(alClient);

  QxDs1->SetDsType(dsQuery);
  QxDs1->SetOptions(TQxDsOpts{soInsertInToCursor, soResetValidChars, soAutoUnPrepare, soSequenced,
                              soForReadOnly});
  QxDs1->SetCursorType(cDynScroll);
  QxDs1->SetInitBufSize(0);
  QxDs1->SetCached(false);
  DataSource1->SetDataSet(QxDs1);
}

void TForm3::Button1Click(TObject*) {
  RunQuery(false);
}

void TForm3::Button2Click(TObject*) {
  RunQuery(true);
}

void TForm3::Button3Click(TObject*) {
  Close();
}

void TForm3::Button4Click(TObject*) {
  QxDs1->Resume();
}

void TForm3::RunQuery(bool execute) {
  // Text with a character the program side has no byte for is refused before anything happens:
  // run with "?" in its place it would do something else than what was typed. The open query
  // stays as it is.
  const std::string sql = Memo1->ExactText();
  QxDs1->SetActive(false);
  QxDs1->SetQuerySQL(sql);
  if (execute) {
    QxDs1->ExecuteSQLImmediate();
    Memo1->SetFocus();
    Memo1->SelectAll();
  } else {
    QxDs1->SetActive(true);
  }
}

}  // namespace qx

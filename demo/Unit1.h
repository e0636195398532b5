// Unit1: the main window TForm1. It connects through the connection dialog, lists the tables and
// views of the engine's catalogue in the left grid, shows the rows of the table chosen there in
// the right grid (editable, with cached updates on demand), and opens the interactive SQL window
// and further main windows, each with a connection of its own.
#pragma once

#include <memory>
#include <string>

#include "components/QxDb.h"
#include "platform/qt/DBGrids.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StdCtrls.h"

class QObject;

namespace qx {

// The text of the message box after a failed connect; the components' message follows.
inline constexpr const char* ConnectionErrorText = "Connection error:";
// What a click or a close gets while a request runs on the window's connection (an engine event
// showing a box, a wait handler running the event loop).
inline constexpr const char* ConnectionBusyText =
    "A request is running on this connection. Try again when it has finished.";

// The table name as it goes into a statement: a plain identifier as it stands, any other name
// (a reserved word included) quoted as an identifier.
std::string TableNameForSql(const std::string& name);

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  TLabel* Label1;
  TCheckBox* CheckBox1;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TPanel* Panel1;
  TDBGrid* DBGrid2;
  TSplitter* Splitter1;
  TDBGrid* DBGrid1;
  TButton* Button1;
  TButton* Button2;
  TBitBtn* BitBtn1;
  TQxDb* QxDb1;
  TQxDs* QxDs1;
  TQxDs* QxDs2;
  TDataSource* DataSource1;
  TDataSource* DataSource2;
  TTimer* Timer1;

  // Shows the form, connects through the dialog and opens the catalogue; closes the form when the
  // user cancels the dialog.
  void ConnectAndOpen();

  void FormClose(TObject* sender, TCloseAction& action);
  void DataSource1DataChange(TDataSource* sender, TField* field);
  void Timer1Timer(TObject* sender);
  void Button1Click(TObject* sender);
  void Button2Click(TObject* sender);
  void QxDb1ConnDropped(TObject* sender);
  void CheckBox1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender);

  // A request of QxDb1 is running (its start reported, its end not yet).
  bool RequestRunning() const { return FRequests > 0; }

 private:
  void ReadProperties();
  // Raises ConnectionBusyText while a request runs on QxDb1.
  void CheckIdle() const;

  int FRequests = 0;
  // Keeps the user's clicks and keys away from this window's grids while a request runs.
  std::unique_ptr<QObject> FInputGuard;
};

}  // namespace qx

// Unit3: the interactive SQL window TForm3. Free SQL typed into the memo is opened as a query
// (its rows in the read-only grid) or executed as a statement; "Resume" steps to the next result
// set of the open query. The caller sets the connection of QxDs1.
#pragma once

#include "components/QxDb.h"
#include "platform/qt/DBGrids.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StdCtrls.h"

namespace qx {

class TForm3 : public TForm {
 public:
  explicit TForm3(TComponent* owner);

  TDBGrid* DBGrid1;
  TSplitter* Splitter1;
  TPanel* Panel1;
  TButton* Button1;
  TButton* Button4;
  TButton* Button2;
  TButton* Button3;
  TMemo* Memo1;
  TQxDs* QxDs1;
  TDataSource* DataSource1;

  void Button1Click(TObject* sender);
  void Button2Click(TObject* sender);
  void Button3Click(TObject* sender);
  void Button4Click(TObject* sender);
  // Runs the memo's text: as a statement when Execute is true, else as a query.
  void RunQuery(bool execute);

 private:
  void ReadProperties();
};

}  // namespace qx

// Unit2: the connection dialog TForm2. It lists the engine installations that the registry names
// (per generation: "Location", for generation 10 also "Samples Location"), each line naming its
// generation before its folder, fills its inputs from the first one, and copies the inputs into a
// connection component (ApplyToDb).
#pragma once

#include <string>
#include <vector>

#include "components/QxDb.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StdCtrls.h"

namespace qx {

// The password the dialog offers at first: $QX_SAMPLE_PASSWORD (the one the engine's tool gives
// the sample databases), else "vmr".
std::string DefaultPassword();

// The message shown when "Connect" is pressed without an engine generation chosen.
inline constexpr const char* ChooseGenerationMessage =
    "Choose the SQL Engine version before you connect.";

class TForm2 : public TForm {
 public:
  explicit TForm2(TComponent* owner);
  ~TForm2() override;

  TLabel* Label1;
  TListBox* ListBox1;
  TLabel* Label2;
  TLabel* Label7;
  TLabel* Label4;
  TComboBox* ComboBox1;
  TLabel* Label3;
  TEdit* Edit1;
  TLabel* Label5;
  TEdit* Edit2;
  TLabel* Label6;
  TEdit* Edit3;
  TLabel* Label12;
  TEdit* Edit8;
  TRadioGroup* RadioGroup1;
  TLabel* Label8;
  TEdit* Edit4;
  TLabel* Label10;
  TEdit* Edit5;
  TLabel* Label11;
  TEdit* Edit6;
  TLabel* Label9;
  TEdit* Edit7;
  TButton* Button1;
  TButton* Button2;

  void FormCreate(TObject* sender);
  void FormDestroy(TObject* sender);
  void RadioGroup1Click(TObject* sender);
  void ListBox1DblClick(TObject* sender);
  // "Connect" without a generation: the user is asked to choose one and the dialog stays open.
  void FormCloseQuery(TObject* sender, bool& canClose);

  // The installation of one generation (index 0 to 5): Location is the registered folder with
  // "/" appended, empty when the generation is not installed; DbPath its sample database.
  void FindInstallation(int index, std::string& dbPath, std::string& location);
  void SelectInstallation(int i);
  // Copies the inputs into Db and its connection parameters.
  void ApplyToDb(TQxDb* db);

 private:
  void ReadProperties();

  struct TInstallation {
    std::string Location;  // as FindInstallation gives it, ending in "/"
    std::string DbPath;    // its sample database, empty when none is known
  };
  // Parallel to the items of ListBox1: where each installation is.
  std::unique_ptr<std::vector<TInstallation>> FInstallations;
};

}  // namespace qx

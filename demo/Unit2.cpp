// Unit2: the connection dialog. Its tables per engine generation (combo box item, registry key,
// sample database, local server name), the registry scan when it is created, the visibility of
// the inputs per connection mode and the copy of the inputs into a connection component.
#include "demo/Unit2.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "demo/MakeComponent.h"
#include "platform/WinApi.h"

namespace qx {
namespace {

// Lets the user choose an engine installation, a login and a connection mode, and copies the
// inputs into a TQxDb. On creation the form looks up each generation in the registry, lists those
// it finds and fills the inputs from the first. A row of ListBox1 and an entry of FInstallations
// share one index, while the row's object carries the generation. FormCloseQuery keeps the dialog
// open after OK until a generation is chosen, and ApplyToDb then does the copying.
constexpr int kGenerations = 6;

// The position in this table is the generation index everywhere: in the three tables below, in
// ComboBox1 and, by a cast, in TQxVersion. A new generation needs the same place in all of them,
// since a missing initializer would leave a null pointer.
constexpr const char* kVersionItems[kGenerations] = {"5", "6", "7", "8", "9", "10"};

constexpr const char* kRegistryKeys[kGenerations] = {
    "Software\\EngineVendor\\SQL Engine\\EngineVendor SQL Engine 5.0",
    "Software\\EngineVendor\\Server Engine\\6.0",
    "Software\\EngineVendor\\Server Engine\\7.0",
    "Software\\EngineVendor\\Server Engine\\8.0",
    "Software\\EngineVendor\\Server Engine\\9.0",
    "Software\\EngineVendor\\SQL Engine\\10.0",
};

constexpr const char* kSampleDatabases[kGenerations] = {"qxtour.db",  "aqxtour.db", "aqxtour.db",
                                                        "aqxtour.db", "aqxtour.db", "demo.db"};

constexpr const char* kLocalServerNames[kGenerations] = {"qx_tour_50", "qx_tour_60", "qx_tour_70",
                                                         "qx_tour_80", "qx_tour_90", "qx_tour_100"};

// The generation an item of ListBox1 carries as its object.
TObject* IndexObject(int index) {
  // The number itself is stored in the pointer, which must never be dereferenced. Generation 0
  // becomes a null pointer, so a null object does not mean that the row has no generation.
  return reinterpret_cast<TObject*>(static_cast<intptr_t>(index));
}
int ObjectIndex(TObject* object) {
  return static_cast<int>(reinterpret_cast<intptr_t>(object));
}

// The line of ListBox1 for an installation: its generation as ComboBox1 names it, then its
// location ("7: /opt/sqlengine70/"). Installations of several generations may share a folder, and
// a narrow list cuts a long folder short: the generation in front tells the lines apart.
std::string InstallationLine(int index, const std::string& location) {
  return std::string(kVersionItems[index]) + ": " + location;
}

// A key that did not open and a value that is absent both give an empty string, so callers test
// only for empty.
std::string ReadValue(const std::optional<RegKey>& key, const char* name) {
  if (!key) return {};
  return key->QueryValue(name).value_or(std::string());
}

}  // namespace

std::string DefaultPassword() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("QX_SAMPLE_PASSWORD"); env != nullptr && *env != 0) return env;
  return "vmr";
}

TForm2::TForm2(TComponent* owner) : TForm(owner) {
  SetName("Form2");
  // The frames first, so that the inputs lie above them.
  Label2 = MakeComponent<TLabel>(this, this, "Label2");
  Label7 = MakeComponent<TLabel>(this, this, "Label7");
  Label1 = MakeComponent<TLabel>(this, this, "Label1");
  ListBox1 = MakeComponent<TListBox>(this, this, "ListBox1");
  Label4 = MakeComponent<TLabel>(this, this, "Label4");
  ComboBox1 = MakeComponent<TComboBox>(this, this, "ComboBox1");
  Label3 = MakeComponent<TLabel>(this, this, "Label3");
  Edit1 = MakeComponent<TEdit>(this, this, "Edit1");
  Label5 = MakeComponent<TLabel>(this, this, "Label5");
  Edit2 = MakeComponent<TEdit>(this, this, "Edit2");
  Label6 = MakeComponent<TLabel>(this, this, "Label6");
  Edit3 = MakeComponent<TEdit>(this, this, "Edit3");
  Label12 = MakeComponent<TLabel>(this, this, "Label12");
  Edit8 = MakeComponent<TEdit>(this, this, "Edit8");
  RadioGroup1 = MakeComponent<TRadioGroup>(this, this, "RadioGroup1");
  Label8 = MakeComponent<TLabel>(this, this, "Label8");
  Edit4 = MakeComponent<TEdit>(this, this, "Edit4");
  Label10 = MakeComponent<TLabel>(this, this, "Label10");
  Edit5 = MakeComponent<TEdit>(this, this, "Edit5");
  Label11 = MakeComponent<TLabel>(this, this, "Label11");
  Edit6 = MakeComponent<TEdit>(this, this, "Edit6");
  Label9 = MakeComponent<TLabel>(this, this, "Label9");
  Edit7 = MakeComponent<TEdit>(this, this, "Edit7");
  Button1 = MakeComponent<TButton>(this, this, "Button1");
  Button2 = MakeComponent<TButton>(this, this, "Button2");
  // This must come before DoCreate: ReadProperties assigns OnCreate and fills the combo box from
  // which FormCreate selects.
  ReadComponents(*this, [this] { ReadProperties(); });
  DoCreate();
}

TForm2::~TForm2() {
  // FormDestroy uses members of this class, so it has to run here, before they are destroyed.
  DoDestroy();
}

void TForm2::ReadProperties() {
  SetCaption("Connection parameters");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(452);
  SetClientHeight(314);

  // Upper left quarter: the installations found.
  Label1->SetWordWrap(true);
  Label1->SetBounds(8, 6, 212, 48);
  Label1->SetCaption(
      "Detected version of SQL Engine on the current machine (double click for activation):");
  ListBox1->SetBounds(8, 58, 212, 92);

  // Upper right quarter: generation, system files and login.
  Label2->SetAutoSize(false);
  Label2->SetBounds(228, 4, 220, 150);
  Label2->SetCaption(" ");
  Label4->SetBounds(236, 8, 120, 16);
  Label4->SetCaption("SQL Engine version:");
  ComboBox1->SetStyle(csDropDownList);
  for (const char* item : kVersionItems) ComboBox1->Items().Add(item);
  ComboBox1->SetBounds(364, 6, 76, 24);
  Label3->SetBounds(236, 36, 200, 16);
  Label3->SetCaption("Path to system files of SQL Engine:");
  Edit1->SetBounds(236, 54, 204, 24);
  Edit1->SetText("/opt/sqlengine70/lib");
  Label5->SetBounds(236, 86, 96, 16);
  Label5->SetCaption("Login name:");
  Edit2->SetBounds(236, 104, 96, 24);
  Edit2->SetText("dba");
  Label6->SetBounds(340, 86, 100, 16);
  Label6->SetCaption("Login password:");
  Edit3->SetBounds(340, 104, 100, 24);
  Edit3->SetPasswordChar('*');
  Edit3->SetText(DefaultPassword());

  // Lower half: connection mode and its inputs, shared name.
  Label7->SetAutoSize(false);
  Label7->SetBounds(4, 156, 444, 152);
  Label7->SetCaption(" ");
  RadioGroup1->SetBounds(12, 160, 140, 96);
  RadioGroup1->SetCaption(" Connection mode");
  RadioGroup1->Items().SetStrings({"Local", "Network (tcpip)", "Custom"});
  // OnClick is not assigned yet, so this does not run the handler; FormCreate calls it once to set
  // the first visibility.
  RadioGroup1->SetItemIndex(0);
  RadioGroup1->OnClick = [this](TObject* s) { RadioGroup1Click(s); };
  Label12->SetBounds(12, 262, 140, 16);
  Label12->SetCaption("Shared name:");
  Edit8->SetBounds(12, 280, 140, 24);
  Label8->SetBounds(162, 162, 278, 16);
  Label8->SetCaption("DB file name:");
  Edit4->SetBounds(162, 180, 278, 24);
  Edit4->SetText("/opt/sqlengine70/aqxtour.db");
  // This label and Label9 lie on the same spot as Label8, as do the edits below them;
  // RadioGroup1Click shows the set of one mode at a time.
  Label10->SetBounds(162, 162, 278, 16);
  Label10->SetCaption("Server name:");
  Edit5->SetBounds(162, 180, 278, 24);
  Label11->SetBounds(162, 212, 278, 16);
  Label11->SetCaption("DB name:");
  Edit6->SetBounds(162, 230, 278, 24);
  Label9->SetBounds(162, 162, 278, 16);
  Label9->SetCaption("Connection string with connection parameters:");
  Edit7->SetBounds(162, 180, 278, 24);

  Button1->SetBounds(284, 279, 76, 26);
  Button1->SetCaption("Connect");
  Button1->SetModalResult(mrOk);
  Button2->SetBounds(368, 279, 76, 26);
  Button2->SetCaption("Cancel");
  Button2->SetModalResult(mrCancel);

  ListBox1->OnDblClick = [this](TObject* s) { ListBox1DblClick(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TForm2::FormCreate(TObject*) {
  // The vector must exist before the loop adds to it and SelectInstallation reads from it.
  FInstallations = std::make_unique<std::vector<TInstallation>>();
  RadioGroup1Click(this);
  for (int i = 0; i < kGenerations; ++i) {
    std::string dbPath, location;
    FindInstallation(i, dbPath, location);
    // Generations that are not installed get no row, so a row number is not a generation. If only
    // 2 and 4 are found, rows 0 and 1 carry the objects 2 and 4.
    if (location.empty()) continue;
    ListBox1->Items().AddObject(InstallationLine(i, location), IndexObject(i));
    // Row and entry are added together; sorting or removing rows alone would pair a line with
    // another installation's paths.
    FInstallations->push_back({location, dbPath});
  }
  // With nothing found, the inputs keep the texts from ReadProperties and no generation is
  // selected here.
  if (ListBox1->Items().Count() > 0) SelectInstallation(0);
}

void TForm2::FormDestroy(TObject*) {
  FInstallations.reset();
}

// Returns its result through both strings: an empty location means not installed, while an empty
// dbPath only means that no sample database is known.
void TForm2::FindInstallation(int index, std::string& dbPath, std::string& location) {
  location.clear();
  dbPath.clear();
  const char* key = kRegistryKeys[index];
  std::optional<RegKey> open = RegKey::Open(HKEY::LocalMachine, key, KEY_QUERY_VALUE);
  location = ReadValue(open, "Location");
  if (location.empty()) {
    // Replacing the key, rather than opening a second one, makes the samples value below come from
    // the same root as the location.
    open = RegKey::Open(HKEY::CurrentUser, key, KEY_QUERY_VALUE);
    location = ReadValue(open, "Location");
  }
  if (location.empty()) return;
  // The location leaves here with its slash, so "/opt/sqlengine70" becomes "/opt/sqlengine70/" and
  // SelectInstallation can append "lib/" directly.
  location += "/";
  // This generation records its samples folder in a value of its own. Without that value the
  // installation is still listed, with an empty database path.
  if (index == qx100) {
    std::string samples = ReadValue(open, "Samples Location");
    if (!samples.empty()) {
      if (samples.back() != '/') samples += "/";
      dbPath = samples + kSampleDatabases[index];
    }
  } else {
    dbPath = location + kSampleDatabases[index];
  }
}

void TForm2::SelectInstallation(int i) {
  // The index is a row of ListBox1; at() throws if the list and the vector ever differ in length.
  const TInstallation& installation = FInstallations->at(static_cast<size_t>(i));
  Edit1->SetText(installation.Location + "lib/");
  Edit4->SetText(installation.DbPath);
  ComboBox1->SetItemIndex(ObjectIndex(ListBox1->Items().Objects(i)));
}

void TForm2::ListBox1DblClick(TObject*) {
  // A double click with no row selected gives index -1 and is ignored.
  if (ListBox1->Items().Count() > 0 && ListBox1->ItemIndex() >= 0)
    SelectInstallation(ListBox1->ItemIndex());
}

void TForm2::RadioGroup1Click(TObject*) {
  // The order of the radio items has to match the TQxAgent values, because the index is compared
  // with them here and cast to that type in ApplyToDb.
  const int mode = RadioGroup1->ItemIndex();
  Edit4->SetVisible(mode == qxLocal);
  Label8->SetVisible(mode == qxLocal);
  Edit5->SetVisible(mode == qxNetwork);
  Label10->SetVisible(mode == qxNetwork);
  Edit6->SetVisible(mode == qxNetwork);
  Label11->SetVisible(mode == qxNetwork);
  Edit7->SetVisible(mode == qxCustom);
  Label9->SetVisible(mode == qxCustom);
}

void TForm2::FormCloseQuery(TObject*, bool& canClose) {
  // Only OK is held back; Cancel closes the dialog without a generation.
  if (ModalResult() != mrOk || ComboBox1->ItemIndex() >= 0) return;
  canClose = false;
  MessageBox(this, ChooseGenerationMessage, "", MB_OK | MB_ICONWARNING);
  ComboBox1->SetFocus();
}

void TForm2::ApplyToDb(TQxDb* db) {
  const int version = ComboBox1->ItemIndex();
  // The check comes before anything is written to db, and it also guards the cast and the table
  // lookup below.
  if (version < 0 || version >= kGenerations) throw Exception(ChooseGenerationMessage);
  db->SetQxVersion(static_cast<TQxVersion>(version));
  db->SetQxSysDllPath(Edit1->Text());
  TQxConnectParams* params = db->ConnectParams();
  const auto agent = static_cast<TQxAgent>(RadioGroup1->ItemIndex());
  params->Agent = agent;
  params->LoginUid = Edit2->Text();
  params->LoginPwd = Edit3->Text();
  // File and database name are copied in every mode, even from hidden inputs; only the server name
  // and the connection string depend on the mode.
  params->DatabaseFile = Edit4->Text();
  db->SetSharedName(Edit8->Text());
  // In local mode the name comes from the table, indexed by the version set above, so SetQxVersion
  // must run first.
  params->ServerName = agent == qxLocal ? kLocalServerNames[db->QxVersion()] : Edit5->Text();
  params->DatabaseName = Edit6->Text();
  // Outside custom mode the string is emptied, so that text from an earlier attempt does not stay
  // in the parameters.
  params->ConnectParamStr = agent == qxCustom ? Edit7->Text() : std::string();
}

}  // namespace qx

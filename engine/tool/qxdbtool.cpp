// qxdbtool: the engine's command-line tool. Creates database files (with the sample schema and
// data of the demonstration application, or empty) and installs the engine: each generation in a
// folder of its own under <prefix> (its client library and bridge in lib/, its sample database),
// and the registry values that name that folder as the generation's installation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/Errors.h"
#include "engine/tool/SampleData.h"
#include "platform/WinApi.h"

namespace fs = std::filesystem;

namespace {

// Turns a command line into one of three actions: creating a database, installing engine
// generations, or registering a folder. main splits the arguments with Parse and hands them to the
// command, which checks its option names and argument count before it touches a file or the
// registry. Install and register look up generations in one constant table and share Register for
// the registry values. Failures travel as exceptions to main, which prints the usage and returns 2
// for a UsageError, or returns 1 for other standard exceptions.
constexpr const char* kUsage =
    "usage:\n"
    "  qxdbtool create FILE [--user=NAME] [--password=TEXT] [--case-sensitive]\n"
    "                       [--blank-padding] [--empty]\n"
    "      Creates a database file; with the sample schema and data unless --empty.\n"
    "  qxdbtool install PREFIX [--generations=5,6,7,9,10] [--libs=DIR] [--user=NAME]\n"
    "                       [--password=TEXT]\n"
    "      Installs each generation in a folder of its own, PREFIX/sqlengine50,\n"
    "      PREFIX/sqlengine60, PREFIX/sqlengine70, PREFIX/sqlengine90 and PREFIX/sqlengine100:\n"
    "      its client library and its bridge (qxlink50.so ... qxlink100.so) in lib/, its\n"
    "      sample database (qxtour.db, aqxtour.db, or samples/demo.db for generation 10),\n"
    "      made when it is missing; then registers that folder as the generation's\n"
    "      installation under HKEY_CURRENT_USER. The libraries come from DIR, by default\n"
    "      the folder of this program or, installed, the installation's folder of them.\n"
    "  qxdbtool register GENERATION LOCATION [--samples=DIR]\n"
    "      Writes the generation's \"Location\" (and for generation 10 \"Samples Location\").\n"
    "\n"
    "The sample login is the user \"dba\"; its password is --password, else the environment\n"
    "variable QX_SAMPLE_PASSWORD, else \"vmr\".\n";

// The pointers refer to string literals, so entries can be shared by address for the whole run.
struct Generation {
  int number;
  // Registry path under the current user, where Register writes its values.
  const char* key;
  const char* library;
  const char* bridge;  // the components' bridge library of the generation
  const char* sample;  // sample database file
  const char* folder;  // the generation's folder under the installation's prefix
};

// A new entry is at once known to register and to --generations, but the default list in
// ChosenGenerations and the usage text are kept separately.
constexpr Generation kGenerations[] = {
    {5, "Software\\EngineVendor\\SQL Engine\\EngineVendor SQL Engine 5.0", "dbl50t.so",
     "qxlink50.so", "qxtour.db", "sqlengine50"},
    {6, "Software\\EngineVendor\\Server Engine\\6.0", "dblib6.so", "qxlink60.so", "aqxtour.db",
     "sqlengine60"},
    {7, "Software\\EngineVendor\\Server Engine\\7.0", "dblib7.so", "qxlink70.so", "aqxtour.db",
     "sqlengine70"},
    {9, "Software\\EngineVendor\\Server Engine\\9.0", "dblib9.so", "qxlink90.so", "aqxtour.db",
     "sqlengine90"},
    {10, "Software\\EngineVendor\\SQL Engine\\10.0", "dblib10.so", "qxlink100.so", "demo.db",
     "sqlengine100"},
};

// Returns null for an unknown number, which the callers turn into a UsageError. The result points
// into the constant table and is not owned by the caller.
const Generation* FindGeneration(int number) {
  for (const Generation& g : kGenerations)
    if (g.number == number) return &g;
  return nullptr;
}

// Derives from std::runtime_error, so main must catch it before std::exception, or bad arguments
// would end with code 1 and no usage text.
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Positional arguments and --name[=value] options.
struct Args {
  std::vector<std::string> positional;
  // Keys have no leading dashes. An option without a value is stored as an empty string, and a
  // repeated option keeps its last value.
  std::map<std::string, std::string> options;

  // Tells an absent option, which gives nullopt, from one given without a value, which gives an
  // empty string.
  std::optional<std::string> Option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  // Looks only at presence, so --empty and --empty=no both set the flag.
  bool Flag(const std::string& name) const { return options.count(name) > 0; }
  // Commands call this first, so that a misspelt option stops them before anything is written.
  void Allow(std::initializer_list<const char*> names) const {
    for (const auto& [name, value] : options) {
      bool known = false;
      for (const char* n : names) known = known || name == n;
      if (!known) throw UsageError("unknown option --" + name);
    }
  }
};

// Values must be joined with an equals sign: "--user ann" gives an empty user option and a
// positional argument "ann".
Args Parse(int argc, char** argv, int from) {
  Args args;
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      // The position eq counts from the start of the argument, dashes included, hence eq - 2. For
      // "--user=ann" eq is 6, so the name is the 4 characters from position 2 and the value starts
      // at 7. Only the first equals sign splits, so a value may contain others.
      args.options[a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
          eq == std::string::npos ? "" : a.substr(eq + 1);
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

// An empty --password= is taken as an empty password, while an empty environment variable counts
// as unset and falls through to the default.
std::string SamplePassword(const Args& args) {
  if (auto p = args.Option("password")) return *p;
  if (const char* env = getenv("QX_SAMPLE_PASSWORD"); env && *env) return env;
  return "vmr";
}

std::string SampleUser(const Args& args) {
  return args.Option("user").value_or("dba");
}

// Where the libraries to install are by default: the folder this program runs from, where the
// build puts them beside it, or, once installed, the installation's folder of them.
fs::path DefaultLibraryFolder(const Generation& g) {
  // An empty result means the program's folder is unknown, and the current directory stands in for
  // it.
  const std::string program = qx::ProgramFolder();
  const fs::path here = program.empty() ? fs::current_path() : fs::path(program);
  if (fs::exists(here / g.library)) return here;
  // The path is normalized as text only and not looked up on disk; Install checks that the
  // libraries are really there.
  return (here / QX_LINKDIR_FROM_BINDIR).lexically_normal();
}

void Register(const Generation& g, const std::string& location,
              const std::optional<std::string>& samples) {
  qx::RegistryWriter writer(qx::HKEY::CurrentUser);
  writer.SetValue(g.key, "Location", location);
  // Install passes a samples folder for each generation, and this test drops it for those other
  // than 10.
  if (g.number == 10 && samples) writer.SetValue(g.key, "Samples Location", *samples);
}

int Create(const Args& args) {
  args.Allow({"user", "password", "case-sensitive", "blank-padding", "empty"});
  if (args.positional.size() != 1) throw UsageError("create needs one FILE");
  qx::engine::DatabaseSettings settings;
  settings.case_sensitive = args.Flag("case-sensitive");
  settings.blank_padding = args.Flag("blank-padding");
  const std::string& file = args.positional[0];
  if (args.Flag("empty"))
    qx::engine::CreateDatabase(file, SampleUser(args), SamplePassword(args), settings);
  else
    qx::engine::CreateSampleDatabase(file, SampleUser(args), SamplePassword(args), settings);
  std::cout << "created " << file << "\n";
  return 0;
}

// Any bad item throws before the list is returned, so Install has copied nothing by then.
// Duplicates are kept and simply installed again.
std::vector<const Generation*> ChosenGenerations(const Args& args) {
  std::vector<const Generation*> chosen;
  std::string list = args.Option("generations").value_or("5,6,7,9,10");
  size_t start = 0;
  // The comparison includes the end of the list so that an empty last item is seen: for "5," the
  // second start is 2, equal to the size, and the empty item is rejected. An empty list is refused
  // the same way.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    long n = std::strtol(item.c_str(), &end, 10);
    // A character left after the number, as in "7x", makes the item unknown.
    const Generation* g = item.empty() || *end ? nullptr : FindGeneration(static_cast<int>(n));
    if (g == nullptr) throw UsageError("unknown generation '" + item + "'");
    chosen.push_back(g);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return chosen;
}

// Generations are installed one after another, so an error in a later one leaves the earlier ones
// installed and registered. A repeated run replaces the libraries but keeps existing databases.
int Install(const Args& args) {
  args.Allow({"generations", "libs", "user", "password"});
  if (args.positional.size() != 1) throw UsageError("install needs one PREFIX");
  // This path ends up in the registry, where a relative one would depend on the current directory
  // of whoever reads it.
  fs::path prefix = fs::absolute(args.positional[0]);
  const std::optional<std::string> given = args.Option("libs");
  std::vector<const Generation*> chosen = ChosenGenerations(args);
  for (const Generation* g : chosen) {
    const fs::path libs = given ? fs::path(*given) : DefaultLibraryFolder(*g);
    const fs::path from = libs / g->library;
    // Both libraries are checked before this generation's folders are made, so a missing one
    // leaves no half-filled folder.
    if (!fs::exists(from)) throw std::runtime_error("client library not found: " + from.string());
    // The bridge goes beside the client library, so that a program that names this folder as
    // its components' system path loads both from there.
    const fs::path bridge = libs / g->bridge;
    if (!fs::exists(bridge))
      throw std::runtime_error("bridge library not found: " + bridge.string());
    const fs::path home = prefix / g->folder;
    // copy_file does not make missing folders, so lib must exist first; a folder already there is
    // no error.
    fs::create_directories(home / "lib");
    // Without overwrite_existing the copy would throw when a library is already installed.
    fs::copy_file(from, home / "lib" / g->library, fs::copy_options::overwrite_existing);
    fs::copy_file(bridge, home / "lib" / g->bridge, fs::copy_options::overwrite_existing);
    const fs::path db = g->number == 10 ? home / "samples" / g->sample : home / g->sample;
    fs::create_directories(db.parent_path());
    // An existing database keeps its data and login, so --user and --password affect only one made
    // here.
    if (!fs::exists(db)) {
      qx::engine::CreateSampleDatabase(db.string(), SampleUser(args), SamplePassword(args), {});
      std::cout << "created " << db.string() << "\n";
    }
    // Comes last, so the registry names the folder only after its libraries and database are in
    // place.
    Register(*g, home.string(), (home / "samples").string());
    std::cout << "registered generation " << g->number << " at " << home.string() << "\n";
  }
  return 0;
}

// LOCATION is written as typed, whereas install makes its folder absolute first.
int RegisterCommand(const Args& args) {
  args.Allow({"samples"});
  if (args.positional.size() != 2) throw UsageError("register needs GENERATION and LOCATION");
  char* end = nullptr;
  long n = std::strtol(args.positional[0].c_str(), &end, 10);
  // An empty argument needs no test of its own: it parses as 0, which is no generation.
  const Generation* g = *end ? nullptr : FindGeneration(static_cast<int>(n));
  if (g == nullptr) throw UsageError("unknown generation '" + args.positional[0] + "'");
  Register(*g, args.positional[1], args.Option("samples"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string command = argv[1];
  try {
    // Options are parsed before the command is known; each command then decides which ones it
    // accepts.
    Args args = Parse(argc, argv, 2);
    if (command == "create") return Create(args);
    if (command == "install") return Install(args);
    if (command == "register") return RegisterCommand(args);
    // Requested help goes to standard output with code 0, while the usage shown after a mistake
    // goes to standard error with code 2.
    if (command == "--help" || command == "help") {
      std::cout << kUsage;
      return 0;
    }
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    std::cerr << "qxdbtool: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    // The arguments were acceptable here and the work itself failed, so the message stands without
    // the usage text.
    std::cerr << "qxdbtool: " << e.what() << "\n";
    return 1;
  }
}

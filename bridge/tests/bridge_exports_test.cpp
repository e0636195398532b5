// Each bridge library exports exactly the 23 qx_* functions and nothing of its own beyond them.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"

namespace qx::bridge::testing {
namespace {

// The names of the symbols a shared library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // A file that cannot be opened reads as empty and ends in an empty set, which the caller's
  // assertion reports.
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
      // Undefined entries are symbols the library imports, not ones it exports.
      if (symbols[k].st_shndx == SHN_UNDEF) continue;
      // st_name is an offset into the string section. The name is copied, so the set outlives the
      // file buffer.
      names.insert(file.data() + strings.sh_offset + symbols[k].st_name);
    }
  }
  return names;
}

#define QX_EXPORT_NAME(name, result, arguments) #name,
// Built from the one export list, so an export added there is expected here as well.
const std::set<std::string> kExports = {QX_LINK_EXPORTS(QX_EXPORT_NAME)};
#undef QX_EXPORT_NAME

TEST(BridgeExports, EachLibraryExportsExactlyTheTwentyThreeFunctions) {
  for (const int generation : kGenerations) {
    SCOPED_TRACE(BridgePath(generation));
    const auto symbols = DefinedDynamicSymbols(BridgePath(generation));
    ASSERT_FALSE(symbols.empty());
    std::set<std::string> ours;
    for (const auto& name : symbols) {
      // Symbols outside these two prefixes are ignored; "_ZN2qx" begins mangled names nested in
      // namespace qx.
      if (name.starts_with("qx_") || name.starts_with("_ZN2qx")) ours.insert(name);
    }
    EXPECT_EQ(ours, kExports);
  }
}

TEST(BridgeExports, NoLibraryForGenerationEight) {
  EXPECT_FALSE(std::filesystem::exists(OutputFolder() + "/qxlink80.so"));
}

}  // namespace
}  // namespace qx::bridge::testing

// Named parameters and free SQL of the dataset. Statement texts name parameters as a colon and a
// name; the parser turns each into the engine's positional marker and keeps one parameter object
// per marker, so that values set by the application survive re-parses of texts that name them
// again. Also the marks of the columns that are never written back.
#include <algorithm>

#include "components/QxConsts.h"
#include "components/QxDb.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"
#include "platform/SysUtils.h"

namespace qx {

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlankOrControl(char c) {
  return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// Splits a comma-delimited list of names the way the platform reads one: a name in double quotes
// runs to the closing quote (two quotes inside stand for one); any other runs to the next comma,
// blank or control character; a comma that ends the text adds an empty name.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t p = 0;
  const size_t end = text.size();
  while (p < end && IsBlankOrControl(text[p])) ++p;
  while (p < end) {
    std::string name;
    if (text[p] == '"') {
      ++p;
      while (p < end) {
        if (text[p] == '"') {
          if (p + 1 < end && text[p + 1] == '"') {
            name += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        name += text[p++];
      }
    } else {
      const size_t start = p;
      while (p<end&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',') ++p;
      name = text.substr(start, p - start);
    }
    names.push_back(Trim(name));
    while (p < end && IsBlankOrControl(text[p])) ++p;
    if (p < end && text[p] == ',') {
      if (p + 1 == end) names.emplace_back();
      ++p;
      while (p < end && IsBlankOrControl(text[p])) ++p;
    }
  }
  return names;
}

}  // namespace

int32_t IndexOfParam(const TQxParamList* List, const std::string& Name) {
  try {
    if (List == nullptr) return -1;
    for (size_t i = 0; i < List->size(); ++i)
      if ((*List)[i]->FName == Name) return static_cast<int32_t>(i);
    return -1;
  }
  QX_TRAIL_END("IndexOfParam")
}

std::string TQxDs::AllocateParams(const std::string& SQL) {
  try {
    std::string text = Trim(SQL);
    int32_t n = 0;
    // Puts the parameter of the n-th marker at position n: a new one, or the one of that name left
    // from an earlier text, with its value.
    auto registerParam = [this, &n](const std::string& name, uint8_t internal) {
      const std::string upper = UpperCase(name);
      const int32_t k = IndexOfParam(&FParams, upper);
      if (k < 0) {
        auto param = std::make_unique<TQxParam>(upper, internal);
        if (static_cast<size_t>(n) < FParams.size())
          FParams.insert(FParams.begin() + n, std::move(param));
        else
          FParams.push_back(std::move(param));
      } else if (k >= n) {
        std::swap(FParams[k], FParams[n]);
      } else {
        QxRaise(1, 0, QxLoadStr(SQxParamNameReused));
      }
      ++n;
    };

    bool inQuote = false;
    bool inName = false;
    size_t nameStart = 0;
    size_t nameLength = 0;
    uint8_t internal = 0;
    // One position past the last character counts as a character that ends a name.
    for (size_t i = 0; i <= text.size(); ++i) {
      const bool atEnd = i == text.size();
      const char c = atEnd ? ' ' : text[i];
      if (!atEnd && c == '\'') inQuote = !inQuote;
      if (inQuote) continue;
      if (inName) {
        if (!atEnd && IsNameChar(c)) {
          ++nameLength;
          continue;
        }
        const std::string name = text.substr(nameStart, nameLength);
        text.replace(nameStart, nameLength, " ");
        inName = false;
        registerParam(name, internal);
        // The character that ended the name is examined again next: a colon there starts the
        // next parameter.
        i = nameStart;
        continue;
      }
      if (c == ':' && i + 1 < text.size() && IsNameChar(text[i + 1])) {
        text[i] = '?';
        inName = true;
        nameStart = i + 1;
        nameLength = 0;
        internal = text[i + 1] == '_' ? 1 : 0;
      }
    }

    FParams.resize(static_cast<size_t>(n));  // parameters only earlier texts named
    FUserParams.clear();
    for (size_t i = 0; i < FParams.size(); ++i)
      if (FParams[i]->FInternal == 0) FUserParams.push_back(static_cast<int32_t>(i));
    FParamsPrepared = true;
    return text;
  }
  QX_TRAIL_END("TQxDs.AllocateParams")
}

void TQxDs::PrepareParams() {
  try {
    if (FParamsPrepared) return;
    AllocateParams(FDsType == dsTable ? FTblWhere : GetQuerySql());
    FParamsPrepared = true;
  }
  QX_TRAIL_END("TQxDs.PrepareParams")
}

TQxParam* TQxDs::GetUserParam(int32_t Index) {
  try {
    PrepareParams();
    if (Index < 0 || static_cast<size_t>(Index) >= FUserParams.size()) return nullptr;
    return FParams[static_cast<size_t>(FUserParams[static_cast<size_t>(Index)])].get();
  }
  QX_TRAIL_END("TQxDs.GetUserParam")
}

void TQxDs::FreeParams() {
  try {
    AllocateParams("");
    FParamsPrepared = false;
  }
  QX_TRAIL_END("TQxDs.FreeParams")
}

std::string TQxDs::GetQuerySql() const {
  try {
    std::string text = Trim(FQuerySql);
    if (text.empty()) text = FQuerySqlLines->Text();
    return text;
  }
  QX_TRAIL_END("TQxDs.GetQuerySql")
}

// ---- Free SQL --------------------------------------------------------------------------------

void TQxDs::I_ExecSQL(bool Immediate) {
  try {
    if (!FDbConnected) return;
    Close();
    std::string text = GetQuerySql();
    if (Immediate) {
      FDsBase->ExecStatmImm(text);
      return;
    }
    text = AllocateParams(text);
    try {
      FDsBase->ExecStatm(text, &FParams);
      FRowsAffected = FDsBase->FRowsAffected;
    } catch (...) {
      if (FOptions.Contains(soAutoUnPrepare)) {
        try {
          FDsBase->PrepStatm("", false, 0, nullptr);
        } catch (...) {
          // The execution's own failure is the one to report.
        }
      }
      throw;
    }
    if (FOptions.Contains(soAutoUnPrepare)) FDsBase->PrepStatm("", false, 0, nullptr);
  }
  QX_TRAIL_END("TQxDs.I_ExecSQL")
}

void TQxDs::ExecuteSQL() {
  try {
    I_ExecSQL(false);
  }
  QX_TRAIL_END("TQxDs.ExecuteSQL")
}

void TQxDs::ExecuteSQLImmediate() {
  try {
    I_ExecSQL(true);
  }
  QX_TRAIL_END("TQxDs.ExecuteSQLImmediate")
}

// ---- Columns never written back ----------------------------------------------------------------

void TQxDs::AssignNoUpdFields() {
  try {
    const std::vector<std::string> names =
        FTblNoUpdFields.empty() ? std::vector<std::string>{} : SplitNames(FTblNoUpdFields);
    for (size_t i = 0; i < FFldDescs.size(); ++i)
      FFldDescs[i].NoUpd = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return QxColumnIsNamed(FFldDescs, static_cast<int32_t>(i), name);
      });
    // The table's key counts only columns that are written back: it is found again when needed.
    ForgetCatalog(false);
  }
  QX_TRAIL_END("TQxDs.AssignNoUpdFields")
}

}  // namespace qx

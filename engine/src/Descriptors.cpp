// The engine's descriptor areas: allocating, filling (data and indicator storage behind a hidden
// header), freeing, and the storage a variable of a filled area needs. Only areas the engine
// allocated are ever taken for its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/src/Engine.h"
#include "platform/Lasting.h"
#include "engine/src/Values.h"

namespace qx::engine {
namespace {

// Descriptor areas: each has a hidden header in front of it holding the storage that fill_sqlda
// gave it. The areas the engine allocated are remembered, so that an area of the caller's own is
// never taken for one of them.
struct alignas(16) DaHeader {
  // Owned by the header; null until FillSqlda sets it, because the block is allocated zeroed.
  void* storage;
  uint32_t count;
  uint32_t reserved;
};

struct Areas {
  std::unordered_set<const SQLDA*> set;
  bool InUse() const { return !set.empty(); }
};
constinit Lasting<Areas> g_areas;
LastingStatics<Areas> g_areas_statics(g_areas);

// The set is asked before stepping back to the header: in front of a caller's own area there is
// none, and reading there would leave its memory. Null means "not ours" to the callers.
DaHeader* HeaderOf(const SQLDA* da) {
  if (da == nullptr) return nullptr;
  if (!g_areas.With([&](Areas& areas) { return areas.set.count(da) > 0; })) return nullptr;
  return reinterpret_cast<DaHeader*>(const_cast<SQLDA*>(da)) - 1;
}

void ForgetArea(const SQLDA* da) {
  g_areas.With([&](Areas& areas) { areas.set.erase(da); });
}

// Rounds up to a multiple of 8: 13 becomes 16, while 16 stays.
size_t Align8(size_t n) {
  return (n + 7) & ~size_t{7};
}

}  // namespace

// Header, descriptor and optional indicators share one block, so a single free releases them.
SQLDA* AllocSqlda(uint32_t count, bool indicators) {
  // The count must fit the 16-bit `sqln`.
  if (count > 32767) return nullptr;
  size_t da = Align8(QX_SQLDA_SIZE(count));
  size_t total = sizeof(DaHeader) + da + (indicators ? count * sizeof(int16_t) : 0);
  void* block = std::calloc(1, total);
  if (block == nullptr) return nullptr;
  auto* h = static_cast<DaHeader*>(block);
  h->count = count;
  auto* sqlda = reinterpret_cast<SQLDA*>(h + 1);
  std::memcpy(sqlda->eyecatcher, "SQLDA   ", 8);
  sqlda->size = static_cast<int32_t>(QX_SQLDA_SIZE(count));
  sqlda->sqln = static_cast<int16_t>(count);
  sqlda->sqld = 0;
  if (indicators) {
    auto* ind = reinterpret_cast<int16_t*>(reinterpret_cast<char*>(sqlda) + da);
    for (uint32_t i = 0; i < count; ++i) sqlda->sqlvar[i].sqlind = &ind[i];
  }
  // Inserting can throw; an area that is not remembered could never be freed through this
  // interface, so the block goes back at once.
  try {
    g_areas.With([&](Areas& areas) { areas.set.insert(sqlda); });
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return sqlda;
}

SQLDA* FillSqlda(SQLDA* da, int32_t max_string) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return nullptr;
  // `sqld` can exceed `sqln` when a description found more columns than there is room for; only
  // variables that exist are filled.
  int n = std::min<int>(da->sqld, da->sqln);
  if (n < 0) return nullptr;
  // This precedes the sizing, which depends on type and length. A negative `max_string` keeps the
  // described types.
  if (max_string >= 0) {
    for (int i = 0; i < n; ++i) {
      SQLVAR& v = da->sqlvar[i];
      // The low bit, which marks a nullable variable, survives the change to a string.
      v.sqltype = static_cast<int16_t>(SQLT_STRING | (v.sqltype & 1));
      v.sqllen = static_cast<int16_t>(std::clamp<int32_t>(max_string, 1, 32767));
    }
  }
  // The placing loop below must advance by the same amounts as this sum, or variables would run
  // past the block.
  size_t total = 0;
  for (int i = 0; i < n; ++i) {
    total += Align8(DataAreaSize(da->sqlvar[i].sqltype, da->sqlvar[i].sqllen));
    if (da->sqlvar[i].sqlind == nullptr) total += 8;
  }
  // At least one byte, since calloc may return null for zero, which would look like a failure.
  char* storage = static_cast<char*>(std::calloc(1, std::max<size_t>(total, 1)));
  if (storage == nullptr) return nullptr;
  std::free(h->storage);
  h->storage = storage;
  char* at = storage;
  for (int i = 0; i < n; ++i) {
    SQLVAR& v = da->sqlvar[i];
    v.sqldata = at;
    at += Align8(DataAreaSize(v.sqltype, v.sqllen));
    if (v.sqlind == nullptr) {
      v.sqlind = reinterpret_cast<int16_t*>(at);
      at += 8;
    }
  }
  return da;
}

void FreeSqlda(SQLDA* da) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return;
  // Forgotten before it is freed: afterwards a new area could get the same address, and a late
  // erase would drop that one.
  ForgetArea(da);
  std::free(h);
}

void FreeFilledSqlda(SQLDA* da) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return;
  ForgetArea(da);
  // The storage pointer lives in the header, so it is released first; a never filled area has null
  // here, which free ignores.
  std::free(h->storage);
  std::free(h);
}

uint32_t SqldaStorage(const SQLDA* da, int32_t index) {
  if (da == nullptr || index < 0 || index >= da->sqln) return 0;
  return static_cast<uint32_t>(DataAreaSize(da->sqlvar[index].sqltype, da->sqlvar[index].sqllen));
}

// The buffer size for a value's text, terminator included; 0 for a bad index.
uint32_t SqldaStringLength(const SQLDA* da, int32_t index) {
  if (da == nullptr || index < 0 || index >= da->sqln) return 0;
  const SQLVAR& v = da->sqlvar[index];
  switch (v.sqltype & ~1) {
    case SQLT_INT:
    case SQLT_UNSINT:
      // "-2147483648" has 11 characters, plus the terminator.
      return 12;
    case SQLT_SMALLINT:
    case SQLT_UNSSMALLINT:
      return 7;
    case SQLT_TINYINT:
    case SQLT_BIT:
      return 5;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      // "-9223372036854775808" has 20 characters, plus the terminator.
      return 21;
    case SQLT_DOUBLE:
    case SQLT_FLOAT:
      return 31;
    case SQLT_DECIMAL:
      return static_cast<uint32_t>((v.sqllen & 0xFF) + 3);
    case SQLT_DATETIME:
    case SQLT_DATE:
    case SQLT_TIME:
    case SQLT_TIMESTAMP:
      // "YYYY-MM-DD HH:MM:SS.ffffff" has 26 characters, plus the terminator.
      return 27;
    default:
      // A negative length counts as 0, giving 1.
      return static_cast<uint32_t>(std::max<int16_t>(v.sqllen, 0)) + 1;
  }
}

}  // namespace qx::engine

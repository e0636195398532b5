// The routines of the record window: the slot array and its records, the fields built for a
// newly opened result, filling slots from the engine cursor (a fill that fails leaves no empty
// slot that would pass for the end of the data), bringing a scrollable cursor onto a slot's row,
// growing or shifting the window, and re-opening it at a given record. The window's
// operations that use them are in DsWindowOps.cpp.
#include <algorithm>
#include <memory>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"

namespace qx {

namespace {

// The slot step of a direction: 0 forward, 1 backward.
int32_t SlotStep(uint8_t dir) {
  return dir == 0 ? 1 : -1;
}

bool IsRowStatus(uint8_t status) {
  return status == 0 || status == 2 || status == 3;
}

}  // namespace

void TQxDs::ClearGlBuf(uint8_t dir, int32_t start, int32_t count) {
  try {
    const int32_t step = SlotStep(dir);
    for (int32_t slot = start, n = 0; slot >= 0 && slot < FGlCount && (count < 0 || n < count);
         slot += step, ++n)
      DoAllocateRec(true, false, FGlBuf[static_cast<size_t>(slot)]);
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.ClearGlBuf")
}

void TQxDs::DoAllocateGlBuf(bool allocate) {
  try {
    if (FGlCount > 0) {
      ClearGlBuf(0, 0, -1);
      FGlBuf.clear();
      FGlBuf.shrink_to_fit();
      FGlCount = 0;
    }
    FGlGaps.clear();
    FGlCursorAhead = 0;
    if (!allocate) return;
    int32_t size = FInitBufSize;
    if (size <= 0 && FQxDb != nullptr) size = FQxDb->InitBufSize();
    if (size < 2) size = 2;
    FGlBuf.assign(static_cast<size_t>(size), nullptr);
    FGlCount = size;
    FGlHalf = size / 2;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.DoAllocateGlBuf")
}

int32_t TQxDs::GetCursorFlags() {
  int32_t flags = 0;
  switch (FCursorType) {
    case cDynScroll:
      flags = 1;
      break;
    case cNoScroll:
      flags = 2;
      break;
    case cInsensitive:
      flags = 4;
      break;
  }
  if (FOptions.Contains(soForReadOnly)) flags |= 8;
  return flags;
}

void TQxDs::CreateFlds() {
  try {
    FFldCount = FDsBase->AllocateFldDescs(FFldDescs);
    if (FFldCount <= 0) return;
    AssignNoUpdFields();
    // A name that fills its descriptor may be the beginning of a longer one: the catalogue tells
    // whose it is before anything is shown or written.
    for (int32_t i = 0; i < FFldCount; ++i)
      if (FFldDescs[static_cast<size_t>(i)].Name.size() == kQxDescNameLen) {
        ReadColumnNames();
        break;
      }
    FRecDataSize = 0;
    FVLFlds.clear();
    FVLFldCount = 0;
    FieldDefs().Clear();
    for (int32_t i = 0; i < FFldCount; ++i) {
      const TQxFldDesc& d = FFldDescs[static_cast<size_t>(i)];
      FRecDataSize += d.Size;
      if (d.IsVL) {
        FVLFlds.push_back(i);
        ++FVLFldCount;
      }
      if (FOrder) FOrder->SetFldNum(d.Name, i);
      TFieldDef* def = FieldDefs().Add(d.Name, d.FieldType, d.DefSize,
                                       FOptions.Contains(soCheckReq) && !d.Nullable, i + 1);
      if (d.FieldType == ftBCD || d.FieldType == ftFMTBcd) def->SetPrecision(d.Precision);
    }
    if (DefaultFields()) {
      CreateFields();
      if (FOptions.Contains(soResetValidChars)) {
        TField::TFieldChars all;
        all.set();
        for (int i = 0; i < FieldCount(); ++i) Fields()[i]->SetValidChars(all);
      }
    }
    BindFields(true);
    // An integer field takes only what its column holds (a TINYINT, the unsigned types).
    for (int i = 0; i < FieldCount(); ++i)
      if (auto* f = dynamic_cast<TIntegerField*>(Fields()[i]); f != nullptr && f->FieldNo() > 0)
        LimitToColumn(*f, FFldDescs[static_cast<size_t>(f->FieldNo() - 1)]);
    SetBookmarkKeys();
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.CreateFlds")
}

int32_t TQxDs::FillGlBuf(uint8_t dir, int32_t start, int32_t count, bool reversed) {
  try {
    const int32_t step = SlotStep(dir);
    const int32_t offset = (dir == 0) != reversed ? 1 : -1;
    const int32_t translator =
        FDsBase->DbBase() != nullptr ? FDsBase->DbBase()->GetTranslatorNum() : 0;
    TQxDsBase& base = *FDsBase;
    for (int32_t slot = start, n = 0; slot >= 0 && slot < FGlCount && (count < 0 || n < count);
         slot += step, ++n) {
      // Rows of the cursor that left the window (deleted) and lie between the slot before this
      // one and this one are passed over; the cursor may already stand past some of them.
      int32_t pass = dir == 0 ? GlGapsAt(slot) - (slot == FGlCursorPos + 1 ? FGlCursorAhead : 0)
                              : GlGapsAt(slot + 1);
      uint8_t status;
      try {
        do status = base.Fetch(true, false, offset);
        while (pass-- > 0 && IsRowStatus(status));
      } catch (...) {
        DropUnfilledSlots(dir, slot);
        throw;
      }
      FGlCursorPos = slot;
      FGlCursorAhead = 0;
      if (!IsRowStatus(status)) return slot + 1;
      uint8_t*& rec = FGlBuf[static_cast<size_t>(slot)];
      DoAllocateRec(true, true, rec);
      if (status == 2) {
        // The cursor has no row here any more (another user deleted it): the descriptor still
        // holds the row fetched before, so nothing is read. The slot keeps the cursor's
        // numbering and is never shown.
        SetNulls(true, rec);
        StoreUnaligned(rec + FRecDataSize, int32_t{rfRowMissing});
        continue;
      }
      base.ReadRow(rec,
                   std::span<const TQxFldDesc>(FFldDescs.data(), static_cast<size_t>(FFldCount)),
                   translator);
      if (status == 3) StoreUnaligned(rec + FRecDataSize, int32_t{rfRowUpdated});
    }
    return 0;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.FillGlBuf")
}

void TQxDs::DropUnfilledSlots(uint8_t dir, int32_t slot) {
  // The slots from Slot to the window's edge were to be filled and are empty: kept, they would
  // read as the end of the data. They go, so that the edge holds the last row read.
  if (dir == 0) {
    FGlBuf.resize(static_cast<size_t>(slot));
    FGlCount = slot;
  } else {
    FGlBuf.erase(FGlBuf.begin(), FGlBuf.begin() + (slot + 1));
    FGlCount -= slot + 1;
    GlMoveSlots(-(slot + 1));
  }
  FGlTop = std::clamp(FGlTop, 0, std::max(FGlCount - 1, 0));
  FGlCursorPos = std::clamp(FGlCursorPos, 0, std::max(FGlCount - 1, 0));
  // Where the failed fetch left the cursor is not known: a keyed window runs its statement again
  // from the edge record, and every window is read afresh at the next move where it can be.
  if (GetRecordSetType() == rstKeyed) {
    try {
      FDsBase->CloseCurs();
    } catch (...) {
      // The fetch's failure is the one to report.
    }
  }
  FGlFlags |= glRefill;
}

bool TQxDs::SetPosInBase(int32_t slot) {
  try {
    // A row that the cache added (written or not) has a slot but no row of the cursor: the
    // cursor goes to the nearest row of its own on the cursor's side of the slot.
    const int32_t toward = slot < FGlCursorPos ? 1 : -1;
    while (slot != FGlCursorPos && GlSlotNotInCursor(slot)) slot += toward;
    const int32_t offset = GlCursorRows(FGlCursorPos, slot) - FGlCursorAhead;
    // The cursor already stands on the slot's row: a fetch of offset 0 would only read the row
    // again, which a scrollable engine cursor pays for by re-running its query.
    if (offset == 0) {
      FGlCursorPos = slot;
      FGlCursorAhead = 0;
      return true;
    }
    const uint8_t status = FDsBase->Fetch(false, false, offset);
    FGlCursorAhead = 0;
    if (IsRowStatus(status)) {
      FGlCursorPos = slot;
      return true;
    }
    FGlCursorPos = slot + (FDsBase->DbBase() != nullptr ? FDsBase->DbBase()->GetSQLCount() : 0);
    return false;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.SetPosInBase")
}

int32_t TQxDs::GlCursorRows(int32_t from, int32_t to) {
  if (from > to) return -GlCursorRows(to, from);
  // The slots' own rows, but those the cache added, and the rows that left the window between.
  int32_t rows = 0;
  for (int32_t s = from; s < to; ++s)
    if (!GlSlotNotInCursor(s)) ++rows;
  for (const int32_t g : FGlGaps)
    if (g > from && g <= to) ++rows;
  return rows;
}

int32_t TQxDs::GlGapsAt(int32_t slot) {
  return static_cast<int32_t>(std::count(FGlGaps.begin(), FGlGaps.end(), slot));
}

void TQxDs::ExtendOrShiftGlBuf(uint8_t dir, int32_t step, bool extend) {
  try {
    if (step <= 0) return;
    // The step was fixed when the window was made; removed slots may since have left fewer than
    // two steps of them, and a shift must never reach outside the array: grow instead.
    if (FGlCount < 2 * step) extend = true;
    auto first = FGlBuf.begin();
    if (extend) {
      FGlBuf.resize(static_cast<size_t>(FGlCount + step), nullptr);
      FGlCount += step;
      if (dir == 1) {
        first = FGlBuf.begin();
        std::rotate(first, first + (FGlCount - step), FGlBuf.end());
        GlMoveSlots(step);
      }
      return;
    }
    // The rows that left the window keep their places among the slots, also outside the window.
    const int32_t by = dir == 0 ? -step : step;
    if (dir == 0) {
      ClearGlBuf(0, 0, step);
      std::rotate(first, first + step, FGlBuf.end());
    } else {
      ClearGlBuf(0, FGlCount - step, step);
      std::rotate(first, first + (FGlCount - step), FGlBuf.end());
    }
    GlMoveSlots(by);
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.ExtendOrShiftGlBuf")
}

void TQxDs::GlMoveSlots(int32_t by) {
  FGlBase -= by;
  FGlCursorPos += by;
  FGlTop += by;
  for (int32_t& g : FGlGaps) g += by;
}

bool TQxDs::NeedExtend() {
  return (FGlFlags & glEnsureNeighbours) != 0 || BufferCount() > FGlCount || IsCacheHasChanges() ||
         FCursorType == cNoScroll || (OnFilterRecord && Filtered());
}

void TQxDs::OpenFromRecord(uint8_t* rec) {
  try {
    auto f = std::make_unique<TQxFlt>();
    const int32_t r = GetLocTitle(rec)->RecNo;
    OrderFldsToFlt(rec, f.get(), false);
    DoGlBuf(gbClose, false, 0, nullptr);
    OpenStatement(GetStatement(false, f.get()), f.get());
    DoAllocateGlBuf(true);
    FGlBase = r;
    FGlTop = 0;
    FGlReversed = false;
    if (FillGlBuf(0, 0, -1, false) == 1) {
      // No row lies at or after the record any more: read the rows before it, nearest first.
      FDsBase->CloseCurs();
      OpenStatement(GetStatement(true, f.get()), f.get());
      FGlBase = r - FGlCount + 1;
      FGlTop = FGlCount - 1;
      FGlReversed = true;
      FillGlBuf(1, FGlCount - 2, -1, true);
    }
    // The rows around the record are numbered afresh from it.
    ResetBookMarks();
    FGlFlags &= static_cast<uint8_t>(~glRefill);
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.OpenFromRecord")
}

void TQxDs::GlRemoveSlot(int32_t slot, bool inCursor) {
  try {
    if (slot < 0 || slot >= FGlCount) return;
    FGlBuf.erase(FGlBuf.begin() + slot);
    --FGlCount;
    // The rows after the slot move down by one. A row of the cursor stays in the cursor: it lies
    // between the slots around it, where moving the cursor counts it and filling passes over it.
    for (int32_t& g : FGlGaps)
      if (g > slot) --g;
    if (inCursor) FGlGaps.push_back(slot);
    if (slot < FGlCursorPos) {
      --FGlCursorPos;
    } else if (slot == FGlCursorPos) {
      // The cursor stood on the removed row: it stands past the row of the slot before it.
      --FGlCursorPos;
      if (inCursor) ++FGlCursorAhead;
    }
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.GlRemoveSlot")
}

void TQxDs::GlInsertSlot(int32_t slot) {
  try {
    if (slot < 0 || slot > FGlCount) return;
    FGlBuf.insert(FGlBuf.begin() + slot, nullptr);
    ++FGlCount;
    if (slot <= FGlCursorPos) ++FGlCursorPos;
    for (int32_t& g : FGlGaps)
      if (g >= slot) ++g;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.GlInsertSlot")
}

bool TQxDs::GlSlotNotInCursor(int32_t slot) {
  try {
    if (slot < 0 || slot >= FGlCount || FGlBuf[static_cast<size_t>(slot)] == nullptr) return false;
    return (LoadUnaligned<int32_t>(FGlBuf[static_cast<size_t>(slot)] + FRecDataSize) & rfAdded) !=
           0;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.GlSlotNotInCursor")
}

}  // namespace qx

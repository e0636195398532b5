// The dataset's two record formats: a global record (a window slot or a cache copy) and a local
// record (a platform record buffer), each FRecDataSize bytes of columns followed by its title.
// Here they are copied (each record owns the blocks of its long values) and compared; they are
// made from the dataset's record pool and freed by DoAllocateRec, inline in QxDbInternal.h.
#include <cstring>

#include "components/QxDb/QxDbInternal.h"

namespace qx {

bool ColumnChanged(const TQxFldDesc& desc, const uint8_t* a, const uint8_t* b) {
  const uint8_t* ca = a + desc.Offset;
  const uint8_t* cb = b + desc.Offset;
  if (((ca[0] ^ cb[0]) & csNull) != 0) return true;
  if ((ca[0] & csNull) != 0) return false;
  if ((ca[0] & csVL) != 0) {
    const VLRec& va = ColumnVLRec(ca);
    const VLRec& vb = ColumnVLRec(cb);
    if (va.Length != vb.Length) return true;
    return va.Length > 0 && std::memcmp(va.Data, vb.Data, static_cast<size_t>(va.Length)) != 0;
  }
  switch (desc.FieldType) {
    case ftString:
    case ftVarBytes:
      // A length byte and that many bytes; what lies beyond is left from earlier values.
      return ca[1] != cb[1] || std::memcmp(ca + 2, cb + 2, ca[1]) != 0;
    case ftBCD:
    case ftFMTBcd:
      // One number has several forms (precision, trailing digits).
      return BcdCompare(LoadUnaligned<TBcd>(ca + 1), LoadUnaligned<TBcd>(cb + 1)) != 0;
    default:
      return std::memcmp(ca + 1, cb + 1, static_cast<size_t>(desc.Size - 1)) != 0;
  }
}

uint8_t TQxDs::GetRecordSetType() {
  try {
    // A key list of blanks still counts: the text is not trimmed.
    if (FDsType == dsTable && FCursorType == cDynScroll && !FTblKeys.empty()) return rstKeyed;
    if (FCursorType == cNoScroll) return rstForwardOnly;
    return rstScroll;
  }
  QX_TRAIL_END("TQxDs.GetRecordSetType")
}

namespace {

// Gives each long value of Dst, which still points at Src's block, a block of its own. Apart from
// the copy, which records without long values do without any of this.
[[gnu::noinline]] void CopyLongValues(const std::vector<TQxFldDesc>& descs,
                                      const std::vector<int32_t>& longColumns, const uint8_t* src,
                                      uint8_t* dst) {
  for (int32_t i : longColumns) {
    const int32_t offset = descs[static_cast<size_t>(i)].Offset;
    const VLRec from = LoadUnaligned<VLRec>(src + offset + 1);
    VLRec to{0, nullptr};
    DoVLRec(false, to, from.Length, from.Data);
    StoreUnaligned(dst + offset + 1, to);
  }
}

}  // namespace

void TQxDs::CopyRecord(const uint8_t* src, uint8_t* dst) {
  try {
    if (src == nullptr || dst == nullptr) return;
    if (FVLFldCount > 0) FreeVLRecs(dst);
    std::memcpy(dst, src, static_cast<size_t>(FRecDataSize));
    if (FVLFldCount > 0) CopyLongValues(FFldDescs, FVLFlds, src, dst);
  }
  QX_TRAIL_END("TQxDs.CopyRecord")
}

void TQxDs::FreeVLRecs(uint8_t* rec) {
  try {
    if (rec == nullptr) return;
    for (int32_t i : FVLFlds) {
      uint8_t* column = rec + FFldDescs[static_cast<size_t>(i)].Offset;
      VLRec v = LoadUnaligned<VLRec>(column + 1);
      if (v.Data == nullptr && v.Length == 0) continue;
      DoVLRec(true, v, 0, nullptr);
      StoreUnaligned(column + 1, v);
    }
  }
  QX_TRAIL_END("TQxDs.FreeVLRecs")
}

void TQxDs::ResetBookMarks() {
  try {
    ++FBookmarkGen;
  }
  QX_TRAIL_END("TQxDs.ResetBookMarks")
}

void TQxDs::SetBookmarkKeys() {
  try {
    ++FBookmarkOpening;
    FBookmarkKeys.clear();
    int32_t size = sizeof(TQxBookmark);
    std::vector<int32_t> key;
    if (GetRecordSetType() == rstKeyed && TblKeyColumns(key)) {
      for (const int32_t i : key)
        if (FFldDescs[static_cast<size_t>(i)].IsVL) key.clear();
      for (const int32_t i : key) size += FFldDescs[static_cast<size_t>(i)].Size;
      FBookmarkKeys = std::move(key);
    }
    SetBookmarkSize(size);
  }
  QX_TRAIL_END("TQxDs.SetBookmarkKeys")
}

TQxDs::TQxKeptRecord::TQxKeptRecord(TQxDs& ds, const uint8_t* src, int32_t flags, int32_t recNo)
    : ds_(ds) {
  ds_.DoAllocateRec(false, true, rec_);
  ds_.CopyRecord(src, rec_);
  TQxLocTitle* title = ds_.GetLocTitle(rec_);
  title->Flags = flags;
  title->RecNo = recNo;
  title->BookmarkFlag = bfCurrent;
}

TQxDs::TQxKeptRecord::~TQxKeptRecord() {
  try {
    ds_.DoAllocateRec(false, false, rec_);
  } catch (const std::exception&) {
    // Freeing a record raises nothing of its own; a destructor passes nothing on.
  }
}

}  // namespace qx

// The dataset's state overrides: opening and closing through the record window, the cursor
// state, record count and number, whether the dataset can be edited, Active and Filtered with
// form streaming, running the statement again (ReOpen) and moving on to the request's next
// result set (Resume).
#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"

namespace qx {

void TQxDs::InternalOpen() {
  try {
    if (FQxDb == nullptr || !FQxDb->Active()) QxRaise(1, 0, QxLoadStr(SQxNoConnection));
    FCursorOpen = DoGlBuf(gbOpenFirst, true, 0, nullptr) == 0;
  }
  QX_TRAIL_END("TQxDs.InternalOpen")
}

void TQxDs::InternalClose() {
  try {
    DoGlBuf(gbClose, true, 0, nullptr);
    FCursorOpen = false;
  }
  QX_TRAIL_END("TQxDs.InternalClose")
}

// The field definitions come with the opening of the window, not from a separate request.
void TQxDs::InternalInitFieldDefs() {}

bool TQxDs::IsCursorOpen() {
  try {
    return FCursorOpen;
  }
  QX_TRAIL_END("TQxDs.IsCursorOpen")
}

void TQxDs::InternalHandleException() {
  try {
  }
  QX_TRAIL_END("TQxDs.InternalHandleException")
}

int32_t TQxDs::GetRecordCount() {
  try {
    return FRecordCount;
  }
  QX_TRAIL_END("TQxDs.GetRecordCount")
}

int32_t TQxDs::GetRecNo() {
  try {
    if (!Active() || ActiveBuffer() == nullptr) return 0;
    return GetLocTitle(reinterpret_cast<uint8_t*>(ActiveBuffer()))->RecNo;
  }
  QX_TRAIL_END("TQxDs.GetRecNo")
}

bool TQxDs::IsSequenced() {
  try {
    return FOptions.Contains(soSequenced);
  }
  QX_TRAIL_END("TQxDs.IsSequenced")
}

bool TQxDs::GetCanModify() {
  try {
    return Active() && (FDsType == dsTable || FCached);
  }
  QX_TRAIL_END("TQxDs.GetCanModify")
}

void TQxDs::SetActive(bool value) {
  try {
    // While the form is read only the wish is kept; Loaded acts on it.
    if (HasState(csReading)) {
      FStreamedActive = value;
      return;
    }
    TDataSet::SetActive(value);
  }
  QX_TRAIL_END("TQxDs.SetActive")
}

void TQxDs::SetFiltered(bool value) {
  try {
    if (value == Filtered()) return;
    if (!Active()) {
      TDataSet::SetFiltered(value);
      return;
    }
    CheckBrowseMode();
    TDataSet::SetFiltered(value);
    try {
      ReOpen();
    } catch (...) {
      // A refused re-opening leaves the dataset as it was, filter switch included.
      TDataSet::SetFiltered(!value);
      throw;
    }
  }
  QX_TRAIL_END("TQxDs.SetFiltered")
}

void TQxDs::Loaded() {
  try {
    if (FStreamedActive) {
      try {
        SetActive(true);
      } catch (...) {
        if (!HasState(csDesigning)) throw;
      }
    }
    TDataSet::Loaded();
  }
  QX_TRAIL_END("TQxDs.Loaded")
}

void TQxDs::ReOpen() {
  try {
    if (!Active()) return;
    // Re-opening would drop pending cached changes without a word, as refreshing refuses to.
    if (IsCacheHasChanges()) QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {"TQxDs.ReOpen"}));
    DoGlBuf(gbOpenFirst, false, 0, nullptr);
    Resync({});
  }
  QX_TRAIL_END("TQxDs.ReOpen")
}

bool TQxDs::Resume() {
  try {
    if (!Active()) return false;
    const bool result = FDsBase->Resume();
    if (result) {
      FGlFlags |= glResume;
      try {
        SetActive(false);
        SetActive(true);
      } catch (...) {
        FGlFlags &= static_cast<uint8_t>(~glResume);
        throw;
      }
      FGlFlags &= static_cast<uint8_t>(~glResume);
    }
    return result;
  }
  QX_TRAIL_END("TQxDs.Resume")
}

}  // namespace qx

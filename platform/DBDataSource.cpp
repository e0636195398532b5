// Data sources and data links: how controls follow a dataset.
#include <algorithm>

#include "platform/DB.h"

namespace qx {

// ---- TDataSource.

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Each link is detached through its own SetDataSource, which erases it from dataLinks_, so the
// loop ends and no listed link keeps a pointer to this source.
TDataSource::~TDataSource() {
  Destroying();
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

// dataSet_ is not assigned here: the tie between source and dataset changes inside
// RemoveDataSource and AddDataSource.
void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  if (dataSet != nullptr) dataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // Relies on UpdateState, which yields dsInactive without a dataset; dsBrowse therefore implies
  // that dataSet_ is set.
  if (autoEdit_ && state_ == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
  SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  TDataSetState prior = state_;
  state_ = value;
  // state_ must already hold the new value, because each link answers this event by reading
  // State() back from the source.
  NotifyDataLinks(deUpdateState, prior);
  if (OnStateChange) OnStateChange(this);
  // A dataset that opens (or a source that is enabled on an open one) changes the data shown.
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

// Loops over a copy, so a handler that attaches or detaches a link does not disturb the iteration.
// Within each pass the link added last hears first.
void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // Links that show one row hear first, then those that show several (grids), so that an edit
  // control has posted its text before a grid repaints.
  std::vector<TDataLink*> links = dataLinks_;
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if ((*it)->bufferCount_ == 1) (*it)->DataEvent(event, info);
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    if ((*it)->bufferCount_ > 1) (*it)->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive or disabled source passes on state updates alone; other events stop here.
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only deFieldChange carries a field in info. For a scroll it is a distance, so the handler
      // gets nullptr, meaning the whole record.
      if (OnDataChange)
        OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks_.push_back(link);
  link->dataSource_ = this;
  // The dataset revises its buffer count before the link goes active, since activation runs
  // UpdateRange, which reads that count.
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // Cleared first, so that UpdateState below finds no source and turns the link inactive and not
  // editing.
  link->dataSource_ = nullptr;
  std::erase(dataLinks_, link);
  link->UpdateState();
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

// ---- TDataLink.

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) {
    dataSource_->RemoveDataLink(this);
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
  if (source != nullptr) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (bufferCount_ == value) return;
  bufferCount_ = value;
  // An inactive link just stores the count; SetActive works out the range when it opens.
  if (active_) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

// Converts the dataset's buffer index to a row within this link's window: with activeRecord_ 7 and
// firstRecord_ 3 the result is 4. SetActiveRecord does the reverse.
int TDataLink::ActiveRecord() const {
  if (!active_ || dataSource_->State() == dsSetKey) return 0;
  return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  if (!active_ || dataSource_->State() == dsSetKey) return;
  DataSet()->activeRecord_ = value + firstRecord_;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  if (dataSource_->State() == dsSetKey) return 1;
  return std::min(DataSet()->recordCount_, bufferCount_);
}

// The result is whether editing really began: the source's Edit changes the dataset's state, and
// the resulting state update sets editing_. A read-only link stays false.
bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While the flag is set, DataEvent skips RecordChanged, so the link's own writes in UpdateData
  // do not come back as a reload. It is reset on an exception too.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  // Activity is settled before editing, so EditingChanged runs with the range already in place.
  SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
  TDataSetState s = dataSource_ == nullptr ? dsInactive : dataSource_->State();
  SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !readOnly_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    UpdateRange();
  } else {
    firstRecord_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

// Moves the window as little as needed to hold the active row. With activeRecord_ 7, 5 rows in the
// link and 10 in the dataset, firstRecord_ must lie in 3 to 5: 0 becomes 3, 4 stays.
void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  int minFirst = std::max(0, ds->activeRecord_ - bufferCount_ + 1);
  int maxFirst = std::max(0, ds->bufferCount_ - bufferCount_);
  maxFirst = std::min(maxFirst, ds->activeRecord_);
  if (firstRecord_ < minFirst) firstRecord_ = minFirst;
  if (firstRecord_ > maxFirst) firstRecord_ = maxFirst;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // The rows the link showed moved with the dataset's ring by `info` places when it
      // scrolled; the link follows them and then keeps its active row in view.
      int shown = firstRecord_;
      if (event == deDataSetScroll) shown += static_cast<int>(info);
      if (dataSource_->State() != dsSetKey) {
        firstRecord_ = shown;
        UpdateRange();
      }
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        // Passes on only the correction made by UpdateRange. If firstRecord_ was 3 and info is -1,
        // shown is 2; should the active row 7 need a 5-row window to start at 3, the link is told
        // 1.
        DataSetScrolled(firstRecord_ - shown);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

}  // namespace qx

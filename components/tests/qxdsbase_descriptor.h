// Hand-built descriptors and record columns for the tests of the value conversion.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/QxDsBase.h"

namespace qx::test {

// A descriptor of up to 32 variables, each with its own data area and indicator.
class Descriptor {
 public:
  static constexpr int kCapacity = 32;
  Descriptor() : raw_(QX_SQLDA_SIZE(kCapacity) / sizeof(std::max_align_t) + 1) {
    da()->sqln = kCapacity;
    da()->sqld = 0;
  }
  SQLDA* da() { return reinterpret_cast<SQLDA*>(raw_.data()); }
  SQLVAR& var(int i) { return *(&da()->sqlvar[0] + i); }
  uint8_t* area(int i) { return static_cast<uint8_t*>(var(i).sqldata); }

  // Adds a variable of fetch type T (declared type D, default T) and returns its index. The data
  // area is zeroed and large enough for any length the test gives.
  int Add(int16_t t, int16_t len, int16_t d = 0, const char* name = "") {
    if (da()->sqld >= kCapacity) throw std::length_error("descriptor full");
    const int i = da()->sqld++;
    areas_.push_back(std::make_unique<uint8_t[]>(std::max<int>(len, 64) + 8));
    inds_.push_back(std::make_unique<int16_t>(0));
    SQLVAR& v = var(i);
    v.sqltype = t;
    v.sqllen = len;
    v.sqldata = areas_.back().get();
    v.sqlind = inds_.back().get();
    v.sqlname.length = d != 0 ? d : t;
    // The name's characters, NUL-padded; a name of 30 characters has no NUL.
    std::memset(v.sqlname.data, 0, sizeof v.sqlname.data);
    std::memcpy(v.sqlname.data, name, strnlen(name, sizeof v.sqlname.data));
    return i;
  }
  void SetBytes(int i, const std::string& bytes) {
    std::memcpy(area(i), bytes.data(), bytes.size());
  }
  std::string Bytes(int i, size_t n) { return std::string(reinterpret_cast<char*>(area(i)), n); }
  int16_t& ind(int i) { return *var(i).sqlind; }

 private:
  std::vector<std::max_align_t> raw_;
  std::vector<std::unique_ptr<uint8_t[]>> areas_;
  std::vector<std::unique_ptr<int16_t>> inds_;
};

// One record-buffer column: status byte and value; frees a VLRec block it holds.
class Column {
 public:
  explicit Column(bool vl = false, int size = 300) : data_(size, 0) {
    if (vl) data_[0] = csVL;
  }
  ~Column() {
    if ((data_[0] & csVL) != 0) DoVLRec(true, vlrec(), 0, nullptr);
  }
  uint8_t* buf() { return data_.data(); }
  uint8_t status() const { return data_[0]; }
  VLRec& vlrec() { return ColumnVLRec(data_.data()); }
  template <typename T>
  T get() const {
    T v;
    std::memcpy(&v, data_.data() + 1, sizeof v);
    return v;
  }
  template <typename T>
  void set(T v) {
    data_[0] &= static_cast<uint8_t>(~csNull);
    std::memcpy(data_.data() + 1, &v, sizeof v);
  }
  // The text of a short string or of a VLRec.
  std::string text() {
    if ((data_[0] & csVL) != 0)
      return vlrec().Data ? std::string(reinterpret_cast<char*>(vlrec().Data), vlrec().Length)
                          : std::string();
    return std::string(reinterpret_cast<char*>(data_.data() + 2), data_[1]);
  }
  void setText(const std::string& s) {
    data_[0] &= static_cast<uint8_t>(~csNull);
    if ((data_[0] & csVL) != 0) {
      DoVLRec(false, vlrec(), static_cast<int32_t>(s.size()), s.data());
    } else {
      data_[1] = static_cast<uint8_t>(s.size());
      std::memcpy(data_.data() + 2, s.data(), s.size());
    }
  }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace qx::test

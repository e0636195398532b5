// The connection string: keyword=value items separated by ";", values possibly quoted.
#include <string>
#include <string_view>

#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {

namespace {

// Reads the value of an item from `start` (just after its "=") and moves `next` past the item's
// ";". A value may be quoted: when its first character after the blanks is a double quote, it
// runs to the next double quote that is not doubled, a doubled one standing for one quote, and
// only blanks may follow before the ";". A quoted value is taken exactly; an unquoted one comes
// back without its surrounding blanks, and as written in `raw` (the password keeps them).
// `label` names the item in errors.
std::string ReadValue(std::string_view s, size_t start, const std::string& label, std::string& raw,
                      size_t& next) {
  size_t first = start;
  while (first < s.size() && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  if (first == s.size() || s[first] != '"') {
    size_t semi = s.find(';', start);
    raw = std::string(s.substr(start, semi == std::string_view::npos ? s.npos : semi - start));
    next = semi == std::string_view::npos ? s.size() : semi + 1;
    return TrimBlanks(raw);
  }
  std::string value;
  size_t j = first + 1;
  for (;;) {
    if (j >= s.size()) Raise(Err::ConnectionStringMalformed, label + ": unterminated quote");
    if (s[j] == '"' && !(j + 1 < s.size() && s[j + 1] == '"')) break;
    value += s[j];
    j += s[j] == '"' ? 2 : 1;
  }
  size_t semi = s.find(';', j + 1);
  if (!TrimBlanks(s.substr(j + 1, semi == std::string_view::npos ? s.npos : semi - j - 1)).empty())
    Raise(Err::ConnectionStringMalformed, label + ": text after the quoted value");
  next = semi == std::string_view::npos ? s.size() : semi + 1;
  raw = value;
  return value;
}

}  // namespace

// Items are keyword=value and end at a ";" (see ReadValue for quoted values). An unquoted ";"
// in a password ends the item, and the rest of the password becomes an item of its own: so no
// error shows the text of an item, only its place and, when it is one, its keyword.
ConnectItems ParseConnectString(const char* text) {
  if (text == nullptr) Raise(Err::ConnectionStringMalformed, "no connection string");
  static constexpr const char* kKeywords[] = {"uid", "pwd",   "dbf",   "eng",   "dbn",
                                              "con", "start", "agent", "links", "autostop"};
  ConnectItems items;
  std::string_view s(text);
  size_t i = 0;
  int number = 0;
  while (i < s.size()) {
    ++number;
    std::string label = "item " + std::to_string(number);
    size_t stop = s.find_first_of("=;", i);
    if (stop == std::string_view::npos || s[stop] == ';') {
      std::string item =
          TrimBlanks(s.substr(i, stop == std::string_view::npos ? s.npos : stop - i));
      if (!item.empty()) Raise(Err::ConnectionStringMalformed, label + " is not keyword=value");
      i = stop == std::string_view::npos ? s.size() : stop + 1;
      continue;
    }
    std::string key = AsciiLower(TrimBlanks(s.substr(i, stop - i)));
    bool known = false;
    for (const char* k : kKeywords) known = known || key == k;
    if (!known) Raise(Err::ConnectionStringKeyword, label);
    label += " (" + key + ")";
    std::string raw;
    std::string value = ReadValue(s, stop + 1, label, raw, i);
    if ((key == "uid" || key == "eng" || key == "dbn" || key == "con") &&
        value.size() > kMaxNameLength)
      Raise(Err::NameTooLong, "value of " + label);
    if (key == "uid")
      items.uid = value;
    else if (key == "pwd")
      items.pwd = raw;
    else if (key == "dbf")
      items.dbf = value;
    else if (key == "eng")
      items.eng = value;
    else if (key == "dbn")
      items.dbn = value;
    else if (key == "con") {
      items.con = value;
      items.has_con = true;
    } else if (key == "autostop") {
      std::string v = AsciiLower(value);
      if (v == "no" || v == "off" || v == "false" || v == "0")
        items.autostop = false;
      else if (v == "yes" || v == "on" || v == "true" || v == "1" || v.empty())
        items.autostop = true;
      else
        Raise(Err::ConnectionStringMalformed, label + " takes yes or no");
    }
    // start, agent and links locate or start a server; the engine runs in this process.
  }
  return items;
}

}  // namespace qx::engine

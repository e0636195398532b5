// The display names of the data-access framework's field types.
#include "platform/FieldTypes.h"

namespace qx {

// Each entry is found by using the TFieldType ordinal as the index, so the order must follow the
// enumeration: ordinal 3, ftInteger, gives "Integer". A type added there needs its name at the
// same position here.
const std::array<std::string_view, FieldTypeCount> FieldTypeNames = {
    "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "dBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd",
};

}  // namespace qx
